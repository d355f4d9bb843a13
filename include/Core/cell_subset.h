// cell_subset.h: the four concrete cells: numbers, strings, symbols, pairs.
#pragma once

#include <string>

#include "Core/cell.h"

class Cell_number : public Cell {
    int contents;
    static std::uint64_t number_of_cells;

public:
    explicit Cell_number(int n);
    ~Cell_number() override = default;
    void mark_used() override { used = true; }
    type get_type() const override;
    int get_contents() const;
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
};

// The text is moved in, never copied, after registration: the caller's copy is
// made before the cell exists, so a failed copy leaves nothing registered.
class Cell_string : public Cell {
    std::string contents;
    static std::uint64_t number_of_cells;

public:
    explicit Cell_string(std::string s);
    ~Cell_string() override = default;
    void mark_used() override { used = true; }
    type get_type() const override;
    std::string get_contents() const;
    const std::string& contents_ref() const;
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
};

class Cell_symbol : public Cell {
    std::string contents;
    static std::uint64_t number_of_cells;

public:
    explicit Cell_symbol(std::string s);
    ~Cell_symbol() override = default;
    void mark_used() override { used = true; }
    type get_type() const override;
    std::string get_contents() const;
    const std::string& contents_ref() const;
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
};

class Cell_pair : public Cell {
    Cell* car;
    Cell* cdr;
    static std::uint64_t number_of_cells;

public:
    Cell_pair(Cell* car_p, Cell* cdr_p);
    ~Cell_pair() override = default;
    void mark_used() override;
    type get_type() const override;
    Cell* get_car() const;
    Cell* get_cdr() const;
    void set_cdr(Cell* new_cdr) { cdr = new_cdr; }
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
};
