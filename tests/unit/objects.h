// objects.h: small builders and the printed form of objects, shared by the
// unit tests.
#pragma once

#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>

#include "Library/library.h"

inline Object list_of(std::initializer_list<Object> elements) {
    Object l = nil();
    for (auto it = std::rbegin(elements); it != std::rend(elements); ++it)
        l = cons(*it, l);
    return l;
}

inline Object num(int n) { return number_to_object(n); }
inline Object sym(const char* text) { return symbol_to_object(text); }
inline Object str(const char* text) { return string_to_object(text); }

inline std::string printed(Object l) {
    std::ostringstream s;
    print_object(s, l);
    return s.str();
}
