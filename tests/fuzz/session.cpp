// session.cpp: sessions of the fuzz targets.
#include "session.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "Error/error.h"
#include "Eval/defs.h"
#include "Eval/stack.h"
#include "Eval/toplevel.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "Reader/lisp.tab.hpp"
#include "Reader/read.h"

namespace {

constexpr unsigned long steps_per_input = 100000;
// Collections during evaluation come far more often than in the programs, so
// that inputs exercise them.
constexpr std::uint64_t cells_between_collections = 1000;
constexpr int roots_of_a_toplevel = 4;

void run_loop(FILE* input) {
    yyrestart(input);
    yylineno = 1;
    evaluation_steps_left = steps_per_input;
    Toplevel toplevel;
    try {
        toplevel.go();
    } catch (Quit_exception&) {
    } catch (std::runtime_error&) {
    }
}

// Leaves nothing of the session behind: its roots go, the constants lose any
// closure it gave them, and everything else is collected.
void forget_session() {
    for (int i = 0; i < roots_of_a_toplevel; ++i)
        Garbage_collector::remove_last_from_root();
    for (Object constant : {nil(), t(), f()})
        set_closure(constant, nullptr);
    Garbage_collector::clean_memory();
}

}  // namespace

void prepare_sessions() {
    init_GC();  // the constants stay rooted across inputs
    set_stack_limit_for_current_thread();
    collection_interval = cells_between_collections;
    cells_per_stack_word = 1;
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
