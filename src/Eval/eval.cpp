// eval.cpp: evaluation of expressions and application of functions, on the
// evaluator's own stack.
#include "Eval/eval.h"

#include <sstream>

#include "Env/env.h"
#include "API/ledger.h"
#include "Error/error.h"
#include "Eval/analysis.h"
#include "Eval/defs.h"
#include "Eval/interrupt.h"
#include "Eval/output.h"
#include "Eval/stack.h"
#include "Eval/subr.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"

namespace {

// What makes the evaluator's steps fast is kept here and named (the whole
// of it is told in docs/internals.md): the parts of the steps below are
// inlined into eval_pair whatever the compiler would weigh, since it is
// large and they run on every step, and the reports of failures are out of
// line and cold, so that eval_pair's code stays short. Each of these
// attributes was measured.
#define STEP_PART __attribute__((always_inline)) inline

// A toplevel form met below the top level, with the table's report.
[[noreturn]] __attribute__((noinline, cold)) void refuse_below_toplevel(Meaning keyword) {
    toplevel_error(keyword_of(keyword).report);
}

[[noreturn]] __attribute__((noinline)) void report_unbound(Object symbol, Evaluation_exception& e) {
    toplevel_error(text_of(symbol) + " : " + e.what());
}

[[noreturn]] void report_binding(Object func, Evaluation_exception& e) {
    std::ostringstream s;
    print_object(s, func);
    toplevel_error(s.str() + " : " + e.what());
}

STEP_PART bool fewer_than_two(Object lvals) { return null(lvals) || null(cdr(lvals)); }

// What each step does first: it honours a Ctrl-C, shows output that has
// waited long, and collects when due, keeping a and b, which the step holds
// apart from the stack.
STEP_PART void poll(Object a, Object b) {
    check_interrupt();
    show_output_when_due();
    if (collection_is_due())
        collect_holding(a, b);
#ifdef LISP_FUZZ
    if (evaluation_steps_left == 0 || --evaluation_steps_left == 0)
        too_many_steps();
#endif
}

// The analysis of func, a lambda form written in place or found as a
// symbol's value, made at its first application; what is no lambda form is
// refused then.
__attribute__((noinline)) const Analysed_function& first_analysis(Object func) {
    if (meaning_of(car(func)) != Meaning::lambda_)
        toplevel_error("Cannot apply a list");
    if (null(cdr(func)) || null(cddr(func)))
        toplevel_error("Cannot apply function: missing parameters or body");
    return analyse(func);
}

STEP_PART const Analysed_function& function_analysis(Object func) {
    const Analysed_function* f = analysis_of(func);
    return f ? *f : first_analysis(func);
}

// The environment in which the body of f is evaluated, once the arguments
// of an application in env are bound.
Env function_env(const Analysed_function& f, const Arguments& args, Env env) {
    Env outer = is_static(f.lambda) ? get_closure(f.lambda) : env;
    try {
        if (args.count == f.parameter_count)
            return bind_checked(f.parameter_cells, args, outer);
        return bind_call(f.parameters, args, outer);
    } catch (Evaluation_exception& e) {
        report_binding(f.lambda, e);
    }
}

// Only pairs and symbols other than the constants can be applied.
[[noreturn]] __attribute__((noinline, cold)) void refuse_application(Object func) {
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
// usual chain of one step. meaning is that of func. Gives a lambda form, or
// null with meaning set to that of a procedure applied by its name.
Object function_of(Object func, Meaning& meaning, Env env) {
    const Text* seen = nullptr;
    for (unsigned steps = 0, power = 1;; ++steps) {
        if (applied_by_name(meaning))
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

// Leaves are evaluated at once where their values are wanted, with no work
// waiting for them: applications of primitives to atoms, and, a level up,
// applications of primitives to atoms and leaves, and not forms of atoms and
// leaves. Each is bounded work, done between two steps that poll, and
// evaluated as any expression is, in the same order, with the same counts
// and errors. The atoms of an application are evaluated as they are met,
// which has no effect but for a lookup that fails, and that would fail first
// in any case; from its first operand that is a pair on, the rest are known
// to be atoms or leaves before any is evaluated, since leaves make cells.
// When an operand that is neither comes, the values are dropped: nothing was
// made or counted, and the expression is evaluated as any other.

// Applies the primitive of meaning to the count values on top of the value
// stack.
STEP_PART Object apply_to_values(Meaning meaning, std::uint32_t count) {
    count_argument_list(count);
    Object value = apply_primitive(meaning, Arguments{last_values(count), count});
    drop_values(count);
    return value;
}

// The value of the pair e when its operands are atoms and its function
// position a primitive, of meaning; null otherwise.
STEP_PART Object primitive_of_atoms_value(Meaning meaning, Object e, Env env) {
    std::uint32_t count = 0;
    for (Object args = cdr(e), next; !null(args); args = next, ++count) {
        Object arg = car(args);
        if (pairp(arg)) {
            drop_values(count);
            return nullptr;
        }
        next = cdr(args);
        push_value(eval_atom(arg, env));
    }
    return apply_to_values(meaning, count);
}

// Whether e is an atom, or a pair that is the application of a primitive to
// atoms; nothing is evaluated.
bool atom_or_leafp(Object e) {
    if (!pairp(e))
        return true;
    if (!primitive_meaning(meaning_of(car(e))))
        return false;
    for (Object args = cdr(e); !null(args); args = cdr(args))
        if (pairp(car(args)))
            return false;
    return true;
}

Object atom_or_leaf_value(Object e, Env env) {
    return pairp(e) ? primitive_of_atoms_value(meaning_of(car(e)), e, env) : eval_atom(e, env);
}

// The rest of a leaf whose operands from operands on include a pair, count
// values of the atoms before them on the value stack; null when it is no
// leaf.
Object rest_of_leaf_value(Meaning meaning, Object operands, std::uint32_t count, Env env) {
    for (Object rest = operands; !null(rest); rest = cdr(rest))
        if (!atom_or_leafp(car(rest))) {
            drop_values(count);
            return nullptr;
        }
    for (Object next; !null(operands); operands = next, ++count) {
        Object operand = car(operands);
        next = cdr(operands);
        push_value(atom_or_leaf_value(operand, env));
    }
    return apply_to_values(meaning, count);
}

Object not_leaf_value(Object operands, Env env) {
    if (null(operands) || !atom_or_leafp(car(operands)))
        return nullptr;
    return bool_to_object(!object_to_bool(atom_or_leaf_value(car(operands), env)));
}

// The value of e, a pair, when it is a leaf; null otherwise.
STEP_PART Object leaf_value(Object e, Env env) {
    const Meaning meaning = meaning_of(car(e));
    if (!primitive_meaning(meaning))
        return meaning == Meaning::not_ ? not_leaf_value(cdr(e), env) : nullptr;
    std::uint32_t count = 0;
    for (Object args = cdr(e), next; !null(args); args = next, ++count) {
        Object arg = car(args);
        if (pairp(arg))
            return rest_of_leaf_value(meaning, args, count, env);
        next = cdr(args);
        push_value(eval_atom(arg, env));
    }
    return apply_to_values(meaning, count);
}

// The value of a simple node (see Node::simple): no step is taken. The
// evaluator computes a simple node in place; the operands of one that are
// forms themselves are computed by a call.
Object simple_value_of_form(const Node& node, Env env);

template <bool in_place>
STEP_PART Object simple_value(const Node& node, Env env);

// A primitive of a few operands takes their values from an array of its
// own: no collection that follows the evaluator's roots can come before the
// primitive returns, and the budget's reclaimer, which may, finds them on
// the native stack.
constexpr std::uint32_t few_operands = 4;

STEP_PART Object form_value(const Node& node, Env env) {
    if (node.kind == Node_kind::not_)
        return bool_to_object(!object_to_bool(simple_value<false>(node.operands[0], env)));
    if (node.count > few_operands) {
        for (std::uint32_t i = 0; i < node.count; ++i)
            push_value(simple_value<false>(node.operands[i], env));
        return apply_to_values(node.meaning, node.count);
    }
    Object values[few_operands];
    if (node.count == 2) {   // the commonest, without the loop
        values[0] = simple_value<false>(node.operands[0], env);
        values[1] = simple_value<false>(node.operands[1], env);
    } else {
        for (std::uint32_t i = 0; i < node.count; ++i)
            values[i] = simple_value<false>(node.operands[i], env);
    }
    count_argument_list(node.count);
    return apply_primitive(node.meaning, Arguments{values, node.count});
}

template <bool in_place>
STEP_PART Object simple_value(const Node& node, Env env) {
    if (node.kind == Node_kind::constant)
        return node.object;
    if (node.kind == Node_kind::variable)
        return value_of_named(node.object, node.name, env);
    return in_place ? form_value(node, env) : simple_value_of_form(node, env);
}

// It writes its array at indices bounded by its size: it needs no canary.
__attribute__((no_stack_protector)) Object simple_value_of_form(const Node& node, Env env) {
    return form_value(node, env);
}

// The value of the name in the function position of call, looked up from
// below the frames compared in place, where the binding found is
// remembered for the next lookup from the same node when that node is
// settled, as the global environment is once its definitions are: only a
// collection that covers everything can reclaim it then, and that one
// makes the calls forget it (Eval/analysis.cpp).
__attribute__((noinline)) Object value_below_frames(const Node& call, Env below) {
    if (framep(below))
        return eval_symbol(call.object, below);
    Object binding = find_binding_named(call.name, below);
    if (null(binding))
        return eval_symbol(call.object, below);
    if (Garbage_collector::settled_object(below)) {
        call.below_frames = below;
        call.binding = binding;
    }
    return binding_value(binding);
}

// The value of the name in the function position of call, as
// value_of_named finds it: in the frames on top, else in the binding that
// the call remembers for the node under them (a function is mostly global,
// and called from where it was called before).
STEP_PART Object value_of_function_name(const Node& call, Env env) {
    Env below;
    if (Object value = value_in_frames(call.name, env, below))
        return value;
    if (below == call.below_frames)
        return binding_value(call.binding);
    return value_below_frames(call, below);
}

// The function that the application node call applies, as function_of
// finds it, with a name looked up in place first, as is usual.
STEP_PART Object function_at(const Node& call, Meaning& meaning, Env env) {
    Object func = call.object;
    if (call.name) {
        func = value_of_function_name(call, env);
        if (pairp(func))
            return func;
        meaning = meaning_of(func);
    }
    return function_of(func, meaning, env);
}

}  // namespace

Object eval_symbol(Object symbol, Env env) {
    try {
        return find_value(symbol, env);
    } catch (Evaluation_exception& e) {
        report_unbound(symbol, e);
    }
}

// The keywords of the table that the evaluator meets at the head of a form:
// a special form goes to its step, the label of eval_pair that the table
// names, and a toplevel form is refused; the others head applications.
#define LISP_EVALUATOR_CASE(word, q, p, kind, handler, report)                   \
    LISP_BY_KIND(kind, /* primitive */, case Meaning::word##_ : goto handler;, \
                 case Meaning::word##_ : refuse_below_toplevel(Meaning::word##_);, /* quit */, /* load */)

// The evaluator. Its registers are l and env, the expression and the
// environment it is evaluated in, and value, the value just computed; what
// waits for a value is on the evaluator's stack (stack.h), and so are the
// values of the arguments of each application under way. So neither nesting
// nor recursion in the program takes native stack, and what the stack
// holds is what the collector keeps during evaluation.
//
// Every expression in tail position (the chosen branch of an if or cond,
// the body of a lambda or a let, the expression an eval form evaluates) is
// evaluated in place of the form it ends: a loop of calls in tail position
// stacks nothing.
//
// The arguments of an application are evaluated left to right onto the
// value stack, where the application reads them: the pairs of the list that
// would hold them are counted once all are computed, but never made. Their
// evaluation waits on the stack only while an argument that is a pair is
// evaluated; an application whose function is known by its text (a
// primitive) keeps no environment while its last argument is: nothing is
// looked up there any more.
Object eval_pair(Object l, Env env) {
    // Each place that goes on at a node jumps to the node's step through
    // this table, a jump of its own (labels as values, which GCC and Clang
    // know): the processor predicts each by where it comes from, as it
    // could not predict the one jump of a switch that all of them shared.
    static const void* const node_steps[] = {&&at_constant, &&at_variable, &&at_application, &&at_application,
                                             &&at_simple_call, &&at_if,    &&at_cond,        &&at_and_or,
                                             &&at_and_or,   &&at_not,      &&at_form};
    static_assert(sizeof node_steps / sizeof node_steps[0] == node_kinds, "a step for each kind of node");
#define AT_NODE goto* node_steps[static_cast<int>(n->kind)]
    const Stack_mark mark;
    push_pending(Resume::done, 0, nil(), nil(), nil());
    Object value;
    Object head;
    Object exprs;
    std::uint32_t count;
    Resume applying;
    Meaning keyword;
    const Node* n = nullptr;   // at a node of an analysed body: the node, and the lambda form analysed
    Object key = nil();
    Object applied;   // the lambda form of the application under way, or null for a procedure applied by its name

evaluate:   // l is a pair
    head = car(l);
    exprs = cdr(l);
    poll(l, env);
    switch (keyword = meaning_of(head)) {
        LISP_KEYWORD_TABLE(LISP_EVALUATOR_CASE)
    default:
        break;
    }
    applying = Resume::argument;
    count = 0;

arguments:   // the application of head, of meaning keyword, in env, count values computed, exprs left
    while (!null(exprs)) {
        Object e = car(exprs);
        exprs = cdr(exprs);
        if (pairp(e)) {
            if (Object simple = leaf_value(e, env)) {
                push_value(simple);
                ++count;
                continue;
            }
            // A primitive, or quit, is known by its text alone: once its
            // last argument is evaluated it needs no environment.
            const bool env_needed = applying == Resume::let_value || !null(exprs) || !applied_by_name(keyword);
            push_pending(applying, count, exprs, head, env_needed ? env : nil());
            l = e;
            goto evaluate;
        }
        push_value(eval_atom(e, env));
        ++count;
    }
    count_argument_list(count);
    if (applying == Resume::let_value) {
        const Arguments args{last_values(count), count};
        env = bind_call(last_values(count)[-1], args, env);
        drop_values(count + 1);
        l = cadr(head);
        goto evaluate_any;
    }
    applied = function_of(head, keyword, env);
    goto apply;

next_clause:   // the clauses of a cond left in exprs
    if (null(exprs)) {
        value = nil();
        goto give;
    }
    {
        Object clause = car(exprs);
        exprs = cdr(exprs);
        if (!listp(clause) || null(clause) || null(cdr(clause)))
            refuse_operands(Meaning::cond_);
        Object test = car(clause);
        Object truth = pairp(test) ? leaf_value(test, env) : eval_atom(test, env);
        if (truth) {
            l = cadr(clause);
            if (object_to_bool(truth))
                goto evaluate_any;
            goto next_clause;
        }
        push_pending(Resume::cond_test, 0, exprs, cadr(clause), env);
        l = test;
    }

evaluate_any:
    if (pairp(l))
        goto evaluate;
    value = eval_atom(l, env);

give:   // value is for the work on top of the stack
    {
        Pending& p = top_pending();
        switch (p.resume) {
        case Resume::done:
            pop_pending();
            return value;
        case Resume::argument:
        case Resume::let_value:
            // Where a recursion that is not in tail position returns: a step.
            poll(value, nil());
            applying = p.resume;
            count = p.count + 1;
            exprs = p.form;
            head = p.head;
            keyword = meaning_of(head);
            env = p.env;
            pop_pending();
            push_value(value);
            goto arguments;
        case Resume::if_test:
            exprs = p.form;
            env = p.env;
            pop_pending();
            goto choose_branch;
        case Resume::cond_test:
            env = p.env;
            exprs = p.form;
            l = p.head;
            pop_pending();
            if (object_to_bool(value))
                goto evaluate_any;
            goto next_clause;
        case Resume::or_first:
        case Resume::and_first:
            p.resume = p.resume == Resume::or_first ? Resume::or_second : Resume::and_second;
            p.count = object_to_bool(value);
            l = cadr(p.form);
            env = p.env;
            goto evaluate_any;
        case Resume::or_second:
            value = bool_to_object(p.count || object_to_bool(value));
            break;
        case Resume::and_second:
            value = bool_to_object(p.count && object_to_bool(value));
            break;
        case Resume::not_operand:
            value = bool_to_object(!object_to_bool(value));
            break;
        case Resume::node_argument:
            poll(value, nil());
            count = p.count + 1;
            n = p.node;
            key = p.head;
            env = p.env;
            pop_pending();
            push_value(value);
            goto node_arguments;
        case Resume::node_if_test:
            n = p.node;
            key = p.head;
            env = p.env;
            pop_pending();
            goto choose_node_branch;
        case Resume::node_cond_test:
            n = p.node;
            key = p.head;
            env = p.env;
            count = p.count;
            pop_pending();
            if (object_to_bool(value)) {
                n = &n->operands[count + 1];
                AT_NODE;
            }
            count += 2;
            goto node_next_clause;
        case Resume::node_or_first:
        case Resume::node_and_first:
            n = &p.node->operands[1];
            key = p.head;
            env = p.env;
            p.resume = p.resume == Resume::node_or_first ? Resume::or_second : Resume::and_second;
            p.count = object_to_bool(value);
            p.form = nil();
            AT_NODE;
        }
    }
    pop_pending();
    goto give;

choose_branch:   // value is that of the test of an if, exprs its branches
    if (object_to_bool(value)) {
        l = car(exprs);
    } else {
        exprs = cdr(exprs);
        if (null(exprs)) {
            value = nil();
            goto give;
        }
        l = car(exprs);
    }
    goto evaluate_any;

    // The nodes of an analysed body: n, of the analysis of the lambda form
    // key, in env. Each evaluates what its form would, in the same order.
at_constant:
    value = n->object;
    goto give;
at_variable:
    value = value_of_named(n->object, n->name, env);
    goto give;
at_application:
    if (n->simple) {
        value = simple_value<true>(*n, env);
        goto give;
    }
    poll(key, env);
    count = 0;
    goto node_arguments;
at_simple_call:
    poll(key, env);
    if (n->count == 1) {   // the commonest, without the loop
        push_value(simple_value<true>(n->operands[0], env));
        count = 1;
        goto apply_node;
    }
    for (count = 0; count < n->count; ++count)
        push_value(simple_value<true>(n->operands[count], env));
    goto apply_node;
at_if:
    if (n->operands[0].simple) {
        value = simple_value<true>(n->operands[0], env);
        goto choose_node_branch;
    }
    push_node_pending(Resume::node_if_test, 0, n, key, env);
    n = &n->operands[0];
    AT_NODE;
at_cond:
    count = 0;
    goto node_next_clause;
at_and_or:
    push_node_pending(n->kind == Node_kind::or_ ? Resume::node_or_first : Resume::node_and_first, 0, n, key, env);
    n = &n->operands[0];
    AT_NODE;
at_not:
    if (n->simple) {
        value = simple_value<true>(*n, env);
        goto give;
    }
    push_pending(Resume::not_operand, 0, nil(), nil(), nil());
    n = &n->operands[0];
    AT_NODE;
at_form:
    l = n->object;
    goto evaluate_any;

node_arguments:   // the application node n, count values computed
    while (count < n->count) {
        const Node& operand = n->operands[count];
        if (!operand.simple) {
            // As above: a primitive's last argument needs no environment.
            const bool env_needed = count + 1 < n->count || n->kind == Node_kind::call;
            push_node_pending(Resume::node_argument, count, n, key, env_needed ? env : nil());
            n = &operand;
            AT_NODE;
        }
        push_value(simple_value<true>(operand, env));
        ++count;
    }
apply_node:   // the application node n, the values of its count operands computed
    count_argument_list(count);
    keyword = n->meaning;
    applied = n->kind == Node_kind::primitive ? nullptr : function_at(*n, keyword, env);

apply:   // count values computed, for the lambda form applied, or the procedure of meaning keyword when that is null
    {
        const Arguments args{last_values(count), count};
        if (!applied) {
            value = apply_primitive(keyword, args);
            drop_values(count);
            goto give;
        }
        const Analysed_function& f = function_analysis(applied);
        n = f.body;
        env = function_env(f, args, env);
        drop_values(count);
        key = applied;
    }
    AT_NODE;

choose_node_branch:   // value is that of the test of the if node n
    n = &n->operands[object_to_bool(value) ? 1 : 2];
    AT_NODE;

node_next_clause:   // the clauses of the cond node n from the count-th operand on
    if (count == n->count) {
        if (n->ends_refused)
            refuse_operands(Meaning::cond_);
        value = nil();
        goto give;
    }
    if (n->operands[count].simple) {
        if (object_to_bool(simple_value<true>(n->operands[count], env))) {
            n = &n->operands[count + 1];
            AT_NODE;
        }
        count += 2;
        goto node_next_clause;
    }
    push_node_pending(Resume::node_cond_test, count, n, key, env);
    n = &n->operands[count];
    AT_NODE;

    // The special forms, one step each, as the table names them; keyword
    // is the form's meaning, exprs its operands.
if_form:
    if (fewer_than_two(exprs))
        refuse_operands(keyword);
    l = car(exprs);
    exprs = cdr(exprs);
    if (pairp(l)) {
        if ((value = leaf_value(l, env)))
            goto choose_branch;
        push_pending(Resume::if_test, 0, exprs, nil(), env);
        goto evaluate;
    }
    value = eval_atom(l, env);
    goto choose_branch;
cond_form:
    goto next_clause;
or_form:
and_form:
    if (fewer_than_two(exprs))
        refuse_operands(keyword);
    push_pending(keyword == Meaning::or_ ? Resume::or_first : Resume::and_first, 0, exprs, nil(), env);
    l = car(exprs);
    goto evaluate_any;
not_form:
    if (null(exprs))
        refuse_operands(keyword);
    push_pending(Resume::not_operand, 0, nil(), nil(), nil());
    l = car(exprs);
    goto evaluate_any;
let_form:
    if (fewer_than_two(exprs)) {
        value = nil();
        goto give;
    }
    // The names wait below the values, for the binding.
    {
        Object expressions;
        push_value(let_names(exprs, expressions));
        head = exprs;
        exprs = expressions;
    }
    applying = Resume::let_value;
    count = 0;
    goto arguments;
lambda_form:
    value = do_lambda(l);
    goto give;
quote_form:
    value = do_quote(exprs);
    goto give;
display_form:
    value = do_display(exprs);
    goto give;
eval_form:
    l = eval_target(exprs, env);
    goto evaluate_any;
}
#undef AT_NODE
