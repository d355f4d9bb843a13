// API.cpp: the constants, verification, constructors and accessors of values.
#include "API/API.h"

#include <cassert>
#include <iostream>
#include <utility>

#include "Core/cell_subset.h"
#include "GC/garbage_collector.h"

// Made in this order during static initialisation; the collector's registries
// are built on first use, so they exist already.
const Object API::object_nil = new Cell_symbol("nil");
const Object API::object_t = new Cell_symbol("#t");
const Object API::object_f = new Cell_symbol("#f");

void API::check(Object l) {
    assert(l != 0);
    if (!const_objectp(l))
        l->check();
}

void API::add_to_GC_root(Object l) { Garbage_collector::add_to_root(l); }

bool API::null(Object l) {
    check(l);
    return l == object_nil;
}

bool API::const_objectp(Object l) { return l == object_nil || l == object_t || l == object_f; }

bool API::numberp(Object l) {
    check(l);
    return !const_objectp(l) && l->get_type() == Cell::type::NUMBER;
}

bool API::stringp(Object l) {
    check(l);
    return !const_objectp(l) && l->get_type() == Cell::type::STRING;
}

bool API::symbolp(Object l) {
    check(l);
    return !const_objectp(l) && l->get_type() == Cell::type::SYMBOL;
}

bool API::boolp(Object l) { return l == object_t || l == object_f; }

bool API::listp(Object l) {
    check(l);
    return l == object_nil || (!const_objectp(l) && l->get_type() == Cell::type::PAIR);
}

bool API::pairp(Object l) {
    check(l);
    return l->get_type() == Cell::type::PAIR;
}

Object API::cons(Object a, Object l) {
    check(a);
    check(l);
    assert(listp(l));
    return new Cell_pair(a, l);
}

Object API::car(Object l) {
    check(l);
    assert(l->get_type() == Cell::type::PAIR);
    return static_cast<Cell_pair*>(l)->get_car();
}

Object API::cdr(Object l) {
    check(l);
    assert(l->get_type() == Cell::type::PAIR);
    return static_cast<Cell_pair*>(l)->get_cdr();
}

static bool live_pair(Object l) {
    return l && !API::const_objectp(l) && API::pairp(l);
}

void API::rplacd(Object l, Object new_value) {
    if (live_pair(l) && live_pair(new_value)) {
        Garbage_collector::note_change(l);
        static_cast<Cell_pair*>(l)->set_cdr(new_value);
    }
}

Object API::number_to_object(int n) { return new Cell_number(n); }

Object API::string_to_object(std::string s) { return new Cell_string(std::move(s)); }

Object API::symbol_to_object(std::string s) {
    if (s == "#t")
        return object_t;
    if (s == "#f")
        return object_f;
    return new Cell_symbol(std::move(s));
}

Object API::bool_to_object(bool b) { return b ? object_t : object_f; }

int API::object_to_number(Object l) {
    check(l);
    assert(numberp(l));
    return static_cast<Cell_number*>(l)->get_contents();
}

// The text of a cell already known to be a string or a symbol.
static const std::string& text_unchecked(Object l) {
    if (API::stringp(l))
        return static_cast<Cell_string*>(l)->contents_ref();
    return static_cast<Cell_symbol*>(l)->contents_ref();
}

std::string API::object_to_string(Object l) {
    check(l);
    assert(stringp(l) || symbolp(l));
    return text_unchecked(l);
}

const std::string& API::text_of(Object l) {
    check(l);
    assert(stringp(l) || symbolp(l));
    return text_unchecked(l);
}

bool API::object_to_bool(Object l) {
    check(l);
    return l != object_f && l != object_nil;
}

bool API::is_static(Object l) { return l->is_static(); }

Env API::get_closure(Object l) { return l->get_closure(); }

void API::set_closure(Object l, Env env) { l->set_closure(env); }

void API::print_stats() {
    const auto total = Cell::get_number_of_cells_parent();
    std::cout << "Statistiques de cr\xc3\xa9" "ation de cellulles." << std::endl;
    std::cout << "(Instances de cette classe/Total des  instances)" << std::endl;
    std::cout << "Cell_number : " << Cell_number::get_number_of_cells() << "/" << total << std::endl;
    std::cout << "Cell_symbol : " << Cell_symbol::get_number_of_cells() << "/" << total << std::endl;
    std::cout << "Cell_string : " << Cell_string::get_number_of_cells() << "/" << total << std::endl;
    std::cout << "Cell_pair : " << Cell_pair::get_number_of_cells() << "/" << total << std::endl;
}
