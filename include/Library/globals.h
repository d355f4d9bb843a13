// globals.h: the value types that every unit shares.
#pragma once

#include <cstddef>

class Cell;

// Any Lisp value: a pointer to a cell owned by the collector.
typedef Cell* Object;

// An environment: nil or a list of bindings, newest first.
typedef Object Env;

// The evaluated arguments of an application, in source order. The first
// ones are held here in place of the pairs of their list, which only the
// application would read; those after them, if any, are a list in more.
struct Arguments {
    static constexpr std::size_t held = 3;
    Object values[held];
    std::size_t count;   // of all the values
    Object more;         // the values after the held ones, or nil
};
