// session.h: one whole session of the read-eval-print loop on a text, run
// in-process for the fuzz targets. A parse error ends the text instead of
// the process, the evaluation of each text is bounded in depth and steps,
// and garbage is collected during evaluation every thousand cells.
#pragma once

#include <cstddef>

// Sets the bounds and the pacing of collections; called once.
void prepare_sessions();

// Runs the loop on the text until it ends, a parse error or (quit), and
// leaves nothing of the session behind.
void run_session(const char* text, std::size_t size);
