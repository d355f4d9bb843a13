// Environments: binding shape, extension, shadowing, assignment in place,
// parameter binding, closures and the listing.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "Core/cell.h"
#include "Core/cell_subset.h"
#include "Env/env.h"
#include "Error/error.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "objects.h"

namespace {


// The walk goes backwards because cons puts its element in front: for {"a", "b"} it makes (b),
// then (a b), so the list reads as written. No names give nil. Each call builds its own symbol
// cells, which the call tests rely on to try another cell of the same name.
Object symbols(std::initializer_list<const char*> names) {
    Object l = nil();
    for (auto it = std::rbegin(names); it != std::rend(names); ++it)
        l = cons(sym(*it), l);
    return l;
}

std::string env_text(Env env) {
    std::ostringstream s;
    print_env(s, env);
    return s.str();
}

std::string binding_text(Object binding) {
    std::ostringstream s;
    print_binding(s, binding);
    return s.str();
}

// [(y = 2) | (x = 1)]
Env x1_y2() { return add_new_binding("y", num(2), add_new_binding("x", num(1), nil())); }

Object identity_lambda() { return list_of({sym("lambda"), symbols({"n"}), sym("n")}); }

// Exception stands first so that a caller names only it and the action's type is deduced. An
// exception of an unrelated class is not caught here and fails the test, so the class is checked
// along with the text.
template <class Exception, class Action>
std::string message_of(Action action) {
    try {
        action();
    } catch (Exception& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// The closures given to the constants are the state of a session, which a
// test stands for: its end forgets them, as the next session's start does.
struct Constant_closures_of_the_test {
    // A destructor, so that the closures are forgotten also when a failed ASSERT returns from the
    // test early.
    ~Constant_closures_of_the_test() { forget_constant_closures(); }
};

// A binding is a list of exactly two elements whose first is a string or a symbol; the second may
// be nil or a list as well as a number. A constant such as #t is no name.
TEST(EnvBinding, BindingpAcceptsOnlyANameCellAndOneValue) {
    struct Case {
        const char* what;
        Object obj;
        bool expected;
    };
    const Case cases[] = {
        {"string name and number", list_of({str("x"), num(1)}), true},
        {"string name and nil", list_of({str("x"), nil()}), true},
        {"string name and list", list_of({str("x"), list_of({num(1), num(2)})}), true},
        {"symbol name, as a parameter's binding has", list_of({sym("x"), num(1)}), true},
        {"constant name", list_of({t(), num(1)}), false},
        {"number name", list_of({num(1), num(1)}), false},
        {"name only", list_of({str("x")}), false},
        {"three elements", list_of({str("x"), num(1), num(2)}), false},
        {"nil", nil(), false},
        {"number", num(5), false},
        {"string", str("x"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bindingp(c.obj), c.expected) << c.what;
}

TEST(EnvBinding, NameAndValueOfABinding) {
    Object value = list_of({num(1)});
    Object binding = car(add_new_binding("abc", value, nil()));
    EXPECT_EQ(binding_name(binding), "abc");
    EXPECT_EQ(binding_value(binding), value);
}

TEST(EnvAdd, NewBindingGoesInFrontAndLeavesTheOldEnvUnchanged) {
    Env old_env = add_new_binding("x", num(1), nil());
    Object old_first = car(old_env);
    Object value = str("\"v\"");
    Env new_env = add_new_binding("y", value, old_env);

    EXPECT_EQ(cdr(new_env), old_env);
    EXPECT_EQ(car(old_env), old_first);
    EXPECT_EQ(cdr(old_env), nil());
    EXPECT_EQ(binding_name(car(new_env)), "y");
    EXPECT_EQ(binding_value(car(new_env)), value) << "the value is stored, not copied";
    EXPECT_FALSE(is_static(value));
    EXPECT_EQ(env_text(old_env), "[(x = 1)]");
    EXPECT_EQ(env_text(new_env), "[(y = \"v\") | (x = 1)]");
}

TEST(EnvAdd, ABindingCostsTwoPairsForTheBindingOneForTheEnvAndOneNameCell) {
    Object value = num(1);
    Env env = x1_y2();
    // The value and the environment exist before the counters are read, so the differences belong
    // to the one call: two pairs for the list (name value), one pair that puts it in front of env,
    // and one string for the name, 3 + 1 = 4.
    const std::uint64_t pairs = Cell_pair::get_number_of_cells();
    const std::uint64_t strings = Cell_string::get_number_of_cells();
    const std::uint64_t all = Cell::get_number_of_cells_parent();
    add_new_binding("x", value, env);
    EXPECT_EQ(Cell_pair::get_number_of_cells() - pairs, 3u);
    EXPECT_EQ(Cell_string::get_number_of_cells() - strings, 1u);
    EXPECT_EQ(Cell::get_number_of_cells_parent() - all, 4u);
}

TEST(EnvLookup, NewerBindingShadowsTheOlderWhichStaysListed) {
    Env env = add_new_binding("x", num(2), add_new_binding("x", num(1), nil()));
    EXPECT_EQ(object_to_number(find_value(sym("x"), env)), 2);
    EXPECT_EQ(env_text(env), "[(x = 2) | (x = 1)]");
}

TEST(EnvLookup, MissingNameIsAnEvaluationErrorAndCaseMatters) {
    struct Case {
        const char* name;
        Env env;
    };
    const Case cases[] = {{"x", nil()}, {"z", x1_y2()}, {"X", x1_y2()}};
    for (const Case& c : cases) {
        const std::string message =
            message_of<Evaluation_exception>([&] { find_value(sym(c.name), c.env); });
        EXPECT_EQ(message, std::string("'") + c.name + "' Not found");
    }
}

// env under count bindings of other names.
Env padded(Env env, int count) {
    // pad0 goes in first and lies deepest, and each pad holds its own number, so pad7 must give 7.
    // A second run over the result binds the same names again in front of the first ones.
    for (int i = 0; i < count; ++i)
        env = add_new_binding("pad" + std::to_string(i), num(i), env);
    return env;
}

// env without its count newest bindings.
Env without_newest(Env env, int count) {
    // Needs at least count bindings in env, as the loop does not look for the end of the list. The
    // result is a tail of env itself, so an assignment through either shows in the other.
    for (int i = 0; i < count; ++i)
        env = older_bindings(env);
    return env;
}

TEST(EnvLookup, LongEnvironmentsKeepShadowingAndAssignmentExact) {
    // Front to back, newer ends up as 40 pads, x = 2, 40 pads, x = 1, so both bindings of x lie
    // far from where a walk starts.
    Env older = padded(add_new_binding("x", num(1), nil()), 40);
    EXPECT_EQ(object_to_number(find_value(sym("x"), older)), 1);
    Env newer = padded(add_new_binding("x", num(2), older), 40);
    EXPECT_EQ(object_to_number(find_value(sym("x"), newer)), 2);
    EXPECT_EQ(object_to_number(find_value(sym("x"), without_newest(newer, 21))), 2);
    EXPECT_EQ(object_to_number(find_value(sym("x"), older)), 1);

    // older starts behind x = 2, so this assignment can reach only the older x. The next one goes
    // through newer and changes the front x, which a tail starting 9 pads before it must then show
    // as 4.
    replace_binding(sym("x"), num(3), older);
    EXPECT_EQ(object_to_number(find_value(sym("x"), older)), 3);
    EXPECT_EQ(object_to_number(find_value(sym("x"), newer)), 2);
    replace_binding(sym("x"), num(4), newer);
    EXPECT_EQ(object_to_number(find_value(sym("x"), without_newest(newer, 31))), 4);
    EXPECT_EQ(object_to_number(find_value(sym("pad0"), newer)), 0);
    EXPECT_EQ(message_of<Evaluation_exception>([&] { find_value(sym("y"), newer); }), "'y' Not found");
}

int value_of(const char* name, Env env) { return object_to_number(find_value(sym(name), env)); }

// Every walk is remembered by environment pair and name: later walks from
// extensions of a searched environment, newer bindings in front of it,
// static closures that share its tail and assignments must all still see
// what a plain walk would.
TEST(EnvLookup, RememberedWalksStayExactAcrossExtensionsClosuresAndAssignment) {
    Env base = padded(add_new_binding("x", num(1), nil()), 12);
    EXPECT_EQ(value_of("x", base), 1);
    EXPECT_EQ(value_of("x", padded(base, 3)), 1);          // meets base's remembered walk

    // x = 2 is put in front after the walk from base gave 1. A walk from shadowing meets the new x
    // before it reaches base, so the answer remembered for base must not be taken for it.
    Env shadowing = padded(add_new_binding("x", num(2), base), 5);
    EXPECT_EQ(value_of("x", shadowing), 2);                // the newer binding comes first
    EXPECT_EQ(value_of("x", padded(shadowing, 7)), 2);

    // The closure of f is base itself, so the lookup in it starts at a pair already searched for
    // x, while with_static has one more pair in front of the same tail.
    Env with_static = add_new_binding_stat("f", identity_lambda(), base);
    EXPECT_EQ(value_of("x", get_closure(find_value(sym("f"), with_static))), 1);
    EXPECT_EQ(value_of("x", with_static), 1);

    replace_binding(sym("x"), num(3), padded(base, 2));   // assigns base's binding
    // The extension used for the assignment is dropped at once, but the binding it changed is
    // shared. A remembered value of 1 would now be wrong for base and for new extensions, while x
    // = 2 still hides the change from shadowing.
    EXPECT_EQ(value_of("x", base), 3);
    EXPECT_EQ(value_of("x", padded(base, 9)), 3);
    EXPECT_EQ(value_of("x", shadowing), 2);
}

// More walks than the cache has slots: entries replace one another, and
// every lookup must still find the newest binding, from every extension.
TEST(EnvLookup, WalksStayExactWhenRememberedOnesAreReplaced) {
    constexpr int names = 3000;
    Env env = padded(nil(), names);
    Env extended = add_new_binding("other", num(0), add_new_binding("other", num(1), env));
    Env shadowed = add_new_binding("pad7", num(-7), env);
    // The step of 7 visits 429 names from pad0 to pad2996, pad7 among them, each from three
    // environments: 1287 lookups a round. The second round asks again for walks that others may
    // have displaced in the meantime.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < names; i += 7) {
            const std::string name = "pad" + std::to_string(i);
            EXPECT_EQ(value_of(name.c_str(), env), i);
            EXPECT_EQ(value_of(name.c_str(), extended), i);
            EXPECT_EQ(value_of(name.c_str(), shadowed), i == 7 ? -7 : i);
        }
}

// Environment pairs are reused once collected: a walk remembered for a dead
// pair must not answer for a new pair at the same address. The name x is
// kept alive, so that its text stays the same object throughout.
TEST(EnvLookup, WalksOfCollectedEnvironmentsAreForgotten) {
    Kept_roots roots;
    Object x = roots.keep(sym("x"));
    Env survivor = roots.keep(padded(add_new_binding("y", num(1), nil()), 3));
    for (int round = 0; round < 20; ++round) {
        Env dying = padded(add_new_binding("x", num(round), survivor), 10);
        EXPECT_EQ(object_to_number(find_value(x, dying)), round);
        Garbage_collector::clean_memory();
        // Eleven bindings, as many as dying had with its 10 pads and its x, so that freed pairs
        // are likely to be used again. None of them is named x, so finding one would mean that an
        // old walk had answered.
        Env fresh = padded(survivor, 11);
        EXPECT_EQ(message_of<Evaluation_exception>([&] { find_value(x, fresh); }), "'x' Not found");
        EXPECT_EQ(value_of("y", fresh), 1);
    }
}

TEST(EnvReplace, ChangesOnlyTheNewestBindingInPlace) {
    Env older = add_new_binding("x", num(1), nil());
    Env env = add_new_binding("x", num(2), older);
    Object first_pair = car(env);
    Object new_value = list_of({num(3)});
    replace_binding(sym("x"), new_value, env);

    EXPECT_EQ(car(env), first_pair) << "the binding pair itself is changed";
    EXPECT_EQ(find_value(sym("x"), env), new_value) << "stored without a copy";
    EXPECT_EQ(env_text(env), "[(x = (3)) | (x = 1)]");
    EXPECT_EQ(env_text(older), "[(x = 1)]");
}

TEST(EnvReplace, OlderTailsAndClosuresSharingTheBindingSeeTheNewValue) {
    Env tail = x1_y2();
    Object f = identity_lambda();
    // tail is both the end of env and the closure of f, so one assignment must show in the tail
    // and in the closure printed with f. The name is given as a string, which works like a symbol
    // here.
    Env env = add_new_binding_stat("f", f, tail);
    replace_binding(str("x"), num(5), env);

    EXPECT_EQ(object_to_number(find_value(sym("x"), tail)), 5);
    EXPECT_EQ(binding_text(car(env)), "(f = (lambda (n) n) : closure [(y = 2) | (x = 5)])");
}

TEST(EnvReplace, MissingNameIsAToplevelError) {
    // find_value reports a missing name with the same text but as Evaluation_exception; assignment
    // throws Toplevel_exception. Naming the class here is what tells the two apart.
    const std::string message =
        message_of<Toplevel_exception>([] { replace_binding(sym("y"), num(1), add_new_binding("x", num(1), nil())); });
    EXPECT_EQ(message, "'y' Not found");
}

// env extended by the parameters lpars bound to the elements of lvals.
Env extend_largs_env(Object lpars, Object lvals, Env env) {
    // Arguments only points to the values and holds their number, so the vector stays in a
    // variable until bind_arguments is done.
    const std::vector<Object> values = elements_of(lvals);
    return bind_arguments(lpars, arguments_in(values), env);
}

TEST(EnvParameters, BindsLeftToRightSoTheLastParameterComesFirst) {
    Env base = add_new_binding("z", num(0), nil());
    Env env = extend_largs_env(symbols({"a", "b", "c"}), list_of({num(1), num(2), num(3)}), base);
    EXPECT_EQ(env_text(env), "[(c = 3) | (b = 2) | (a = 1) | (z = 0)]");
    EXPECT_EQ(older_bindings(older_bindings(older_bindings(env))), base)
        << "the old environment is the tail, not a copy";
}

// A parameter's binding is one frame, counted as the name string and the
// three pairs that the list form of the binding takes.
TEST(EnvParameters, EachParameterIsCountedAsANameAndThreePairsButMakesOneCell) {
    Object parameters = symbols({"a", "b"});
    Object values = list_of({num(1), num(2)});
    const std::uint64_t pairs = Cell_pair::get_number_of_cells();
    const std::uint64_t strings = Cell_string::get_number_of_cells();
    const std::uint64_t all = Cell::get_number_of_cells_parent();
    const std::uint64_t made = Cell::get_number_of_cells_made();
    Env env = extend_largs_env(parameters, values, nil());
    // For two parameters that is 2 * 3 = 6 pairs and 2 strings, 8 cells by count, against 2 frames
    // really made.
    EXPECT_EQ(Cell_pair::get_number_of_cells() - pairs, 6u);
    EXPECT_EQ(Cell_string::get_number_of_cells() - strings, 2u);
    EXPECT_EQ(Cell::get_number_of_cells_parent() - all, 8u);
    EXPECT_EQ(Cell::get_number_of_cells_made() - made, 2u);
    EXPECT_TRUE(framep(env) && framep(older_bindings(env)));
    EXPECT_TRUE(bindingp(newest_binding(env)));
    EXPECT_EQ(binding_name(newest_binding(env)), "b");
    EXPECT_EQ(binding_text(newest_binding(older_bindings(env))), "(a = 1)");
}

TEST(EnvParameters, RepeatedParameterRightmostWinsAndStringNamesAreAccepted) {
    Env repeated = extend_largs_env(symbols({"x", "x"}), list_of({num(1), num(2)}), nil());
    EXPECT_EQ(object_to_number(find_value(sym("x"), repeated)), 2);
    Env by_string = extend_largs_env(list_of({str("s")}), list_of({num(4)}), nil());
    EXPECT_EQ(env_text(by_string), "[(s = 4)]");
}

TEST(EnvParameters, NoParametersAndNoValuesGiveTheSameEnvObject) {
    Env base = x1_y2();
    EXPECT_EQ(extend_largs_env(nil(), nil(), base), base);
    EXPECT_EQ(extend_largs_env(nil(), nil(), nil()), nil());
}

TEST(EnvParameters, MismatchesAndMalformedParameterListsAreEvaluationErrors) {
    const std::string not_symbols = "Parameters must be a list of symbols";
    struct Case {
        const char* what;
        Object lpars;
        Object lvals;
        std::string expected;
    };
    // The shape of the whole parameter list is judged before any count. An atom is therefore
    // refused even when there are no values, where a count alone would find nothing missing.
    const Case cases[] = {
        {"(x y) to (1)", symbols({"x", "y"}), list_of({num(1)}), "Too many parameters"},
        {"(x) to ()", symbols({"x"}), nil(), "Too many parameters"},
        {"(x) to (1 2)", symbols({"x"}), list_of({num(1), num(2)}), "Too many vals"},
        {"() to (1)", nil(), list_of({num(1)}), "Too many vals"},
        {"x to (1)", sym("x"), list_of({num(1)}), not_symbols},
        {"x to ()", sym("x"), nil(), not_symbols},
        {"5 to (1)", num(5), list_of({num(1)}), not_symbols},
        {"#t to ()", t(), nil(), not_symbols},
        {"(1) to (1)", list_of({num(1)}), list_of({num(1)}), not_symbols},
        {"(x #t) to (1 2)", list_of({sym("x"), t()}), list_of({num(1), num(2)}), not_symbols},
        {"(x 1) to (1): the shape is refused before the values run out", list_of({sym("x"), num(1)}),
         list_of({num(1)}), not_symbols},
        {"((x)) to (1)", list_of({symbols({"x"})}), list_of({num(1)}), not_symbols},
    };
    for (const Case& c : cases) {
        Env base = x1_y2();
        const std::string message =
            message_of<Evaluation_exception>([&] { extend_largs_env(c.lpars, c.lvals, base); });
        EXPECT_EQ(message, c.expected) << c.what;
        // A binding may fail after some parameters were bound, as x in (x y) to (1). New bindings
        // only go in front, so base must read as before.
        EXPECT_EQ(env_text(base), "[(y = 2) | (x = 1)]") << c.what;
    }
}

// ------------------------------------------------ frames left out of a call

// The environment of a call that binds names to values on top of env.
Env call(Object parameters, std::initializer_list<int> values, Env env) {
    std::vector<Object> cells;
    for (int v : values)
        cells.push_back(num(v));
    return bind_call(parameters, arguments_in(cells), env);
}

// What each name is bound to in env, "-" when it is unbound.
std::string lookups(Env env) {
    std::string found;
    // These are the names that the lookup test binds. For globals of n = 100, y = 2 and x = 1 the
    // result is "- - - 100 1 2 ": an unbound name leaves a mark and does not end the loop, so a
    // difference shows at its place.
    for (const char* name : {"a", "b", "m", "n", "x", "y"}) {
        try {
            found += printed(find_value(sym(name), env));
        } catch (Evaluation_exception&) {
            found += "-";
        }
        found += " ";
    }
    return found;
}

// The frames that the new parameters hide at the top of the caller's
// environment are left out, and nothing else: the first frame they do not
// hide, a global binding (a pair, which closures and listings show) and
// everything below them stay.
TEST(EnvCall, OnlyTheFramesOnTopThatTheParametersHideAreLeftOut) {
    const Env globals = add_new_binding("n", num(100), x1_y2());
    Object n = symbols({"n"});
    Object ab = symbols({"a", "b"});
    const Env own = call(n, {1}, globals);           // [n=1 | n=100 | y | x]
    const Env pair = call(ab, {1, 2}, globals);      // [b=2 | a=1 | ...]
    const Env m_on_own = call(symbols({"m"}), {5}, own);
    std::vector<Object> one = {num(1)};
    // Built with bind_arguments, which keeps the frames it hides; a call would have left out the
    // first n frame, and two in a row would not arise. The upper frame has a new symbol cell, the
    // lower one n's own.
    const Env two_n = bind_arguments(symbols({"n"}), arguments_in(one), bind_arguments(n, arguments_in(one), globals));
    struct Case {
        const char* what;
        Env env;
        int parameters;
        Env expected_rest;
    };
    // With own as [n = 1 | globals], a call with n = 2 gives [n = 2 | globals] and so does not
    // lengthen the environment. With pair as [b = 2 | a = 1 | globals], a call with b alone drops
    // b = 2 and stops at a = 1. Under m = 5 the frame n = 1 is hidden too, but it stays, because
    // m, which is not hidden, lies above it.
    const Case cases[] = {
        {"a global binding of the same name", call(n, {1}, globals), 1, globals},
        {"the frame of the same parameter cell, as a function calling itself", call(n, {2}, own), 1, globals},
        {"the frame of another cell of the same name, as functions calling each other",
         call(symbols({"n"}), {2}, own), 1, globals},
        {"both frames of a function of two parameters", call(ab, {3, 4}, pair), 2, globals},
        {"those in another order", call(symbols({"b", "a"}), {3, 4}, pair), 2, globals},
        {"only the hidden frame on top", call(symbols({"b"}), {3}, pair), 1, older_bindings(pair)},
        {"a frame the parameters do not hide, and what lies below it", call(n, {2}, m_on_own), 1, m_on_own},
        {"several frames of the name in a row", call(symbols({"n"}), {2}, two_n), 1, globals},
        {"those, under the parameter's own frame", call(n, {2}, call(symbols({"n"}), {2}, two_n)), 1, globals},
    };
    for (const Case& c : cases) {
        Env rest = c.env;
        for (int i = 0; i < c.parameters; ++i)
            rest = older_bindings(rest);
        EXPECT_EQ(rest, c.expected_rest) << c.what;
    }
    EXPECT_EQ(call(nil(), {}, own), own) << "no parameters hide nothing";
    // More parameters than the quick way takes go the general way.
    Object many = symbols({"a", "b", "c", "d", "e"});
    Env rest = call(many, {6, 7, 8, 9, 10}, call(many, {1, 2, 3, 4, 5}, globals));
    for (int i = 0; i < 5; ++i)
        rest = older_bindings(rest);
    EXPECT_EQ(rest, globals) << "five parameters";
}

// Whatever is left out, every lookup finds in the environment of the call
// what it finds with every frame kept.
TEST(EnvCall, LookupsFindWhatTheyFindWithEveryFrameKept) {
    const Env globals = add_new_binding("n", num(100), x1_y2());
    Object n = symbols({"n"});
    Object ab = symbols({"a", "b"});
    Object m = symbols({"m"});
    const Env chains[] = {globals, call(n, {1}, globals), call(ab, {1, 2}, globals),
                          call(m, {5}, call(n, {1}, globals)), call(n, {7}, call(m, {5}, call(n, {1}, globals)))};
    const Object parameter_lists[] = {n, ab, m, symbols({"b"}), symbols({"x", "n"}), symbols({"n", "n"})};
    for (Env env : chains)
        for (Object parameters : parameter_lists) {
            // Two values serve all the lists, since none has more than two parameters; args takes
            // as many as there are parameters. (n) gets 8, (a b) gets 8 and 9, and for (n n) the
            // right one, 9, must win in both environments.
            const std::vector<Object> values = elements_of(list_of({num(8), num(9)}));
            const Arguments args{values.data(), elements_of(parameters).size()};
            const Env left_out = bind_call(parameters, args, env);
            const Env kept = bind_arguments(parameters, args, env);
            EXPECT_EQ(lookups(left_out), lookups(kept)) << printed(parameters) << " on " << env_text(env);
        }
}

// A call that binds wrongly goes the general way: the same error, and the
// frames bound before it counted the same.
TEST(EnvCall, MismatchesReportAsParameterBindingDoes) {
    const Env base = call(symbols({"x"}), {1}, x1_y2());
    struct Case {
        Object lpars;
        std::initializer_list<int> values;
        const char* expected;
    };
    const Case cases[] = {
        {symbols({"x", "y"}), {1}, "Too many parameters"},
        {symbols({"x"}), {1, 2}, "Too many vals"},
        {list_of({sym("x"), num(1)}), {1, 2}, "Parameters must be a list of symbols"},
        {sym("x"), {1}, "Parameters must be a list of symbols"},
    };
    for (const Case& c : cases) {
        // The value cells are numbers, not pairs, so it makes no difference that call makes them
        // inside this span while the second span starts after they are made.
        const std::uint64_t pairs = Cell_pair::get_number_of_cells();
        const std::string by_call = message_of<Evaluation_exception>([&] { call(c.lpars, c.values, base); });
        const std::uint64_t counted = Cell_pair::get_number_of_cells() - pairs;
        std::vector<Object> cells;
        for (int v : c.values)
            cells.push_back(num(v));
        const std::uint64_t before = Cell_pair::get_number_of_cells();
        const std::string by_binding =
            message_of<Evaluation_exception>([&] { bind_arguments(c.lpars, arguments_in(cells), base); });
        EXPECT_EQ(by_call, c.expected);
        EXPECT_EQ(by_binding, c.expected);
        EXPECT_EQ(counted, Cell_pair::get_number_of_cells() - before) << c.expected;
    }
}

TEST(EnvStatic, ClosureIsTheEnvWithoutTheNewBinding) {
    Env base = x1_y2();
    Object f = identity_lambda();
    // The closure is the environment as it was before f, so a static function does not see its own
    // name. It is the tail of env itself, not a copy.
    Env env = add_new_binding_stat("f", f, base);

    EXPECT_TRUE(is_static(f));
    EXPECT_EQ(get_closure(f), base);
    EXPECT_EQ(cdr(env), base);
    EXPECT_EQ(binding_text(car(env)), "(f = (lambda (n) n) : closure [(y = 2) | (x = 1)])");
    EXPECT_EQ(env_text(env), "[(f = (lambda (n) n) : closure [(y = 2) | (x = 1)]) | (y = 2) | (x = 1)]");
}

TEST(EnvStatic, OntoTheEmptyEnvTheValueIsStaticWithAnEmptyClosure) {
    Object value = num(5);
    Env env = add_new_binding_stat("g", value, nil());
    EXPECT_TRUE(is_static(value));
    EXPECT_EQ(get_closure(value), nil());
    EXPECT_EQ(env_text(env), "[(g = 5 : closure [])]");
}

TEST(EnvStatic, ClosureBelongsToTheValueCell) {
    Object f = identity_lambda();
    Env first = add_new_binding_stat("f", f, nil());
    Env second = add_new_binding("h", f, add_new_binding("x", num(1), nil()));
    EXPECT_EQ(get_closure(f), nil()) << "add_new_binding keeps the closure";
    EXPECT_EQ(env_text(second), "[(h = (lambda (n) n) : closure []) | (x = 1)]");

    // One cell is bound under three names and carries one closure. Binding k changes it from nil
    // to second, which alters what f and h print although their bindings are untouched.
    Env rebound = add_new_binding_stat("k", f, second);
    EXPECT_EQ(get_closure(f), second) << "a second static binding overwrites the closure";
    // Printing f opens its closure, second, where h holds the same cell with the same closure.
    // That one is already being printed, so it is cut to [...] instead of going round without end.
    EXPECT_EQ(env_text(first), "[(f = (lambda (n) n) : closure [(h = (lambda (n) n) : closure [...]) | (x = 1)])]");
    EXPECT_EQ(cdr(rebound), second);
}

TEST(EnvPrint, EmptyEnvAndSeparators) {
    EXPECT_EQ(env_text(nil()), "[]");
    std::ostringstream aux;
    print_env_aux(aux, x1_y2());
    EXPECT_EQ(aux.str(), "(y = 2) | (x = 1)");
    std::ostringstream empty;
    print_env_aux(empty, nil());
    EXPECT_EQ(empty.str(), "");
}

// A stream whose writes fail as when memory runs out.
class Failing_buffer : public std::streambuf {
protected:
    // A stream buffer gets single characters through overflow and runs of them through xsputn;
    // both throw, so the first write fails whichever way it comes.
    int_type overflow(int_type) override { throw std::bad_alloc(); }
    std::streamsize xsputn(const char*, std::streamsize) override { throw std::bad_alloc(); }
};

// A listing that fails leaves no environment marked as being printed: the
// next listing of the same environment is whole.
TEST(EnvPrint, AListingThatFailsLeavesNothingBehind) {
    Constant_closures_of_the_test session;
    Env inner = add_new_binding_stat("a", t(), nil());
    Failing_buffer failing;
    std::ostream failing_stream(&failing);
    // An ostream catches what its buffer throws and sets badbit. With badbit in the exception mask
    // it also throws the same exception on; otherwise the bad_alloc would be lost and EXPECT_THROW
    // would see nothing.
    failing_stream.exceptions(std::ios::badbit);
    EXPECT_THROW(print_env(failing_stream, inner), std::bad_alloc);
    EXPECT_EQ(env_text(inner), "[(a = #t : closure [])]");
    EXPECT_EQ(env_text(nil()), "[]");
}

TEST(EnvPrint, ClosureCycleThroughASharedConstantIsCut) {
    Constant_closures_of_the_test session;
    Env inner = add_new_binding_stat("a", t(), nil());
    // t() is the same cell both times, so this second static binding replaces the closure nil by
    // inner. As inner holds #t itself, it now contains its own closure.
    Env outer = add_new_binding_stat("b", t(), inner);
    ASSERT_EQ(get_closure(t()), inner);
    // Listing outer opens inner as the closure of #t; inside it a holds #t again, whose closure is
    // the inner being printed, hence [...]. That happens once for b and once for a. Listing inner
    // itself meets the cycle one level earlier.
    EXPECT_EQ(env_text(outer),
              "[(b = #t : closure [(a = #t : closure [...])]) | (a = #t : closure [(a = #t : closure [...])])]");
    EXPECT_EQ(env_text(inner), "[(a = #t : closure [...])]");
}

}  // namespace
