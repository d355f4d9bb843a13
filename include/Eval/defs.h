// defs.h: the keyword table of both dialects, and the handlers of primitives,
// special forms and toplevel forms.
#pragma once

#include <string>

#include "Library/globals.h"
#include "Library/library.h"

#if defined(DIALECT_Q) == defined(DIALECT_P)
#error "build with exactly one of DIALECT_Q and DIALECT_P"
#endif

#ifdef DIALECT_Q
#define LISP_DIALECT_TEXT(q, p) q
#else
#define LISP_DIALECT_TEXT(q, p) p
#endif

// Arithmetic
const std::string lisp_plus = "+";
const std::string lisp_minus = "-";
const std::string lisp_times = "*";
const std::string lisp_eq = "=";
const std::string lisp_inf = "<";
// Strings
const std::string lisp_concat = "concat";
// Lists
const std::string lisp_car = "car";
const std::string lisp_cdr = "cdr";
const std::string lisp_cons = "cons";
// Type predicates
const std::string lisp_nullp = LISP_DIALECT_TEXT("null?", "nullp");
const std::string lisp_stringp = LISP_DIALECT_TEXT("string?", "stringp");
const std::string lisp_numberp = LISP_DIALECT_TEXT("number?", "numberp");
const std::string lisp_symbolp = LISP_DIALECT_TEXT("symbol?", "symbolp");
const std::string lisp_listp = LISP_DIALECT_TEXT("list?", "listp");
// Control
const std::string lisp_if = "if";
const std::string lisp_cond = "cond";
const std::string lisp_or = "or";
const std::string lisp_and = "and";
const std::string lisp_not = "not";
// Definitions
const std::string lisp_define = "define";
const std::string lisp_definestat = "definestat";
const std::string lisp_let = "let";
const std::string lisp_setb = LISP_DIALECT_TEXT("set!", "setb");
// Functions
const std::string lisp_lambda = "lambda";
const std::string lisp_quote = "quote";
const std::string lisp_eval = "eval";
// Input/output and program control
const std::string lisp_display = "display";
const std::string lisp_newline = "newline";
const std::string lisp_printenv = "printenv";
const std::string lisp_quit = "quit";
const std::string lisp_load = "load";
const std::string lisp_stats = "stats";

#undef LISP_DIALECT_TEXT

// What a symbol's text means to the evaluator: one value per keyword of the
// table, the primitives first. Texts are shared, so a symbol's meaning is
// found without comparing characters.
enum class Meaning : int {
    none = 0,
    plus, minus, times, eq, inf, concat, car, cdr, cons,
    nullp, stringp, numberp, symbolp, listp, newline,
    if_, cond, or_, and_, not_, define, definestat, let, setb,
    lambda, quote, eval, display, printenv, quit, load, stats,
};
constexpr Meaning first_primitive = Meaning::plus;
constexpr Meaning last_primitive = Meaning::newline;

// The meaning of obj when it is a symbol naming a keyword; none otherwise.
// The meanings are recorded in the shared texts of the keywords during
// static initialisation.
API_HOT Meaning meaning_of(Object obj) {
    return symbolp(obj) ? static_cast<Meaning>(name_of(obj)->meaning) : Meaning::none;
}

// Registers nil, true and false as the collector's first roots.
void init_GC();

// Primitive procedures, on evaluated arguments.
Object do_plus(const Arguments& args);
Object do_minus(const Arguments& args);
Object do_times(const Arguments& args);
Object do_eq(const Arguments& args);
Object do_inf(const Arguments& args);
Object do_concat(const Arguments& args);
Object do_concat_aux(Argument_walk& walk, bool b);
Object do_car(const Arguments& args);
Object do_cdr(const Arguments& args);
Object do_cons(const Arguments& args);
Object do_nullp(const Arguments& args);
Object do_stringp(const Arguments& args);
Object do_numberp(const Arguments& args);
Object do_symbolp(const Arguments& args);
Object do_listp(const Arguments& args);
Object do_newline();

// Special forms, on unevaluated operands. The forms that evaluate operands
// (if, cond, or, and, not, let, eval) are steps of the evaluator, which
// evaluates them on its own stack; what they work out without evaluating is
// here.
// A let is the application of a lambda form made of its names and body to
// its value expressions. Gives the names, in reverse, with expressions set
// to the value expressions, in the same order; the lambda form and its
// application are counted, never made. The let has a binding list and a
// body.
Object let_names(Object lvals, Object& expressions);
Object do_lambda(Object lvals);
Object do_quote(Object lvals);
// The expression whose value is that of an eval form of operands lvals: the
// value of a symbol, the datum of a quote form, or the operand itself.
Object eval_target(Object lvals, Env env);
Object do_display(Object lvals);

// Toplevel forms, on the elements after the keyword.
Env do_define(Object lvals, Env env);
Env do_definestat(Object lvals, Env env);
void do_setb(Object lvals, Env env);
bool do_stats(Object l);
