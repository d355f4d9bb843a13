// analysis.h: what the evaluator works out once about the body of a
// function, kept with the lambda form and used at each call.
//
// A list never changes once made (no primitive changes a pair, and
// assignment replaces bindings, not the cells of the lists they hold), so
// what each part of a body is (a constant, a name to look up, a primitive
// applied, a call, one of the special forms) is known as soon as the lambda
// form is: the body is analysed into a tree of nodes at the first call, and
// the evaluator walks the tree instead of the lists from then on, evaluating
// exactly what it would evaluate walking them, in the same order, with the
// same counts and the same errors. What the tree does not cover (let,
// display, eval, a keyword of the top level, any form missing operands) is
// a node that the evaluator evaluates from its list.
//
// The analysis is kept with the lambda form's first pair, as long as that
// pair lives: the pair's memo is the index of its analysis, and the
// analyses of dying pairs are dropped before each sweep. So whoever walks a
// tree holds its lambda form.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

#include "Env/env.h"
#include "Eval/defs.h"
#include "Library/globals.h"
#include "Library/library.h"

enum class Node_kind : std::uint8_t {
    constant,    // object is the value
    variable,    // object is a symbol to look up
    primitive,   // a procedure applied by its name (meaning) to the operands
    call,        // an application of object, the function position, of meaning, to the operands
    simple_call,  // a call whose operands are all simple
    if_,         // operands: the test, the consequent and the alternative (a constant nil when absent)
    cond,        // operands: the test and the consequent of each clause, count of them
    and_,        // operands: the two evaluated
    or_,
    not_,        // operands: the one evaluated
    form,        // object is the expression, evaluated from its list
};
constexpr std::size_t node_kinds = static_cast<std::size_t>(Node_kind::form) + 1;

struct Node {
    Node_kind kind;
    Meaning meaning;
    // Whether its value is computed at once, without steps: a constant, a
    // variable, or a primitive other than quit, or a not, applied to such.
    bool simple;
    // A cond whose clause after the count analysed ones is not well formed:
    // reaching it is an error.
    bool ends_refused;
    std::uint32_t count;   // of operands; of clauses for a cond
    Object object;
    const Node* operands;
    // The text of a variable, or of the function position of a call when
    // it is a symbol other than the constants; null otherwise.
    const Text* name;
    // Of a call with such a name: the node of an environment under its
    // frames from which the name was last looked up, and the binding found
    // from there, which every lookup from that node finds, since the nodes
    // of environments never change; null when there is none. Dropped
    // before the node is collected.
    mutable Env below_frames;
    mutable Object binding;
};

// What a well-formed lambda form is applied with. A list of few
// parameters, each a symbol or a string, is checked once: its cells are
// kept, parameter_count of them; for any other parameter_count is
// unchecked, and each call checks the list as it binds it.
constexpr std::uint32_t unchecked = UINT32_MAX;
struct Analysed_function {
    Object lambda;
    Object parameters;
    const Node* body;
    std::uint32_t parameter_count;
    Object parameter_cells[few_parameters];
};

// The analyses, each at the index that its lambda form's memo gives, less
// one; one whose lambda is null is free.
struct Analysis {
    Analysed_function function;
    std::unique_ptr<Node[]> nodes;
    std::size_t size;   // of nodes
};
extern std::vector<Analysis> analyses;

// The analysis of the lambda form func, or null when it has none yet. A
// memo outlives its pair when a collection is cut short after the hook ran:
// the pair is garbage then, but the analysis at its index is checked to be
// its own all the same.
inline const Analysed_function* analysis_of(Object func) {
    const std::uint32_t memo = memo_of(func);
    if (memo == 0)
        return nullptr;
    const Analysed_function& f = analyses[memo - 1].function;
    return f.lambda == func ? &f : nullptr;
}

// Analyses func, a lambda form known to be well formed: its first element
// is lambda, and it has parameters and a body.
const Analysed_function& analyse(Object func);

// The number of analyses kept.
std::size_t analyses_kept();
