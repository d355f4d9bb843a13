// globals.h: the two value types that every unit shares.
#pragma once

class Cell;

// Any Lisp value: a pointer to a cell owned by the collector.
typedef Cell* Object;

// An environment: nil or a list of bindings, newest first.
typedef Object Env;
