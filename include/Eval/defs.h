// defs.h: the keyword table of both dialects, and the handlers of primitives,
// special forms and toplevel forms.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Library/globals.h"
#include "Library/library.h"

#if defined(DIALECT_Q) == defined(DIALECT_P)
#error "build with exactly one of DIALECT_Q and DIALECT_P"
#endif

// The keyword table: one row per keyword. Everything the program knows of
// its keywords is derived from it: the constant lisp_<word> holding the
// text of the dialect, the meaning Meaning::<word>_ recorded in that text
// (C++ has if, or, and and not as words of its own, hence the underscore),
// the dispatch of primitives and special forms, the loop's toplevel forms,
// the refusal of toplevel forms below the top level and the names that Tab
// completes.
//
// X(word, text in dialect q, text in dialect p, kind, handler, report):
//   primitive      handler: the function applied to the evaluated arguments
//   quit           handler: the same; applied by its name like a primitive,
//                  but its name may be bound
//   special_form   handler: the evaluator's step for the form, a label of
//                  eval_pair; report: what a form whose operands are missing
//                  reports (let and lambda report no such thing)
//   toplevel_form  handler: what the loop does with the form; report: what
//                  the evaluator reports when it meets one below the top
//                  level
//   load           handled by the loop itself (Toplevel::handle_load)
// The primitives come first and quit right after them, so that the
// evaluator tells what is applied by its name by a range of meanings: any
// other order does not compile.
// clang-format off
#define LISP_KEYWORD_TABLE(X)                                                                                                         \
    /* Arithmetic */                                                                                                                  \
    X(plus,       "+",          "+",          primitive,     do_plus,         nullptr)                                                \
    X(minus,      "-",          "-",          primitive,     do_minus,        nullptr)                                                \
    X(times,      "*",          "*",          primitive,     do_times,        nullptr)                                                \
    X(eq,         "=",          "=",          primitive,     do_eq,           nullptr)                                                \
    X(inf,        "<",          "<",          primitive,     do_inf,          nullptr)                                                \
    /* Strings */                                                                                                                     \
    X(concat,     "concat",     "concat",     primitive,     do_concat,       nullptr)                                                \
    /* Lists */                                                                                                                       \
    X(car,        "car",        "car",        primitive,     do_car,          nullptr)                                                \
    X(cdr,        "cdr",        "cdr",        primitive,     do_cdr,          nullptr)                                                \
    X(cons,       "cons",       "cons",       primitive,     do_cons,         nullptr)                                                \
    /* Type predicates */                                                                                                             \
    X(nullp,      "null?",      "nullp",      primitive,     do_nullp,        nullptr)                                                \
    X(stringp,    "string?",    "stringp",    primitive,     do_stringp,      nullptr)                                                \
    X(numberp,    "number?",    "numberp",    primitive,     do_numberp,      nullptr)                                                \
    X(symbolp,    "symbol?",    "symbolp",    primitive,     do_symbolp,      nullptr)                                                \
    X(listp,      "list?",      "listp",      primitive,     do_listp,        nullptr)                                                \
    /* Input/output */                                                                                                                \
    X(newline,    "newline",    "newline",    primitive,     do_newline,      nullptr)                                                \
    /* Program control */                                                                                                             \
    X(quit,       "quit",       "quit",       quit,          do_quit,         nullptr)                                                \
    /* Control */                                                                                                                     \
    X(if,         "if",         "if",         special_form,  if_form,         "Cannot apply if: missing few arguements")              \
    X(cond,       "cond",       "cond",       special_form,  cond_form,       "Cannot apply cond : unvalid predicate")                \
    X(or,         "or",         "or",         special_form,  or_form,         "Cannot apply or : not enough arguments")               \
    X(and,        "and",        "and",        special_form,  and_form,        "Cannot apply and : not enough arguments")              \
    X(not,        "not",        "not",        special_form,  not_form,        "Cannot apply not : not enough arguments")              \
    /* Definitions */                                                                                                                 \
    X(define,     "define",     "define",     toplevel_form, define_form,     "'define' must be used at toplevel: use 'let' keyword") \
    X(definestat, "definestat", "definestat", toplevel_form, definestat_form, "'definestat' must be used at toplevel")                \
    X(let,        "let",        "let",        special_form,  let_form,        nullptr)                                                \
    X(setb,       "set!",       "setb",       toplevel_form, setb_form,       "'setb' must be used at toplevel")                      \
    /* Functions */                                                                                                                   \
    X(lambda,     "lambda",     "lambda",     special_form,  lambda_form,     nullptr)                                                \
    X(quote,      "quote",      "quote",      special_form,  quote_form,      "Cannot quote")                                         \
    X(eval,       "eval",       "eval",       special_form,  eval_form,       "Cannot apply eval: missing argument")                  \
    /* Input/output and program control */                                                                                            \
    X(display,    "display",    "display",    special_form,  display_form,    "Cannot apply display: missing argument")               \
    X(printenv,   "printenv",   "printenv",   toplevel_form, printenv_form,   "'printenv' must be used at toplevel")                  \
    X(load,       "load",       "load",       load,          nullptr,         nullptr)                                                \
    X(stats,      "stats",      "stats",      toplevel_form, stats_form,      "'stats' must be used at toplevel")
// clang-format on

// Picks, for a row of the given kind, the expansion given for that kind.
#define LISP_BY_KIND(kind, primitive, special_form, toplevel_form, quit, load) \
    LISP_BY_KIND_##kind(primitive, special_form, toplevel_form, quit, load)
#define LISP_BY_KIND_primitive(primitive, special_form, toplevel_form, quit, load) primitive
#define LISP_BY_KIND_special_form(primitive, special_form, toplevel_form, quit, load) special_form
#define LISP_BY_KIND_toplevel_form(primitive, special_form, toplevel_form, quit, load) toplevel_form
#define LISP_BY_KIND_quit(primitive, special_form, toplevel_form, quit, load) quit
#define LISP_BY_KIND_load(primitive, special_form, toplevel_form, quit, load) load

#ifdef DIALECT_Q
#define LISP_DIALECT_TEXT(q, p) q
#else
#define LISP_DIALECT_TEXT(q, p) p
#endif

#define LISP_KEYWORD_CONSTANT(word, q, p, kind, handler, report) const std::string lisp_##word = LISP_DIALECT_TEXT(q, p);
LISP_KEYWORD_TABLE(LISP_KEYWORD_CONSTANT)
#undef LISP_KEYWORD_CONSTANT

// What a symbol's text means to the evaluator: one value per row of the
// table, in its order, and none. Texts are shared, so a symbol's meaning is found
// without comparing characters.
#define LISP_KEYWORD_MEANING(word, q, p, kind, handler, report) word##_,
enum class Meaning : int { none = 0, LISP_KEYWORD_TABLE(LISP_KEYWORD_MEANING) };
#undef LISP_KEYWORD_MEANING

enum class Kind : unsigned char { none, primitive, special_form, toplevel_form, quit, load };

// The rows of the table as data, indexed by meaning, after an entry for
// none.
struct Keyword {
    Meaning meaning;
    const char* word;
    const char* text_q;
    const char* text_p;
    Kind kind;
    const char* report;   // null when the table has none
};
#define LISP_KEYWORD_ROW(word, q, p, kind, handler, report) {Meaning::word##_, #word, q, p, Kind::kind, report},
inline constexpr Keyword keywords[] = {
    {Meaning::none, "", "", "", Kind::none, nullptr},
    LISP_KEYWORD_TABLE(LISP_KEYWORD_ROW)
};
#undef LISP_KEYWORD_ROW
constexpr std::size_t keyword_count = sizeof keywords / sizeof keywords[0] - 1;

constexpr const Keyword& keyword_of(Meaning meaning) { return keywords[static_cast<int>(meaning)]; }

constexpr std::size_t rows_of_kind(Kind kind) {
    std::size_t count = 0;
    for (const Keyword& k : keywords)
        count += k.kind == kind;
    return count;
}

// The primitives come first, from first_primitive to last_primitive, and
// quit right after them.
constexpr Meaning first_primitive = static_cast<Meaning>(1);
constexpr Meaning last_primitive = static_cast<Meaning>(rows_of_kind(Kind::primitive));

constexpr bool primitives_then_quit_come_first() {
    for (const Keyword& k : keywords) {
        const bool primitive_place = k.meaning >= first_primitive && k.meaning <= last_primitive;
        if ((k.kind == Kind::primitive) != primitive_place)
            return false;
    }
    return static_cast<int>(Meaning::quit_) == static_cast<int>(last_primitive) + 1;
}
static_assert(primitives_then_quit_come_first(), "the table lists the primitives first, then quit");

// Tests on every step of the evaluator: a compare of the meaning each.
inline bool primitive_meaning(Meaning meaning) { return meaning >= first_primitive && meaning <= last_primitive; }
// Whether a symbol of this meaning is applied by its name alone: a
// primitive, or quit.
inline bool applied_by_name(Meaning meaning) { return meaning >= first_primitive && meaning <= Meaning::quit_; }

// The texts of the keywords of the dialect, in the table's order.
const std::vector<std::string>& keyword_texts();

// The meaning of obj when it is a symbol naming a keyword; none otherwise.
// The meanings are recorded in the shared texts of the keywords during
// static initialisation. Always inlined: the evaluator asks it several times
// a step.
__attribute__((always_inline)) inline Meaning meaning_of(Object obj) {
    return symbolp(obj) ? static_cast<Meaning>(name_of(obj)->meaning) : Meaning::none;
}

// Registers nil, true and false as the collector's first roots.
void init_GC();

// Primitive procedures, on evaluated arguments; newline ignores them.
typedef Object (*Primitive)(const Arguments& args);
Object do_plus(const Arguments& args);
Object do_minus(const Arguments& args);
Object do_times(const Arguments& args);
Object do_eq(const Arguments& args);
Object do_inf(const Arguments& args);
Object do_concat(const Arguments& args);
Object do_car(const Arguments& args);
Object do_cdr(const Arguments& args);
Object do_cons(const Arguments& args);
Object do_nullp(const Arguments& args);
Object do_stringp(const Arguments& args);
Object do_numberp(const Arguments& args);
Object do_symbolp(const Arguments& args);
Object do_listp(const Arguments& args);
Object do_newline(const Arguments& args);
// Ends the program, once the arguments are evaluated.
[[noreturn]] Object do_quit(const Arguments& args);

// Special forms, on unevaluated operands. The forms that evaluate operands
// (if, cond, or, and, not, let, eval) are steps of the evaluator, which
// evaluates them on its own stack; what they work out without evaluating is
// here.
// Raises the table's report of a special form whose operands are missing.
[[noreturn]] void refuse_operands(Meaning form);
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
// What the loop does with a toplevel form: the handler above, on the
// loop's global environment and statistics mode.
typedef void (*Toplevel_form)(Object lvals, Env& global_env, bool& STAT_MODE);
void define_form(Object lvals, Env& global_env, bool& STAT_MODE);
void definestat_form(Object lvals, Env& global_env, bool& STAT_MODE);
void setb_form(Object lvals, Env& global_env, bool& STAT_MODE);
void stats_form(Object lvals, Env& global_env, bool& STAT_MODE);
void printenv_form(Object lvals, Env& global_env, bool& STAT_MODE);
// The handler of the toplevel form of meaning, or null when it is none.
Toplevel_form toplevel_form_of(Meaning meaning);
