// The scanner, driven directly over in-memory text: tokens with their values,
// reports of unexpected bytes, line counting and end of input.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Reader/lisp.tab.hpp"
#include "streams.h"

using namespace std::string_literals;

namespace {

// Collects what is written on std::clog while it lives.
class Captured_log {
public:
    // Swaps the buffer of std::clog and keeps the old one, which the destructor puts back before
    // text_ is destroyed.
    Captured_log() : saved_(std::clog.rdbuf(text_.rdbuf())) {}
    ~Captured_log() { std::clog.rdbuf(saved_); }

    // The reports written since the last call, as "r:<code>" words.
    std::vector<std::string> take_reports() {
        std::vector<std::string> reports;
        std::istringstream lines(text_.str());
        // Emptied after the copy into lines, so the next call sees only newer reports.
        text_.str("");
        const std::string prefix = "Unexpected character: ";
        // "Unexpected character: 33" becomes "r:33". A line of another form is kept under a label,
        // so it shows up as a mismatch instead of being lost.
        for (std::string line; std::getline(lines, line);)
            reports.push_back(line.compare(0, prefix.size(), prefix) == 0
                                  ? "r:" + line.substr(prefix.size())
                                  : "unexpected log line: " + line);
        return reports;
    }

private:
    // Must stay declared before saved_, whose initializer already uses this buffer.
    std::ostringstream text_;
    std::streambuf* saved_;
};

// Takes ownership of the text copy of a symbol or string token.
std::string take_token_copy() {
    std::unique_ptr<std::string> copy(yylval.string_value);
    EXPECT_EQ(*copy, yytext);
    return *copy;
}

// Call it once for each token, straight after yylex: for symbols and strings it frees the copy
// that yylval points to.
std::string describe(int token) {
    switch (token) {
    case Token_number: return "n:" + std::to_string(yylval.number_value);
    case Token_symbol: return "s:" + take_token_copy();
    case Token_string: return "q:" + take_token_copy();
    case Token_lpar: return "(";
    case Token_rpar: return ")";
    case Token_nil: return "nil";
    case Token_EOF: return "EOF";
    default: return "token " + std::to_string(token);
    }
}

// Scans text up to end of input: tokens and reports in the order they come,
// separated by blanks.
std::string scan(const std::string& text) {
    Read_text input(text);
    Captured_log log;
    std::string words;
    // The bound turns a scanner that never reaches end of input into a failed comparison instead
    // of an endless loop.
    for (int count = 0; count < 1000; ++count) {
        const int token = yylex();
        // Reports are taken before the token is described, because they were written while yylex
        // was looking for it. In "+! -?" the second call reports 33 and then returns the minus
        // sign, giving "s:+ r:33 s:- s:? EOF".
        for (const std::string& report : log.take_reports())
            words += report + " ";
        words += describe(token);
        if (token == Token_EOF)
            return words;
        words += " ";
    }
    return words + "... no end of input";
}

// The text is a std::string because one case contains a zero byte.
struct Scan_case {
    std::string text;
    std::string tokens;
};

// A minus sign joins the digits right after it, even behind another token: "1-2" is 1 and then -2.
// "()" is a single nil token, but with a blank or comment inside it becomes two parentheses. A
// comment needs its line feed: without one the semicolon is reported as 59 and the rest is scanned
// as ordinary tokens, and an unclosed quote is likewise reported as 34. Bytes from 0x80 up are
// reported as negative numbers, so 0xe9, which is 233, gives 233 - 256 = -23.
const Scan_case common_cases[] = {
    {"", "EOF"},
    {" \t\n; only a comment\n\n", "EOF"},
    {"nil", "nil EOF"},
    {"nils nil1 Nil", "s:nils s:nil1 s:Nil EOF"},
    {"()", "nil EOF"},
    {"( )", "( ) EOF"},
    {"(\n; between\n)", "( ) EOF"},
    {"(-1)", "( n:-1 ) EOF"},
    {"-5", "n:-5 EOF"},
    {"- 5", "s:- n:5 EOF"},
    {"--5", "s:- n:-5 EOF"},
    {"+5", "s:+ n:5 EOF"},
    {"007 -0", "n:7 n:0 EOF"},
    {"12ab", "n:12 s:ab EOF"},
    {"a-b", "s:a s:- s:b EOF"},
    {"a-1 1-2", "s:a n:-1 n:1 n:-2 EOF"},
    {"3.14", "n:3 s:. n:14 EOF"},
    {"+-*/<=>._", "s:+ s:- s:* s:/ s:< s:= s:> s:. s:_ EOF"},
    {"a_b", "s:a s:_ s:b EOF"},
    {"ab12c", "s:ab12c EOF"},
    {"\"\"", "q:\"\" EOF"},
    {"\"a ;b\\\"", "q:\"a ;b\\\" EOF"},
    {"\"x\"y", "q:\"x\" s:y EOF"},
    {"? ?a", "s:? s:? s:a EOF"},
    {"+! -?", "s:+ r:33 s:- s:? EOF"},
    {"!", "r:33 EOF"},
    {"#t #f", "s:#t s:#f EOF"},
    {"#tx", "s:#t s:x EOF"},
    {"#T", "r:35 s:T EOF"},
    {"'x", "r:39 s:x EOF"},
    {"a\r\nb\r\n", "s:a r:13 s:b r:13 EOF"},
    {"\xe9", "r:-23 EOF"},
    {"\x80\xff", "r:-128 r:-1 EOF"},
    {"a\0b"s, "s:a r:0 s:b EOF"},
    {"$%&,:@[\\]^`{|}~", "r:36 r:37 r:38 r:44 r:58 r:64 r:91 r:92 r:93 r:94 r:96 r:123 r:124 "
                         "r:125 r:126 EOF"},
    {"\x7f\f\v", "r:127 r:12 r:11 EOF"},
    {"\"ab (c", "r:34 s:ab ( s:c EOF"},
    {"; note", "r:59 s:note EOF"},
    {"; a ;; b", "r:59 s:a r:59 r:59 s:b EOF"},
    {"1 ; rest )\n2", "n:1 n:2 EOF"},
};

#ifdef DIALECT_Q
// Here one ? or ! may end a symbol and closes it: "x?y" is x? and y, and the second mark of "a!!"
// is left over and reported. With the mark attached, nil? is a symbol and no longer the nil token.
const Scan_case dialect_cases[] = {
    {"nil?", "s:nil? EOF"},
    {"set! null?", "s:set! s:null? EOF"},
    {"x?y", "s:x? s:y EOF"},
    {"a!!", "s:a! r:33 EOF"},
    {"a1? b2!", "s:a1? s:b2! EOF"},
    {"Nil? nil!", "s:Nil? s:nil! EOF"},
    {"; x? ;y!", "r:59 s:x? r:59 s:y! EOF"},
};
#else
// Here the marks are not part of a name: ? is a symbol by itself and ! is reported as 33, so
// "nil?" gives the nil token followed by a symbol.
const Scan_case dialect_cases[] = {
    {"nil?", "nil s:? EOF"},
    {"set! null?", "s:set r:33 s:null s:? EOF"},
    {"x?y", "s:x s:? s:y EOF"},
    {"a!!", "s:a r:33 r:33 EOF"},
    {"a1? b2!", "s:a1 s:? s:b2 r:33 EOF"},
    {"Nil? nil!", "s:Nil s:? nil r:33 EOF"},
    {"; x? ;y!", "r:59 s:x s:? r:59 s:y r:33 EOF"},
};
#endif

TEST(Scanner, TokensOfBothDialects) {
    for (const Scan_case& c : common_cases)
        EXPECT_EQ(scan(c.text), c.tokens) << "text: " << c.text;
}

TEST(Scanner, TokensOfThisDialect) {
    for (const Scan_case& c : dialect_cases)
        EXPECT_EQ(scan(c.text), c.tokens) << "text: " << c.text;
}

// The value is kept modulo 2 to the 32nd and read as signed: 4294967301 is 4294967296 + 5 and
// gives 5. The literal of twenty nines exceeds 64 bits as well, so converting through a 64-bit
// type that stops at its maximum would give -1 instead of the expected value.
TEST(Scanner, NumberLiteralsOutsideThe32BitRangeWrap) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -2147483647 - 1},
        {"-2147483649", 2147483647},
        {"4294967295", -1},
        {"4294967296", 0},
        {"4294967301", 5},
        {"-4294967296", 0},
        {"000000000000000000042", 42},
        {"99999999999999999999", 1661992959},
    };
    for (const auto& c : cases) {
        Read_text input(c.text);
        ASSERT_EQ(yylex(), Token_number) << c.text;
        EXPECT_EQ(yylval.number_value, c.value) << c.text;
        // End of input right after the number shows that all digits went into one token.
        EXPECT_EQ(yylex(), Token_EOF) << c.text;
    }
}

// Each line feed consumed counts once, whether it is a blank, ends a comment or
// lies inside a string, and also when it is scanned again after a string
// without its closing quote fell back to a report.
TEST(Scanner, LineFeedsCountOnceWhereverTheyAre) {
    Read_text input("\"a\nb;\"\n; c\nx\n\"d\ne");
    Captured_log log;
    const struct {
        std::string token;
        int line;
    } expected[] = {
        {"q:\"a\nb;\"", 2}, {"s:x", 4}, {"s:d", 5}, {"s:e", 6}, {"EOF", 6},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(describe(yylex()), e.token);
        EXPECT_EQ(yylineno, e.line) << e.token;
    }
    // Only the unclosed quote is reported. The semicolon inside the first string is plain text.
    EXPECT_EQ(log.take_reports(), std::vector<std::string>{"r:34"});
}

// A string's text is every byte between its quotes, a NUL included.
TEST(Scanner, AStringKeepsTheBytesAfterANul) {
    const std::string text("\"ab\0cd\"", 7);
    Read_text input(text + " x");
    ASSERT_EQ(yylex(), Token_string);
    std::unique_ptr<std::string> copy(yylval.string_value);
    EXPECT_EQ(*copy, text);
    EXPECT_EQ(describe(yylex()), "s:x");
}

TEST(Scanner, EndOfInputLeavesAnEmptyTextAndRepeats) {
    Read_text input("abc");
    ASSERT_EQ(yylex(), Token_symbol);
    delete yylval.string_value;
    EXPECT_EQ(yylex(), Token_EOF);
    EXPECT_STREQ(yytext, "");
    EXPECT_EQ(yylex(), Token_EOF);
}

// Tokens longer than the input buffer make it grow.
// Tokens longer than the buffer make it grow; the rest of such a token is
// read in one refill, which ends where the token can: tokens of every long
// kind are whole, and those that the input ends in fall back as short ones.
TEST(Scanner, TokensLongerThanTheBufferAreWhole) {
    const std::string symbol = "s" + std::string(40000, 'x');
    const std::string string = "\"" + std::string(20000, 'y') + "\n\"";
    const std::string letters(100000, 'w');
    const Scan_case cases[] = {
        {symbol + " " + string, "s:" + symbol + " q:" + string + " EOF"},
        {std::string(100000, '0') + "7a", "n:7 s:a EOF"},
        {"-" + std::string(100000, '0') + "12)", "n:-12 ) EOF"},
        {";" + letters + "\nz", "s:z EOF"},
        {"\"" + letters, "r:34 s:" + letters + " EOF"},
        {";" + letters, "r:59 s:" + letters + " EOF"},
#ifdef DIALECT_Q
        {letters + "?" + letters, "s:" + letters + "? s:" + letters + " EOF"},
#else
        {letters + "?" + letters, "s:" + letters + " s:? s:" + letters + " EOF"},
#endif
    };
    for (const Scan_case& c : cases)
        EXPECT_EQ(scan(c.text), c.tokens) << c.text.substr(0, 20);
}

TEST(ScannerDeathTest, ReadErrorIsFatalWithStatus2) {
    FILE* write_only = std::fopen("/dev/null", "w");
    ASSERT_NE(write_only, nullptr);
    // The stream cannot be read, so the scanner meets a read error and not an end of input. The
    // switch to it happens in the child process, which leaves this process's scanner untouched and
    // lets the stream be closed below.
    EXPECT_EXIT(
        {
            yyrestart(write_only);
            yylex();
        },
        testing::ExitedWithCode(2), "input in flex scanner failed");
    std::fclose(write_only);
}

}  // namespace
