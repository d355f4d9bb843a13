// toplevel.h: the read-eval-print loop, file loading and the global state.
#pragma once

#include <string>

#include "Library/globals.h"

class Toplevel {
    Env global_env;
    bool STAT_MODE;

    static bool is_load_directive(Object obj);
    void handle_load_core(std::string file_name);
    void handle_load(Object obj);

public:
    Toplevel();
    // Reads, handles and collects one form after another until an exception
    // other than a Toplevel_exception leaves it.
    [[noreturn]] void go();
    void handle_load_from_string(std::string path);
};
