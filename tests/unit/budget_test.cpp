// The memory budget: what cells and texts count, what is refused past it and
// what is left then, its default; and what running out of memory does to a
// form being read and to a session: the form is dropped whole, the session
// goes on, and loads that cannot be read are abandoned.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "Core/budget.h"
#include "Core/cell_subset.h"
#include "Error/error.h"
#include "Eval/stack.h"
#include "Eval/toplevel.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "Reader/read.h"
#include "objects.h"
#include "streams.h"

#ifdef DIALECT_Q
#define PROMPT "\nVashtil: "
#define CLOSING ""
#else
#define PROMPT "\nMerveille des merveilles: "
#define CLOSING "\nMiracle des miracles !\n\n"
#endif

namespace {

// The budget and the reclaimer of a test, put back when it ends.
class Budget {
public:
    explicit Budget(std::size_t bytes) { set_memory_budget(bytes); }
    ~Budget() {
        set_memory_budget(saved);
        set_memory_reclaimer(collect_anywhere);
    }
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

private:
    std::size_t saved = memory_budget();
};

// The pool keeps vacant slots for more than a block's worth of cells, so
// that the cells made within a budget need no new block.
class MemoryBudget : public testing::Test, protected Kept_roots {
protected:
    void SetUp() override {
        for (int i = 0; i < 3000; ++i)
            num(i);
        Garbage_collector::clean_memory();
    }
};

std::string quoted(std::size_t letters) { return "\"" + std::string(letters, 'a') + "\""; }

TEST_F(MemoryBudget, CountsEveryCellAndTheCharactersOfEveryNewText) {
    const std::size_t before = memory_in_use();
    keep(num(1));
    EXPECT_EQ(memory_in_use() - before, cell_cost);
    keep(str("\"a new text\""));
    EXPECT_EQ(memory_in_use() - before, 2 * cell_cost + 12 + text_cost);
    keep(sym("\"a new text\""));
    EXPECT_EQ(memory_in_use() - before, 3 * cell_cost + 12 + text_cost) << "a text shared is counted once";
    for (int i = 0; i < 3; ++i)
        release_last();
    Garbage_collector::clean_memory();
    EXPECT_EQ(memory_in_use(), before);
}

// A text refused leaves nothing behind, and what fits is still made.
TEST_F(MemoryBudget, PastTheBudgetATextIsRefusedAndNothingIsLeft) {
    const std::size_t registered = Garbage_collector::registered().size();
    const std::size_t before = memory_in_use();
    const Budget budget(before + 1000);
    set_memory_reclaimer(nullptr);
    EXPECT_THROW(str(quoted(2000).c_str()), std::bad_alloc);
    EXPECT_THROW(sym(std::string(2000, 'b').c_str()), std::bad_alloc);
    EXPECT_EQ(Garbage_collector::registered().size(), registered);
    EXPECT_EQ(memory_in_use(), before);
    EXPECT_EQ(printed(str("\"fits\"")), "\"fits\"");
}

// Cells take the room of a pool block at a time; past the budget the next
// block is refused.
TEST_F(MemoryBudget, PastTheBudgetCellsAreRefused) {
    const std::size_t before = memory_in_use();
    const Budget budget(before + 100000);
    set_memory_reclaimer(nullptr);
    std::size_t made = 0;
    try {
        for (; made < 1000000; ++made)
            keep(num(1));
    } catch (std::bad_alloc&) {
    }
    EXPECT_LT(made, 1000000u) << "nothing was refused";
    EXPECT_GT(memory_in_use() + (std::size_t(64) << 10), before + 100000) << "refused before the budget was reached";
    while (made-- > 0)
        release_last();
}

// Once the budget is reached, the reclaimer runs before anything is refused.
int reclaimed = 0;
void collect_everything() {
    ++reclaimed;
    Garbage_collector::clean_memory();
}

TEST_F(MemoryBudget, TheReclaimerRunsBeforeAnythingIsRefused) {
    for (int i = 0; i < 100; ++i)
        str(("\"garbage " + std::to_string(i) + "\"").c_str());
    const Budget budget(memory_in_use() + 1000);
    set_memory_reclaimer(collect_everything);
    reclaimed = 0;
    EXPECT_EQ(printed(keep(str(quoted(1500).c_str()))), quoted(1500));
    EXPECT_EQ(reclaimed, 1);
    release_last();
}

// Half the physical memory at most; under a limit on the address space a
// fifth of what the program's own 16 MiB leave of it.
TEST(MemoryBudgetDeathTest, TheDefaultFollowsTheLimitOnTheAddressSpace) {
    const std::size_t physical = static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
    EXPECT_GT(default_memory_budget(), 0u);
    EXPECT_LE(default_memory_budget(), physical / 2);
    EXPECT_EXIT(
        {
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = std::size_t(216) << 20;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(3);
            // Without the exit handlers, which under the sanitizers map memory.
            _exit(default_memory_budget() == (std::size_t(40) << 20) ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------- failing while reading

// A form whose string cannot be made fails as it is read; nothing of it is
// handed out, and the form after it is read as usual.
TEST_F(MemoryBudget, AFormThatFailsWhileItIsReadIsDroppedWhole) {
    const std::size_t before = memory_in_use();
    const Budget budget(before + 2000);
    set_memory_reclaimer(nullptr);
    Read_text input("(define (h) (g flag (quote CHANGED)) " + quoted(3000) + " (display 1)) (+ 1 2)");
    Captured_output output;
    EXPECT_THROW(read_object(), std::bad_alloc);
    EXPECT_FALSE(form_in_progress());
    EXPECT_EQ(printed(read_object()), "(+ 1 2)");
    EXPECT_EQ(output.text(), "Read: (+ 1 2)\n");
}

// ------------------------------------------------------------------ sessions

// Runs a toplevel loop on text until its end; returns what it wrote. The
// roots it registered go again, and its garbage is collected.
std::string session(const std::string& text) {
    Read_text input(text);
    Captured_output output;
    {
        Toplevel toplevel;
        try {
            toplevel.go();
        } catch (End_of_input_exception&) {
        }
    }
    for (int i = 0; i < 4; ++i)
        Garbage_collector::remove_last_from_root();
    Garbage_collector::clean_memory();
    return output.text();
}

TEST_F(MemoryBudget, ASessionGoesOnAfterAFormThatFailedWhileItWasRead) {
    const Budget budget(memory_in_use() + 4000);
    set_memory_reclaimer(nullptr);
    const std::string output =
        session("(define flag 1)\n(define (h) " + quoted(5000) + " (define flag 2))\nflag\n");
    EXPECT_EQ(output, PROMPT "Read: (define flag 1)\nflag = 1\n" CLOSING PROMPT
                      "Cannot evaluate: out of memory\n\n" PROMPT "Read: flag\n1\n" CLOSING PROMPT);
}

// Three forms in a row that fail while they are read abandon the loads in
// progress; the rest of the file is never read.
TEST_F(MemoryBudget, LoadsThatCannotBeReadAreAbandoned) {
    char path[] = "/tmp/budget_test_XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    std::ofstream(path) << "(define a 1)\n"
                        << quoted(5000) << "\n(x " << quoted(5000) << " (display 3))\n(y (z " << quoted(5000)
                        << ") (define a 2))\n"
                        << "(display 2)\n";
    const Budget budget(memory_in_use() + 4000);
    set_memory_reclaimer(nullptr);
    const std::string output = session(std::string("(load \"") + path + "\")");
    const std::string failure = PROMPT "Cannot evaluate: out of memory\n\n";
    EXPECT_EQ(output, PROMPT "Read: (load \"" + std::string(path) + "\")\nLoading file " + path + "...\n" PROMPT
                          "Read: (define a 1)\na = 1\n" CLOSING + failure + failure + failure +
                          "Loading abandoned: out of memory\n\n" PROMPT);
    std::remove(path);
}

}  // namespace
