// Collection in the middle of an evaluation or of the reading of a list:
// what only the evaluator's or the parser's stack holds survives, the
// creation counters ignore collections, memory stays bounded; the
// collector's contract for such collections, the pool's lookup of the cell
// containing an address and the order it hands slots out in, and the shared
// texts of strings and symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "Core/budget.h"
#include "Core/cell_subset.h"
#include "Env/env.h"
#include "Error/error.h"
#include "Eval/defs.h"
#include "Eval/eval.h"
#include "Eval/stack.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "Reader/read.h"
#include "expressions.h"
#include "objects.h"
#include "streams.h"

#ifdef DIALECT_Q
#define NULLP "null?"
#else
#define NULLP "nullp"
#endif

namespace {

// ------------------------------------------------------------ bookkeeping

// Creation counters of numbers, symbols, strings, pairs, and of all cells.
using Counters = std::array<std::uint64_t, 5>;

Counters counters() {
    return {Cell_number::get_number_of_cells(), Cell_symbol::get_number_of_cells(),
            Cell_string::get_number_of_cells(), Cell_pair::get_number_of_cells(),
            Cell::get_number_of_cells_parent()};
}

Counters difference(const Counters& after, const Counters& before) {
    Counters d{};
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = after[i] - before[i];
    return d;
}

// Sets how many cells an evaluation makes between two collections, whatever
// the depth of the stack (whose frames differ in size from build to build),
// and puts the pacing back when the test is done.
class Interval {
public:
    explicit Interval(std::uint64_t cells) {
        collection_interval = cells;
        stack_words_per_cell = 0;
        collection_due = Cell::get_number_of_cells_made() + cells;
    }
    ~Interval() {
        collection_interval = saved_interval;
        stack_words_per_cell = saved_stack_words_per_cell;
        collection_due = saved_due;
    }
    Interval(const Interval&) = delete;
    Interval& operator=(const Interval&) = delete;

private:
    std::uint64_t saved_interval = collection_interval;
    std::uint64_t saved_stack_words_per_cell = stack_words_per_cell;
    std::uint64_t saved_due = collection_due;
};

constexpr std::uint64_t small_interval = 1000;
constexpr std::uint64_t no_collection = std::uint64_t(1) << 62;

// A collected heap to start from, and roots that are all removed at the end.
class CollectFixture : public testing::Test, protected Kept_roots {
protected:
    void SetUp() override { Garbage_collector::clean_memory(); }
};

// --------------------------------------------- evaluation on the large stack

// Functions bound in the environment of the programs below; dynamic scope
// lets each one find itself and the others there. churn returns its argument
// after making about a thousand cells of garbage, so that collections come
// while the callers' values are held.
Env program_env() {
    const std::pair<const char*, const char*> definitions[] = {
        {"fib", "(lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"},
        {"churn", "(lambda (x) (if (= (fib 8) 21) x 0))"},
        {"build", "(lambda (n) (if (= n 0) nil (cons (churn n) (build (- n 1)))))"},
        {"sum", "(lambda (l) (if (" NULLP " l) 0 (+ (car l) (sum (cdr l)))))"},
        {"rep", "(lambda (n) (if (= n 0) \"\" (concat (rep (- n 1)) (churn \"a\"))))"},
        {"rev", "(lambda (l acc) (if (" NULLP " l) acc (rev (cdr l) (cons (churn (car l)) acc))))"},
        {"four", "(lambda (a b c d) (+ a (+ b (+ c d))))"},
        // A new string as long as s at each step, dead at the next.
        {"pile", "(lambda (n s dead) (if (= n 0) 0 (pile (- n 1) s (concat s \"x\"))))"},
    };
    Env env = nil();
    for (const auto& d : definitions)
        env = add_new_binding(d.first, expr(d.second), env);
    return env;
}

// One program evaluated on the interpreter's stack, and what it left: the
// printed value, the counters' growth and how many more objects are
// registered than before, all taken before any collection between forms.
struct Evaluation {
    Env env;
    std::string program;
    std::string value;
    Counters made{};
    std::size_t registry_growth = 0;
};

std::string value_of(Object e, Env env) {
    try {
        return printed(eval(e, env));
    } catch (Toplevel_exception& error) {
        forget_unwound_frames();
        return "error: " + error.what();
    } catch (std::exception& error) {
        forget_unwound_frames();
        return std::string("exception: ") + error.what();
    }
}

void evaluate(void* p) {
    Evaluation& run = *static_cast<Evaluation*>(p);
    const Counters before = counters();
    const std::size_t registered_before = Garbage_collector::registered().size();
    run.value = value_of(expr(run.program), run.env);
    run.made = difference(counters(), before);
    run.registry_growth = Garbage_collector::registered().size() - registered_before;
}

std::uint64_t cells_made(const Evaluation& e) { return e.made[4]; }

// The environment is a root, as a toplevel's is; the program and its values
// are not: only the evaluator's frames hold them while they are computed.
class CollectDuringEvaluation : public CollectFixture {
protected:
    void SetUp() override {
        env = keep(program_env());
        CollectFixture::SetUp();
    }

    // Each program starts after a collection between forms, as at the toplevel.
    Evaluation run(const std::string& program, std::uint64_t interval) {
        Garbage_collector::clean_young_memory();
        Interval set(interval);
        Evaluation e{env, program, {}, {}, 0};
        run_on_large_stack(evaluate, &e);
        return e;
    }

    Env env = nullptr;
};

std::string quoted_as(std::size_t count) { return "\"" + std::string(count, 'a') + "\""; }

struct Program {
    const char* text;
    std::string value;
};

// A let whose hidden lambda form exists only on the stack, its values
// computed by allocating calls. It makes cells of every kind: numbers, pairs,
// the strings naming the bindings and the symbol lambda.
const Program let_of_calls{
    "(let ((a (sum (build 100))) (b (fib 12)) (c (churn (sum (build 200))))) (+ a (+ b c)))", "25294"};

// Besides: a deep recursion whose partial lists of arguments wait in the
// frames, a wide one, strings whose texts die with them, a loop of tail
// calls whose accumulator only the environment of the one step running them
// holds, and more arguments than an application holds in place (the last
// one a list of values).
const Program programs[] = {
    {"(sum (build 500))", "125250"},
    {"(four (sum (build 50)) (churn 7) (sum (build 60)) (sum (build 70)))", "5597"},
    {"(fib 15)", "610"},
    let_of_calls,
    {"(rep 300)", quoted_as(300)},
    {"(sum (rev (build 300) nil))", "45150"},
};

TEST_F(CollectDuringEvaluation, ValuesHeldOnlyByTheEvaluatorSurvive) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.text);
        const Evaluation e = run(p.text, small_interval);
        EXPECT_EQ(e.value, p.value);
        EXPECT_LT(e.registry_growth * 4, cells_made(e)) << "most cells made were not collected";
    }
}

TEST_F(CollectDuringEvaluation, CollectingChangesNoCounter) {
    const Evaluation kept_all = run(let_of_calls.text, no_collection);
    const Evaluation collected = run(let_of_calls.text, small_interval);
    EXPECT_LT(collected.registry_growth * 4, kept_all.registry_growth) << "most cells kept were collected";
    for (std::uint64_t made : kept_all.made)
        EXPECT_GT(made, 0u);
    EXPECT_EQ(collected.made, kept_all.made);
    EXPECT_EQ(collected.value, let_of_calls.value);
}

// What stays registered after the last collection of an evaluation does not
// grow with the work done: (fib 20) makes more than twice the cells of
// (fib 18).
TEST_F(CollectDuringEvaluation, MemoryStaysBoundedInALongEvaluation) {
    const Evaluation shorter = run("(fib 18)", small_interval);
    const Evaluation longer = run("(fib 20)", small_interval);
    EXPECT_EQ(shorter.value, "2584");
    EXPECT_EQ(longer.value, "6765");
    EXPECT_GT(cells_made(longer), 2 * cells_made(shorter));
    for (const Evaluation* e : {&shorter, &longer})
        EXPECT_LT(e->registry_growth, 10 * small_interval);
}

// Strings that die as they are made are reclaimed while they pile up, long
// before as many cells are made as would bring a collection: 2,000 strings
// of 10,000 characters take 20 MB, the interval 5.6 MB.
TEST_F(CollectDuringEvaluation, DeadStringsAreReclaimedByTheBytesTheyHold) {
    const std::size_t before = memory_in_use();
    const Evaluation e = run("(pile 2000 " + quoted_as(10000) + " nil)", 100000);
    EXPECT_EQ(e.value, "0");
    EXPECT_LT(cells_made(e), 100000u) << "no collection was due for the cells alone";
    EXPECT_LT(memory_in_use() - before, std::size_t(7) << 20);
}

// --------------------------------------- frames left out of a call's env

// Calls leave out of their environments the frames of their callers that
// their parameters hide; these programs need the frames that must stay, while
// collections come every thousand cells. churn makes garbage.
Env frames_env() {
    const std::pair<const char*, const char*> definitions[] = {
        {"fib", "(lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"},
        {"churn", "(lambda (x) (if (= (fib 8) 21) x 0))"},
        {"sum", "(lambda (l) (if (" NULLP " l) 0 (+ (car l) (sum (cdr l)))))"},
        {"spin", "(lambda (i n) (if (= i n) i (spin (+ i 1) n)))"},
        {"ev", "(lambda (n) (if (= n 0) (quote even) (od (- n 1))))"},
        {"od", "(lambda (n) (if (= n 0) (quote odd) (ev (- n 1))))"},
        // A binding that the new frames do not hide: inner sees outer's x.
        {"outer", "(lambda (x n) (inner n))"},
        {"inner", "(lambda (n) (if (= n 0) (churn x) (inner (- n 1))))"},
        // A caller still waiting: its n is read once the call that hid it
        // has returned.
        {"waits", "(lambda (n) (if (= n 0) 0 (+ (waits (- n 1)) (churn n))))"},
        // Values computed from frames before they are left out.
        {"gather", "(lambda (n l) (if (= n 0) l (gather (- n 1) (cons (churn n) l))))"},
        // Code built at run time, calling itself through eval, and reading a
        // frame that nothing hides.
        {"with_m", "(lambda (m n) (run n))"},
        {"run", "(lambda (n) (let ((code (if (= n 0) (cons (quote churn) (cons (quote m) nil)) "
                "(cons (quote run) (cons (- n 1) nil))))) (eval code)))"},
        // A dynamic loop that ends in a static function, which sees its closure
        // and its own n only.
        {"k", "1000"},
        {"dyn", "(lambda (n) (if (= n 0) (stat 5) (dyn (- n 1))))"},
    };
    Env env = nil();
    for (const auto& d : definitions)
        env = add_new_binding(d.first, expr(d.second), env);
    return add_new_binding_stat("stat", expr("(lambda (n) (+ n (churn k)))"), env);
}

class FramesLeftOut : public CollectFixture {
protected:
    void SetUp() override {
        env = keep(frames_env());
        CollectFixture::SetUp();
    }

    Evaluation run(const std::string& program) {
        Garbage_collector::clean_young_memory();
        Interval set(small_interval);
        Evaluation e{env, program, {}, {}, 0};
        evaluate(&e);
        return e;
    }

    Env env = nullptr;
};

TEST_F(FramesLeftOut, FramesStillNeededStay) {
    const Program cases[] = {
        {"(outer 7 300)", "7"},
        {"(waits 300)", "45150"},
        {"(sum (gather 300 nil))", "45150"},
        {"(with_m 9 300)", "9"},
        {"(dyn 300)", "1005"},
    };
    std::ostringstream before;
    print_env(before, env);
    for (const Program& p : cases)
        EXPECT_EQ(run(p.text).value, p.value) << p.text;
    std::ostringstream after;
    print_env(after, env);
    EXPECT_EQ(after.str(), before.str()) << "the listing and the closure are as they were";
}

// The frames of a function calling itself in tail position, and of two
// calling each other by turns, are reclaimed as the loop goes: what stays
// registered does not grow with the number of turns, as it would if each
// turn's frames stayed in the environment of the next.
TEST_F(FramesLeftOut, TailLoopsRunInBoundedMemory) {
    const Program loops[] = {{"(spin 0 2000)", "2000"}, {"(spin 0 30000)", "30000"},
                             {"(ev 2001)", "odd"},      {"(ev 30000)", "even"}};
    for (const Program& p : loops) {
        const Evaluation e = run(p.text);
        EXPECT_EQ(e.value, p.value) << p.text;
        EXPECT_GT(cells_made(e), 2 * 2000u) << p.text;
        EXPECT_LT(e.registry_growth, 4 * small_interval) << p.text;
    }
}

// ------------------------------------------------ collection while reading

// One text read on the interpreter's stack, and what it left, as for an
// evaluation.
struct Reading {
    std::string text;
    std::string value;
    Counters made{};
    std::size_t registry_growth = 0;
};

void read_text(void* p) {
    Reading& run = *static_cast<Reading*>(p);
    const Counters before = counters();
    const std::size_t registered_before = Garbage_collector::registered().size();
    Read_text input(run.text);
    Captured_output echo;
    try {
        run.value = printed(read_object());
    } catch (std::exception& error) {
        forget_unwound_frames();
        run.value = std::string("exception: ") + error.what();
    }
    run.made = difference(counters(), before);
    run.registry_growth = Garbage_collector::registered().size() - registered_before;
}

class CollectWhileReading : public CollectFixture {
protected:
    Reading run(const std::string& text, std::uint64_t interval) {
        Garbage_collector::clean_young_memory();
        Interval set(interval);
        Reading r{text, {}, {}, 0};
        run_on_large_stack(read_text, &r);
        return r;
    }
};

std::string numbers_list(int count, const std::string& last) {
    std::string text = "(";
    for (int i = 0; i < count; ++i)
        text += std::to_string(i) + " ";
    return text + last + ")";
}

// Collections while lists are read leave them whole, and the counters are
// those of a read without collection. The nested one holds partial lists on
// the parser's own stacks, deeper than they start. Every cell made is part
// of the list read, and nothing else is made.
TEST_F(CollectWhileReading, LongListsAreReadWholeAndCollectingChangesNoCounter) {
    std::string nested = "x";
    for (int depth = 0; depth < 300; ++depth)
        nested = numbers_list(40, nested);
    for (const std::string& text : {numbers_list(1000, "x"), nested}) {
        SCOPED_TRACE(text.substr(0, 40));
        const Reading kept_all = run(text, no_collection);
        const Reading collected = run(text, small_interval);
        EXPECT_EQ(kept_all.value, text);
        EXPECT_EQ(collected.value, text);
        EXPECT_EQ(collected.made, kept_all.made);
        EXPECT_EQ(collected.registry_growth, kept_all.registry_growth);
        EXPECT_LT(kept_all.registry_growth, kept_all.made[4] / 4) << "the copies are counted, not made";
    }
}

// ------------------------------------------------ collecting with held objects

using CollectKeeping = CollectFixture;

TEST_F(CollectKeeping, HeldYoungObjectsSurviveWithWhatTheyReachAndOtherYoungGarbageGoes) {
    const std::size_t baseline = Garbage_collector::registered().size();
    Object inner = list_of({num(2), sym("inner")});
    Object list = list_of({num(1), str("\"held\""), inner});
    Object garbage = list_of({num(3), sym("garbage")});
    const std::vector<Collectable*> young_garbage{garbage, car(garbage), cdr(garbage), car(cdr(garbage))};

    // An object may be listed more than once, or be reached from another one.
    Garbage_collector::clean_memory_keeping({list, car(inner), list});

    for (const Collectable* c : young_garbage)
        EXPECT_FALSE(is_registered(c));
    EXPECT_EQ(Garbage_collector::registered().size() - baseline, 9u) << "3 + 4 pairs, 2 numbers, a string, a symbol";
    EXPECT_EQ(printed(list), "(1 \"held\" (2 inner))");
}

// A survivor of a collection during an evaluation is promoted: the next
// collection between forms, or during the evaluation when it covers the
// promoted objects as clean_memory_keeping does, destroys it once nothing
// holds it.
TEST_F(CollectKeeping, YoungSurvivorsAreExaminedAgainByTheNextCollection) {
    const std::pair<const char*, void (*)()> next_collections[] = {
        {"between forms", Garbage_collector::clean_young_memory},
        {"during evaluation", [] { Garbage_collector::clean_memory_keeping({}); }},
    };
    for (const auto& next : next_collections) {
        SCOPED_TRACE(next.first);
        const std::size_t baseline = Garbage_collector::registered().size();
        Object rooted = keep(list_of({num(3)}));
        Object held = list_of({num(1), num(2)});
        Garbage_collector::clean_memory_keeping({held});
        ASSERT_EQ(printed(held), "(1 2)");

        next.second();
        EXPECT_FALSE(is_registered(held));
        EXPECT_EQ(Garbage_collector::registered().size() - baseline, 2u);
        EXPECT_EQ(printed(rooted), "(3)");
        release_last();
        Garbage_collector::clean_memory();
    }
}

TEST_F(CollectKeeping, SurvivorsOfACollectionBetweenFormsAreTakenForAlive) {
    Object old = keep(list_of({num(1)}));
    Garbage_collector::clean_memory();
    release_last();

    Garbage_collector::clean_memory_keeping({});
    ASSERT_TRUE(is_registered(old));
    EXPECT_EQ(printed(old), "(1)");

    Garbage_collector::clean_memory();
    EXPECT_FALSE(is_registered(old));
}

// An old pair changed to lead to a young one: the collection examines every
// object, and leaves them all young for the next collection between forms.
TEST_F(CollectKeeping, AChangedSurvivorMakesItExamineEverything) {
    const std::size_t baseline = Garbage_collector::registered().size();
    Object list = keep(list_of({num(1), num(2)}));
    Object old_garbage = keep(num(9));
    Garbage_collector::clean_memory();
    Object replaced = cdr(list);
    release_last();

    Object replacement = list_of({num(3)});
    rplacd(list, replacement);
    Garbage_collector::clean_memory_keeping({});

    EXPECT_EQ(printed(list), "(1 3)");
    EXPECT_FALSE(is_registered(old_garbage));
    EXPECT_FALSE(is_registered(replaced));
    EXPECT_EQ(Garbage_collector::registered().size() - baseline, 4u);

    release_last();
    Garbage_collector::clean_young_memory();
    EXPECT_EQ(Garbage_collector::registered().size(), baseline);
}

// A collection that a Ctrl-C cuts short, while it marks or while it sweeps,
// reclaims nothing that is still needed, and the next one reclaims what the
// first left. The lists are longer than a chunk of either.
TEST_F(CollectKeeping, ACollectionCutShortKeepsWhatIsNeededAndTheNextOneReclaims) {
    const auto pairs_of = [](Object list) {
        std::vector<Collectable*> pairs;
        for (; !null(list); list = cdr(list))
            pairs.push_back(list);
        return pairs;
    };
    const auto long_list = [] {
        Object list = nil();
        for (int i = 0; i < 10000; ++i)
            list = cons(num(i), list);
        return list;
    };
    const auto stop_now = [] { return true; };
    const auto all_registered = [](const std::vector<Collectable*>& cells) {
        return std::all_of(cells.begin(), cells.end(), is_registered);
    };
    Object held = long_list();
    const std::vector<Collectable*> held_pairs = pairs_of(held);
    const std::vector<Collectable*> garbage = pairs_of(long_list());

    Garbage_collector::begin_keeping();
    EXPECT_FALSE(Garbage_collector::keep(held, stop_now));
    Garbage_collector::clean_memory_keeping({held});
    EXPECT_TRUE(all_registered(held_pairs));
    EXPECT_TRUE(std::none_of(garbage.begin(), garbage.end(), is_registered));

    const std::vector<Collectable*> more_garbage = pairs_of(long_list());
    Garbage_collector::begin_keeping();
    ASSERT_TRUE(Garbage_collector::keep(held));
    EXPECT_FALSE(Garbage_collector::end_keeping(stop_now));
    EXPECT_TRUE(all_registered(held_pairs));
    EXPECT_TRUE(std::any_of(more_garbage.begin(), more_garbage.end(), is_registered));
    Garbage_collector::clean_memory_keeping({held});
    EXPECT_TRUE(all_registered(held_pairs));
    EXPECT_TRUE(std::none_of(more_garbage.begin(), more_garbage.end(), is_registered));
    EXPECT_EQ(printed(car(held)), "9999");
}

// A collection cut short while it passes over a deep stack of the
// evaluator's waiting work, all of it old, stops there, and is not swept;
// the next one keeps what the stack holds.
TEST_F(CollectKeeping, ACollectionCutShortOnADeepEvaluatorStackStopsThere) {
    Object young = list_of({num(1), num(2)});
    const Stack_mark mark;
    for (int i = 0; i < 100000; ++i)
        push_pending(Resume::argument, 0, nil(), nil(), nil());
    push_pending(Resume::argument, 0, young, nil(), nil());
    const auto stop_now = [] { return true; };
    Garbage_collector::begin_keeping();
    EXPECT_FALSE(Garbage_collector::keep_held(stop_now)) << "asked before the young list was reached";
    Garbage_collector::clean_memory_keeping();
    EXPECT_TRUE(is_registered(young));
    EXPECT_EQ(printed(young), "(1 2)");
}

// ---------------------------------------------------- cells from addresses

using CollectCellContaining = CollectFixture;

TEST_F(CollectCellContaining, EveryAddressInsideALiveCellLeadsToIt) {
    const Object cells[] = {num(1), str("\"s\""), sym("s"), cons(num(2), nil()), nil()};
    const std::uintptr_t offsets[] = {0, 1, sizeof(void*), Cell::largest_size - 1};
    for (Object c : cells) {
        SCOPED_TRACE(printed(c));
        const auto start = reinterpret_cast<std::uintptr_t>(c);
        for (std::uintptr_t offset : offsets)
            EXPECT_EQ(Cell::cell_containing(start + offset), c) << "offset " << offset;
        EXPECT_NE(Cell::cell_containing(start + Cell::largest_size), c);
        EXPECT_NE(Cell::cell_containing(start - 1), c);
    }
}

// The pool's table of blocks grows as blocks are added: cells of the first
// blocks and of the latest are found alike.
TEST_F(CollectCellContaining, CellsOfEveryBlockAreFoundOnceThePoolHasGrown) {
    constexpr int count = 200000;   // far more blocks than the table first holds
    Object list = nil();
    std::vector<Object> made;
    for (int i = 0; i < count; ++i) {
        list = cons(num(i), list);
        made.push_back(car(list));
    }
    for (std::size_t i = 0; i < made.size(); i += 997)
        ASSERT_EQ(Cell::cell_containing(reinterpret_cast<std::uintptr_t>(made[i]) + 1), made[i]) << "cell " << i;
    ASSERT_EQ(Cell::cell_containing(reinterpret_cast<std::uintptr_t>(made.back())), made.back());
}

TEST_F(CollectCellContaining, FreedCellsAndOtherMemoryLeadToNothing) {
    Object live = keep(num(1));
    const auto freed = reinterpret_cast<std::uintptr_t>(num(2));
    Garbage_collector::clean_memory();

    const std::vector<std::uint64_t> buffer(16);
    const int local = 0;
    const std::pair<const char*, std::uintptr_t> addresses[] = {
        {"freed cell", freed},
        {"inside a freed cell", freed + sizeof(void*)},
        {"vector buffer", reinterpret_cast<std::uintptr_t>(buffer.data() + 3)},
        {"stack variable", reinterpret_cast<std::uintptr_t>(&local)},
        {"null", 0},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(Cell::cell_containing(a.second), nullptr) << a.first;
    EXPECT_EQ(Cell::cell_containing(reinterpret_cast<std::uintptr_t>(live)), live);
}

// ------------------------------------------------------- the pool's order

using CollectPool = CollectFixture;

// Cells released where the registry's order is not the order of memory
// (newer cells below older ones) are all made again before the pool grows,
// in the order of memory: the cursor first uses up the block it is in, then
// goes back to the lowest released slot and on upward.
TEST_F(CollectPool, ReleasedSlotsAreTakenAgainInTheOrderOfMemory) {
    constexpr int half = 2000;   // more than a block holds
    std::vector<Object> lower(half);
    std::vector<Object> upper(half);
    for (int i = 0; i < half; ++i)
        lower[i] = num(i);
    for (int i = 0; i < half; ++i)
        upper[i] = keep(num(i));
    for (int i = 0; i < half; ++i)
        keep(lower[i]);
    for (int i = 0; i < half; ++i)
        release_last();
    Garbage_collector::clean_memory();
    std::vector<std::uintptr_t> released;
    for (int i = 0; i < half; ++i)
        released.push_back(reinterpret_cast<std::uintptr_t>(keep(num(i))));
    for (Object c : upper)
        released.push_back(reinterpret_cast<std::uintptr_t>(c));
    for (int i = 0; i < 2 * half; ++i)
        release_last();
    Garbage_collector::clean_memory();

    std::sort(released.begin(), released.end());
    std::vector<std::uintptr_t> taken;
    for (std::size_t i = 0; i < released.size() + 3000 && taken.size() < released.size(); ++i) {
        const auto made = reinterpret_cast<std::uintptr_t>(num(0));
        if (std::binary_search(released.begin(), released.end(), made))
            taken.push_back(made);
    }
    std::size_t descents = 0;
    for (std::size_t i = 1; i < taken.size(); ++i)
        descents += taken[i] < taken[i - 1];
    EXPECT_LE(descents, 1u) << "the cursor went back more than once";
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, released);
}

// A slot handed out for a cell whose constructor has not run yet is not
// vacant, though a released slot below it brings the pool's cursor back.
TEST_F(CollectPool, ASlotHandedOutIsNotHandedOutAgainBeforeItsCellIsMade) {
    Object below = num(1);
    void* storage = Cell::operator new(sizeof(Cell_number));
    ASSERT_LT(reinterpret_cast<void*>(below), storage);
    Garbage_collector::clean_memory();
    bool handed_out_again = false;
    for (int i = 0; i < 3000; ++i)
        handed_out_again = handed_out_again || num(i) == storage;
    Cell::operator delete(storage, sizeof(Cell_number));
    EXPECT_FALSE(handed_out_again);
}

// ----------------------------------------------------------- shared texts

using CollectTexts = CollectFixture;

TEST_F(CollectTexts, EqualTextsAreOneCopyWhateverTheCellKind) {
    struct Case {
        const char* what;
        Object a;
        Object b;
        bool shared;
    };
    Object x = sym("x");
    const Case cases[] = {
        {"two symbols", x, sym("x"), true},
        {"two strings", str("\"x\""), str("\"x\""), true},
        {"a string without quotes and a symbol", str("x"), x, true},
        {"a string and a symbol", str("\"x\""), x, false},
        {"different case", sym("X"), x, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_of(c.a) == name_of(c.b), c.shared) << c.what;
    EXPECT_EQ(text_of(x), "x");
    EXPECT_EQ(text_of(cases[1].a), "\"x\"");
}

TEST_F(CollectTexts, ATextLastsAsLongAsItsLastHolderAndIsMadeAgainAfterwards) {
    const std::string fresh = "collect-test-fresh-text";
    sym(fresh.c_str());
    Object holder = keep(str(fresh.c_str()));
    Garbage_collector::clean_memory();
    EXPECT_EQ(text_of(holder), fresh);
    EXPECT_EQ(name_of(sym(fresh.c_str())), name_of(holder));

    release_last();
    Garbage_collector::clean_memory();
    Object again = sym(fresh.c_str());
    EXPECT_EQ(text_of(again), fresh);
    EXPECT_EQ(name_of(str(fresh.c_str())), name_of(again));
}

// The meanings of keywords are kept in their texts, which must outlive
// every cell that held them.
TEST_F(CollectTexts, KeywordsKeepTheirMeaningOnceEveryCellNamingThemIsGone) {
    const std::pair<const char*, Meaning> keywords[] = {
        {"lambda", Meaning::lambda_}, {"if", Meaning::if_}, {"+", Meaning::plus_}};
    for (const auto& k : keywords)
        sym(k.first);
    Garbage_collector::clean_memory();
    for (const auto& k : keywords)
        EXPECT_EQ(meaning_of(sym(k.first)), k.second) << k.first;
}

// ----------------------------------------------------------- joined texts

// The string of the whole texts of the cells given, but the first's last
// byte, as (concat a b) makes for two quoted strings.
Object joined_of(std::initializer_list<Object> parts) {
    std::vector<Text::Piece> pieces;
    bool first = true;
    for (Object part : parts) {
        const Text* text = name_of(part);
        pieces.push_back({text, 0, first ? text->size() - 1 : text->size()});
        first = false;
    }
    return joined_string(pieces.data(), pieces.size());
}

std::string letters(std::size_t count, char letter = 'a') { return std::string(count, letter); }

using CollectJoinedTexts = CollectFixture;

// Whether the first piece goes on in its buffer or not, every joined text
// holds exactly its pieces' bytes, and the texts it was made from keep
// theirs: a text that goes on in place (it costs a cell and a text, no
// characters), another made from the text before it, which is not the
// latest of its buffer any more, a text joined with itself, a short result,
// pieces from the middle of texts.
TEST_F(CollectJoinedTexts, EveryJoinedTextHoldsExactlyItsPieces) {
    const std::string long_text = "\"" + letters(40) + "\"";
    Object base = keep(str(long_text.c_str()));
    Object grown = keep(joined_of({joined_of({base, str("b\"")}), str("c\"")}));
    Object ending = keep(str("dd\""));
    const std::size_t before = memory_in_use();
    Object longer = keep(joined_of({grown, ending}));
    EXPECT_EQ(memory_in_use() - before, cell_cost + text_cost) << "made in place";
    Object branch = keep(joined_of({grown, str("e\"")}));
    Object doubled = keep(joined_of({longer, longer}));
    Object shorter = keep(joined_of({str("\"ab\""), str("cd\"")}));
    const Text::Piece middle[] = {{name_of(longer), 3, 38}, {name_of(branch), 40, 44}};
    Object pieces = keep(joined_string(middle, 2));
    const std::pair<Object, std::string> cases[] = {
        {base, long_text},
        {grown, "\"" + letters(40) + "bc\""},
        {longer, "\"" + letters(40) + "bcdd\""},
        {branch, "\"" + letters(40) + "bce\""},
        {doubled, "\"" + letters(40) + "bcdd\"" + letters(40) + "bcdd\""},
        {shorter, "\"abcd\""},
        {pieces, letters(36) + "bce"},
    };
    for (const auto& [cell, expected] : cases) {
        EXPECT_EQ(printed(cell), expected);
        EXPECT_EQ(text_of(cell), expected);
        EXPECT_EQ(name_of(cell)->size(), expected.size());
    }
    EXPECT_TRUE(name_of(shorter)->interned()) << "a short text is shared";
    EXPECT_EQ(name_of(shorter), name_of(str("\"abcd\"")));
    EXPECT_FALSE(name_of(longer)->interned());
}

// Texts compare by their characters, however they were made; the last byte
// of a joined text is its own.
TEST_F(CollectJoinedTexts, JoinedTextsAreEqualToEveryTextOfTheSameCharacters) {
    const std::string text = "\"" + letters(50) + "\"";
    Object read = str(text.c_str());
    Object in_place = joined_of({joined_of({str(("\"" + letters(49)).c_str()), str("aa")}), str("a\"")});
    Object fresh = joined_of({str(("\"" + letters(40) + "\"").c_str()), str((letters(10) + "\"").c_str())});
    // Made in place of in_place's last byte, which in_place keeps.
    Object last_differs = joined_of({in_place, str("x")});
    Object other_letter = joined_of({str(("\"" + letters(49)).c_str()), str("\"b\"")});
    ASSERT_EQ(text_of(in_place), text);
    ASSERT_EQ(text_of(fresh), text);
    const std::tuple<const char*, Object, Object, bool> cases[] = {
        {"joined and read", in_place, read, true},
        {"joined two ways", in_place, fresh, true},
        {"a joined text and itself", fresh, fresh, true},
        {"the last byte differs", last_differs, read, false},
        {"a letter differs", other_letter, fresh, false},
        {"a symbol of the same text", fresh, sym(text.c_str()), false},
    };
    for (const auto& [what, a, b, equal] : cases) {
        EXPECT_EQ(eq(a, b), equal) << what;
        EXPECT_EQ(eq(b, a), equal) << what;
    }
}

// A text that goes on from the latest of its buffer costs the memory of a
// text, not of its characters: a string of n characters built one at a time
// takes room for about 2n characters, all of it released once its strings
// are gone.
TEST_F(CollectJoinedTexts, TextsBuiltOneCharacterAtATimeShareTheirBytes) {
    const std::size_t before = memory_in_use();
    constexpr std::size_t steps = 5000;
    Object text = str(("\"" + letters(40) + "\"").c_str());
    for (std::size_t i = 0; i < steps; ++i)
        text = joined_of({text, str("x\"")});
    keep(text);
    // Each step makes two string cells, and one text besides the one it shares.
    const std::size_t characters = steps + 42;
    EXPECT_LT(memory_in_use() - before, steps * (2 * cell_cost + text_cost) + 4 * characters);
    EXPECT_EQ(text_of(text), "\"" + letters(40) + letters(steps, 'x') + "\"");
    release_last();
    Garbage_collector::clean_memory();
    EXPECT_EQ(memory_in_use(), before);
}

}  // namespace
