// read.h: the object reader and the switching of its input stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Library/globals.h"

// Reads one object, echoes it as "Read: " and its printed form, and returns
// it; throws End_of_input_exception when none is left, and
// Syntax_exception after a syntax error while standard input is a terminal.
// A form that fails while it is read (memory running out) is read to its
// end and dropped before the failure goes on: no part of it is ever handed
// out. Should even that fail, the next call drops the rest first.
Object read_object();

// Throws away what the reader holds and has not handed out: the rest of a
// form being read and the text read ahead of the current stream (at a
// terminal, the rest of the line typed).
void discard_pending_input();

// Points the reader at stream: standard input restarts the scanner on it,
// any other stream only takes over future reads.
void change_lexer_input(FILE* stream);
FILE* get_lexer_input();

// How far the reader has gone into the form being read: how deep the next
// line begins in it (the lists open, one more inside a string), and whether
// any of it has been read, so that the end of input would be a syntax error.
struct Form_read {
    int depth;
    bool begun;
};

// Standard input at a terminal is read a line at a time by the unit that
// owns the terminal, which defines the three functions below and, at
// start-up, calls read_stdin_from_terminal. From then on a syntax error
// leaves the program running, with its place told. The calls are direct, so
// that a build for the web page, whose wait for a line unwinds the stack,
// sees them.
void read_stdin_from_terminal();

// Copies into buf at most max_size bytes of the next line, its line feed
// included; form tells where that line goes. Returns the number of bytes, 0
// at end of input, -1 when reading fails; may throw to drop the form being
// read.
int read_terminal_line(char* buf, int max_size, Form_read form);
// Throws away the rest of the line read and not handed out yet.
void discard_terminal_line();
// Called after each read of any stream while standard input is a terminal;
// may throw to end the reading.
void after_read_at_terminal();

// Called before each read of the input, which may wait for it: what the
// program has written and not shown yet goes out first.
void call_before_reading(void (*before_reading)());

// The object of the last successful parse.
Object get_read_object();

// A list while the parser reads it: its first and last pairs (nil while it
// is empty) and its length.
struct List_being_read {
    Object first;
    Object last;
    std::uint64_t length;
};

// The parser begins and ends the reading of a list, around the appends.
void list_begun();
void list_ended();

// Appends a to the list in place. The statistics count the pairs of a fresh
// copy of the list with a at its end, which only the parser would ever hold:
// one pair per element, the new one included.
void cons_back_parser(List_being_read& list, Object a);
