// cell_subset.h: the concrete cells: numbers, strings, symbols, pairs, the
// frames of environments, and the shared texts that strings and symbols hold.
#pragma once

#include <string>
#include <string_view>

#include "Core/cell.h"

// The text held by string and symbol cells. Symbols and short strings hold
// one shared copy of each distinct text, kept in a table (interned): equal
// interned texts are the same copy, so that they compare by address. A long
// string made by joining others owns its bytes, which no table knows:
// making it costs the bytes that it adds. Joined texts share a buffer
// (Text_buffer): the bytes of the latest one made there, extended in place
// when it is joined first with more. A joined text is its buffer's bytes up
// to its length but the last, which it keeps itself: the one byte that a
// later text may write over. A text lives as long as a cell holds it, or for
// good once pinned.
struct Text_buffer;

class Text {
    // An interned text's characters; a joined text's once asked for whole.
    mutable std::string chars;
    Text_buffer* buffer = nullptr;   // a joined text's bytes; null when interned
    std::size_t length = 0;          // a joined text's
    char last = 0;                   // a joined text's last byte
    std::size_t holders = 0;         // cells holding it, plus one when pinned

    explicit Text(std::string s) : chars(std::move(s)) {}
    Text(Text_buffer* b, std::size_t size, char last_byte);
    ~Text();

public:
    // Free for the layers above: which built-in name, if any, this text is.
    int meaning = 0;

    // Strings up to this size made by joining are interned: they are hashed
    // in a few steps, and then compare by address.
    static constexpr std::size_t short_text = 32;

    bool interned() const { return buffer == nullptr; }
    std::size_t size() const { return interned() ? chars.size() : length; }
    // The characters, whole; a joined text makes its copy at the first call.
    const std::string& str() const {
        if (!interned() && chars.empty())
            copy_whole();
        return chars;
    }
    // A nonempty text but its last byte, and that byte, without a copy.
    std::string_view head() const;
    char last_byte() const { return interned() ? chars.back() : last; }

    // Whether a and b hold the same characters: two interned texts do only
    // when they are the same copy.
    static bool same(const Text* a, const Text* b) {
        return a == b || (!(a->interned() && b->interned()) && a->size() == b->size() && same_bytes(a, b));
    }

    // The shared copy of s, made when no cell holds it yet.
    static Text* intern(std::string s);
    // The shared copy of s, kept for the rest of the run.
    static Text* pin(std::string s);

    // The characters [from, to) of a text.
    struct Piece {
        const Text* text;
        std::size_t from;
        std::size_t to;
    };
    // The text made of the pieces in order: interned when short, otherwise
    // joined, in place after the first piece when that is the whole of the
    // latest text of its buffer but its last byte at most, and the buffer has
    // room; else in a buffer of its own, of twice its size when the first
    // piece's buffer was full. Made texts count against the memory budget.
    static Text* join(const Piece* pieces, std::size_t count);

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
    void copy_whole() const;
    static bool same_bytes(const Text* a, const Text* b);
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
// cannot be registered, a text that nothing else holds is released. Both
// keep it in the same place, so that reading the text of either costs one
// load, whatever its kind.
class Cell_text : public Cell {
    Text* contents;
    friend class Cell_frame;

protected:
    Cell_text(type kind, Text* s) try : Cell(kind), contents(s) {
        contents->add_holder();
    } catch (...) {
        s->release_if_unheld();
    }

public:
    ~Cell_text() override;
    void mark_used() override { used = true; }
    std::string get_contents() const { return text()->str(); }
    Text* text() const {
        check();
        return contents;
    }
};

class Cell_string : public Cell_text {
    static std::uint64_t number_of_cells;

public:
    explicit Cell_string(Text* s) : Cell_text(type::STRING, s) { ++number_of_cells; }
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
    // Counts n strings that are never made, as if they had been.
    static void count_without_making(std::uint64_t n) { number_of_cells += n; }
};

class Cell_symbol : public Cell_text {
    static std::uint64_t number_of_cells;

public:
    explicit Cell_symbol(Text* s) : Cell_text(type::SYMBOL, s) { ++number_of_cells; }
    static std::uint64_t get_number_of_cells() { return number_of_cells; }
    // Counts n symbols that are never made, as if they had been.
    static void count_without_making(std::uint64_t n) { number_of_cells += n; }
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
    static void count_without_making(std::uint64_t n) { number_of_cells += n; }
};

// A parameter's binding pushed on an environment, in one cell: the name cell
// and the value in its own fields, the rest of the environment in the
// closure slot, which a frame, never a value, has no other use for. It
// stands for the three pairs of the binding's list form (the environment's
// pair, the binding and the pair of its value) and counts as one of them
// (API::push_frame counts the others). Frames never change once made.
class Cell_frame : public Cell {
    Cell* name;
    Cell* value;

public:
    // The parts are checked by the caller: a frame is made whole or not at all.
    Cell_frame(Cell* name_p, Cell* value_p, Env rest) : Cell(type::FRAME), name(name_p), value(value_p) {
        set_closure(rest);
        ++Cell_pair::number_of_cells;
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
    // The text of the name, checked when the frame was made (API::push_frame).
    const Text* name_text() const {
        check();
        return static_cast<const Cell_text*>(name)->contents;
    }
    Env get_rest() const {
        check();
        Env rest = get_closure();
        NEVER_NULL(rest);
        return rest;
    }
};
