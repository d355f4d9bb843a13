// library.cpp: list functions, equality and the printer.
#include "Library/library.h"

#include <cassert>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "API/API.h"

Object car(Object l, int n) {
    assert(n >= 0);
    for (; n > 0; --n)
        l = cdr(l);
    return car(l);
}

Object cdr(Object l, int n) {
    assert(n >= 0);
    for (; n >= 0; --n)
        l = cdr(l);
    return l;
}


bool eq(Object a, Object b) {
    check(a);
    check(b);
    if (numberp(a) && numberp(b))
        return object_to_number(a) == object_to_number(b);
    if ((symbolp(a) && symbolp(b)) || (stringp(a) && stringp(b)))
        return text_of(a) == text_of(b);
    return a == b;
}

std::ostream& print_object(std::ostream& s, Object l) { return print_object_aux(s, l, false); }

std::ostream& operator<<(std::ostream& s, Object l) { return print_object(s, l); }

// The digits of n as the stream's default format writes them, without the
// stream's locale machinery, which costs more than the rest of the printing.
static void print_number(std::ostream& s, int n) {
    char digits[std::numeric_limits<int>::digits10 + 3];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    s.write(digits, end - digits);
}

// Writes a number, string, symbol or constant; lists are the caller's.
static void print_atom(std::ostream& s, Object l) {
    if (numberp(l))
        print_number(s, object_to_number(l));
    else if (stringp(l) || symbolp(l))
        s << text_of(l);
    else
        s << (l == t() ? "#t" : "#f");
}

// Each open list on the stack keeps the rest of its elements still to print
// and whether a blank follows it once it is closed.
std::ostream& print_object_aux(std::ostream& s, Object l, bool b) {
    if (!listp(l)) {
        print_atom(s, l);
        if (b)
            s << ' ';
        return s;
    }
    std::vector<std::pair<Object, bool>> open{{l, b}};
    s << '(';
    while (!open.empty()) {
        Object rest = open.back().first;
        if (null(rest)) {
            const bool blank = open.back().second;
            open.pop_back();
            s << ')';
            if (blank)
                s << ' ';
            continue;
        }
        Object element = car(rest);
        open.back().first = cdr(rest);
        const bool blank = !null(open.back().first);
        if (listp(element)) {
            s << '(';
            open.emplace_back(element, blank);
        } else {
            print_atom(s, element);
            if (blank)
                s << ' ';
        }
    }
    return s;
}

std::ostream& print_object_cdr(std::ostream& s, Object l) {
    for (; !null(l); l = cdr(l))
        print_object_aux(s, car(l), !null(cdr(l)));
    return s;
}
