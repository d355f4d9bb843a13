// session.cpp: sessions of the fuzz targets.
#include "session.h"

#include <cstdint>
#include <cstdio>

#include "Error/error.h"
#include "Eval/defs.h"
#include "Eval/stack.h"
#include "Eval/toplevel.h"
#include "Reader/lisp.tab.hpp"
#include "Reader/read.h"
#include "drivers/forget_session.h"

namespace {

constexpr unsigned long steps_per_input = 100000;
// Room for the evaluator's stack: a deep recursion ends as an error long
// before it holds much memory.
constexpr std::size_t evaluation_room_per_input = std::size_t(16) << 20;
// Collections during evaluation come far more often than in the programs, so
// that inputs exercise them.
constexpr std::uint64_t cells_between_collections = 1000;

void run_loop(FILE* input) {
    yyrestart(input);
    yylineno = 1;
    evaluation_steps_left = steps_per_input;
    Toplevel toplevel;
    try {
        toplevel.go();
    } catch (Quit_exception&) {
    } catch (End_of_input_exception&) {
    }
}

}  // namespace

void prepare_sessions() {
    root_constants_for_all_sessions();
    set_stack_bounds_for_current_thread();
    evaluation_room = evaluation_room_per_input;
    collection_interval = cells_between_collections;
    stack_words_per_cell = 1;
}

void run_session(const char* text, std::size_t size) {
    if (size == 0)
        return;
    FILE* input = fmemopen(const_cast<char*>(text), size, "r");
    if (!input)
        return;
    run_loop(input);
    discard_pending_input();
    std::fclose(input);
    yyrestart(stdin);
    forget_session();
}
