// cell_subset.h: the concrete cells: numbers, strings, symbols, pairs, the
// frames of environments, and the shared texts that strings and symbols hold.
#pragma once

#include <string>

#include "Core/cell.h"

// One shared copy of each distinct text held by string and symbol cells:
// cells with equal texts hold the same copy, so that texts compare by
// address. A copy lives as long as a cell holds it, or for good once pinned.
class Text {
    std::string chars;
    std::size_t holders = 0;   // cells holding it, plus one when pinned

    explicit Text(std::string s) : chars(std::move(s)) {}

public:
    // Free for the layers above: which built-in name, if any, this text is.
    int meaning = 0;

    const std::string& str() const { return chars; }

    // The shared copy of s, made when no cell holds it yet.
    static Text* intern(std::string s);
    // The shared copy of s, kept for the rest of the run.
    static Text* pin(std::string s);

    void add_holder() { ++holders; }
    // Releases the copy when its last holder goes.
    void remove_holder() {
        if (--holders == 0)
            release();
    }
    // Releases a copy made for a cell that could not be made.
    void release_if_unheld() {
        if (holders == 0)
            release();
    }

private:
    // Out of line, so that a cell's destruction keeps no room for the table's
    // work.
    void release();
};

class Cell_number : public Cell {
    int contents;
    static std::uint64_t number_of_cells;

public:
    explicit Cell_number(int n) : Cell(type::NUMBER), contents(n) { ++number_of_cells; }
    ~Cell_number() override = default;
    void mark_used() override { used = true; }
    int get_contents() const {
        check();
        return contents;
    }
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
};

// Strings and symbols are given their shared text, made before the cell
// exists: a failure to make it leaves nothing registered. When the cell
// cannot be registered, a text that nothing else holds is released.
class Cell_string : public Cell {
    Text* contents;
    static std::uint64_t number_of_cells;

public:
    explicit Cell_string(Text* s) try : Cell(type::STRING), contents(s) {
        contents->add_holder();
        ++number_of_cells;
    } catch (...) {
        s->release_if_unheld();
    }
    ~Cell_string() override;
    void mark_used() override { used = true; }
    std::string get_contents() const { return text()->str(); }
    Text* text() const {
        check();
        return contents;
    }
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
    // Counts n strings that are never made, as if they had been.
    static void count_without_making(std::uint64_t n) {
        number_of_cells += n;
        Cell::count_without_making(n);
    }
};

class Cell_symbol : public Cell {
    Text* contents;
    static std::uint64_t number_of_cells;

public:
    explicit Cell_symbol(Text* s) try : Cell(type::SYMBOL), contents(s) {
        contents->add_holder();
        ++number_of_cells;
    } catch (...) {
        s->release_if_unheld();
    }
    ~Cell_symbol() override;
    void mark_used() override { used = true; }
    std::string get_contents() const { return text()->str(); }
    Text* text() const {
        check();
        return contents;
    }
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
    // Counts n symbols that are never made, as if they had been.
    static void count_without_making(std::uint64_t n) {
        number_of_cells += n;
        Cell::count_without_making(n);
    }
};

class Cell_pair : public Cell {
    Cell* car;
    Cell* cdr;
    static std::uint64_t number_of_cells;
    friend class Cell_frame;

    // Unregisters this half-made pair and throws what a failed check throws.
    [[noreturn]] void refuse_parts();

public:
    // A failed check leaves the cell registered and counted, as construction
    // order demands; the registration is dropped before the storage goes.
    Cell_pair(Cell* car_p, Cell* cdr_p) : Cell(type::PAIR), car(nullptr), cdr(nullptr) {
        ++number_of_cells;
        if (!stamp_is_valid(car_p) || !stamp_is_valid(cdr_p))
            refuse_parts();
        car = car_p;
        cdr = cdr_p;
    }
    ~Cell_pair() override = default;
    void mark_used() override;
    Cell* get_car() const {
        check();
        NEVER_NULL(car);
        return car;
    }
    Cell* get_cdr() const {
        check();
        NEVER_NULL(cdr);
        return cdr;
    }
    void set_cdr(Cell* new_cdr) { cdr = new_cdr; }
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
    // Counts n pairs that are never made, as if they had been.
    static void count_without_making(std::uint64_t n) {
        number_of_cells += n;
        Cell::count_without_making(n);
    }
};

// A parameter's binding pushed on an environment, in one cell: the name cell
// and the value in its own fields, the rest of the environment in the
// closure slot, which a frame, never a value, has no other use for. It
// stands for the three pairs of the binding's list form (the environment's
// pair, the binding and the pair of its value) and is counted as those,
// two of which are never made. Frames never change once made.
class Cell_frame : public Cell {
    Cell* name;
    Cell* value;

public:
    // The parts are checked by the caller: a frame is made whole or not at all.
    Cell_frame(Cell* name_p, Cell* value_p, Env rest) : Cell(type::FRAME), name(name_p), value(value_p) {
        set_closure(rest);
        ++Cell_pair::number_of_cells;
        Cell_pair::count_without_making(2);
    }
    ~Cell_frame() override = default;
    void mark_used() override;
    Cell* get_name() const {
        check();
        NEVER_NULL(name);
        return name;
    }
    Cell* get_value() const {
        check();
        NEVER_NULL(value);
        return value;
    }
    Env get_rest() const {
        check();
        Env rest = get_closure();
        NEVER_NULL(rest);
        return rest;
    }
};
