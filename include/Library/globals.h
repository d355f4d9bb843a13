// globals.h: the value types that every unit shares.
#pragma once

#include <cstddef>

class Cell;

// Any Lisp value: a pointer to a cell owned by the collector.
typedef Cell* Object;

// An environment: nil or a list of bindings, newest first.
typedef Object Env;

// The evaluated arguments of an application, in source order: count values
// side by side, held in place of the pairs of their list, which only the
// application would read.
struct Arguments {
    const Object* values;
    std::size_t count;
};
