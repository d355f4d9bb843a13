// main.cpp: the program entry.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string_view>

#include "Error/error.h"
#include "Eval/interrupt.h"
#include "Eval/output.h"
#include "Eval/stack.h"
#include "Eval/toplevel.h"
#include "Terminal/terminal.h"

namespace {

// ------------------------------------------------------------------ options

#ifdef DIALECT_Q
const char program_name[] = "repl-q";
const char dialect_text[] =
    "Dialect q: a symbol may end in ! or ?, the type predicates are null?,\n"
    "string?, number?, symbol? and list?, and assignment is set!.\n";
#else
const char program_name[] = "repl-p";
const char dialect_text[] =
    "Dialect p: symbols are letters and digits, the type predicates are nullp,\n"
    "stringp, numberp, symbolp and listp, and assignment is setb.\n";
#endif

void print_usage() {
    std::cout << "Usage: " << program_name << " [FILE]\n"
              << "       " << program_name << " --help | --version\n"
              << "\n"
              << "Reads Lisp forms from standard input one at a time, echoes each form,\n"
              << "evaluates it in one global environment and prints the result. With FILE,\n"
              << "loads that source file first; a file named --help or --version is loaded\n"
              << "when written ./--help or ./--version.\n"
              << "\n"
              << dialect_text
              << "\n"
              << "At a terminal, Ctrl-C interrupts the form being evaluated.\n"
              << "Leave with (quit) or end of input (Ctrl-D on an empty line).\n"
              << std::flush;
}

// Answers --help and --version; false for any other argument, which names a
// file to load.
bool answers_option(const char* argument) {
    if (std::strcmp(argument, "--help") == 0)
        print_usage();
    else if (std::strcmp(argument, "--version") == 0)
        std::cout << program_name << " " << LISP_VERSION << std::endl;
    else
        return false;
    return true;
}

// ----------------------------------------------------- memory that runs out

// Memory that runs out where nothing catches it (while the program's static
// objects are made, or its stack) ends the program with one line and a
// status of its own, not an abort, after the output that line ends asked
// for. Any other exception that nothing catches is a broken invariant,
// which the default handler reports.
constexpr int out_of_memory_status = 4;

[[noreturn]] void report_out_of_memory() {
    const std::string_view message = std::string_view(program_name) == "repl-q" ? "repl-q: out of memory\n"
                                                                               : "repl-p: out of memory\n";
    show_output_before_dying();
    if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
    }
    _exit(out_of_memory_status);
}

std::terminate_handler default_terminate = nullptr;

[[noreturn]] void terminate_unless_out_of_memory() {
    if (std::exception_ptr uncaught = std::current_exception()) {
        try {
            std::rethrow_exception(uncaught);
        } catch (std::bad_alloc&) {
            report_out_of_memory();
        } catch (...) {
        }
    }
    default_terminate();
    std::abort();
}

// Set before any other static object of the program is made.
struct Terminate_handler {
    Terminate_handler() { default_terminate = std::set_terminate(terminate_unless_out_of_memory); }
};
__attribute__((init_priority(101))) Terminate_handler terminate_handler;

// ------------------------------------------------------------------ running

struct Program {
    int argc;
    char** argv;
    int status;
};

// A write to standard output failed.
constexpr int write_error_status = 3;

int report_write_error(const Output_exception& e) {
    std::cerr << program_name << ": write error: " << std::strerror(e.error_number()) << std::endl;
    return write_error_status;
}

// Output that could not be written ends the program with a status of its
// own, whatever ended it, once the program's name and the error are on
// standard error.
int status_after_output(int status) {
    try {
        show_output();
        check_output();
        return status;
    } catch (Output_exception& e) {
        return report_write_error(e);
    }
}

int run(int argc, char** argv) {
    try {
        return status_after_output(run_toplevel(argc, argv));
    } catch (Output_exception& e) {
        return report_write_error(e);
    }
}

void run_program(void* p) {
    Program* program = static_cast<Program*>(p);
    receive_interrupts_here();
    program->status = run(program->argc, program->argv);
}

}  // namespace

// The interpreter runs on a thread with a large stack, so that deep
// recursion in Lisp programs has room. Only at a terminal does Ctrl-C
// interrupt a form instead of ending the program.
int main(int argc, char** argv) {
    // The standard streams keep buffers of their own instead of going through
    // C's: nothing else writes to standard output (the line editor's prompt
    // follows a flush). What standard output's buffer holds goes out before
    // anything is written on standard error, so that both streams keep their
    // order (Eval/output.h).
    std::ios::sync_with_stdio(false);
    use_output_buffer();
    if (argc == 2 && answers_option(argv[1]))
        return status_after_output(0);
    if (isatty(STDIN_FILENO)) {
        catch_interrupts();
        start_terminal();
    }
    Program program{argc, argv, 0};
#ifdef __EMSCRIPTEN__
    // A WebAssembly module runs on the one stack it has. Its host does not
    // see what main returns once the module has waited for input.
    set_stack_bounds_for_current_thread();
    run_program(&program);
    std::exit(program.status);
#else
    try {
        run_on_large_stack(run_program, &program);
    } catch (std::bad_alloc&) {
        report_out_of_memory();
    }
    return program.status;
#endif
}
