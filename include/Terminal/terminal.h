// terminal.h: reading standard input when it is a terminal. Lines are read
// one at a time, as the scanner asks for them. With the line editor (libedit)
// and standard output on a terminal too, each line is edited in place, the
// lines of the run are kept for recall and Tab completes names. Ctrl-C
// discards the form being typed.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Takes over the reading of standard input (the reader reads its lines
// through this unit); called once, at start-up, when standard input is a
// terminal.
void start_terminal();

// Whether standard input is read by this unit.
bool terminal_reads_stdin();

// Ends the line of the last output and shows prompt in front of the next
// line: writes it, shown at once when this unit reads standard input, or
// hands it to the line editor, which shows it with the line it reads. A prompt that the editor has not shown yet is written before
// any other output, so that the screen looks the same when the next form is
// already in hand and no line is read. Until the next prompt, Tab completes
// the names that names gives, asked for when it is pressed.
using Completion_names = std::function<std::vector<std::string>()>;
void write_prompt(const char* prompt, const Completion_names& names);

// Throws away the lines that the terminal holds typed ahead.
void discard_typed_ahead();

// Whether the terminal shows a Ctrl-C as ^C on standard output, ahead of
// what the program writes next.
bool terminal_shows_interrupts();
