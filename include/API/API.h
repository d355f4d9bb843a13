// API.h: the one place where Lisp values are made, tested and taken apart.
#pragma once

#include <string>

#include "Core/cell.h"
#include "Library/globals.h"

class API {
    static const Object object_nil;
    static const Object object_t;
    static const Object object_f;

public:
    API() = delete;

    static Object nil() { return object_nil; }
    static Object t() { return object_t; }
    static Object f() { return object_f; }

    // Asserts that l is not null and, unless it is a constant, verifies its stamp.
    static void check(Object l);
    static void add_to_GC_root(Object l);

    static bool null(Object l);
    static bool const_objectp(Object l);
    static bool numberp(Object l);
    static bool stringp(Object l);
    static bool symbolp(Object l);
    static bool boolp(Object l);
    static bool listp(Object l);
    static bool pairp(Object l);

    static Object cons(Object a, Object l);
    static Object car(Object l);
    static Object cdr(Object l);
    static void rplacd(Object l, Object new_value);

    static Object number_to_object(int n);
    static Object string_to_object(std::string s);
    static Object symbol_to_object(std::string s);
    static Object bool_to_object(bool b);
    static int object_to_number(Object l);
    static std::string object_to_string(Object l);
    static bool object_to_bool(Object l);

    // The text of a string or symbol without a copy; valid while l lives.
    static const std::string& text_of(Object l);

    static bool is_static(Object l);
    static Env get_closure(Object l);
    static void set_closure(Object l, Env env);

    static void print_stats();
};
