// API.cpp: the constants, constructors and the statistics of values.
#include "API/API.h"

#include <iostream>
#include <utility>

#include "GC/garbage_collector.h"

// Made in this order during static initialisation; the collector's registries
// are built on first use, so they exist already.
Object API::constant_named(const char* name) {
    Cell_symbol* constant = new Cell_symbol(Text::intern(name));
    constant->mark_constant();
    return constant;
}

const Object API::object_nil = constant_named("nil");
const Object API::object_t = constant_named("#t");
const Object API::object_f = constant_named("#f");
API::Constant_closures API::constant_closures;

void API::add_to_GC_root(Object l) { Garbage_collector::add_to_root(l); }

// The storage of a new-expression is taken before its arguments are
// evaluated: a collection that taking it may run comes before the text is
// interned, and cannot release a text that only garbage held.
Object API::string_to_object(std::string s) { return new Cell_string(Text::intern(std::move(s))); }

Object API::joined_string(const Text::Piece* pieces, std::size_t count) {
    return new Cell_string(Text::join(pieces, count));
}

Object API::symbol_to_object(std::string s) {
    if (s.size() == 2 && s[0] == '#' && (s[1] == 't' || s[1] == 'f'))
        return s[1] == 't' ? object_t : object_f;
    return new Cell_symbol(Text::intern(std::move(s)));
}

std::string API::object_to_string(Object l) {
    check(l);
    assert(stringp(l) || symbolp(l));
    return text_unchecked(l)->str();
}

// The six lines follow one another with nothing done in between: one flush
// after the last shows the same as one after each.
void API::print_stats() {
    const auto total = Cell::get_number_of_cells_parent();
    std::cout << "Statistiques de cr\xc3\xa9" "ation de cellulles.\n";
    std::cout << "(Instances de cette classe/Total des  instances)\n";
    std::cout << "Cell_number : " << Cell_number::get_number_of_cells() << "/" << total << '\n';
    std::cout << "Cell_symbol : " << Cell_symbol::get_number_of_cells() << "/" << total << '\n';
    std::cout << "Cell_string : " << Cell_string::get_number_of_cells() << "/" << total << '\n';
    std::cout << "Cell_pair : " << Cell_pair::get_number_of_cells() << "/" << total << std::endl;
}
