// toplevel.h: the read-eval-print loop, file loading and the global state.
#pragma once

#include <string>

#include "Library/globals.h"

class Toplevel {
    Env global_env;
    bool STAT_MODE;
    int loads_in_progress = 0;
    int read_failures = 0;   // forms in a row that failed while they were read

    static bool is_load_directive(Object obj);
    void handle_load_core(std::string file_name);
    void handle_load(Object obj);
    Object read_form();
    void handle(Object obj);
    void end_pass();
    void give_up_unreadable_loads();

public:
    Toplevel();
    // Reads, handles and collects one form after another until an exception
    // other than a Toplevel_exception leaves it. Out of memory ends the form
    // like an error; abandoned loads leave every nested loop and end in the
    // one at the interactive level, like an error too.
    [[noreturn]] void go();
    // Used outside every loop: loads that are abandoned end here.
    void handle_load_from_string(std::string path);
};

// The session of the program: loads the file named by the one argument, if
// there is exactly one, then runs the loop on standard input, and writes the
// farewell or the line of the error that ended it. Returns the exit status:
// 1 when the start-up file cannot be loaded, 0 otherwise.
int run_toplevel(int argc, char** argv);
