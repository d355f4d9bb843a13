// library.cpp: list functions, equality and the printer.
#include "Library/library.h"

#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "API/API.h"
#include "Eval/interrupt.h"

std::ostream& print_object(std::ostream& s, Object l) { return print_object_aux(s, l, false); }

std::ostream& operator<<(std::ostream& s, Object l) { return print_object(s, l); }

// The printer writes to the stream's buffer itself: the stream's own
// operations would each check and prepare the stream, which cost more than
// the printing. A write that fails marks the stream bad, as the stream's
// operations do.
namespace {

struct Printer {
    std::streambuf& out;
    bool failed = false;

    void put(char c) { failed |= out.sputc(c) == std::streambuf::traits_type::eof(); }
    // Short texts, such as most names and numbers, go one character at a
    // time: a character that fits the buffer is stored in place, where a
    // block is handed to the buffer's general routine.
    void put(const char* text, std::size_t size) {
        if (size <= 8) {
            for (std::size_t i = 0; i < size; ++i)
                put(text[i]);
            return;
        }
        failed |= out.sputn(text, static_cast<std::streamsize>(size)) != static_cast<std::streamsize>(size);
    }
};

// The digits of n as the stream's default format writes them.
void print_number(Printer& p, int n) {
    char digits[std::numeric_limits<int>::digits10 + 3];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    p.put(digits, static_cast<std::size_t>(end - digits));
}

// Writes a number, string, symbol or constant; lists are the caller's.
void print_atom(Printer& p, Object l) {
    if (numberp(l)) {
        print_number(p, object_to_number(l));
    } else if (symbolp(l)) {
        const std::string& text = text_of(l);
        p.put(text.data(), text.size());
    } else if (stringp(l)) {
        // In two parts, as a joined text keeps its last byte apart.
        const Text* text = name_of(l);
        if (text->size() != 0) {
            const std::string_view head = text->head();
            p.put(head.data(), head.size());
            p.put(text->last_byte());
        }
    } else {
        p.put(l == t() ? "#t" : "#f", 2);
    }
}

// Each open list on the stack keeps the rest of its elements still to print
// and whether a blank follows it once it is closed. A Ctrl-C ends the
// printing of a large value within a few hundred elements.
void print_list(Printer& p, Object l, bool b) {
    std::vector<std::pair<Object, bool>> open{{l, b}};
    p.put('(');
    while (!open.empty()) {
        check_interrupt_while_printing();
        Object rest = open.back().first;
        if (null(rest)) {
            const bool blank = open.back().second;
            open.pop_back();
            p.put(')');
            if (blank)
                p.put(' ');
            continue;
        }
        Object element = car(rest);
        open.back().first = cdr(rest);
        const bool blank = !null(open.back().first);
        if (listp(element)) {
            p.put('(');
            open.emplace_back(element, blank);
        } else {
            print_atom(p, element);
            if (blank)
                p.put(' ');
        }
    }
}

// Lets write fill the stream's buffer after one check and preparation of the
// stream for all of it (the stream tied to s, if any, is flushed first).
template <typename Write>
std::ostream& print_with(std::ostream& s, Write write) {
    const std::ostream::sentry ready(s);
    if (!ready)
        return s;
    Printer p{*s.rdbuf()};
    write(p);
    if (p.failed)
        s.setstate(std::ios::badbit);
    return s;
}

}  // namespace

std::ostream& print_object_aux(std::ostream& s, Object l, bool b) {
    return print_with(s, [l, b](Printer& p) {
        if (listp(l)) {
            print_list(p, l, b);
        } else {
            print_atom(p, l);
            if (b)
                p.put(' ');
        }
    });
}

std::ostream& print_text(std::ostream& s, std::string_view text) {
    return print_with(s, [text](Printer& p) { p.put(text.data(), text.size()); });
}
