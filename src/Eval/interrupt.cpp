// interrupt.cpp: the SIGINT handler and the request it leaves.
#include "Eval/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "Error/error.h"
#include "Eval/output.h"

// The handler may run on any thread of the process: the request is a
// lock-free atomic, which a signal handler may use.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> interrupt_requested{false};

static int wakeup_read = -1;
static int wakeup_write = -1;

static void end_by_interrupt() {
    show_output_before_dying();
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
}

void wake_input_wait() {
    const int saved_errno = errno;
    const char byte = 0;
    // A full pipe already holds a wake-up: nothing is lost when this fails.
    if (write(wakeup_write, &byte, 1) < 0) {
    }
    errno = saved_errno;
}

static void on_interrupt(int) {
    if (interrupt_requested.exchange(true)) {
        end_by_interrupt();
        return;
    }
    wake_input_wait();
}

void catch_interrupts() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    wakeup_read = ends[0];
    wakeup_write = ends[1];
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

void receive_interrupts_here() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

int interrupt_descriptor() { return wakeup_read; }

// The descriptor is emptied before the request is cleared: a Ctrl-C in
// between then leaves a wake-up behind, never a request without one.
bool take_interrupt() {
    char bytes[64];
    while (wakeup_read >= 0 && read(wakeup_read, bytes, sizeof bytes) > 0) {
    }
    return interrupt_requested.exchange(false);
}

void stop_evaluation() { interrupt_requested.store(true, std::memory_order_relaxed); }

namespace {

bool output_cut_short = false;
unsigned printing_steps = 0;

}  // namespace

void check_interrupt_while_printing() {
    if ((++printing_steps & 0xff) == 0 && interrupt_requested.load(std::memory_order_relaxed))
        interrupted_elsewhere(true);
}

bool interrupts_caught() { return wakeup_read >= 0; }

void interrupted() { interrupted_elsewhere(); }

void interrupted_elsewhere(bool cut_output_short) {
    check_output();
    output_cut_short = cut_output_short;
    throw Abandon_exception("Interrupted");
}

bool take_output_cut_short() {
    const bool cut = output_cut_short;
    output_cut_short = false;
    return cut;
}
