// stack.cpp: the interpreter's large native stack and its depth guard.
#include "Eval/stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "Error/error.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

const char* stack_limit = nullptr;
static const char* stack_low = nullptr;  // lowest address of the guarded stack

void recursion_too_deep() { toplevel_error("Cannot evaluate: recursion too deep"); }

#ifdef LISP_FUZZ
unsigned long evaluation_steps_left = 0;

void too_many_steps() { toplevel_error("Cannot evaluate: too many steps"); }
#endif

// Room kept below the limit for the work that the guard does not watch:
// unwinding, printing an error, primitives called at the deepest point.
static std::size_t headroom(std::size_t stack_size) {
    return std::min<std::size_t>(stack_size / 4, std::size_t(64) << 20);
}

void set_stack_limit_for_current_thread() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
        stack_low = static_cast<const char*>(low);
        stack_limit = stack_low + headroom(size);
    }
    pthread_attr_destroy(&attr);
}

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
    set_stack_limit_for_current_thread();
    task->body(task->arg);
    return nullptr;
}

// Runs the task on a new thread with a stack of size bytes; false when the
// stack or the thread cannot be had. The stack is reserved, not committed:
// pages cost memory only once the recursion reaches them.
bool run_with_stack(Task& task, std::size_t size) {
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return false;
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
    return started;
}

}  // namespace

void run_on_large_stack(void (*body)(void*), void* arg) {
    Task task{body, arg};
    for (std::size_t size = std::size_t(1) << 30; size >= (std::size_t(64) << 20); size /= 2)
        if (run_with_stack(task, size))
            return;
    set_stack_limit_for_current_thread();
    body(arg);
}
