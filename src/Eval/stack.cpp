// stack.cpp: the evaluator's own stack, collection during evaluation, and
// the large native stack the interpreter runs on.
#include "Eval/stack.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "Core/budget.h"
#include "Error/error.h"
#include "Eval/interrupt.h"
#include "GC/garbage_collector.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <emscripten/stack.h>
#endif

Evaluation_stack work = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void recursion_too_deep() { toplevel_error("Cannot evaluate: recursion too deep"); }

#ifdef LISP_FUZZ
unsigned long evaluation_steps_left = 0;

void too_many_steps() { toplevel_error("Cannot evaluate: too many steps"); }
#endif

// ------------------------------------------------------- the stacks' room

namespace {

// A limit on the address space, or none.
std::size_t address_space_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

// A quarter of the physical memory, and an eighth of a limit on the address
// space: the cells, their pool's reservation and the native stack take most
// of the rest. Worked out in 64 bits, where the memory may exceed what a
// 32-bit size holds (the web build); the room, at most an eighth of the
// address space, fits.
std::size_t default_evaluation_room() {
    std::uint64_t bytes = std::uint64_t(1) << 32;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0)
        bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 4, address_space_limit() / 8));
}

// Room for this many at first; the stacks double as they fill.
constexpr std::size_t first_capacity = 1024;
// Once both stacks are empty, room beyond this much is given back, if the
// allocator can move it (an unwinding evaluation cannot fail here).
constexpr std::size_t kept_bytes = std::size_t(1) << 20;

std::size_t bytes_of(const Pending* base, const Pending* end) {
    return static_cast<std::size_t>(end - base) * sizeof(Pending);
}
std::size_t bytes_of(const Object* base, const Object* end) {
    return static_cast<std::size_t>(end - base) * sizeof(Object);
}

std::size_t room_taken() {
    return bytes_of(work.pending_base, work.pending_end) + bytes_of(work.values_base, work.values_end);
}

// Moves the stack [base, top) of room end into capacity entries, at least
// its depth; false when the memory cannot be had. The allocator moves the
// pages of a large block without copying them.
template <class T>
bool reallocate(T*& base, T*& top, T*& end, std::size_t capacity) {
    const std::size_t depth = static_cast<std::size_t>(top - base);
    void* moved = std::realloc(base, capacity * sizeof(T));
    if (!moved)
        return false;
    base = static_cast<T*>(moved);
    top = base + depth;
    end = base + capacity;
    return true;
}

template <class T>
void grow(T*& base, T*& top, T*& end) {
    const std::size_t capacity = base ? 2 * static_cast<std::size_t>(end - base) : first_capacity;
    const std::size_t more = (capacity - static_cast<std::size_t>(end - base)) * sizeof(T);
    if (room_taken() + more > evaluation_room)
        recursion_too_deep();
    if (!reallocate(base, top, end, capacity))
        throw std::bad_alloc();
}

}  // namespace

std::size_t evaluation_room = default_evaluation_room();

void grow_pending() { grow(work.pending_base, work.pending_top, work.pending_end); }

void grow_values() { grow(work.values_base, work.values_top, work.values_end); }

void cut_stacks(std::size_t pending, std::size_t values) {
    work.pending_top = work.pending_base + pending;
    work.values_top = work.values_base + values;
    if (pending != 0 || values != 0 || room_taken() <= 2 * kept_bytes)
        return;
    if (bytes_of(work.pending_base, work.pending_end) > kept_bytes)
        reallocate(work.pending_base, work.pending_top, work.pending_end, kept_bytes / sizeof(Pending));
    if (bytes_of(work.values_base, work.values_end) > kept_bytes)
        reallocate(work.values_base, work.values_top, work.values_end, kept_bytes / sizeof(Object));
}

// ------------------------------------------------- collection during evaluation

// A small interval keeps the cells made between two collections within the
// processor's caches while the stack is shallow, and the pool's pages few:
// the first use of each page costs a fault, as much as making a hundred
// cells. The waits that a deep stack imposes keep the marking of the stack
// a small part of the work: marking a word of it costs a few times less
// than making and reclaiming a cell, and a longer wait lets garbage pile up
// (for a recursion ten million deep, a cell for every three words kept the
// peak under 1 GB; for every word, 1.2 GB; four for every word, 1.4 GB).
std::uint64_t collection_interval = std::uint64_t(1) << 13;
std::uint64_t stack_words_per_cell = 3;
std::uint64_t collection_due = collection_interval;

namespace {

// Everything that the evaluator's stack holds: the pieces of waiting work
// and the values. A stack millions deep takes a while to pass over: the
// collection is asked whether it goes on between chunks of it.
constexpr std::ptrdiff_t held_per_question = std::ptrdiff_t(1) << 14;

void hold_piece(const Pending& p) {
    if (!at_node(p.resume))
        Garbage_collector::hold(p.form);
    Garbage_collector::hold(p.head);
    Garbage_collector::hold(p.env);
}

void hold_value(Object v) { Garbage_collector::hold(v); }

template <class T, class Hold>
bool hold_in_chunks(const T* begin, const T* end, Hold hold) {
    while (begin != end) {
        const T* chunk_end = end - begin > held_per_question ? begin + held_per_question : end;
        for (; begin != chunk_end; ++begin)
            hold(*begin);
        if (begin != end && !Garbage_collector::holding_goes_on())
            return false;
    }
    return true;
}

void hold_evaluation_stack() {
    if (hold_in_chunks(work.pending_base, work.pending_top, hold_piece))
        hold_in_chunks(work.values_base, work.values_top, hold_value);
}

[[maybe_unused]] const bool held_by_the_evaluator = (Garbage_collector::add_held_source(hold_evaluation_stack), true);

// Collecting costs about what was made since the last collection, which is
// all that it examines but now and then the promoted cells, and what the
// stack holds: wait for a share of the words of the stack too.
void pace_collections() {
    const std::uint64_t stack_words =
        (bytes_of(work.pending_base, work.pending_top) + bytes_of(work.values_base, work.values_top)) / sizeof(Object);
    const std::uint64_t for_the_stack = stack_words_per_cell ? stack_words / stack_words_per_cell : 0;
    collection_due = Cell::get_number_of_cells_made() + std::max(collection_interval, for_the_stack);
}

// A collection of a deep stack or of a large young heap takes long: at a
// terminal a Ctrl-C ends it, and the form, within the time of a chunk of
// the work (Eval/interrupt.h).
bool interrupt_pending() { return interrupt_requested.load(std::memory_order_relaxed); }

// Texts count as the cells that their bytes would fill: strings that die as
// fast as they are made, each long, are reclaimed before they pile up.
void pace_text_bytes(std::size_t bytes) {
    const std::uint64_t cells = bytes / cell_cost;
    collection_due = collection_due > cells ? collection_due - cells : 0;
}

[[maybe_unused]] const bool text_pacer_set = (set_text_pacer(pace_text_bytes), true);

[[maybe_unused]] const bool paced_collection_set = (set_paced_collection([] { collect_when_due(); }), true);

}  // namespace

void collect_during_evaluation() {
    bool (*const stop)() = interrupts_caught() ? interrupt_pending : nullptr;
    Garbage_collector::begin_keeping();
    if (Garbage_collector::keep_held(stop))
        Garbage_collector::end_keeping(stop);
    pace_collections();
}

// Out of line, as it runs once in thousands of steps.
__attribute__((noinline)) void collect_holding(Object a, Object b) {
    push_value(a);
    push_value(b);
    collect_during_evaluation();
    drop_values(2);
}

// --------------------------------------------------- collection anywhere

namespace {

const char* stack_low = nullptr;    // lowest address of the stack in use
const char* stack_high = nullptr;   // the address just above it

// A word of the stack, whatever the object that the word belongs to.
typedef std::uintptr_t __attribute__((may_alias)) Stack_word;

// Every cell that a word in [begin, end) points into. The words are read as
// they are, redzones of the address sanitizer included, so the sanitizer is
// told to leave them alone.
__attribute__((no_sanitize("address"))) void find_cells_in(const void* begin, const void* end,
                                                           std::vector<Collectable*>& held) {
    const auto* word =
        reinterpret_cast<const Stack_word*>(reinterpret_cast<std::uintptr_t>(begin) & ~(sizeof(Stack_word) - 1));
    for (; word < static_cast<const Stack_word*>(end); ++word)
        if (Cell* cell = Cell::cell_containing(*word))
            held.push_back(cell);
}

// Every cell that a word between this function's frame and the top of the
// stack points into.
__attribute__((noinline)) void find_held_cells(std::vector<Collectable*>& held) {
    find_cells_in(__builtin_frame_address(0), stack_high, held);
}

#ifdef __EMSCRIPTEN__

// WebAssembly keeps the locals of its calls out of memory: the host spills
// them into memory, the whole stack of calls unwound, while it calls back.
std::vector<Collectable*>* cells_held = nullptr;

void find_cells_in_spilled_locals(void* begin, void* end) { find_cells_in(begin, end, *cells_held); }

__attribute__((noinline)) void find_cells_held_by_native_frames(std::vector<Collectable*>& held) {
    cells_held = &held;
    emscripten_scan_registers(find_cells_in_spilled_locals);
    find_held_cells(held);
}

#else

// Saves the registers in this frame first, so that cells that only a
// register holds are found on the stack as well. The call below is not made
// a jump, which would give the frame up before the scan: the library is
// built without sibling calls.
__attribute__((noinline)) void find_cells_held_by_native_frames(std::vector<Collectable*>& held) {
    __builtin_unwind_init();
    find_held_cells(held);
}

#endif

}  // namespace

// Without known stack bounds nothing can be collected safely here.
__attribute__((noinline)) void collect_anywhere() {
    if (!stack_high)
        return;
    std::vector<Collectable*> held;
    find_cells_held_by_native_frames(held);
    Garbage_collector::clean_memory_keeping(held);
    pace_collections();
}

[[maybe_unused]] static const bool reclaimer_set = (set_memory_reclaimer(collect_anywhere), true);

// ------------------------------------------------------ the large native stack

#ifdef __EMSCRIPTEN__

// A WebAssembly module's stack of frames kept in memory.
void set_stack_bounds_for_current_thread() {
    stack_high = reinterpret_cast<const char*>(emscripten_stack_get_base());
    stack_low = reinterpret_cast<const char*>(emscripten_stack_get_end());
}

#else

void set_stack_bounds_for_current_thread() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
        stack_low = static_cast<const char*>(low);
        stack_high = stack_low + size;
    }
    pthread_attr_destroy(&attr);
}

#endif

void forget_unwound_frames() {
#if defined(__SANITIZE_ADDRESS__)
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (stack_low && stack_low < here)
        __asan_unpoison_memory_region(stack_low, static_cast<std::size_t>(here - stack_low));
#endif
}

namespace {

struct Task {
    void (*body)(void*);
    void* arg;
};

void* run_task(void* p) {
    Task* task = static_cast<Task*>(p);
    set_stack_bounds_for_current_thread();
    task->body(task->arg);
    return nullptr;
}

enum class Start { ran, no_stack, no_thread };

// Runs the task on a new thread with a stack of size bytes, unless the stack
// or the thread cannot be had. The stack is reserved, not committed: pages
// cost memory only once the recursion reaches them.
Start run_with_stack(Task& task, std::size_t size) {
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return Start::no_stack;
    mprotect(stack, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, size);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, run_task, &task) == 0;
    pthread_attr_destroy(&attr);
    if (started)
        pthread_join(thread, nullptr);
    munmap(stack, size);
    return started ? Start::ran : Start::no_thread;
}

// most bytes, and under a limit on the address space a quarter of it at
// most: the share that the memory budget leaves the stack.
std::size_t stack_to_try(std::size_t most) {
    std::size_t size = most;
    const std::size_t limit = address_space_limit();
    if (limit != SIZE_MAX) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size = std::min<std::size_t>(size, limit / 4 / page * page);
    }
    return std::max(size, smallest_stack);
}

}  // namespace

// The thread shares the heap of the main thread: an arena of its own would
// reserve 64 MiB of address space, which a limit on it would feel. A C
// library without arenas per thread has no such setting.
void run_on_large_stack(void (*body)(void*), void* arg, std::size_t most) {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
    const char* caller_low = stack_low;
    const char* caller_high = stack_high;
    Task task{body, arg};
    for (std::size_t size = stack_to_try(most); size >= smallest_stack; size /= 2)
        switch (run_with_stack(task, size)) {
        case Start::ran:
            stack_low = caller_low;
            stack_high = caller_high;
            return;
        case Start::no_stack: continue;
        case Start::no_thread:
            set_stack_bounds_for_current_thread();
            body(arg);
            return;
        }
    throw std::bad_alloc();
}
