// The list library: cadr and cddr, eq, symbol names and the printer.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Library/library.h"
#include "objects.h"

namespace {


// Three distinct elements make a wrong step visible: cadr returning the first or last element
// would give 10 or 30 instead of 20.
TEST(PositionalAccess, CadrAndCddrTakeTheSecondElementAndTheRestAfterIt) {
    Object l = list_of({num(10), num(20), num(30)});
    EXPECT_EQ(object_to_number(cadr(l)), 20);
    // Objects compare here as pointers, so cddr has to return the very pair inside the list; a
    // copy with equal contents would fail.
    EXPECT_EQ(cddr(l), cdr(cdr(l)));
    EXPECT_EQ(object_to_number(car(cddr(l))), 30);
    EXPECT_EQ(cdr(cddr(l)), nil());
}

// Equality by value or text needs both sides to be of the same kind. Lists are equal only when
// they are the same object, so two separately built lists (1) differ.
TEST(Eq, NumbersByValueTextsByKindAndTextTheRestByIdentity) {
    struct Case {
        const char* what;
        // Both objects come from one call, which lets a case return the same list twice.
        std::function<std::pair<Object, Object>()> make;
        bool expected;
    };
    const std::vector<Case> cases{
        {"3 and 3", [] { return std::pair(num(3), num(3)); }, true},
        {"3 and 4", [] { return std::pair(num(3), num(4)); }, false},
        {"strings a", [] { return std::pair(string_to_object("a"), string_to_object("a")); }, true},
        {"strings a and A", [] { return std::pair(string_to_object("a"), string_to_object("A")); }, false},
        {"empty strings", [] { return std::pair(string_to_object(""), string_to_object("")); }, true},
        {"symbols foo", [] { return std::pair(sym("foo"), sym("foo")); }, true},
        {"symbols foo and Foo", [] { return std::pair(sym("foo"), sym("Foo")); }, false},
        {"string a, symbol a", [] { return std::pair(string_to_object("a"), sym("a")); }, false},
        {"string \"a\", symbol a", [] { return std::pair(string_to_object("\"a\""), sym("a")); }, false},
        {"number 1, string 1", [] { return std::pair(num(1), string_to_object("1")); }, false},
        {"nil and nil", [] { return std::pair(nil(), nil()); }, true},
        {"#t and #t", [] { return std::pair(t(), t()); }, true},
        {"#t and #f", [] { return std::pair(t(), f()); }, false},
        {"nil and #f", [] { return std::pair(nil(), f()); }, false},
        {"symbol nil and nil", [] { return std::pair(sym("nil"), nil()); }, false},
        {"number 0 and #f", [] { return std::pair(num(0), f()); }, false},
        {"two lists (1)", [] { return std::pair(list_of({num(1)}), list_of({num(1)})); }, false},
        {"a list and itself", [] { Object l = list_of({num(1)}); return std::pair(l, l); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One call supplies both checks below, so the swapped comparison sees the same two objects
        // and tests that eq is symmetric.
        const auto [a, b] = c.make();
        EXPECT_EQ(eq(a, b), c.expected);
        EXPECT_EQ(eq(b, a), c.expected);
    }
}

TEST(Printer, WritesTheExternalForm) {
    struct Case {
        std::function<Object()> make;
        std::string expected;
    };
    // Text is written exactly as stored: quotes appear only when they are part of it. An empty
    // string therefore prints nothing, yet keeps its separators, giving two blanks in "(a  b)".
    // The text with a NUL is built with an explicit length of 3, since a plain literal would stop
    // after "a".
    const std::vector<Case> cases{
        {[] { return num(-12); }, "-12"},
        {[] { return num(INT_MIN); }, "-2147483648"},
        {nil, "()"},
        {t, "#t"},
        {f, "#f"},
        {[] { return sym("foo"); }, "foo"},
        {[] { return sym("nil"); }, "nil"},
        {[] { return string_to_object("\"hello\""); }, "\"hello\""},
        {[] { return string_to_object(""); }, ""},
        {[] { return string_to_object("\"\""); }, "\"\""},
        {[] { return string_to_object(std::string("a\0b", 3)); }, std::string("a\0b", 3)},
        {[] { return list_of({num(1), list_of({num(2), num(3)}), nil()}); }, "(1 (2 3) ())"},
        {[] { return list_of({nil()}); }, "(())"},
        {[] { return list_of({num(1), num(2), num(3)}); }, "(1 2 3)"},
        {[] { return list_of({list_of({num(1)}), num(2)}); }, "((1) 2)"},
        {[] { return list_of({list_of({num(1)}), list_of({num(2), list_of({num(3)})}), num(4)}); },
         "((1) (2 (3)) 4)"},
        {[] { return list_of({t(), f(), string_to_object("\"a\""), sym("b")}); }, "(#t #f \"a\" b)"},
        {[] { return list_of({sym("a"), string_to_object(""), sym("b")}); }, "(a  b)"},
        {[] {
             return list_of({sym("lambda"), list_of({sym("n")}), list_of({sym("*"), sym("n"), sym("n")})});
         },
         "(lambda (n) (* n n))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.make()), c.expected);
}

// The flag decides whether a blank follows the form; operator<< adds none.
TEST(Printer, EntryPointsDifferOnlyInWhatSurroundsTheForm) {
    Object l = list_of({num(1), list_of({num(2)}), num(3)});
    std::ostringstream s;
    // Comparing addresses shows that the stream itself is returned, which chaining relies on. The
    // calls share one stream, so their order fixes the text expected at the end.
    EXPECT_EQ(&print_object_aux(s, l, true), &s);
    EXPECT_EQ(&print_object_aux(s, num(4), true), &s);
    EXPECT_EQ(&print_object_aux(s, num(5), false), &s);
    EXPECT_EQ(&(s << l), &s);
    // The pieces are "(1 (2) 3) ", "4 ", "5" and "(1 (2) 3)"; nothing separates the last two.
    EXPECT_EQ(s.str(), "(1 (2) 3) 4 5(1 (2) 3)");
}

// The nesting runs through the first element of each pair, so a printer that recursed there would
// need a stack frame for each of the 100000 levels.
TEST(Printer, DeepNestingPrintsWithoutExhaustingTheStack) {
    constexpr int depth = 100000;
    Object x = nil();   // already one pair of parentheses
    // Starting at 1 accounts for the pair of parentheses nil prints. With depth 3, two passes turn
    // "()" into "(())" and then "((()))".
    for (int i = 1; i < depth; ++i)
        x = cons(x, nil());
    EXPECT_EQ(printed(x), std::string(depth, '(') + std::string(depth, ')'));
}

TEST(LibraryDeathTest, BrokenPreconditionsAbortWithTheirCondition) {
    struct Case {
        std::function<void()> action;
        const char* condition;
    };
    // The condition is matched as a regular expression against the error output, so its
    // parentheses are escaped. It applies to one-element lists, whose rest is nil and not a pair.
    const char* pair_required = "l->get_type\\(\\) == Cell::type::PAIR";
    const std::vector<Case> cases{
        {[] { cadr(list_of({num(1)})); }, pair_required},
        {[] { cddr(list_of({num(1)})); }, pair_required},
        {[] { eq(nullptr, nil()); }, "l != 0"},
        {[] { eq(nil(), nullptr); }, "l != 0"},
        {[] { std::ostringstream s; print_object(s, nullptr); }, "l != 0"},
    };
    // Each action runs in a child process, so its abort leaves this loop free to go on to the next
    // case.
    for (const Case& c : cases)
        EXPECT_DEATH(c.action(), c.condition);
}

}  // namespace
