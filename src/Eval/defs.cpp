// defs.cpp: handlers of the primitive procedures, the special forms and the
// toplevel forms, and the registration of the constants as roots.
#include "Eval/defs.h"

#include <climits>
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "API/ledger.h"
#include "Env/env.h"
#include "Error/error.h"
#include "Eval/eval.h"
#include "Eval/subr.h"
#include "Library/library.h"

// Carries out the language's operations once a keyword's meaning is known; the meanings are
// recorded in the shared texts during static initialisation. Primitives receive Arguments holding
// values and test the count before reading any of them. Special forms receive the list of operand
// expressions and evaluate just what they need: if_branch, cond_branch and let_body hand back an
// expression still to be evaluated, and let_body also replaces the environment. Definitions return
// an extended environment that the caller must keep, whereas do_setb changes a binding in place.
// Operands refused here raise a toplevel error.
void init_GC() {
    add_to_GC_root(t());
    add_to_GC_root(f());
    add_to_GC_root(nil());
}

// ------------------------------------------------------------------ meanings

// Pins the text of every keyword and records its meaning there.
static bool assign_meanings() {
    for (std::size_t i = 1; i <= keyword_count; ++i) {
        const Keyword& k = keywords[i];
        Text::pin(LISP_DIALECT_TEXT(k.text_q, k.text_p))->meaning = static_cast<int>(k.meaning);
    }
    return true;
}

// After the keyword constants above, which this file initialises first.
[[maybe_unused]] static const bool meanings_assigned = assign_meanings();

const std::vector<std::string>& keyword_texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (std::size_t i = 1; i <= keyword_count; ++i)
            all.emplace_back(LISP_DIALECT_TEXT(keywords[i].text_q, keywords[i].text_p));
        return all;
    }();
    return texts;
}

// ---------------------------------------------------------------- primitives

static inline bool fewer_than_two(Object lvals) { return null(lvals) || null(cdr(lvals)); }

static inline Object first(const Arguments& args) {
    NEVER_NULL(args.values[0]);
    return args.values[0];
}
static inline Object second(const Arguments& args) {
    NEVER_NULL(args.values[1]);
    return args.values[1];
}

[[noreturn]] __attribute__((noinline, cold)) static void refuse_operands(const std::string& op, const char* why) {
    toplevel_error("Cannot apply " + op + why);
}

// Refuses anything but two numbers, with the messages of the operator op.
// Only the test is inlined into the arithmetic.
static inline void check_two_numbers(const Arguments& args, const std::string& op) {
    if (args.count < 2)
        refuse_operands(op, ": missing few arguments");
    if (!numberp(first(args)) || !numberp(second(args)))
        refuse_operands(op, ": not a number");
}

static inline std::uint32_t bits(Object number) { return static_cast<std::uint32_t>(object_to_number(number)); }

// The two's-complement value of bits: arithmetic wraps modulo 2^32.
static Object wrapped_number(std::uint32_t value) {
    const int n = value <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<int>(value) : -static_cast<int>(~value) - 1;
    return number_to_object(n);
}

// INT_MAX + 1 has the bits 2147483648 and so yields INT_MIN.
Object do_plus(const Arguments& args) {
    check_two_numbers(args, lisp_plus);
    return wrapped_number(bits(first(args)) + bits(second(args)));
}

// 3 - 5 wraps to 4294967294, whose complement is 1, which gives -2.
Object do_minus(const Arguments& args) {
    check_two_numbers(args, lisp_minus);
    return wrapped_number(bits(first(args)) - bits(second(args)));
}

// The low 32 bits of a product are the same for signed and unsigned operands: -2 times 3 leaves
// 4294967290, which reads back as -6.
Object do_times(const Arguments& args) {
    check_two_numbers(args, lisp_times);
    return wrapped_number(bits(first(args)) * bits(second(args)));
}

// Compares the signed values, not their bits: as unsigned numbers -1 would come after 1.
Object do_inf(const Arguments& args) {
    check_two_numbers(args, lisp_inf);
    return bool_to_object(object_to_number(first(args)) < object_to_number(second(args)));
}

Object do_eq(const Arguments& args) {
    if (args.count < 2)
        refuse_operands(lisp_eq, ": missing few arguments");
    return bool_to_object(eq(first(args), second(args)));
}

// Odd-numbered arguments lose their last character, even-numbered ones their
// first, which joins quoted strings into one quoted string; an empty text
// has nothing to lose. The string is made at once from the pieces that are
// left.
// The pieces of a concat of a few arguments, the usual, lie in an array of
// its own, which it writes at indices bounded by its size: no allocation,
// and no canary.
constexpr std::size_t few_pieces = 8;

__attribute__((no_stack_protector)) Object do_concat(const Arguments& args) {
    Text::Piece few[few_pieces];
    std::vector<Text::Piece> many(args.count > few_pieces ? args.count : 0);
    Text::Piece* const pieces = args.count > few_pieces ? many.data() : few;
    [[maybe_unused]] std::size_t size = 0;
    for (std::size_t i = 0; i < args.count; ++i) {
        if (!stringp(args.values[i]))
            toplevel_error("Cannot apply concat: arguments must be string");
        const Text* text = name_of(args.values[i]);
        const std::size_t length = text->size();
        const bool odd = i % 2 == 0;
        pieces[i] = length == 0 ? Text::Piece{text, 0, 0}
                                : Text::Piece{text, odd ? 0 : std::size_t(1), odd ? length - 1 : length};
        size += pieces[i].to - pieces[i].from;
    }
#ifdef LISP_FUZZ
    // Doubling a string in a loop would exhaust memory in a few steps.
    if (size > (std::size_t(1) << 20))
        toplevel_error("Cannot apply concat: string too long");
#endif
    Object joined = joined_string(pieces, args.count);
    count_concat_joins(args.count);
    return joined;
}

static bool first_is_nonempty_list(const Arguments& args) {
    return args.count > 0 && listp(first(args)) && !null(first(args));
}

Object do_car(const Arguments& args) {
    if (!first_is_nonempty_list(args))
        toplevel_error("Cannot apply car: must a no-empty list in argument");
    return car(first(args));
}

Object do_cdr(const Arguments& args) {
    if (!first_is_nonempty_list(args))
        toplevel_error("Cannot apply cdr: must a no-empty list in argument");
    return cdr(first(args));
}

Object do_cons(const Arguments& args) {
    // The tests run from left to right: a count of 0 is caught before first reads the array, and a
    // count of 1 before second does below.
    if (args.count == 0 || null(first(args)) || args.count == 1)
        toplevel_error("Cannot apply car: must a no-empty list in argument");
    if (!listp(second(args)))
        toplevel_error("Cannot apply cons: second argument must be a list");
    return cons(first(args), second(args));
}

// The first argument of the type predicate named name.
static Object predicate_argument(const Arguments& args, const std::string& name) {
    if (args.count == 0)
        toplevel_error("Cannot apply " + name + ": missing few arguments");
    return first(args);
}

Object do_nullp(const Arguments& args) { return bool_to_object(null(predicate_argument(args, lisp_nullp))); }

Object do_stringp(const Arguments& args) {
    return bool_to_object(stringp(predicate_argument(args, lisp_stringp)));
}

Object do_numberp(const Arguments& args) {
    return bool_to_object(numberp(predicate_argument(args, lisp_numberp)));
}

Object do_symbolp(const Arguments& args) {
    return bool_to_object(symbolp(predicate_argument(args, lisp_symbolp)));
}

Object do_listp(const Arguments& args) { return bool_to_object(listp(predicate_argument(args, lisp_listp))); }

Object do_newline(const Arguments&) {
    std::cout << std::endl;
    return nil();
}

Object do_quit(const Arguments&) { quit(); }

// ------------------------------------------------------------- special forms

__attribute__((noinline, cold)) void refuse_operands(Meaning form) { toplevel_error(keyword_of(form).report); }

// The names and the value expressions of a let are listed in reverse, as
// the lambda form and its application would hold them. Those two are
// counted but never made: the application is done in place, and nothing
// else would see them.
Object let_names(Object lvals, Object& expressions) {
    Object bindings = car(lvals);
    if (!listp(bindings))
        toplevel_error("Cannot apply let: arguments must be lists");
    Object names = nil();
    Object values = nil();
    for (; !null(bindings); bindings = cdr(bindings)) {
        Object element = car(bindings);
        if (!listp(element))
            toplevel_error("Cannot apply let: arguments must be lists");
        if (null(element))
            continue;
        if (subrp(car(element)))
            toplevel_error("Cannot change subr value");
        if (null(cdr(element)))
            toplevel_error("Cannot apply let: arguments must have 2 elements");
        if (!symbolp(car(element)))
            toplevel_error("Cannot apply let: names must be symbols");
        names = cons(car(element), names);
        values = cons(cadr(element), values);
    }
    count_let_form();
    expressions = values;
    return names;
}

// A lambda yields its operand list itself: nothing is evaluated and no environment is captured.
Object do_lambda(Object lvals) { return lvals; }

Object do_quote(Object lvals) {
    if (null(lvals))
        refuse_operands(Meaning::quote_);
    return car(lvals);
}

Object eval_target(Object lvals, Env env) {
    if (null(lvals))
        refuse_operands(Meaning::eval_);
    Object e = car(lvals);
    if (symbolp(e))
        return eval_atom(e, env);
    if (pairp(e) && eq(car(e), symbol_to_object(lisp_quote)))
        return do_quote(cdr(e));
    return e;
}

Object do_display(Object lvals) {
    if (null(lvals))
        refuse_operands(Meaning::display_);
    print_object(std::cout, car(lvals)) << std::flush;
    return car(lvals);
}

// ----------------------------------------------------------- toplevel forms

namespace {

// Carries a definition from reading to binding. The name is a string because the binding functions
// make their own name cell from it.
struct Definition {
    std::string name;
    Object value;
};

// The name and value of a definition, tested in order; nothing is bound here.
Definition read_definition(Object lvals, Env env) {
    if (fewer_than_two(lvals))
        toplevel_error("Cannot define it: missing few arguments");
    Object head = car(lvals);
    if (subrp(head))
        toplevel_error("Cannot change subr value");
    if (!symbolp(head) && !listp(head))
        toplevel_error("Cannot define it: first element must be a symbol or a list");
    // The name first: while the value is evaluated nothing holds the form,
    // and the collections during evaluation keep only what the evaluator
    // holds.
    if (symbolp(head))
        return {object_to_string(head), eval(cadr(lvals), env)};
    // A head that gets this far is a list, and its car may only be taken if it is not empty.
    if (null(head))
        toplevel_error("Cannot define it: first element cannot be nil");
    Object name = car(head);
    if (!symbolp(name) && !stringp(name))
        toplevel_error("Cannot define it: function name must be a symbol");
    // Head (f x) with body (+ x 1) becomes (lambda (x) (+ x 1)). It is stored unevaluated and
    // shares the parameter and body lists with the source form.
    Object lambda_form = cons(symbol_to_object(lisp_lambda), cons(cdr(head), cdr(lvals)));
    return {object_to_string(name), lambda_form};
}

void print_definition(const Definition& d) {
    print_text(print_text(std::cout, d.name), " = ") << d.value << std::endl;
}

}  // namespace

// A definition that fails throws while being read, before anything is printed or bound.
Env do_define(Object lvals, Env env) {
    Definition d = read_definition(lvals, env);
    print_definition(d);
    return add_new_binding(d.name, d.value, env);
}

// The closure set on the value is env as passed in, so it does not contain the new binding itself.
Env do_definestat(Object lvals, Env env) {
    Definition d = read_definition(lvals, env);
    print_definition(d);
    return add_new_binding_stat(d.name, d.value, env);
}

void do_setb(Object lvals, Env env) {
    if (fewer_than_two(lvals))
        toplevel_error("Cannot apply setb : Missing few arguments");
    if (!symbolp(car(lvals)))
        toplevel_error("Can only set variables");
    // Nothing is evaluated here: the second operand is stored as it stands. A name without a
    // binding raises a toplevel error.
    replace_binding(car(lvals), cadr(lvals), env);
}

// Reads the truth of the operand as it stands, without evaluating it.
bool do_stats(Object l) {
    if (null(l))
        toplevel_error("Cannot apply stats: missing argument");
    return object_to_bool(car(l));
}

void define_form(Object lvals, Env& global_env, bool&) { global_env = do_define(lvals, global_env); }

void definestat_form(Object lvals, Env& global_env, bool&) { global_env = do_definestat(lvals, global_env); }

void setb_form(Object lvals, Env& global_env, bool&) { do_setb(lvals, global_env); }

void stats_form(Object lvals, Env&, bool& STAT_MODE) { STAT_MODE = do_stats(lvals); }

void printenv_form(Object, Env& global_env, bool&) { print_env(std::cout, global_env); }

Toplevel_form toplevel_form_of(Meaning meaning) {
#define LISP_TOPLEVEL_FORM(word, q, p, kind, handler, report) \
    LISP_BY_KIND(kind, nullptr, nullptr, handler, nullptr, nullptr),
    static const Toplevel_form forms[] = {nullptr, LISP_KEYWORD_TABLE(LISP_TOPLEVEL_FORM)};
#undef LISP_TOPLEVEL_FORM
    return forms[static_cast<int>(meaning)];
}
