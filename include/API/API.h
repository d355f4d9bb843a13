// API.h: the one place where Lisp values are made, tested and taken apart.
// The tests and accessors that every evaluation step uses are defined here,
// so that they compile to a few loads and compares.
#pragma once

#include <cassert>
#include <string>

#include "Core/cell_subset.h"
#include "Library/globals.h"

class API {
    static const Object object_nil;
    static const Object object_t;
    static const Object object_f;

    static Text* text_unchecked(Object l);

public:
    API() = delete;

    static Object nil() { return object_nil; }
    static Object t() { return object_t; }
    static Object f() { return object_f; }

    // Asserts that l is not null and, unless it is a constant, verifies its stamp.
    static void check(Object l) {
        assert(l != 0);
        if (!const_objectp(l))
            l->check();
    }
    static void add_to_GC_root(Object l);

    static bool null(Object l) {
        check(l);
        return l == object_nil;
    }
    static bool const_objectp(Object l) { return l == object_nil || l == object_t || l == object_f; }
    static bool numberp(Object l) { return is_a(l, Cell::type::NUMBER); }
    static bool stringp(Object l) { return is_a(l, Cell::type::STRING); }
    static bool symbolp(Object l) { return is_a(l, Cell::type::SYMBOL); }
    static bool boolp(Object l) { return l == object_t || l == object_f; }
    static bool listp(Object l) { return l == object_nil || is_a(l, Cell::type::PAIR); }
    static bool pairp(Object l) {
        check(l);
        return l->get_type() == Cell::type::PAIR;
    }

    static Object cons(Object a, Object l);
    static Object car(Object l) {
        check(l);
        assert(l->get_type() == Cell::type::PAIR);
        return static_cast<Cell_pair*>(l)->get_car();
    }
    static Object cdr(Object l) {
        check(l);
        assert(l->get_type() == Cell::type::PAIR);
        return static_cast<Cell_pair*>(l)->get_cdr();
    }
    static void rplacd(Object l, Object new_value);

    static Object number_to_object(int n);
    static Object string_to_object(std::string s);
    static Object symbol_to_object(std::string s);
    static Object bool_to_object(bool b) { return b ? object_t : object_f; }
    static int object_to_number(Object l) {
        check(l);
        assert(numberp(l));
        return static_cast<Cell_number*>(l)->get_contents();
    }
    static std::string object_to_string(Object l);
    static bool object_to_bool(Object l) {
        check(l);
        return l != object_f && l != object_nil;
    }

    // The text of a string or symbol without a copy; valid while l lives.
    static const std::string& text_of(Object l) { return name_of(l)->str(); }
    // The shared text of a string or symbol: equal texts are the same object.
    static const Text* name_of(Object l) {
        check(l);
        assert(stringp(l) || symbolp(l));
        return text_unchecked(l);
    }
    // A new string cell holding the text of the string or symbol l.
    static Object string_named_like(Object l);

    static bool is_static(Object l) { return l->is_static(); }
    static Env get_closure(Object l) { return l->get_closure(); }
    static void set_closure(Object l, Env env) { l->set_closure(env); }

    static void print_stats();

private:
    // Whether l is a live cell of the kind, never a constant.
    static bool is_a(Object l, Cell::type kind) {
        check(l);
        return !const_objectp(l) && l->get_type() == kind;
    }
};

inline Text* API::text_unchecked(Object l) {
    if (l->get_type() == Cell::type::STRING)
        return static_cast<Cell_string*>(l)->text();
    return static_cast<Cell_symbol*>(l)->text();
}
