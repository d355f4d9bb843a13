// cell.h: the abstract Lisp cell, with its closure slot and creation counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GC/collectable.h"
#include "GC/garbage_collector.h"
#include "Library/globals.h"

// States that p is not null: a part of a live cell, checked when the cell was
// made, or the value of an evaluated argument. It spares the null tests that
// the checks of the accesses after it would repeat; the sanitized builds
// report it should it ever be wrong. A macro, as the compiler forgets what it
// learns about the parameter of an inlined function.
#define NEVER_NULL(p) ((p) ? (void)0 : __builtin_unreachable())

class Cell : public Collectable {
    friend class API;
    friend class Garbage_collector;

    Env closure;   // environment of a static value; null when never set
    static std::uint64_t number_of_cells_made;

protected:
    enum class type : int { UNDEFINED = 0, NUMBER = 1, STRING = 2, SYMBOL = 3, PAIR = 4, FRAME = 5 };

    void mark_used() override = 0;

    // The kind is kept in the collectable's tag, so that testing it costs a
    // load instead of a virtual call. Its high byte marks the constants, which
    // are symbols, so that telling any other symbol costs one compare too.
    type get_type() const {
        check();
        return static_cast<type>(tag & 0xff);
    }
    bool is_plain_symbol() const {
        check();
        return tag == tag_of(type::SYMBOL);
    }
    void mark_constant() { tag |= 0x100; }
    bool is_constant() const { return (tag & 0x100) != 0; }

    // Numbers, pairs and frames hold nothing to release: the collector
    // reclaims their storage without their destructors.
    static constexpr std::uint16_t tag_of(type kind) {
        const bool trivial = kind == type::NUMBER || kind == type::PAIR || kind == type::FRAME;
        return static_cast<std::uint16_t>(kind) | (trivial ? Garbage_collector::trivially_destroyed : 0);
    }
    // Whether this is a string or a symbol other than the constants: the
    // tags of the two differ in their lowest bit only, so that one compare
    // tells them.
    bool holds_text() const {
        check();
        static_assert((tag_of(type::STRING) | 1) == tag_of(type::SYMBOL), "text tags differ in their lowest bit");
        return (tag | 1) == tag_of(type::SYMBOL);
    }
    explicit Cell(type kind) : Collectable(tag_of(kind)), closure(nullptr) {
        ++number_of_cells_made;
    }
    void check() const { Collectable::check(); }
    // Stamp test of another cell, for the pair's constructor.
    static bool stamp_is_valid(const Cell* c) { return c->Collectable::stamp_is_valid(); }

public:
    ~Cell() override;

    // Cells come from a pool of same-sized slots carved from large blocks:
    // cheaper than the general heap for the many small cells a program makes.
    // Every cell class fits in a slot.
    static constexpr std::size_t largest_size = 48;
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

    // The live cell whose storage contains the address, or null: lets the
    // collector take any word that may point at a cell for a root.
    static Cell* cell_containing(std::uintptr_t address);

    void set_closure(Env env) { closure = env; }
    Env get_closure() const { return closure; }
    bool is_static() const { return closure != nullptr; }

    // The cells counted so far, of every kind, made or not: the sum of the
    // counts of the kinds (defined with them).
    static std::uint64_t get_number_of_cells_parent();
    // The cells made so far: what paces the collector, since only these take
    // storage. Each kind counts its cells, made or not; this counts those
    // made, once, so that a cell counted without being made costs one sum.
    static std::uint64_t get_number_of_cells_made() { return number_of_cells_made; }
};
