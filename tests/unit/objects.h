// objects.h: small builders and the printed form of objects, shared by the
// unit tests.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "GC/garbage_collector.h"
#include "Library/library.h"

// Works from the last element to the first because cons adds at the front: for {1, 2, 3} it conses
// 3 onto nil, then 2, then 1. An empty list of elements gives nil.
inline Object list_of(std::initializer_list<Object> elements) {
    Object l = nil();
    for (auto it = std::rbegin(elements); it != std::rend(elements); ++it)
        l = cons(*it, l);
    return l;
}

// The elements of a list, and the arguments of an application that they
// would be: the values side by side.
inline std::vector<Object> elements_of(Object list) {
    std::vector<Object> elements;
    for (; !null(list); list = cdr(list))
        elements.push_back(car(list));
    return elements;
}
inline Arguments arguments_in(const std::vector<Object>& values) { return {values.data(), values.size()}; }

inline Object num(int n) { return number_to_object(n); }
inline Object sym(const char* text) { return symbol_to_object(text); }
inline Object str(const char* text) { return string_to_object(text); }

inline std::string printed(Object l) {
    std::ostringstream s;
    print_object(s, l);
    return s.str();
}

// Compares addresses, not contents, in a linear search.
inline bool is_registered(const Collectable* c) {
    const auto& all = Garbage_collector::registered();
    return std::find(all.begin(), all.end(), c) != all.end();
}

// Roots that a test registers, all removed again when it ends.
class Kept_roots {
public:
    Kept_roots() = default;
    // A copy would remove the same roots a second time.
    Kept_roots(const Kept_roots&) = delete;
    Kept_roots& operator=(const Kept_roots&) = delete;
    ~Kept_roots() {
        while (kept > 0)
            release_last();
    }

    // Returns its argument, so a call can wrap the expression that creates the object.
    template <class T>
    T* keep(T* c) {
        Garbage_collector::add_to_root(c);
        ++kept;
        return c;
    }
    // Removes whichever root was added last, so roots added elsewhere after keep must be gone
    // first. Call it only while kept is above zero.
    void release_last() {
        Garbage_collector::remove_last_from_root();
        --kept;
    }

private:
    int kept = 0;
};
