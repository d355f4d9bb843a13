// output.h: standard output, written through a buffer of its own: when what
// is written goes out, and the first write that fails.
#pragma once

// Makes std::cout write to standard output through the buffer, and
// standard error and the log stream show what it holds before they write.
// At a terminal every line end (std::endl, std::flush) writes what waits, as
// before; elsewhere output goes in blocks, and a line end only notes how far
// it goes: what waits is written when the buffer is full, before the
// program waits for input or writes to standard error, before it ends, and
// once it has waited more than 50 ms (show_output_when_due). The bytes and
// their order are the same either way.
//
// A write that fails (a full disk, a closed descriptor) is noted, later
// output is dropped, and the evaluation under way is asked to stop at its
// next step, as Ctrl-C asks. A closed pipe ends the program by SIGPIPE
// first, as it ends any filter, unless that signal is ignored.
void use_output_buffer();

// Writes what waits, now: before the program waits for input or ends.
void show_output();

// Writes, without memory and from a signal handler too, what the line ends
// asked for so far: what a program that writes at every line end would
// have shown when it is killed. Never waits for a reader that takes nothing.
// For a program about to die.
void show_output_before_dying();

// Throws an Output_exception once a write to standard output has failed.
void check_output();

// The check of the time output has waited, at the points where the
// evaluator and the loop poll for Ctrl-C: a countdown, and a look at the
// clock every so many steps.
extern int output_steps_until_check;
void show_output_if_late();

inline void show_output_when_due() {
    if (--output_steps_until_check == 0)
        show_output_if_late();
}
