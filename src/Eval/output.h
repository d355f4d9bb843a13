// output.h: standard output, written through a buffer of its own that notes
// the first write that fails.
#pragma once

// Makes std::cout write to standard output through the buffer, which every
// line end (std::endl, std::flush) writes out, and standard error and the
// log stream show what it holds before they write. A write that fails (a
// full disk, a closed descriptor) is noted, later output is dropped, and
// the evaluation under way is asked to stop at its next step, as Ctrl-C
// asks. A closed pipe ends the program by SIGPIPE first, as it ends any
// filter, unless that signal is ignored.
void use_output_buffer();

// Writes what waits, now: before the program waits for input or ends.
void show_output();

// Throws an Output_exception once a write to standard output has failed.
void check_output();
