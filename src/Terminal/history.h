// history.h: the file that keeps the lines entered at the editor between
// runs, in the state folder of the user ($XDG_STATE_HOME, ~/.local/state by
// default): one line each, the newest last, at most history_size of them.
// Each line is added as it is entered, so that a session that is killed
// keeps it. Only the user may read the file. A file that cannot be read or
// written is left alone, with one warning on standard error: the lines of
// the run are still recalled.
#pragma once

#include <cstddef>

constexpr std::size_t history_size = 1000;

// Finds the file, makes its folders when they are missing, and hands the
// lines it keeps to recall, the oldest first.
using Recall = int (*)(const char* line);
void start_history(Recall recall);

// Adds the line entered to the file.
void keep_in_history_file(const char* typed);
