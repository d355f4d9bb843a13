// eval.cpp: evaluation of expressions and application of functions.
#include "Eval/eval.h"

#include <sstream>

#include "Env/env.h"
#include "Error/error.h"
#include "Eval/defs.h"
#include "Eval/interrupt.h"
#include "Eval/stack.h"
#include "Eval/subr.h"
#include "Library/library.h"

// The value of a list headed by a keyword when it is a special form; the
// refusal when it is a toplevel keyword; null otherwise.
static Object eval_keyword_form(Meaning keyword, Object l, Object rest, Env env) {
    switch (keyword) {
    case Meaning::lambda: return do_lambda(l);
    case Meaning::quote: return do_quote(rest);
    case Meaning::or_: return do_or(rest, env);
    case Meaning::and_: return do_and(rest, env);
    case Meaning::not_: return do_not(rest, env);
    case Meaning::display: return do_display(rest);
    case Meaning::eval:
        if (null(rest))
            toplevel_error("Cannot apply eval: missing argument");
        return do_eval(car(rest), env);
    case Meaning::define: toplevel_error("'define' must be used at toplevel: use 'let' keyword");
    case Meaning::definestat: toplevel_error("'definestat' must be used at toplevel");
    case Meaning::setb: toplevel_error("'setb' must be used at toplevel");
    case Meaning::stats: toplevel_error("'stats' must be used at toplevel");
    case Meaning::printenv: toplevel_error("'printenv' must be used at toplevel");
    default: return nullptr;
    }
}

// The reports of failed lookups and bindings are built out of line, so that
// the frames of eval and apply, which every Lisp call stacks, stay small.
[[noreturn]] __attribute__((noinline)) static void report_unbound(Object symbol, Evaluation_exception& e) {
    toplevel_error(text_of(symbol) + " : " + e.what());
}

[[noreturn]] __attribute__((noinline)) static void report_binding(Object func, Evaluation_exception& e) {
    std::ostringstream s;
    print_object(s, func);
    toplevel_error(s.str() + " : " + e.what());
}

Object eval_symbol(Object symbol, Env env) {
    try {
        return find_value(symbol, env);
    } catch (Evaluation_exception& e) {
        report_unbound(symbol, e);
    }
}

static Object eval_later_values(Object l, Env env);

// The values are all computed before the first pair of their list is made,
// and the pairs are made from the last value to the first, so that an
// argument that fails leaves no pair behind for the ones before it. Two
// values are taken at a time: lists of one or two need no recursion.
static Object values_of(Object l, Env env) {
    if (null(l))
        return nil();
    Object rest = cdr(l);
    Object first = eval(car(l), env);
    if (null(rest))
        return cons(first, nil());
    Object more = cdr(rest);
    Object second = eval(car(rest), env);
    Object values = null(more) ? nil() : eval_later_values(more, env);
    return cons(first, cons(second, values));
}

// The values after the second: out of line, as the recursion is as deep as
// the list is long, which the guard watches.
__attribute__((noinline)) static Object eval_later_values(Object l, Env env) {
    check_stack_room();
    return values_of(l, env);
}

Object eval_list(Object l, Env env) { return values_of(l, env); }

// The values after the held ones, as a list made by eval_list.
__attribute__((noinline)) static void evaluate_more_arguments(Object l, Env env, Arguments& args) {
    args.more = eval_later_values(l, env);
    for (Object value = args.more; !null(value); value = cdr(value))
        ++args.count;
}

// The arguments of an application: their values are computed as eval_list
// computes them, and the pairs of the held ones are counted where eval_list
// would make them, after all the values, but never made: the application
// reads the values from args, and nothing else would see those pairs.
static API_HOT void evaluate_arguments(Object l, Env env, Arguments& args) {
    std::size_t held = 0;
    while (held < Arguments::held && !null(l)) {
        Object expression = car(l);
        l = cdr(l);
        args.values[held++] = eval(expression, env);
    }
    args.count = held;
    args.more = nil();
    if (!null(l))
        evaluate_more_arguments(l, env, args);
    count_pairs_not_made(held);
}

Env bind_evaluated(Object parameters, Object expressions, Env env) {
    Arguments args;
    evaluate_arguments(expressions, env, args);
    return bind_arguments(parameters, args, env);
}

// The environment in which the body of a lambda form written in place or
// found as a symbol's value is evaluated, once its arguments are bound; body
// is set to that body.
static Env lambda_env(Object func, const Arguments& args, Env env, Object& body) {
    if (meaning_of(car(func)) != Meaning::lambda)
        toplevel_error("Cannot apply a list");
    if (null(cdr(func)) || null(cddr(func)))
        toplevel_error("Cannot apply function: missing parameters or body");
    Object parameters = cadr(func);
    body = car(cddr(func));
    Env outer = is_static(func) ? get_closure(func) : env;
    try {
        return bind_arguments(parameters, args, outer);
    } catch (Evaluation_exception& e) {
        report_binding(func, e);
    }
}

// Only pairs and symbols other than the constants can be applied.
[[noreturn]] __attribute__((noinline, cold)) static void refuse_application(Object func) {
    if (null(func))
        toplevel_error("Cannot apply nil");
    if (func == t())
        toplevel_error("Cannot apply true");
    if (func == f())
        toplevel_error("Cannot apply false");
    if (numberp(func))
        toplevel_error("Cannot apply a number");
    toplevel_error("Cannot apply a string");
}

// A symbol is applied through its value, which may be a symbol again. Values
// do not change along such a chain, so a chain that meets a name it already
// passed never ends: it is found with Brent's cycle test, at no cost for the
// usual chain of one step. meaning is that of func, which the evaluation of
// a form has already found. Gives a lambda form, or null with meaning set to
// that of a primitive.
static Object function_of(Object func, Meaning& meaning, Env env) {
    const Text* seen = nullptr;
    for (unsigned steps = 0, power = 1;; ++steps) {
        if (meaning == Meaning::quit)
            quit();
        if (primitive_meaning(meaning))
            return nullptr;
        if (pairp(func))
            return func;
        if (!symbolp(func))
            refuse_application(func);
        if (seen == name_of(func))
            recursion_too_deep();
        if (steps + 1 == power) {
            seen = name_of(func);
            power *= 2;
        }
        func = eval_symbol(func, env);
        meaning = meaning_of(func);
    }
}

// What an evaluation step ends with is evaluated by the same step, in the
// same frame: the chosen branch of an if or cond, and the body of a lambda or
// let applied there. A recursion stacks one frame per call that is not in
// tail position; the tail calls are charged to the stack guard. The step
// goes without a stack canary, which would cost every call: its one array
// holds the arguments, stored at indices bounded by the array's size.
__attribute__((no_stack_protector)) Object eval_pair(Object l, Env env) {
    Charged_tail_calls tail_calls;
    for (;;) {
        check_stack_depth(tail_calls);
        check_interrupt();
        collect_when_due();
        Object head = car(l);
        Object rest = cdr(l);
        const Meaning keyword = meaning_of(head);
        if (keyword == Meaning::if_ || keyword == Meaning::cond) {
            l = keyword == Meaning::if_ ? if_branch(rest, env) : cond_branch(rest, env);
            if (!pairp(l))
                return eval_atom(l, env);
            continue;
        }
        if (keyword == Meaning::let) {
            l = let_body(rest, env);
        } else {
            if (keyword != Meaning::none && !primitive_meaning(keyword))
                if (Object value = eval_keyword_form(keyword, l, rest, env))
                    return value;
            Arguments args;
            evaluate_arguments(rest, env, args);
            Meaning meaning = keyword;
            Object lambda = function_of(head, meaning, env);
            if (!lambda)
                return apply_primitive(meaning, args);
            env = lambda_env(lambda, args, env, l);
        }
        // The frames of the body go where those of the arguments were. A
        // primitive's frames need no such room: nothing collects while they
        // last.
        clear_stale_stack();
        if (!pairp(l))
            return eval_atom(l, env);
        tail_calls.charge();
    }
}

// An application outside an evaluation step: the body takes a frame of its
// own.
Object apply(Object func, Object lvals, Env env) {
    const Arguments args = arguments_of(lvals);
    Meaning meaning = meaning_of(func);
    Object lambda = function_of(func, meaning, env);
    if (!lambda)
        return apply_primitive(meaning, args);
    Object body;
    Env inner = lambda_env(lambda, args, env, body);
    return eval(body, inner);
}
