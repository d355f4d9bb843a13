// The object reader: one object per call with its echo, the objects and pairs
// it builds, the limits and errors of the parser, and the switching of the
// scanner's input stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Core/cell_subset.h"
#include "Error/error.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "Reader/lisp.tab.hpp"
#include "Reader/read.h"
#include "objects.h"
#include "streams.h"

namespace {

// Reads objects from text until end of input; returns their echoes.
std::string echoes_of(const std::string& text) {
    Read_text input(text);
    Captured_output output;
    for (int count = 0; count < 100; ++count) {
        try {
            read_object();
        } catch (const End_of_input_exception& e) {
            EXPECT_STREQ(e.what(), "End of input stream");
            return output.text();
        }
    }
    return output.text() + "... no end of input";
}

Object read_one(const std::string& text) {
    Read_text input(text);
    Captured_output output;
    return read_object();
}

TEST(Reader, EchoesEachObjectRead) {
    const struct {
        std::string text;
        std::string echoes;
    } cases[] = {
        {"", ""},
        {"  ; only blanks and comments\n\t\n", ""},
        {"))5", "Read: 5\n"},
        {")\n\n7\n", "Read: 7\n"},
        {std::string(20000, ')') + "8", "Read: 8\n"},
        {"1 2 3", "Read: 1\nRead: 2\nRead: 3\n"},
        {"(a (b c) d)", "Read: (a (b c) d)\n"},
        {"(1 (2 3) ()) (())", "Read: (1 (2 3) ())\nRead: (())\n"},
        {"(-1)x", "Read: (-1)\nRead: x\n"},
        {"\"abc\" \"\"", "Read: \"abc\"\nRead: \"\"\n"},
        {"#t #f nil ( ) (\n; comment\n)", "Read: #t\nRead: #f\nRead: ()\nRead: ()\nRead: ()\n"},
        {"(quote\n(x y))", "Read: (quote (x y))\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(echoes_of(c.text), c.echoes) << "text: " << c.text;
}

TEST(Reader, BuildsTheObjectsOfTheTokens) {
    for (const char* empty : {"()", "( )", "nil", "(\n; comment\n)"})
        EXPECT_EQ(read_one(empty), nil()) << empty;
    EXPECT_EQ(read_one("#t"), t());
    EXPECT_EQ(read_one("#f"), f());

    const Object string = read_one("\"abc\"");
    ASSERT_TRUE(stringp(string));
    EXPECT_EQ(object_to_string(string), "\"abc\"");

    const Object symbol = read_one("nils");
    ASSERT_TRUE(symbolp(symbol));
    EXPECT_EQ(object_to_string(symbol), "nils");

    const Object list = read_one("(a (b 2) nil)");
    ASSERT_TRUE(pairp(list));
    EXPECT_TRUE(symbolp(car(list)));
    const Object inner = cadr(list);
    EXPECT_TRUE(symbolp(car(inner)));
    EXPECT_EQ(object_to_number(cadr(inner)), 2);
    EXPECT_TRUE(null(cddr(inner)));
    EXPECT_EQ(car(cddr(list)), nil());
    EXPECT_TRUE(null(cdr(cddr(list))));
}

// The parser stops at the token that completes the object: the text of the
// last token scanned is still that token's.
TEST(Reader, ReadsNoTokenBeyondTheObject) {
    const struct {
        const char* text;
        const char* last_token;
    } cases[] = {{"5 6", "5"}, {"(a)\n7", ")"}, {"))x y", "x"}, {"(a ((b))) )", ")"}};
    for (const auto& c : cases) {
        Read_text input(c.text);
        Captured_output output;
        read_object();
        EXPECT_STREQ(yytext, c.last_token) << c.text;
        EXPECT_EQ(yylineno, 1) << c.text;
    }
}

// A terminal is read one line at a time: a block read would wait for more
// lines and never return. An alarm turns such a wait into a failure.
TEST(ReaderDeathTest, ReadsATerminalOneLineAtATime) {
    EXPECT_EXIT(
        {
            alarm(10);
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                std::exit(3);
            FILE* terminal = std::fopen(ptsname(master), "r");
            if (terminal == nullptr || write(master, "(a\nb) 6\n", 8) != 8)
                std::exit(3);
            yyrestart(terminal);
            std::cout.rdbuf(std::cerr.rdbuf());
            read_object();
            read_object();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Read: \\(a b\\)\nRead: 6\n");
}

TEST(Reader, ListOfNElementsAllocatesNTimesNPlus1Over2Pairs) {
    const struct {
        const char* text;
        std::uint64_t pairs;
    } cases[] = {
        {"()", 0}, {"( )", 0}, {"(1)", 1}, {"(1 2 3)", 6}, {"(1 2 3 4 5 6 7 8 9 10)", 55},
        {"((1) 2)", 4},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = Cell_pair::get_number_of_cells();
        read_one(c.text);
        EXPECT_EQ(Cell_pair::get_number_of_cells() - before, c.pairs) << c.text;
    }
}

// Each element read is appended in place: one pair is made, and the pairs of
// a copy of the whole list are counted.
TEST(Reader, ConsBackAppendsInPlaceAndCountsACopyOfTheList) {
    List_being_read list{nil(), nil(), 0};
    list_begun();
    const Object elements[] = {number_to_object(1), sym("b"), nil()};
    for (std::uint64_t k = 0; k < 3; ++k) {
        const std::uint64_t counted = Cell_pair::get_number_of_cells();
        const std::size_t registered = Garbage_collector::registered().size();
        cons_back_parser(list, elements[k]);
        EXPECT_EQ(Cell_pair::get_number_of_cells() - counted, k + 1) << k;
        EXPECT_EQ(Garbage_collector::registered().size() - registered, 1u) << k;
    }
    EXPECT_EQ(list.length, 3u);
    EXPECT_EQ(printed(list.first), "(1 b ())");
    EXPECT_EQ(car(list.last), elements[2]);
    EXPECT_TRUE(null(cdr(list.last)));
    list_ended();
}

std::string nested(int depth, const std::string& atom, const std::string& tail) {
    return std::string(depth, '(') + atom + tail;
}

TEST(Reader, Reads4998NestedLists) {
    const std::string text = nested(4998, "x", std::string(4998, ')'));
    Read_text input(text);
    Captured_output output;
    Object list = read_object();
    for (int depth = 1; depth < 4998; ++depth) {
        ASSERT_TRUE(pairp(list)) << depth;
        EXPECT_TRUE(null(cdr(list))) << depth;
        list = car(list);
    }
    EXPECT_TRUE(symbolp(car(list)));
    EXPECT_EQ(output.text(), "Read: " + text + "\n");
}

TEST(ReaderDeathTest, ParseFailuresEndTheProcessWithStatus1) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {nested(4999, "x", ""), "^ERROR: memory exhausted at symbol \"\\(\"on line 1\n$"},
        {"(+ 1", "^ERROR: syntax error at symbol \"\"on line 1\n$"},
        {"(a\n(b)\n", "^ERROR: syntax error at symbol \"\"on line 3\n$"},
        {")", "^ERROR: syntax error at symbol \"\"on line 1\n$"},
        {"; c\n) ;", "^Unexpected character: 59\nERROR: syntax error at symbol \"\"on line 2\n$"},
    };
    for (const auto& c : cases) {
        Read_text input(c.text);
        EXPECT_EXIT(read_object(), testing::ExitedWithCode(1), c.message) << c.text;
    }
}

// Takes the first count tokens of the reader's input as the parser would,
// leaving the rest of the form they begin unread.
void take_tokens(int count) {
    for (int k = 0; k < count; ++k) {
        const int token = yylex();
        if (token == Token_symbol || token == Token_string)
            delete yylval.string_value;
    }
}

// Whatever part of a form has been read, dropping the rest of it leaves the
// reader at the form after it; a form that the input ends in the middle of
// is dropped as well.
TEST(Reader, SkipsTheRestOfTheFormBeingRead) {
    const struct {
        const char* text;
        int tokens_taken;
        bool form_ends;
        const char* echoes_after;
    } cases[] = {
        {"(a (b \"s\" c) d) 5", 3, true, "Read: 5\n"},
        {"(a (b \"s\" c) d) 5", 1, true, "Read: 5\n"},
        {"((x)) ) 7", 2, true, "Read: 7\n"},
        {"(a ()\n nil (quote x)) (b)", 4, true, "Read: (b)\n"},
        {"(a \"(\" ; (\n) 6", 2, true, "Read: 6\n"},
        {"x 8", 1, true, "Read: 8\n"},
        {"(a\n(b)\n", 2, false, ""},
    };
    for (const auto& c : cases) {
        Read_text input(c.text);
        take_tokens(c.tokens_taken);
        EXPECT_EQ(skip_rest_of_form(), c.form_ends) << c.text;
        EXPECT_FALSE(form_in_progress()) << c.text;
        Captured_output output;
        try {
            read_object();
            read_object();
        } catch (const End_of_input_exception&) {
        }
        EXPECT_EQ(output.text(), c.echoes_after) << c.text;
    }
}

// A form left unfinished by a failure is dropped by the next read before it
// reads anything: no part of it is ever handed out.
TEST(Reader, ReadingDropsAFormLeftUnfinished) {
    Read_text input("(define (h) (set x 1) (display 2)) (+ 1 2)");
    take_tokens(4);
    ASSERT_TRUE(form_in_progress());
    Captured_output output;
    read_object();
    EXPECT_EQ(output.text(), "Read: (+ 1 2)\n");
}

TEST(ReaderDeathTest, AnUnfinishedFormThatTheInputEndsInIsASyntaxError) {
    Read_text input("(a (b\n");
    EXPECT_EXIT(
        {
            take_tokens(3);
            read_object();
        },
        testing::ExitedWithCode(1), "^ERROR: syntax error at symbol \"\"on line 2\n$");
}

// Discarding drops the form being read and the text read ahead of the input.
TEST(Reader, DiscardingDropsTheFormAndTheTextReadAhead) {
    Read_text input("(a b) 5\n6\n");
    take_tokens(2);
    discard_pending_input();
    EXPECT_FALSE(form_in_progress());
    Captured_output output;
    EXPECT_THROW(read_object(), End_of_input_exception);
    EXPECT_EQ(output.text(), "");
}

TEST(Reader, EndOfInputBeforeAnObjectThrows) {
    Read_text input(" ; nothing\n");
    Captured_output output;
    EXPECT_THROW(read_object(), End_of_input_exception);
    EXPECT_THROW(read_object(), End_of_input_exception);
    EXPECT_EQ(output.text(), "");
}

// Switching to a stream other than standard input keeps what the scanner
// holds of the previous stream: it is read first.
TEST(Reader, SwitchingToAFileReadsBufferedTextFirst) {
    Read_text outer("1 2\n");
    Memory_stream inner("3\n");
    Captured_output output;
    read_object();
    FILE* saved = get_lexer_input();
    EXPECT_EQ(saved, outer.get());

    change_lexer_input(inner.get());
    EXPECT_EQ(get_lexer_input(), inner.get());
    read_object();
    read_object();
    EXPECT_THROW(read_object(), End_of_input_exception);

    change_lexer_input(saved);
    EXPECT_EQ(get_lexer_input(), outer.get());
    EXPECT_THROW(read_object(), End_of_input_exception);
    EXPECT_EQ(output.text(), "Read: 1\nRead: 2\nRead: 3\n");
}

// Switching to standard input restarts the scanner: the text it held of the
// previous stream is dropped.
TEST(ReaderDeathTest, SwitchingToStandardInputDropsBufferedText) {
    char path[] = "/tmp/reader_test_XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, "3\n", 2), 2);
    close(descriptor);
    EXPECT_EXIT(
        {
            Read_text file("1 2\n");
            std::cout.rdbuf(std::cerr.rdbuf());
            read_object();
            if (std::freopen(path, "r", stdin) == nullptr)
                std::exit(3);
            change_lexer_input(stdin);
            read_object();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^Read: 1\nRead: 3\n$");
    unlink(path);
}

}  // namespace

// A token longer than a read takes the blocks of 8192 bytes up to the one in
// which it ends, and no more: what follows it is read only when needed.
TEST(Reader, ALongTokenTakesTheBlocksUpToItsEndOnly) {
    const std::string letters(20000, 'a');
    for (const std::string& token : {'"' + letters + '"', letters, "; " + letters + "\n5"}) {
        Read_text input(token + std::string(30000, ' ') + "x");
        Captured_output output;
        read_object();
        EXPECT_LE(std::ftell(input.get()), 3 * 8192) << token.substr(0, 3);
    }
}
