// analysis.cpp: the analysis of function bodies into trees of nodes, and
// the table that keeps them while their lambda forms live.
#include "Eval/analysis.h"

#include "GC/garbage_collector.h"

std::vector<Analysis> analyses;

namespace {

std::vector<std::uint32_t> free_indices;

// What an expression is to the evaluator, and the parts of it that become
// operands: it sets kind, and count to the number of operand nodes.
struct Shape {
    Node_kind kind;
    Meaning meaning = Meaning::none;
    std::uint32_t count = 0;
    bool ends_refused = false;
};

std::uint32_t length_of(Object list) {
    std::uint32_t n = 0;
    for (; !null(list); list = cdr(list))
        ++n;
    return n;
}

// A cond clause that the evaluator takes: a list of a test and a consequent
// at least.
bool well_formed_clause(Object clause) { return listp(clause) && !null(clause) && !null(cdr(clause)); }

Shape special_form_shape(Meaning meaning, Object operands) {
    const std::uint32_t given = length_of(operands);
    switch (meaning) {
    case Meaning::if_:
        return given >= 2 ? Shape{Node_kind::if_, meaning, 3} : Shape{Node_kind::form};
    case Meaning::and_:
    case Meaning::or_:
        if (given < 2)
            return Shape{Node_kind::form};
        return Shape{meaning == Meaning::and_ ? Node_kind::and_ : Node_kind::or_, meaning, 2};
    case Meaning::not_:
        return given >= 1 ? Shape{Node_kind::not_, meaning, 1} : Shape{Node_kind::form};
    case Meaning::quote_:
        return given >= 1 ? Shape{Node_kind::constant} : Shape{Node_kind::form};
    case Meaning::lambda_:
        return Shape{Node_kind::constant};
    case Meaning::cond_: {
        Shape shape{Node_kind::cond, meaning};
        for (; !null(operands) && well_formed_clause(car(operands)); operands = cdr(operands))
            shape.count += 2;
        shape.ends_refused = !null(operands);
        return shape;
    }
    default:   // let, display, eval
        return Shape{Node_kind::form};
    }
}

// Analysis recurses on the native stack: an expression nested deeper, as
// only one built at run time can be, is evaluated from its list below this.
constexpr unsigned deepest_node = 1000;

Shape shape_of(Object e, unsigned depth) {
    if (depth == deepest_node)
        return Shape{Node_kind::form};
    if (!pairp(e))
        return Shape{symbolp(e) ? Node_kind::variable : Node_kind::constant};
    const Meaning meaning = meaning_of(car(e));
    switch (keyword_of(meaning).kind) {
    case Kind::special_form:
        return special_form_shape(meaning, cdr(e));
    case Kind::toplevel_form:
        return Shape{Node_kind::form};
    default:
        return Shape{applied_by_name(meaning) ? Node_kind::primitive : Node_kind::call, meaning, length_of(cdr(e))};
    }
}

// The expressions that the operand nodes of e, of shape, stand for, in
// order, through add; the alternative of an if without one is nil.
template <class Add>
void for_each_operand(Object e, const Shape& shape, Add add) {
    Object operands = cdr(e);
    switch (shape.kind) {
    case Node_kind::if_:
        add(car(operands));
        add(cadr(operands));
        add(null(cddr(operands)) ? nil() : car(cddr(operands)));
        return;
    case Node_kind::cond:
        for (std::uint32_t i = 0; i < shape.count; i += 2, operands = cdr(operands)) {
            add(car(car(operands)));
            add(cadr(car(operands)));
        }
        return;
    default:
        for (std::uint32_t i = 0; i < shape.count; ++i, operands = cdr(operands))
            add(car(operands));
    }
}

// The nodes that e takes, its own and those of its operands.
std::size_t nodes_of(Object e, unsigned depth) {
    const Shape shape = shape_of(e, depth);
    std::size_t n = 1;
    if (shape.kind != Node_kind::constant && shape.kind != Node_kind::variable)
        for_each_operand(e, shape, [&](Object operand) { n += nodes_of(operand, depth + 1); });
    return n;
}

bool simple_operands(const Node& node) {
    for (std::uint32_t i = 0; i < node.count; ++i)
        if (!node.operands[i].simple)
            return false;
    return true;
}

// Fills node with the analysis of e; its operands take the next free nodes,
// from free on.
void build(Object e, unsigned depth, Node& node, Node*& free) {
    const Shape shape = shape_of(e, depth);
    node = Node{shape.kind, shape.meaning, false, shape.ends_refused, shape.count, e, nullptr, nullptr, nullptr, nullptr};
    switch (shape.kind) {
    case Node_kind::constant:
        node.object = pairp(e) && meaning_of(car(e)) == Meaning::quote_ ? cadr(e) : e;
        node.simple = true;
        return;
    case Node_kind::variable:
        node.name = name_of(e);
        node.simple = true;
        return;
    case Node_kind::call:
        node.object = car(e);
        if (symbolp(node.object))
            node.name = name_of(node.object);
        break;
    default:
        break;
    }
    Node* operands = free;
    free += shape.count;
    node.operands = operands;
    for_each_operand(e, shape, [&](Object operand) { build(operand, depth + 1, *operands++, free); });
    const bool simple_form = (shape.kind == Node_kind::primitive && primitive_meaning(shape.meaning)) ||
                             shape.kind == Node_kind::not_;
    node.simple = simple_form && simple_operands(node);
    if (shape.kind == Node_kind::call && simple_operands(node))
        node.kind = Node_kind::simple_call;
}

// Forgets the bindings remembered at nodes of environments about to die.
void forget_dying_bindings(Analysis& a) {
    for (std::size_t i = 0; i < a.size; ++i) {
        const Node& node = a.nodes[i];
        if (node.below_frames && !Garbage_collector::marked(node.below_frames))
            node.below_frames = node.binding = nullptr;
    }
}

// The indices of the analyses whose lambda forms were not settled when last
// looked at: only those can die in a collection that does not cover
// everything. A settled lambda form, as a definition's is once its form
// ends, is looked at again only by a collection that covers everything.
// So a collection after each of many forms costs what was analysed lately,
// not all that ever was.
std::vector<std::uint32_t> unsettled;

void drop(std::uint32_t index) {
    analyses[index] = Analysis();
    free_indices.push_back(index);
}

// Before each sweep: the analyses of the lambda forms about to die go. A
// collection that covers everything looks at all of them, and only it
// makes calls forget the environments they remember, which are settled
// (see value_below_frames).
void drop_dying_analyses() {
    if (Garbage_collector::covering_everything()) {
        unsettled.clear();
        for (std::uint32_t i = 0; i < analyses.size(); ++i) {
            Analysis& a = analyses[i];
            if (!a.function.lambda)
                continue;
            if (!Garbage_collector::marked(a.function.lambda)) {
                drop(i);
                continue;
            }
            forget_dying_bindings(a);
            unsettled.push_back(i);
        }
        return;
    }
    std::size_t kept = 0;
    for (std::uint32_t i : unsettled) {
        Object lambda = analyses[i].function.lambda;
        if (!Garbage_collector::marked(lambda))
            drop(i);
        else if (!Garbage_collector::settled_object(lambda))
            unsettled[kept++] = i;
    }
    unsettled.resize(kept);
}

[[maybe_unused]] const bool dropped_before_sweeps = (Garbage_collector::add_before_sweep(drop_dying_analyses), true);

// The parameters of f checked, when they are few and well formed.
void check_parameters(Analysed_function& f) {
    std::uint32_t count = 0;
    Object rest = f.parameters;
    for (; pairp(rest) && count < few_parameters && namep(car(rest)); rest = cdr(rest))
        f.parameter_cells[count++] = car(rest);
    f.parameter_count = null(rest) ? count : unchecked;
}

}  // namespace

const Analysed_function& analyse(Object func) {
    Object body = car(cddr(func));
    const std::size_t size = nodes_of(body, 0);
    std::unique_ptr<Node[]> nodes(new Node[size]);
    Node* free = nodes.get() + 1;
    build(body, 0, nodes[0], free);
    // The hook never needs to grow these lists.
    free_indices.reserve(analyses.size() + 1);
    unsettled.reserve(analyses.size() + 1);
    if (free_indices.empty()) {
        analyses.emplace_back();
        free_indices.push_back(static_cast<std::uint32_t>(analyses.size() - 1));
    }
    const std::uint32_t index = free_indices.back();
    free_indices.pop_back();
    Analysis& a = analyses[index];
    a.function = Analysed_function{func, cadr(func), nodes.get(), unchecked, {}};
    check_parameters(a.function);
    a.nodes = std::move(nodes);
    a.size = size;
    set_memo(func, index + 1);
    unsettled.push_back(index);
    return a.function;
}

std::size_t analyses_kept() { return analyses.size() - free_indices.size(); }
