// stack.h: a large native stack for the interpreter, and the guard that turns
// its exhaustion into an ordinary error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/cell.h"

// Runs body(arg) on a thread whose stack is reserved large and committed as
// used, and waits for it: the largest stack that can be mapped, up to most
// bytes and down to smallest_stack; on the calling thread if no thread can
// be made. Throws std::bad_alloc when not even the smallest stack can be
// mapped.
constexpr std::size_t smallest_stack = std::size_t(256) << 10;
constexpr std::size_t largest_stack = std::size_t(1) << 30;
void run_on_large_stack(void (*body)(void*), void* arg, std::size_t most = largest_stack);

// Sets the guard's limit from the stack of the calling thread.
void set_stack_limit_for_current_thread();

// After an exception has unwound frames of the large stack: tells the
// address sanitizer, in builds that use it, that those frames are gone (it
// declines to do so itself on stacks this large). Does nothing otherwise.
void forget_unwound_frames();

extern const char* stack_limit;

// Collection during evaluation. A long evaluation would otherwise keep every
// cell it makes until its form ends: once collection_interval cells (or more:
// as many as are alive, and cells_per_stack_word for each word of the stack)
// were made since the last such collection, the next evaluation step
// collects, taking every word of the interpreter's stack that points into a
// live cell for a root.
extern std::uint64_t collection_interval;
extern std::uint64_t cells_per_stack_word;
extern std::uint64_t collection_due;
void collect_during_evaluation();

inline void collect_when_due() {
    if (Cell::get_number_of_cells_made() >= collection_due)
        collect_during_evaluation();
}
// The guard's error, "Cannot evaluate: recursion too deep": back to the
// innermost run_escapably, or, outside of one, a toplevel error.
[[noreturn]] void recursion_too_deep();

// Leaving an evaluation without unwinding it. Unwinding the frames of a deep
// recursion one by one takes longer than the descent into them: within
// run_escapably, a Ctrl-C and the guard's error come straight back instead.
// The frames between hold nothing that needs destroying (objects, argument
// lists, the counts of the guards), and the steps leave only where the heap
// is consistent, before anything is made or after it is complete.
enum class Escape { none, interrupted, too_deep };

// Runs body(arg); returns how an evaluation step left it, or none when it
// returned (an exception passes through as usual).
Escape run_escapably(void (*body)(void*), void* arg);

// Whether an evaluation step runs within run_escapably.
bool evaluation_escapable();

// Leaves for the innermost run_escapably, which returns why.
[[noreturn]] void escape_evaluation(Escape why);

#ifdef LISP_FUZZ
// The fuzzing build also bounds the number of evaluations of each input, so
// that slow programs end as errors instead of hangs.
extern unsigned long evaluation_steps_left;
[[noreturn]] void too_many_steps();
#endif

// The lowest frame of evaluation since the stack below it was last cleared.
// Frames built where deeper calls have returned from would cover the words
// those calls left, and collection during evaluation would take them for
// roots, keeping their garbage alive for as long as the new frames last:
// an application clears what its arguments' evaluation left before it builds
// its own frames there (a function's frames last as long as its body runs).
extern const char* deepest_frame;
void clear_stack_down_to(const char* low);

inline void clear_stale_stack() {
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    if (deepest_frame < frame) {
        clear_stack_down_to(deepest_frame);
        deepest_frame = frame;
    }
}

// Raises a toplevel error once the native stack is nearly used up: one
// comparison per call. charged is room of the guard taken on top of the
// frame's own (by tail calls, below).
inline void check_stack_room(std::uintptr_t charged = 0) {
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    if (reinterpret_cast<std::uintptr_t>(frame) - charged < reinterpret_cast<std::uintptr_t>(stack_limit))
        recursion_too_deep();
    if (frame < deepest_frame)
        deepest_frame = frame;
}

// The body of a lambda is evaluated by the step that applies it, in the
// same frame, and so are the calls in tail position of that body, one after
// the other: the step's frame stands for its first call, and each later one
// is charged this much of the guard's room below the frame in place of the
// stack it does not take, so that an endless chain of tail calls ends like
// any other endless recursion. The charge is the step's own: nothing is
// given back when the step ends, so its frame holds nothing to destroy, and
// a Ctrl-C can leave it without unwinding it (run_escapably).
#ifdef __EMSCRIPTEN__
// A WebAssembly module's guard watches a stack of its own, far smaller than
// the native one, and the part of it that a page lets the guard use smaller
// still: a byte each keeps as many tail calls within it.
constexpr std::uintptr_t tail_call_charge = 1;
#else
constexpr std::uintptr_t tail_call_charge = 256;
#endif

struct Charged_tail_calls {
    std::uintptr_t calls = 0;
    std::uintptr_t room = 0;

    void charge() {
        if (calls++)
            room += tail_call_charge;
    }
};

// The guard of each evaluation step.
inline void check_stack_depth(const Charged_tail_calls& tail_calls) {
    check_stack_room(tail_calls.room);
#ifdef LISP_FUZZ
    if (evaluation_steps_left == 0 || --evaluation_steps_left == 0)
        too_many_steps();
#endif
}
