// stack.cpp: the interpreter's large native stack and its depth guard.
#include "Eval/stack.h"

#include <alloca.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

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

const char* stack_limit = nullptr;
static const char* stack_low = nullptr;   // lowest address of the guarded stack
static const char* stack_high = nullptr;  // the address just above it
const char* deepest_frame = reinterpret_cast<const char*>(~std::uintptr_t(0));

namespace {

std::jmp_buf* escape_point = nullptr;

}  // namespace

Escape run_escapably(void (*body)(void*), void* arg) {
    std::jmp_buf here;
    struct Restore {
        std::jmp_buf* outer;
        ~Restore() { escape_point = outer; }
    } const restore{escape_point};
    escape_point = &here;
    if (const int why = setjmp(here))
        return static_cast<Escape>(why);
    body(arg);
    return Escape::none;
}

bool evaluation_escapable() { return escape_point != nullptr; }

void escape_evaluation(Escape why) { std::longjmp(*escape_point, static_cast<int>(why)); }

void recursion_too_deep() {
    if (escape_point)
        escape_evaluation(Escape::too_deep);
    toplevel_error("Cannot evaluate: recursion too deep");
}

#ifdef LISP_FUZZ
unsigned long evaluation_steps_left = 0;

void too_many_steps() { toplevel_error("Cannot evaluate: too many steps"); }
#endif

// Room kept below the limit for the work that the guard does not watch:
// unwinding, printing an error, primitives called at the deepest point.
static std::size_t headroom(std::size_t stack_size) {
    return std::min<std::size_t>(stack_size / 4, std::size_t(64) << 20);
}

#ifdef __EMSCRIPTEN__

// The room the host's stack gives the module's, in bytes of the module's
// stack; 0 when the module's own stack runs out first.
extern "C" std::size_t host_stack_room();

// A WebAssembly module keeps two stacks: the host's, for its calls and their
// locals, which it cannot see, and its own, for what its frames keep in
// memory, which the guard watches; the host tells how deep the guard lets it
// grow.
void set_stack_limit_for_current_thread() {
    const auto high = reinterpret_cast<const char*>(emscripten_stack_get_base());
    stack_low = reinterpret_cast<const char*>(emscripten_stack_get_end());
    stack_high = high;
    deepest_frame = high;
    stack_limit = stack_low + headroom(static_cast<std::size_t>(high - stack_low));
    const std::size_t room = host_stack_room();
    if (room != 0 && room < static_cast<std::size_t>(high - stack_limit))
        stack_limit = high - room;
}

#else

// The address space that a limit on it leaves the process, or none.
static std::size_t address_space_left() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    const bool known = statm && std::fscanf(statm, "%lu", &pages) == 1;
    if (statm)
        std::fclose(statm);
    const std::size_t used = known ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : SIZE_MAX;
    return used < limit.rlim_cur ? static_cast<std::size_t>(limit.rlim_cur) - used : 0;
}

// A thread's stack is mapped whole when the thread is made: all of it is
// there. The main thread's grows as it is used, within the limit on its
// size, and under a limit on the address space only while the space lasts:
// its guard counts on half of what is left then, the rest being the heap's.
void set_stack_limit_for_current_thread() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
        stack_high = static_cast<const char*>(low) + size;
        if (getpid() == static_cast<pid_t>(syscall(SYS_gettid)))
            size = std::min(size, address_space_left() / 2);
        stack_low = stack_high - size;
        stack_limit = stack_low + headroom(size);
        deepest_frame = stack_high;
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

// ------------------------------------------------- collection during evaluation

// Zeroes the stack from the frame of this call down to some way below low,
// where the callees of the deepest frame had theirs: the area is allocated
// in this very frame, so only memory the function owns is written. It
// writes only zeroes, of a size it computes itself: it needs no canary.
// Most areas are a few hundred bytes: stores of a fixed size, written in
// place, cost less than a call to memset would.
__attribute__((noinline, no_stack_protector)) void clear_stack_down_to(const char* low) {
    constexpr std::size_t callees = 256;
    constexpr std::size_t chunk = 64;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    const std::size_t gap = low < here ? static_cast<std::size_t>(here - low) : 0;
    const std::size_t size = (gap + callees + chunk - 1) & ~(chunk - 1);
    char* area = static_cast<char*>(alloca(size));
    for (char* p = area; p != area + size; p += chunk)
        std::memset(p, 0, chunk);
    // The zeroes must reach memory although nothing reads them.
    asm volatile("" : : "r"(area) : "memory");
}

// A small interval keeps the cells made between two collections within the
// processor's caches while the stack is shallow, and the pool's pages few:
// the first use of each page costs a fault, as much as making a hundred
// cells. The waits that a deep stack imposes keep the scans of the stack
// a small part of the work; the longer they are, the more of the cells made
// in between lie beyond the caches.
std::uint64_t collection_interval = std::uint64_t(1) << 13;
std::uint64_t cells_per_stack_word = 4;
std::uint64_t collection_due = collection_interval;

namespace {

// A word of the stack, whatever the object that the word belongs to.
typedef std::uintptr_t __attribute__((may_alias)) Stack_word;

// A collection of a deep stack takes long: a Ctrl-C ends it, and the form,
// within the time of a chunk of the work (Eval/interrupt.h).
bool interrupt_pending() { return interrupt_requested.load(std::memory_order_relaxed); }

// Keeps every cell that a word in [begin, end) points into; false when a
// Ctrl-C cut the search short. The words are read as they are, redzones of
// the address sanitizer included, so the sanitizer is told to leave them
// alone.
__attribute__((no_sanitize("address"))) bool keep_cells_in(const void* begin, const void* end) {
    constexpr std::ptrdiff_t words_per_question = std::ptrdiff_t(1) << 16;
    bool (*const stop)() = interrupts_caught() ? interrupt_pending : nullptr;
    const auto* word = reinterpret_cast<const Stack_word*>(reinterpret_cast<std::uintptr_t>(begin) & ~(sizeof(Stack_word) - 1));
    const auto* const last = static_cast<const Stack_word*>(end);
    while (word < last) {
        const auto* chunk_end = last - word > words_per_question ? word + words_per_question : last;
        for (; word < chunk_end; ++word)
            if (Cell* cell = Cell::cell_containing(*word))
                if (!Garbage_collector::keep(cell, stop))
                    return false;
        if (interrupt_pending())
            return false;
    }
    return true;
}

// Keeps every cell that a word between this function's frame and the top
// of the stack points into.
__attribute__((noinline)) bool keep_held_cells() { return keep_cells_in(__builtin_frame_address(0), stack_high); }

#ifdef __EMSCRIPTEN__

// WebAssembly keeps the locals of its calls out of memory: the host spills
// them into memory, the whole stack of calls unwound, while it calls back.
bool spilled_locals_kept = true;

void keep_cells_in_spilled_locals(void* begin, void* end) { spilled_locals_kept &= keep_cells_in(begin, end); }

__attribute__((noinline)) bool keep_cells_held_by_the_evaluator() {
    spilled_locals_kept = true;
    emscripten_scan_registers(keep_cells_in_spilled_locals);
    return spilled_locals_kept && keep_held_cells();
}

#else

// Saves the registers in this frame first, so that cells that only a
// register holds are found on the stack as well.
__attribute__((noinline)) bool keep_cells_held_by_the_evaluator() {
    __builtin_unwind_init();
    return keep_held_cells();
}

#endif

}  // namespace

// Without known stack bounds nothing can be collected safely until the form
// ends. Out of line, so that its work does not widen the frame of every
// evaluation step. At a terminal a Ctrl-C cuts the collection short.
__attribute__((noinline)) void collect_during_evaluation() {
    std::uint64_t wait = collection_interval;
    if (stack_high) {
        Garbage_collector::begin_keeping();
        if (keep_cells_held_by_the_evaluator())
            Garbage_collector::end_keeping(interrupts_caught() ? interrupt_pending : nullptr);
        // Collecting costs about what is alive and what the stack holds: wait
        // for at least as many new cells before collecting again. A word of
        // the stack costs more to scan than a cell costs to make and reclaim.
        const std::uint64_t alive = Garbage_collector::registered().size();
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const std::uint64_t stack_words = (reinterpret_cast<std::uintptr_t>(stack_high) - here) / sizeof(Stack_word);
        const std::uint64_t for_the_stack = cells_per_stack_word * stack_words;
        wait = std::max({wait, alive, for_the_stack});
    }
    collection_due = Cell::get_number_of_cells_made() + wait;
}

// Cells are made where a collection during evaluation may run: every object
// still needed is then on the interpreter's stack or reachable from a root.
// So the budget, once reached, is given what such a collection reclaims.
[[maybe_unused]] static const bool reclaimer_set = (set_memory_reclaimer(collect_during_evaluation), true);

namespace {

struct Task {
    void (*body)(void*);
    void* arg;
};

void* run_task(void* p) {
    Task* task = static_cast<Task*>(p);
    set_stack_limit_for_current_thread();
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
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size = std::min<std::size_t>(size, limit.rlim_cur / 4 / page * page);
    }
    return std::max(size, smallest_stack);
}

}  // namespace

namespace {

// The guard's and the collector's view of the stack in use, put back when
// the stack of a task is gone.
struct Stack_bounds {
    const char* low = stack_low;
    const char* high = stack_high;
    const char* limit = stack_limit;
    const char* deepest = deepest_frame;

    void restore() const {
        stack_low = low;
        stack_high = high;
        stack_limit = limit;
        deepest_frame = deepest;
    }
};

}  // namespace

// The thread shares the heap of the main thread: an arena of its own would
// reserve 64 MiB of address space, which a limit on it would feel. A C
// library without arenas per thread has no such setting.
void run_on_large_stack(void (*body)(void*), void* arg, std::size_t most) {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
    const Stack_bounds caller;
    Task task{body, arg};
    for (std::size_t size = stack_to_try(most); size >= smallest_stack; size /= 2)
        switch (run_with_stack(task, size)) {
        case Start::ran: caller.restore(); return;
        case Start::no_stack: continue;
        case Start::no_thread:
            set_stack_limit_for_current_thread();
            body(arg);
            return;
        }
    throw std::bad_alloc();
}
