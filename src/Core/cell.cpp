// cell.cpp: construction and destruction common to every cell.
#include "Core/cell.h"

std::uint64_t Cell::number_of_cells_parent = 0;

Cell::Cell() : closure(nullptr) { ++number_of_cells_parent; }

Cell::~Cell() {
    check();
    magic = 0;
}
