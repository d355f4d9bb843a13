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

// The value of a list headed by the symbol named name when name is a special
// form; the refusal when it is a toplevel keyword; null otherwise.
static Object eval_keyword_form(const std::string& name, Object l, Object rest, Env env) {
    if (name == lisp_let)
        return do_let(rest, env);
    if (name == lisp_lambda)
        return do_lambda(l);
    if (name == lisp_quote)
        return do_quote(rest);
    if (name == lisp_if)
        return do_if(rest, env);
    if (name == lisp_or)
        return do_or(rest, env);
    if (name == lisp_and)
        return do_and(rest, env);
    if (name == lisp_not)
        return do_not(rest, env);
    if (name == lisp_cond)
        return do_cond(rest, env);
    if (name == lisp_display)
        return do_display(rest);
    if (name == lisp_eval) {
        if (null(rest))
            toplevel_error("Cannot apply eval: missing argument");
        return do_eval(car(rest), env);
    }
    if (name == lisp_define)
        toplevel_error("'define' must be used at toplevel: use 'let' keyword");
    if (name == lisp_definestat)
        toplevel_error("'definestat' must be used at toplevel");
    if (name == lisp_setb)
        toplevel_error("'setb' must be used at toplevel");
    if (name == lisp_stats)
        toplevel_error("'stats' must be used at toplevel");
    if (name == lisp_printenv)
        toplevel_error("'printenv' must be used at toplevel");
    return nullptr;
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

Object eval(Object l, Env env) {
    check_stack_depth();
    check_interrupt();
    if (null(l) || stringp(l) || numberp(l) || boolp(l))
        return l;
    if (symbolp(l)) {
        try {
            return find_value(l, env);
        } catch (Evaluation_exception& e) {
            report_unbound(l, e);
        }
    }
    Object head = car(l);
    Object rest = cdr(l);
    if (symbolp(head))
        if (Object value = eval_keyword_form(text_of(head), l, rest, env))
            return value;
    return apply(head, eval_list(rest, env), env);
}

Object eval_list(Object l, Env env) {
    if (null(l))
        return nil();
    Object values = cons(eval(car(l), env), nil());
    Object last = values;
    for (l = cdr(l); !null(l); l = cdr(l)) {
        Object next = cons(eval(car(l), env), nil());
        rplacd(last, next);
        last = next;
    }
    return values;
}

// Applies a lambda form written in place or found as a symbol's value.
static Object apply_lambda(Object func, Object lvals, Env env) {
    if (!symbol_named(car(func), lisp_lambda))
        toplevel_error("Cannot apply a list");
    if (null(cdr(func)) || null(cddr(func)))
        toplevel_error("Cannot apply function: missing parameters or body");
    Object parameters = cadr(func);
    Object body = car(func, 2);
    Env outer = is_static(func) ? get_closure(func) : env;
    Env inner;
    try {
        inner = extend_largs_env(parameters, lvals, outer);
    } catch (Evaluation_exception& e) {
        report_binding(func, e);
    }
    return eval(body, inner);
}

// A symbol is applied through its value, which may be a symbol again. Values
// do not change along such a chain, so a chain that meets a name it already
// passed never ends: it is found with Brent's cycle test, at no cost for the
// usual chain of one step.
Object apply(Object func, Object lvals, Env env) {
    const std::string* seen = nullptr;
    for (unsigned steps = 0, power = 1;; ++steps) {
        if (symbol_named(func, lisp_quit))
            quit();
        if (null(func))
            toplevel_error("Cannot apply nil");
        if (func == t())
            toplevel_error("Cannot apply true");
        if (func == f())
            toplevel_error("Cannot apply false");
        if (numberp(func))
            toplevel_error("Cannot apply a number");
        if (stringp(func))
            toplevel_error("Cannot apply a string");
        if (subrp(func))
            return apply_subr(func, lvals);
        if (!symbolp(func))
            return apply_lambda(func, lvals, env);
        if (seen && *seen == text_of(func))
            recursion_too_deep();
        if (steps + 1 == power) {
            seen = &text_of(func);
            power *= 2;
        }
        func = eval(func, env);
    }
}
