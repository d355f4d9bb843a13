// library.h: the free list functions that all other code calls, equality and
// the printer.
#pragma once

#include <ostream>
#include <string>

#include "Library/globals.h"

// Forwarders to the object interface, one for one.
void check(Object l);
void add_to_GC_root(Object l);
Object nil();
Object t();
Object f();
Object cons(Object a, Object l);
Object car(Object l);
Object cdr(Object l);
bool null(Object l);
bool numberp(Object l);
bool stringp(Object l);
bool symbolp(Object l);
bool boolp(Object l);
bool listp(Object l);
bool pairp(Object l);
Object number_to_object(int n);
Object string_to_object(std::string s);
Object symbol_to_object(std::string s);
Object bool_to_object(bool b);
int object_to_number(Object l);
std::string object_to_string(Object l);
const std::string& text_of(Object l);
bool object_to_bool(Object l);
bool is_static(Object obj);
Env get_closure(Object obj);
void set_closure(Object obj, Env env);
void rplacd(Object l, Object new_value);
void print_stats();

// Positional access: the element at zero-based position n, and the list
// without its first n + 1 elements.
Object car(Object l, int n);
Object cdr(Object l, int n);
Object cadr(Object l);
Object cddr(Object l);

// True when l is a symbol whose text is exactly name.
bool symbol_named(Object l, const std::string& name);

// Numbers by value, strings and symbols by text, anything else by identity.
bool eq(Object a, Object b);

// The printed form of objects; nothing here writes a line end or flushes.
// Nested lists are walked with an explicit stack, so any depth prints.
std::ostream& print_object(std::ostream& s, Object l);
std::ostream& operator<<(std::ostream& s, Object l);
std::ostream& print_object_aux(std::ostream& s, Object l, bool b);
std::ostream& print_object_cdr(std::ostream& s, Object l);
