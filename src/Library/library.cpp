// library.cpp: list functions, equality and the printer.
#include "Library/library.h"

#include <cassert>
#include <utility>
#include <vector>

#include "API/API.h"

void check(Object l) { API::check(l); }
void add_to_GC_root(Object l) { API::add_to_GC_root(l); }
Object nil() { return API::nil(); }
Object t() { return API::t(); }
Object f() { return API::f(); }
Object cons(Object a, Object l) { return API::cons(a, l); }
Object car(Object l) { return API::car(l); }
Object cdr(Object l) { return API::cdr(l); }
bool null(Object l) { return API::null(l); }
bool numberp(Object l) { return API::numberp(l); }
bool stringp(Object l) { return API::stringp(l); }
bool symbolp(Object l) { return API::symbolp(l); }
bool boolp(Object l) { return API::boolp(l); }
bool listp(Object l) { return API::listp(l); }
bool pairp(Object l) { return API::pairp(l); }
Object number_to_object(int n) { return API::number_to_object(n); }
Object string_to_object(std::string s) { return API::string_to_object(std::move(s)); }
Object symbol_to_object(std::string s) { return API::symbol_to_object(std::move(s)); }
Object bool_to_object(bool b) { return API::bool_to_object(b); }
int object_to_number(Object l) { return API::object_to_number(l); }
std::string object_to_string(Object l) { return API::object_to_string(l); }
const std::string& text_of(Object l) { return API::text_of(l); }
bool object_to_bool(Object l) { return API::object_to_bool(l); }
bool is_static(Object obj) { return API::is_static(obj); }
Env get_closure(Object obj) { return API::get_closure(obj); }
void set_closure(Object obj, Env env) { API::set_closure(obj, env); }
void rplacd(Object l, Object new_value) { API::rplacd(l, new_value); }
void print_stats() { API::print_stats(); }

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

Object cadr(Object l) { return car(l, 1); }
Object cddr(Object l) { return cdr(l, 1); }

bool symbol_named(Object l, const std::string& name) { return symbolp(l) && text_of(l) == name; }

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

// Writes a number, string, symbol or constant; lists are the caller's.
static void print_atom(std::ostream& s, Object l) {
    if (numberp(l))
        s << object_to_number(l);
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
