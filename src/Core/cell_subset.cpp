// cell_subset.cpp: the four concrete cells.
#include "Core/cell_subset.h"

#include <utility>

#include "GC/garbage_collector.h"

std::uint64_t Cell_number::number_of_cells = 0;
std::uint64_t Cell_string::number_of_cells = 0;
std::uint64_t Cell_symbol::number_of_cells = 0;
std::uint64_t Cell_pair::number_of_cells = 0;

Cell_number::Cell_number(int n) : contents(n) { ++number_of_cells; }

Cell::type Cell_number::get_type() const {
    check();
    return type::NUMBER;
}

int Cell_number::get_contents() const {
    check();
    return contents;
}

Cell_string::Cell_string(std::string s) : contents(std::move(s)) { ++number_of_cells; }

Cell::type Cell_string::get_type() const {
    check();
    return type::STRING;
}

std::string Cell_string::get_contents() const {
    check();
    return contents;
}

const std::string& Cell_string::contents_ref() const {
    check();
    return contents;
}

Cell_symbol::Cell_symbol(std::string s) : contents(std::move(s)) { ++number_of_cells; }

Cell::type Cell_symbol::get_type() const {
    check();
    return type::SYMBOL;
}

std::string Cell_symbol::get_contents() const {
    check();
    return contents;
}

const std::string& Cell_symbol::contents_ref() const {
    check();
    return contents;
}

// A failed check leaves the cell registered and counted, as construction
// order demands; the registration is dropped before the storage goes.
Cell_pair::Cell_pair(Cell* car_p, Cell* cdr_p) : car(nullptr), cdr(nullptr) {
    ++number_of_cells;
    try {
        check(car_p);
        check(cdr_p);
    } catch (...) {
        Garbage_collector::forget(this);
        throw;
    }
    car = car_p;
    cdr = cdr_p;
}

void Cell_pair::mark_used() {
    used = true;
    Garbage_collector::mark_later(car);
    Garbage_collector::mark_later(cdr);
}

Cell::type Cell_pair::get_type() const {
    check();
    return type::PAIR;
}

Cell* Cell_pair::get_car() const {
    check();
    return car;
}

Cell* Cell_pair::get_cdr() const {
    check();
    return cdr;
}
