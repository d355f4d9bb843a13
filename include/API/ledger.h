// ledger.h: the cells that are counted as created but never made.
//
// The statistics count the cells that an interpreter making every list and
// string it names would create. Some of those cells only the interpreter
// itself would ever read, and it keeps what they hold without them: such
// cells are counted here, where they would be made, and never made. Each entry names
// what its cells stand for; nothing else counts a cell that is not made.
// The collector is paced by the cells made only (Cell::get_number_of_cells_made),
// since only those take storage.
#pragma once

#include <cstdint>

#include "Core/cell_subset.h"

// The pairs of the list of an application's count evaluated arguments, once
// all of them are computed, so that an argument that fails leaves none
// counted: their values lie side by side on the evaluator's value stack.
inline void count_argument_list(std::uint64_t count) {
    Cell_pair::count_without_making(count);
}

// A parameter's binding is made as one frame, which stands for the three
// pairs of the binding's list form (the environment's pair, the binding and
// the pair of its value) and is counted as one of them: the other two, once
// the frame is made.
inline void count_binding_pairs() { Cell_pair::count_without_making(2); }

// The string cell that would name a parameter's binding, once its frame is
// made: the frame is named by the parameter's own cell.
inline void count_binding_name() { Cell_string::count_without_making(1); }

// What a let stands for, once its bindings are read: the lambda form made
// of its names and body, headed by a new symbol lambda (a symbol and two
// pairs), and the application of that form to the value expressions (a
// pair). The application is done in place.
inline void count_let_form() {
    Cell_symbol::count_without_making(1);
    Cell_pair::count_without_making(3);
}

// The strings that concat, joining its count arguments two by two from the
// last, would make before its result, which is made at once: the empty
// string it starts from, and each join but the last.
inline void count_concat_joins(std::uint64_t count) { Cell_string::count_without_making(count); }

// The copy of a list being read that adding its next element would make,
// length pairs long: a list of n elements counts n(n+1)/2 pairs but makes n.
inline void count_copy_of_list_read(std::uint64_t length) { Cell_pair::count_without_making(length); }
