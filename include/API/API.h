// API.h: the one place where Lisp values are made, tested and taken apart.
// The tests and accessors that every evaluation step uses are defined here,
// so that they compile to a few loads and compares.
#pragma once

#include <cassert>
#include <string>

#include "API/ledger.h"
#include "Core/cell_subset.h"
#include "Library/globals.h"

// The tests below are what every evaluation step is made of: they are always
// inlined, whatever the compiler would otherwise weigh.
#define API_HOT __attribute__((always_inline)) inline

class API {
    static const Object object_nil;
    static const Object object_t;
    static const Object object_f;

    static Text* text_unchecked(Object l);
    static Object constant_named(const char* name);

public:
    API() = delete;

    static Object nil() { return object_nil; }
    static Object t() { return object_t; }
    static Object f() { return object_f; }

    // Asserts that l is not null and verifies its stamp. The constants are
    // live for the whole run, so their stamps need no exception.
    API_HOT static void check(Object l) {
        assert(l != 0);
        l->check();
    }
    static void add_to_GC_root(Object l);

    API_HOT static bool null(Object l) {
        check(l);
        return l == object_nil;
    }
    API_HOT static bool const_objectp(Object l) { return l == object_nil || l == object_t || l == object_f; }
    // The constants are symbols: only symbolp tells them apart, by their mark.
    API_HOT static bool numberp(Object l) { return kind(l) == Cell::type::NUMBER; }
    API_HOT static bool stringp(Object l) { return kind(l) == Cell::type::STRING; }
    API_HOT static bool symbolp(Object l) {
        check(l);
        return l->is_plain_symbol();
    }
    // A string or a symbol other than the constants: what names a binding.
    API_HOT static bool namep(Object l) {
        check(l);
        return l->holds_text();
    }
    API_HOT static bool boolp(Object l) { return l == object_t || l == object_f; }
    API_HOT static bool listp(Object l) { return kind(l) == Cell::type::PAIR || l == object_nil; }
    API_HOT static bool pairp(Object l) {
        check(l);
        return l->get_type() == Cell::type::PAIR;
    }

    API_HOT static Object cons(Object a, Object l) {
        check(a);
        check(l);
        assert(listp(l));
        return new Cell_pair(a, l);
    }
    API_HOT static Object car(Object l) {
        check(l);
        assert(l->get_type() == Cell::type::PAIR);
        return static_cast<Cell_pair*>(l)->get_car();
    }
    API_HOT static Object cdr(Object l) {
        check(l);
        assert(l->get_type() == Cell::type::PAIR);
        return static_cast<Cell_pair*>(l)->get_cdr();
    }
    // env extended by a parameter's binding of name to value, made as one
    // frame, counted as the binding's three pairs.
    API_HOT static Env push_frame(Object name, Object value, Env env) {
        check(name);
        assert(namep(name));
        check(value);
        check(env);
        Env frame = new Cell_frame(name, value, env);
        count_binding_pairs();
        return frame;
    }
    API_HOT static bool framep(Object l) { return kind(l) == Cell::type::FRAME; }
    API_HOT static Object frame_name(Object l) {
        check(l);
        assert(framep(l));
        return static_cast<Cell_frame*>(l)->get_name();
    }
    // The shared text of the name of the frame l. The name's stamp and kind
    // were checked when the frame was made, and the frame, which never
    // changes, keeps it alive: checking the frame is checking the name.
    API_HOT static const Text* frame_text(Object l) {
        check(l);
        assert(framep(l));
        return static_cast<Cell_frame*>(l)->name_text();
    }
    API_HOT static Object frame_value(Object l) {
        check(l);
        assert(framep(l));
        return static_cast<Cell_frame*>(l)->get_value();
    }
    API_HOT static Env frame_rest(Object l) {
        check(l);
        assert(framep(l));
        return static_cast<Cell_frame*>(l)->get_rest();
    }
    // A number kept with a cell for the evaluator, 0 until it sets one.
    API_HOT static std::uint32_t memo_of(Object l) {
        check(l);
        return l->memo;
    }
    static void set_memo(Object l, std::uint32_t memo) {
        check(l);
        l->memo = memo;
    }
    // Replaces the cdr of l when both l and new_value are pairs.
    API_HOT static void rplacd(Object l, Object new_value) {
        if (l && pairp(l) && new_value && pairp(new_value)) {
            Garbage_collector::note_change(l);
            static_cast<Cell_pair*>(l)->set_cdr(new_value);
        }
    }

    // Inlined: the arithmetic makes a number at nearly every step.
    API_HOT static Object number_to_object(int n) { return new Cell_number(n); }
    static Object string_to_object(std::string s);
    // A string of the pieces of other texts joined in order.
    static Object joined_string(const Text::Piece* pieces, std::size_t count);
    static Object symbol_to_object(std::string s);
    static Object bool_to_object(bool b) { return b ? object_t : object_f; }
    API_HOT static int object_to_number(Object l) {
        check(l);
        assert(numberp(l));
        return static_cast<Cell_number*>(l)->get_contents();
    }
    static std::string object_to_string(Object l);
    API_HOT static bool object_to_bool(Object l) {
        check(l);
        return l != object_f && l != object_nil;
    }

    // The text of a string or symbol without a copy; valid while l lives.
    API_HOT static const std::string& text_of(Object l) { return name_of(l)->str(); }
    // The shared text of a string or symbol: equal texts are the same object.
    API_HOT static const Text* name_of(Object l) {
        check(l);
        assert(namep(l));
        return text_unchecked(l);
    }

    // The closure slot. The constants are cells that every session of the
    // process shares, and never change: the closures given to them are kept
    // here instead, and a new session starts without any. A frame's closure
    // slot is the rest of its environment, which marking follows: the
    // collector is told of the change.
    static bool is_static(Object l) { return l->is_static() || (l->is_constant() && closure_of_constant(l)); }
    static Env get_closure(Object l) { return l->is_constant() ? closure_of_constant(l) : l->get_closure(); }
    static void set_closure(Object l, Env env) {
        if (l->is_constant()) {
            closure_of_constant(l) = env;
            return;
        }
        if (l->get_type() == Cell::type::FRAME)
            Garbage_collector::note_change(l);
        l->set_closure(env);
    }
    static void forget_constant_closures() { constant_closures = {}; }

    static void print_stats();

private:
    struct Constant_closures {
        Env nil = nullptr;
        Env t = nullptr;
        Env f = nullptr;
    };
    static Constant_closures constant_closures;
    static Env& closure_of_constant(Object l) {
        return l == object_nil ? constant_closures.nil : l == object_t ? constant_closures.t : constant_closures.f;
    }

    API_HOT static Cell::type kind(Object l) {
        check(l);
        return l->get_type();
    }
};

API_HOT Text* API::text_unchecked(Object l) { return static_cast<Cell_text*>(l)->text(); }
