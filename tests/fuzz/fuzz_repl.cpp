// fuzz_repl.cpp: runs the read-eval-print loop of one dialect on arbitrary
// bytes, in-process. In the fuzzing build a parse error ends the input instead
// of the process, and every input's evaluation is bounded in depth and steps.
// Garbage is collected during evaluation every few thousand cells.
#include <cstddef>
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

namespace {

constexpr unsigned long steps_per_input = 100000;
// Collections during evaluation come far more often than in the programs, so
// that inputs exercise them.
constexpr std::uint64_t cells_between_collections = 1000;
constexpr int roots_of_a_toplevel = 4;

// Runs one whole session on input: the loop ends with the input, a parse
// error, or (quit).
void run_session(FILE* input) {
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_GC();  // the constants stay rooted across inputs
    set_stack_limit_for_current_thread();
    collection_interval = cells_between_collections;
    cells_per_stack_word = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    FILE* input = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!input)
        return 0;
    run_session(input);
    std::fclose(input);
    yyrestart(stdin);
    forget_session();
    return 0;
}
