// library.h: the free list functions that all other code calls, equality and
// the printer.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "API/API.h"
#include "Library/globals.h"

// Forwarders to the object interface, one for one, inline so that they cost
// nothing; those of every evaluation step are always inlined.
API_HOT void check(Object l) { API::check(l); }
inline void add_to_GC_root(Object l) { API::add_to_GC_root(l); }
API_HOT Object nil() { return API::nil(); }
API_HOT Object t() { return API::t(); }
API_HOT Object f() { return API::f(); }
API_HOT Object cons(Object a, Object l) { return API::cons(a, l); }
API_HOT Object car(Object l) { return API::car(l); }
API_HOT Object cdr(Object l) { return API::cdr(l); }
API_HOT bool null(Object l) { return API::null(l); }
API_HOT bool numberp(Object l) { return API::numberp(l); }
API_HOT bool stringp(Object l) { return API::stringp(l); }
API_HOT bool symbolp(Object l) { return API::symbolp(l); }
API_HOT bool namep(Object l) { return API::namep(l); }
API_HOT bool boolp(Object l) { return API::boolp(l); }
API_HOT bool listp(Object l) { return API::listp(l); }
API_HOT bool pairp(Object l) { return API::pairp(l); }
API_HOT std::uint32_t memo_of(Object l) { return API::memo_of(l); }
inline void set_memo(Object l, std::uint32_t memo) { API::set_memo(l, memo); }
inline Object number_to_object(int n) { return API::number_to_object(n); }
inline Object string_to_object(std::string s) { return API::string_to_object(std::move(s)); }
inline Object joined_string(const Text::Piece* pieces, std::size_t count) {
    return API::joined_string(pieces, count);
}
inline Object symbol_to_object(std::string s) { return API::symbol_to_object(std::move(s)); }
API_HOT Object bool_to_object(bool b) { return API::bool_to_object(b); }
API_HOT int object_to_number(Object l) { return API::object_to_number(l); }
inline std::string object_to_string(Object l) { return API::object_to_string(l); }
API_HOT const std::string& text_of(Object l) { return API::text_of(l); }
API_HOT const Text* name_of(Object l) { return API::name_of(l); }
API_HOT bool object_to_bool(Object l) { return API::object_to_bool(l); }
API_HOT bool is_static(Object obj) { return API::is_static(obj); }
API_HOT Env get_closure(Object obj) { return API::get_closure(obj); }
inline void set_closure(Object obj, Env env) { API::set_closure(obj, env); }
inline void forget_constant_closures() { API::forget_constant_closures(); }
inline void rplacd(Object l, Object new_value) { API::rplacd(l, new_value); }
inline void print_stats() { API::print_stats(); }
API_HOT Env push_frame(Object name, Object value, Env env) { return API::push_frame(name, value, env); }
API_HOT bool framep(Object l) { return API::framep(l); }
API_HOT Object frame_name(Object l) { return API::frame_name(l); }
API_HOT Object frame_value(Object l) { return API::frame_value(l); }
API_HOT const Text* frame_text(Object l) { return API::frame_text(l); }
API_HOT Env frame_rest(Object l) { return API::frame_rest(l); }

API_HOT Object cadr(Object l) { return car(cdr(l)); }
API_HOT Object cddr(Object l) { return cdr(cdr(l)); }

// Visits the values of an application's arguments in order.
struct Argument_walk {
    const Arguments& args;
    std::size_t index = 0;

    explicit Argument_walk(const Arguments& a) : args(a) {}
    bool done() const { return index == args.count; }
    Object value() const { return value_at(args, index); }
    // The value of argument i of args.
    static Object value_at(const Arguments& args, std::size_t i) {
        Object v = args.values[i];
        NEVER_NULL(v);
        return v;
    }
    void next() { ++index; }
};

// Numbers by value, strings and symbols by text, anything else by identity.
// Equal symbols share one text. The same object is equal to itself whatever
// its kind, which settles the commonest case of lists, a test against nil,
// before any kind is read; else the kind of a tells which comparison holds.
API_HOT bool eq(Object a, Object b) {
    check(a);
    check(b);
    if (a == b)
        return true;
    if (numberp(a))
        return numberp(b) && object_to_number(a) == object_to_number(b);
    if (symbolp(a))
        return symbolp(b) && name_of(a) == name_of(b);
    if (stringp(a))
        return stringp(b) && Text::same(name_of(a), name_of(b));
    return false;
}

// The printed form of objects; nothing here writes a line end or flushes.
// Nested lists are walked with an explicit stack, so any depth prints.
std::ostream& print_object(std::ostream& s, Object l);
std::ostream& operator<<(std::ostream& s, Object l);
std::ostream& print_object_aux(std::ostream& s, Object l, bool b);
// Writes text as s << text does, at less cost for the short texts of the
// loop's messages.
std::ostream& print_text(std::ostream& s, std::string_view text);
