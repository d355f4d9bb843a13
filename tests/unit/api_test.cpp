// The object interface: predicates, constructors, pairs, conversions, the
// closure slot, stamp verification, statistics and the broken-precondition
// assertions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "API/API.h"
#include "Core/cell_subset.h"
#include "Error/error.h"

namespace {

// Each call builds a new pair holding 1, so a test may change its cdr or its closure without
// disturbing a list made by another call.
Object one_element_list() { return API::cons(API::number_to_object(1), API::nil()); }

// Each row is checked against all eight predicates, so an object that answers to a second kind by
// mistake fails too. nil is a constant and a list but neither a boolean nor a pair, while the
// symbol spelled "nil" is a plain symbol and no constant.
TEST(ObjectPredicates, ConstantsAreAKindOfTheirOwn) {
    struct Case {
        const char* what;
        // A maker rather than an object, so that the cell is made inside the loop, under the trace
        // that names its row.
        std::function<Object()> make;
        bool null, constant, number, string, symbol, boolean, list, pair;
    };
    const std::vector<Case> cases{
        {"nil", API::nil, true, true, false, false, false, false, true, false},
        {"#t", API::t, false, true, false, false, false, true, false, false},
        {"#f", API::f, false, true, false, false, false, true, false, false},
        {"number 0", [] { return API::number_to_object(0); },
         false, false, true, false, false, false, false, false},
        {"empty string", [] { return API::string_to_object(""); },
         false, false, false, true, false, false, false, false},
        {"symbol nil", [] { return API::symbol_to_object("nil"); },
         false, false, false, false, true, false, false, false},
        {"pair", one_element_list, false, false, false, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object l = c.make();
        EXPECT_EQ(API::null(l), c.null);
        EXPECT_EQ(API::const_objectp(l), c.constant);
        EXPECT_EQ(API::numberp(l), c.number);
        EXPECT_EQ(API::stringp(l), c.string);
        EXPECT_EQ(API::symbolp(l), c.symbol);
        EXPECT_EQ(API::boolp(l), c.boolean);
        EXPECT_EQ(API::listp(l), c.list);
        EXPECT_EQ(API::pairp(l), c.pair);
    }
}

TEST(ObjectConstructors, OnlyExactHashTAndHashFNameTheConstants) {
    // Taken before the conversions, so that the equal count after them shows that the constants
    // were handed out and no symbol cell was made on the way.
    const auto symbols_made = Cell_symbol::get_number_of_cells();
    EXPECT_EQ(API::symbol_to_object("#t"), API::t());
    EXPECT_EQ(API::symbol_to_object("#f"), API::f());
    EXPECT_EQ(API::bool_to_object(true), API::t());
    EXPECT_EQ(API::bool_to_object(false), API::f());
    EXPECT_EQ(Cell_symbol::get_number_of_cells(), symbols_made);

    // Near misses: another case, a missing hash sign, a trailing space and no text at all. Each
    // must give an ordinary symbol that keeps its exact text.
    for (const char* text : {"#T", "#F", "nil", "t", "#t ", ""}) {
        SCOPED_TRACE(text);
        Object s = API::symbol_to_object(text);
        // An ASSERT, since object_to_string aborts on a constant: going on with one would end the
        // whole test program instead of failing this test.
        ASSERT_FALSE(API::const_objectp(s));
        EXPECT_TRUE(API::symbolp(s));
        EXPECT_EQ(API::object_to_string(s), text);
    }
    // One new symbol for each text in the list above; the 6 has to follow the length of that list.
    EXPECT_EQ(Cell_symbol::get_number_of_cells(), symbols_made + 6);
}

TEST(ObjectConstructors, EveryCallMakesANewCell) {
    const auto numbers_made = Cell_number::get_number_of_cells();
    // Objects compare by identity here, not by value: two cells that both hold 1 are different
    // objects. The count then confirms that each call made its own.
    EXPECT_NE(API::number_to_object(1), API::number_to_object(1));
    EXPECT_EQ(Cell_number::get_number_of_cells(), numbers_made + 2);
    EXPECT_NE(API::string_to_object("a"), API::string_to_object("a"));
    EXPECT_NE(API::symbol_to_object("a"), API::symbol_to_object("a"));
}

TEST(ObjectConversions, NumbersAndTextsComeBackUnchanged) {
    // Zero, a negative number and both ends of the range of int, where a narrower or unsigned
    // store would show.
    for (int n : {0, -12, INT_MAX, INT_MIN})
        EXPECT_EQ(API::object_to_number(API::number_to_object(n)), n);
    // The length 3 is given because a string built from the bare literal would stop at the zero
    // byte and lose the b. The texts with quotation marks check that these are kept as ordinary
    // characters, and the last one that bytes above 127 survive.
    const std::vector<std::string> texts{"", "\"hello\"", "\"\"", std::string("a\0b", 3),
                                         "cr\xc3\xa9"};
    for (const std::string& text : texts) {
        EXPECT_EQ(API::object_to_string(API::string_to_object(text)), text);
        EXPECT_EQ(API::object_to_string(API::symbol_to_object(text)), text);
    }
}

TEST(ObjectConversions, TheTextReturnedIsACopy) {
    Object s = API::string_to_object("abc");
    std::string copy = API::object_to_string(s);
    copy[0] = 'z';
    EXPECT_EQ(API::object_to_string(s), "abc");
}

TEST(ObjectConversions, OnlyFalseAndNilAreFalse) {
    EXPECT_FALSE(API::object_to_bool(API::f()));
    EXPECT_FALSE(API::object_to_bool(API::nil()));
    // Values that other languages often take for false count as true here: the number 0, the empty
    // string, and the symbol spelled "nil", which is not the constant.
    for (Object l : {API::t(), API::number_to_object(0), API::string_to_object(""),
                     API::symbol_to_object("nil"), one_element_list()})
        EXPECT_TRUE(API::object_to_bool(l));
}

TEST(Pairs, ConsPutsItsArgumentsInCarAndCdr) {
    Object x = API::number_to_object(1);
    Object single = API::cons(x, API::nil());
    // Compared by identity: the pair holds the very object it was given, not an equal copy of it.
    EXPECT_EQ(API::car(single), x);
    EXPECT_EQ(API::cdr(single), API::nil());

    Object y = API::symbol_to_object("y");
    Object pair = API::cons(y, single);
    EXPECT_EQ(API::car(pair), y);
    EXPECT_EQ(API::cdr(pair), single);
    Object nested = API::cons(single, API::nil());
    EXPECT_EQ(API::car(nested), single);
}

TEST(Pairs, RplacdChangesACdrOnlyWhenBothArgumentsArePairs) {
    Object p = one_element_list();
    // The null pointer is cast so that all the elements of the braced list have one type, without
    // which the loop would not compile.
    for (Object not_pair : {API::nil(), API::t(), API::f(), API::number_to_object(2),
                            API::string_to_object("s"), API::symbol_to_object("s"),
                            static_cast<Object>(nullptr)}) {
        // A second argument that is no pair is ignored without an error, even a null one, where
        // car, cdr and cons abort on a bad argument. Since nil is no pair either, rplacd cannot be
        // used to cut a list short.
        API::rplacd(p, not_pair);
        EXPECT_EQ(API::cdr(p), API::nil());
    }
    Object q = one_element_list();
    // The same with the first argument at fault: the call does nothing, and q stays as it was.
    for (Object not_pair : {API::nil(), API::t(), API::number_to_object(2),
                            static_cast<Object>(nullptr)})
        API::rplacd(not_pair, q);
    EXPECT_TRUE(API::null(API::nil()));
    EXPECT_EQ(API::cdr(q), API::nil());

    API::rplacd(p, q);
    EXPECT_EQ(API::cdr(p), q);
}

TEST(ClosureSlot, AFreshCellIsNotStaticUntilAnEnvironmentIsStored) {
    Object env = one_element_list();
    for (Object l : {API::number_to_object(1), API::string_to_object("s"),
                     API::symbol_to_object("s"), one_element_list()}) {
        EXPECT_FALSE(API::is_static(l));
        // A null closure means that none is stored. The constant nil is a stored environment, an
        // empty one, so a cell that holds it is static.
        EXPECT_EQ(API::get_closure(l), nullptr);
        API::set_closure(l, API::nil());
        EXPECT_TRUE(API::is_static(l));
        EXPECT_EQ(API::get_closure(l), API::nil());
        API::set_closure(l, env);
        EXPECT_EQ(API::get_closure(l), env);
    }
    API::set_closure(API::t(), env);
    EXPECT_TRUE(API::is_static(API::t()));
    // Storing null takes the closure away again. It is needed here because the constant outlives
    // the test, and would otherwise stay static for the tests that run after it in the same
    // process.
    API::set_closure(API::t(), nullptr);
    EXPECT_FALSE(API::is_static(API::t()));
}

// Each constant has a closure of its own, kept outside its cell, which every
// session of the process shares; forgetting them leaves none static.
TEST(ClosureSlot, TheClosuresOfTheConstantsLeaveTheirCellsAloneAndAreForgotten) {
    const Object constants[] = {API::nil(), API::t(), API::f()};
    // The first two are different pairs, so closures swapped between constants would be noticed.
    // The third is nil, which must still make its constant static.
    const Object closures[] = {one_element_list(), one_element_list(), API::nil()};
    for (int i = 0; i < 3; ++i)
        API::set_closure(constants[i], closures[i]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(API::is_static(constants[i]));
        EXPECT_EQ(API::get_closure(constants[i]), closures[i]);
        // Read from the cell itself, past the interface: its own slot stays empty although the
        // interface reports a closure.
        EXPECT_EQ(constants[i]->get_closure(), nullptr);
    }
    API::forget_constant_closures();
    for (Object constant : constants) {
        EXPECT_FALSE(API::is_static(constant));
        EXPECT_EQ(API::get_closure(constant), nullptr);
    }
}

// A number cell whose stamp the test can spoil and repair.
class SpoilableNumber : public Cell_number {
public:
    SpoilableNumber() : Cell_number(0) {}
    // Flipping the lowest bit makes the stamp wrong, and flipping it once more restores it, so
    // each spoiling must be paired with exactly one repair.
    void spoil_stamp() { magic ^= 1; }
    void repair_stamp() { magic ^= 1; }
};

// The cell is left to the collector once its stamp is repaired.
TEST(ObjectVerification, ADeadStampThrowsBeforeAnythingIsMade) {
    auto* spoiled = new SpoilableNumber();
    spoiled->spoil_stamp();
    const auto pairs_made = Cell_pair::get_number_of_cells();
    EXPECT_THROW(API::check(spoiled), Invariant_exception);
    EXPECT_THROW(API::numberp(spoiled), Invariant_exception);
    EXPECT_THROW(API::object_to_number(spoiled), Invariant_exception);
    EXPECT_THROW(API::cons(spoiled, API::nil()), Invariant_exception);
    EXPECT_THROW(API::cons(API::nil(), spoiled), Invariant_exception);
    // The two refused calls to cons have made no pair: the interface checks both arguments before
    // it constructs anything.
    EXPECT_EQ(Cell_pair::get_number_of_cells(), pairs_made);
    spoiled->repair_stamp();
    EXPECT_NO_THROW(API::check(spoiled));
}

// Made directly, a pair checks its parts once registered: it is counted and
// its registration is dropped.
TEST(ObjectVerification, APairOfADeadPartIsCountedButNotKept) {
    auto* spoiled = new SpoilableNumber();
    spoiled->spoil_stamp();
    // Each side is spoiled in turn, with nil as the sound part, so that a check that looked at
    // only one of them would fail a round.
    for (const bool spoiled_car : {true, false}) {
        const auto pairs_made = Cell_pair::get_number_of_cells();
        const auto registered = Garbage_collector::registered().size();
        Cell* car = spoiled_car ? static_cast<Cell*>(spoiled) : API::nil();
        Cell* cdr = spoiled_car ? API::nil() : static_cast<Cell*>(spoiled);
        EXPECT_THROW(new Cell_pair(car, cdr), Invariant_exception) << "spoiled car: " << spoiled_car;
        EXPECT_EQ(Cell_pair::get_number_of_cells(), pairs_made + 1);
        EXPECT_EQ(Garbage_collector::registered().size(), registered);
        // The spoiled cell was the last one registered before the attempt. Finding it last again,
        // with the size unchanged, shows that the entry dropped was the pair's and not its
        // neighbour's.
        EXPECT_EQ(Garbage_collector::registered().back(), spoiled);
    }
    spoiled->repair_stamp();
}

// The report expected from print_stats, character for character, its spelling and double space
// included. For the counts 0, 3, 0, 0 and the total 3, the symbol line reads "Cell_symbol : 3/3".
std::string stats_text(std::uint64_t numbers, std::uint64_t symbols, std::uint64_t strings,
                       std::uint64_t pairs, std::uint64_t total) {
    const std::string of = "/" + std::to_string(total) + "\n";
    // The literal is split after the accented letter because a hexadecimal escape takes in every
    // hexadecimal digit that follows, and the "a" of the next syllable is one.
    return "Statistiques de cr\xc3\xa9" "ation de cellulles.\n"
           "(Instances de cette classe/Total des  instances)\n"
           "Cell_number : " + std::to_string(numbers) + of +
           "Cell_symbol : " + std::to_string(symbols) + of +
           "Cell_string : " + std::to_string(strings) + of +
           "Cell_pair : " + std::to_string(pairs) + of;
}

std::string captured_stats() {
    testing::internal::CaptureStdout();
    API::print_stats();
    return testing::internal::GetCapturedStdout();
}

TEST(StatisticsDeathTest, AFreshProcessCountsOnlyTheConstants) {
    // In this style the child runs the test program afresh instead of continuing as a copy of the
    // parent, so it does not inherit the cells counted by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The comparison is made in the child, whose counters the parent cannot see, and comes back as
    // the exit status. The three constants are counted as symbols.
    EXPECT_EXIT(std::exit(captured_stats() == stats_text(0, 3, 0, 0, 3) ? 0 : 1),
                testing::ExitedWithCode(0), "");
}

TEST(Statistics, CountsEveryCellEverMade) {
    // Other tests in this process may have made cells already, so the expected report is built
    // from the counts at the start.
    const auto numbers = Cell_number::get_number_of_cells();
    const auto symbols = Cell_symbol::get_number_of_cells();
    const auto strings = Cell_string::get_number_of_cells();
    const auto pairs = Cell_pair::get_number_of_cells();
    const auto total = Cell::get_number_of_cells_parent();
    API::number_to_object(5);
    API::number_to_object(6);
    API::string_to_object("s");
    // Gives the constant, so the symbol count must not move. The total grows by 4: two numbers, a
    // string and a pair.
    API::symbol_to_object("#t");
    API::cons(API::nil(), API::nil());
    EXPECT_EQ(captured_stats(), stats_text(numbers + 2, symbols, strings + 1, pairs + 1, total + 4));
}

TEST(ObjectInterfaceDeathTest, BrokenPreconditionsAbortWithTheirCondition) {
    struct Case {
        std::function<void()> action;
        const char* condition;
    };
    // The conditions are regular expressions matched against what the dying process writes to its
    // error stream, hence the escaped parentheses and bars.
    const char* pair_required = "l->get_type\\(\\) == Cell::type::PAIR";
    const char* text_required = "stringp\\(l\\) \\|\\| symbolp\\(l\\)";
    const std::vector<Case> cases{
        {[] { API::check(nullptr); }, "l != 0"},
        {[] { API::null(nullptr); }, "l != 0"},
        {[] { API::cons(nullptr, API::nil()); }, "l != 0"},
        {[] { API::cons(API::number_to_object(1), API::number_to_object(2)); }, "listp\\(l\\)"},
        {[] { API::cons(API::number_to_object(1), API::t()); }, "listp\\(l\\)"},
        {[] { API::car(API::nil()); }, pair_required},
        {[] { API::cdr(API::nil()); }, pair_required},
        {[] { API::car(API::number_to_object(1)); }, pair_required},
        {[] { API::object_to_number(API::nil()); }, "numberp\\(l\\)"},
        {[] { API::object_to_number(API::string_to_object("1")); }, "numberp\\(l\\)"},
        {[] { API::object_to_string(API::nil()); }, text_required},
        {[] { API::object_to_string(API::t()); }, text_required},
        {[] { API::object_to_string(API::number_to_object(1)); }, text_required},
    };
    // Each action runs in a child process, so its abort ends only that child and the loop goes on
    // to the next case.
    for (const Case& c : cases)
        EXPECT_DEATH(c.action(), c.condition);
}

}  // namespace
