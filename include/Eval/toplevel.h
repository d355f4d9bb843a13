// toplevel.h: the read-eval-print loop, file loading and the global state.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Library/globals.h"

class Abandon_exception;
class Syntax_exception;

class Toplevel {
    Env global_env;
    bool STAT_MODE;
    int read_failures = 0;   // forms in a row that failed while they were read

    // A load in progress: the file and the path it was opened by.
    struct Load {
        std::string path;
        FILE* file;
    };
    // Outermost first.
    std::vector<Load> loads;

    static bool is_load_directive(Object obj);
    void handle_load_core(std::string file_name);
    void handle_load(Object obj);
    Object read_form();
    void handle(Object obj);
    // A form other than a load directive.
    void handle_form(Object obj);
    void handle_parts(Object obj);
    void end_pass();
    void give_up_unreadable_loads();
    void pass_abandonment_on(const Abandon_exception& e);
    void end_abandonment(const Abandon_exception& e);
    void report_place_of(const Syntax_exception& e) const;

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
