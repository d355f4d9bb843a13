// interrupt.h: Ctrl-C at a terminal. The SIGINT handler only leaves a
// request; the evaluator checks for it on every call, the printer every few
// hundred elements and the loop between forms, and the form ends at once.
#pragma once

#include <atomic>

// Set by a Ctrl-C, cleared once the interruption has been dealt with.
extern std::atomic<bool> interrupt_requested;

// Makes SIGINT leave a request instead of ending the program. A SIGINT that
// arrives while the previous request is still pending ends the program, as
// it does without the handler, once the output that line ends asked for is
// written. The calling thread, and those it starts, no longer receive it:
// the thread that runs the interpreter takes it with
// receive_interrupts_here, so that the handler interrupts the one thread
// that writes the output.
void catch_interrupts();
void receive_interrupts_here();

// A descriptor that becomes readable when a request is made, so that a wait
// for input can be cut short; -1 while interrupts are not caught.
int interrupt_descriptor();

// Makes the descriptor readable without a request, from a signal handler
// too, so that a wait for input wakes up to see what else changed.
void wake_input_wait();

// Clears the request and what it left on the descriptor; true if there was
// a request.
bool take_interrupt();

// Whether catch_interrupts has made SIGINT leave requests.
bool interrupts_caught();

// Makes the next evaluation step stop the form, as Ctrl-C does, for a cause
// that interrupted finds: a failed write to standard output.
void stop_evaluation();

// A request in an evaluation step: what interrupted_elsewhere raises. The
// evaluation unwinds at once, however deep it is: its pending work is on a
// stack of its own, which is reset (Eval/stack.h).
[[noreturn]] void interrupted();

// One load and compare per call: this sits on the evaluator's hot path.
inline void check_interrupt() {
    if (interrupt_requested.load(std::memory_order_relaxed))
        interrupted();
}

// A request elsewhere, while a form is read, printed or a file loaded: raises
// the failure of standard output that asked for the stop, or else the
// Abandon_exception "Interrupted", which ends every load. cut_output_short
// tells that the output line was left unfinished.
[[noreturn]] void interrupted_elsewhere(bool cut_output_short = false);

inline void check_interrupt_elsewhere() {
    if (interrupt_requested.load(std::memory_order_relaxed))
        interrupted_elsewhere();
}

// The printer asks at every 256th element or binding that it writes: a
// value of a few, as the echo of a form usually is, is seldom cut.
void check_interrupt_while_printing();

// Whether the last interruption left the output line unfinished; clears it.
bool take_output_cut_short();
