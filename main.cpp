// main.cpp: the program entry.
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "Error/error.h"
#include "Eval/stack.h"
#include "Eval/toplevel.h"
#include "Reader/read.h"

namespace {

struct Program {
    int argc;
    char** argv;
    int status;
};

// Loads the start-up file, if one is named; a start-up file that cannot be
// loaded ends the run with a failure status.
int run(int argc, char** argv) {
    Toplevel toplevel;
    try {
        if (argc == 2) {
            try {
                toplevel.handle_load_from_string(argv[1]);
            } catch (Toplevel_exception& e) {
                std::cout << std::endl << "Runtime critical error : " << e.what() << std::endl;
                return 1;
            }
            change_lexer_input(stdin);
        }
        toplevel.go();
    } catch (Quit_exception&) {
        std::cout << std::endl << "May Lisp be with you!" << std::endl;
    } catch (std::runtime_error& e) {
        std::cout << std::endl << "Runtime critical error : " << e.what() << std::endl;
    }
    return 0;
}

void run_program(void* p) {
    Program* program = static_cast<Program*>(p);
    program->status = run(program->argc, program->argv);
}

}  // namespace

// The interpreter runs on a thread with a large stack, so that deep
// recursion in Lisp programs has room.
int main(int argc, char** argv) {
    Program program{argc, argv, 0};
    run_on_large_stack(run_program, &program);
    return program.status;
}
