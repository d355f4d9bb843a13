// read.h: the object reader and the switching of its input stream.
#pragma once

#include <cstdio>

#include "Library/globals.h"

// Reads one object, echoes it as "Read: " and its printed form, and returns
// it; throws std::runtime_error "End of input stream" when none is left.
Object read_object();

// Points the reader at stream: standard input restarts the scanner on it,
// any other stream only takes over future reads.
void change_lexer_input(FILE* stream);
FILE* get_lexer_input();

// The object of the last successful parse.
Object get_read_object();

// A fresh copy of the pairs of the list l whose last pair leads to the list
// m; the elements are shared. Allocates one pair per element of l.
Object append_parser(Object l, Object m);

// A fresh copy of the list l with a appended at its end.
Object cons_back_parser(Object l, Object a);
