// stack.h: the evaluator's own stack, on the heap: the work that waits for a
// value and the values of the applications under way. Its depth is bounded
// by memory, not by the native stack; the collector takes what it holds for
// roots, exactly, and an error unwinds it by resetting its tops. Also the
// large native stack that the interpreter runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/cell.h"
#include "Library/globals.h"

struct Node;

// What the value being computed is for.
enum class Resume : std::uint32_t {
    done,         // the value of the whole evaluation
    argument,     // the next value of an application's arguments
    let_value,    // the next value of a let's bindings
    if_test,      // the test of an if: form holds the branches
    cond_test,    // the test of a cond clause: form the clauses after it, head its consequent
    or_first,     // the first operand of an or: form holds the operands
    or_second,    // the second, count the truth of the first
    and_first,
    and_second,
    not_operand,
    // The same at the nodes of an analysed body (Eval/analysis.h), whose
    // nodes stand in place of the forms:
    node_argument,    // the next value of the arguments of an application node
    node_if_test,     // the test of an if node
    node_cond_test,   // the test of the clause of a cond node that count gives
    node_or_first,    // the first operand of an or node, which then goes on as or_second
    node_and_first,
};

// Whether the work waits at a node of an analysed body.
inline bool at_node(Resume resume) { return resume >= Resume::node_argument; }

// One piece of waiting work. For an application (or a let), form is what is
// left of its argument expressions, head its function position (the let's
// operands), env the environment they are evaluated in and count the values
// already computed, which lie on top of the value stack. Work at a node has
// the node in place of the form, and holds in head the lambda form whose
// analysis the node belongs to, which keeps the analysis.
struct Pending {
    Resume resume;
    std::uint32_t count;
    union {
        Object form;
        const Node* node;
    };
    Object head;
    Env env;
};

// The two stacks: [base, top) in use, room up to end. They move when they
// grow: no pointer into them is kept across a push.
struct Evaluation_stack {
    Pending* pending_base;
    Pending* pending_top;
    Pending* pending_end;
    Object* values_base;
    Object* values_top;
    Object* values_end;
};
extern Evaluation_stack work;

// The bytes that both stacks may take together: a quarter of the physical
// memory, and of a limit on the address space when one is set. Beyond it an
// evaluation ends with "recursion too deep"; memory that runs out before
// ends it with "out of memory".
extern std::size_t evaluation_room;

void grow_pending();
void grow_values();
[[noreturn]] void recursion_too_deep();

inline std::size_t pending_depth() { return static_cast<std::size_t>(work.pending_top - work.pending_base); }
inline std::size_t value_depth() { return static_cast<std::size_t>(work.values_top - work.values_base); }

// A new piece of work on top, all but its form or node set.
inline Pending& new_pending(Resume resume, std::uint32_t count, Object head, Env env) {
    if (work.pending_top == work.pending_end)
        grow_pending();
    Pending& p = *work.pending_top++;
    p.resume = resume;
    p.count = count;
    p.head = head;
    p.env = env;
    return p;
}
inline void push_pending(Resume resume, std::uint32_t count, Object form, Object head, Env env) {
    new_pending(resume, count, head, env).form = form;
}
inline void push_node_pending(Resume resume, std::uint32_t count, const Node* node, Object lambda, Env env) {
    new_pending(resume, count, lambda, env).node = node;
}
inline Pending& top_pending() { return work.pending_top[-1]; }
inline void pop_pending() { --work.pending_top; }

inline void push_value(Object value) {
    if (work.values_top == work.values_end)
        grow_values();
    *work.values_top++ = value;
}
// The last count values pushed, in the order they were pushed.
inline Object* last_values(std::size_t count) { return work.values_top - count; }
inline void drop_values(std::size_t count) { work.values_top -= count; }

// Gives the stacks back the depths they had when it was made, however the
// evaluation that made it ends: an error raised at any depth unwinds all
// that the evaluation stacked at once. Once both are empty, room grown far
// beyond the usual is released.
void cut_stacks(std::size_t pending, std::size_t values);

struct Stack_mark {
    const std::size_t pending = pending_depth();
    const std::size_t values = value_depth();

    Stack_mark() = default;
    Stack_mark(const Stack_mark&) = delete;
    Stack_mark& operator=(const Stack_mark&) = delete;
    ~Stack_mark() { cut_stacks(pending, values); }
};

// Collection during evaluation. A long evaluation would otherwise keep every
// cell it makes until its form ends: once collection_interval cells (or more:
// one for every stack_words_per_cell words of the evaluator's stack, unless
// that is 0) were made since the last such
// collection, the bytes of the texts made counting as the cells they would
// fill, the next evaluation step collects, keeping what the evaluator's
// stack and the lists being read hold, the collector's sources of held
// objects.
extern std::uint64_t collection_interval;
extern std::uint64_t stack_words_per_cell;
extern std::uint64_t collection_due;
void collect_during_evaluation();

inline bool collection_is_due() { return Cell::get_number_of_cells_made() >= collection_due; }

inline void collect_when_due() {
    if (collection_is_due())
        collect_during_evaluation();
}

// The same in a step that holds a and b apart from the stack.
void collect_holding(Object a, Object b);

// A collection at any point where a cell or a text is made, when the memory
// budget is reached: there the native frames hold cells too, so every word
// of the native stack that points into a live cell is also taken for a
// root. It is the budget's reclaimer.
void collect_anywhere();

#ifdef LISP_FUZZ
// The fuzzing build also bounds the number of evaluation steps of each
// input, so that slow programs end as errors instead of hangs.
extern unsigned long evaluation_steps_left;
[[noreturn]] void too_many_steps();
#endif

// Runs body(arg) on a thread whose stack is reserved large and committed as
// used, and waits for it: the largest stack that can be mapped, up to most
// bytes and down to smallest_stack; on the calling thread if no thread can
// be made. Throws std::bad_alloc when not even the smallest stack can be
// mapped. The evaluator does not recurse there; what still does (printing
// closures, joining strings, the parser) has room.
constexpr std::size_t smallest_stack = std::size_t(256) << 10;
constexpr std::size_t largest_stack = std::size_t(1) << 30;
void run_on_large_stack(void (*body)(void*), void* arg, std::size_t most = largest_stack);

// Takes the bounds of the stack of the calling thread, which a collection
// anywhere reads.
void set_stack_bounds_for_current_thread();

// After an exception has unwound frames of the large stack: tells the
// address sanitizer, in builds that use it, that those frames are gone (it
// declines to do so itself on stacks this large). Does nothing otherwise.
void forget_unwound_frames();
