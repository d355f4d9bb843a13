// The analysis of function bodies: a body evaluated from its analysis gives
// what evaluating its lists gives, and an analysis lives exactly as long as
// its lambda form.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Core/cell_subset.h"
#include "Env/env.h"
#include "Error/error.h"
#include "Eval/analysis.h"
#include "Eval/eval.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "expressions.h"
#include "objects.h"

#ifdef DIALECT_Q
#define NULLP "null?"
#else
#define NULLP "nullp"
#endif

namespace {

// What an evaluation gives and leaves: its printed value or error, what it
// wrote, and the cells of each kind it counted.
struct Outcome {
    std::string result;
    std::string output;
    std::vector<std::uint64_t> counted;
};

std::vector<std::uint64_t> cell_counts() {
    return {Cell_number::get_number_of_cells(), Cell_string::get_number_of_cells(),
            Cell_symbol::get_number_of_cells(), Cell_pair::get_number_of_cells()};
}

Outcome outcome_of(Object e, Env env) {
    Outcome o;
    const std::vector<std::uint64_t> before = cell_counts();
    testing::internal::CaptureStdout();
    try {
        o.result = printed(eval(e, env));
    } catch (Toplevel_exception& x) {
        o.result = "error: " + x.what();
    } catch (Evaluation_exception& x) {
        o.result = "unconverted: " + x.what();
    }
    o.output = testing::internal::GetCapturedStdout();
    const std::vector<std::uint64_t> after = cell_counts();
    for (std::size_t i = 0; i < after.size(); ++i)
        o.counted.push_back(after[i] - before[i]);
    return o;
}

std::string described(const Outcome& o) {
    std::string s = o.result + " | wrote \"" + o.output + "\" | counted";
    for (std::uint64_t n : o.counted)
        s += " " + std::to_string(n);
    return s;
}

Env forms_env() {
    Env env = nil();
    env = add_new_binding("n", num(10), env);
    env = add_new_binding("g", sym("car"), env);
    env = add_new_binding("a", sym("a"), env);
    env = add_new_binding("sq", expr("(lambda (x) (* x x))"), env);
    env = add_new_binding("code", expr("(+ n 1)"), env);
    env = add_new_binding("l", expr("(1 2 3)"), env);
    env = add_new_binding("len", expr("(lambda (l) (if (" NULLP " l) 0 (+ 1 (len (cdr l)))))"), env);
    return env;
}

// Each expression, evaluated as a form and as the body of a function of no
// parameters, which is analysed at its first call and evaluated from its
// analysis at the second: every form that a body may hold, the refusals of
// each, and the order of evaluation around an error.
const char* const forms[] = {
    "n", "5", "\"s\"", "nil", "#t", "x", "(quote (a b))", "(quote)", "(lambda (y) y)",
    "(+ 1 2)", "(+ n (* 2 3))", "(- (+ 1 2) (* n n))", "(+ 1 2 3 4 5 6)", "(< n 2)", "(+ n)", "(+ n \"s\")",
    "(concat \"a\" \"b\" \"c\")", "(cons 1 (cons n nil))", "(car nil)",
    "(+ (display 1) (car nil) (display 3))", "(+ (display 1) (sq (display 2)))",
    "(if)", "(if 1)", "(if #f 1)", "(if #t 1 2)", "(if (< 1 n) (sq 3) (car nil))", "(if (car nil) 1 2)",
    "(if (sq 2) 1 2)", "(if #f 1 2 3)",
    "(cond)", "(cond (#f 1) (#t 2))", "(cond (#f 1) 5)", "(cond (#t 1) 5)", "(cond (#f 1) (2))",
    "(cond ((car nil) 1))", "(cond ((sq 2) (display 3) 4))", "(cond (nil 1) ((< n 0) 2))",
    "(and 1)", "(and #t #f)", "(and (sq 1) (display 2))", "(or #f #f)", "(or (display 1) (display 2))",
    "(or (car nil) 1)", "(not)", "(not #f)", "(not (car nil))", "(not (display 1))", "(not (sq 2))",
    "(let ((y 2)) (+ y n))", "(let ((y (sq 2)) (z (display 1))) (+ y z))", "(let)",
    "(display (+ 1 2))", "(display)", "(eval (quote (+ 1 2)))", "(eval code)", "(eval)",
    "(define y 1)", "(printenv)",
    "(sq 3)", "(sq)", "(sq 1 2)", "(sq (sq 2))", "((lambda (x) (* x 2)) 4)", "((lambda (x)) 4)",
    "((quote (lambda (x) x)) 1)", "(undefined 1)", "(undefined (display 1))", "(1 2)", "(nil)", "(#t)",
    "(g l)", "(a)", "(len l)", "(len (cons 0 l))", "(newline)",
    "((lambda (x y) (- x y)) 5 2)", "((lambda (x x) x) 1 2)", "((lambda (a b c d e) (+ a e)) 1 2 3 4 5)",
    "((lambda (x y) x) 1)", "((lambda (x y) x) 1 2 3)", "((lambda (x 1) x) 1 2)", "((lambda x x) 1)",
    "((lambda (n) ((lambda (n m) (+ n m)) 1 n)) 7)",
};

TEST(AnalysedBodies, EvaluateAsTheirListsWithTheSameValuesOutputErrorsAndCounts) {
    Env env = forms_env();
    for (const char* text : forms) {
        Object form = expr(text);
        Object function = list_of({sym("lambda"), nil(), form});
        Object call = list_of({function});
        const Outcome as_form = outcome_of(form, env);
        const Outcome first_call = outcome_of(call, env);
        ASSERT_NE(analysis_of(function), nullptr) << text;
        const Outcome analysed_call = outcome_of(call, env);
        EXPECT_EQ(described(first_call), described(as_form)) << text;
        EXPECT_EQ(described(analysed_call), described(as_form)) << text;
    }
}

// Bodies built at run time, by the program itself: each call of the made
// function is analysed anew, as a new list, and each gives its own answer.
TEST(AnalysedBodies, ListsMadeAtRunTimeAreAnalysedAsTheyAreApplied) {
    Env env = add_new_binding(
        "make", expr("(lambda (k) (cons (quote lambda) (cons (cons (quote x) nil) "
                     "(cons (cons (quote +) (cons (quote x) (cons k nil))) nil))))"),
        nil());
    for (int k = 0; k < 3; ++k) {
        const std::string made = "(let ((f (make " + std::to_string(k) + "))) (f 10))";
        EXPECT_EQ(outcome_of(expr(made.c_str()), env).result, std::to_string(10 + k));
    }
    env = add_new_binding("code", expr("(let ((y 4)) (+ y n))"), add_new_binding("n", num(1), env));
    EXPECT_EQ(outcome_of(expr("((lambda (n) (eval code)) 2)"), env).result, "6");
}

// A function's name is looked up at each call: a caller analysed before the
// function was given another value calls the new one.
TEST(AnalysedBodies, AFunctionGivenAnotherValueBetweenCallsIsTheNewOne) {
    Env env = add_new_binding("f", expr("(lambda (x) (+ x 1))"), nil());
    env = add_new_binding("g", expr("(lambda (x) (f (f x)))"), env);
    Object call = expr("(g 1)");
    EXPECT_EQ(outcome_of(call, env).result, "3");
    replace_binding(sym("f"), expr("(lambda (x) (* x 10))"), env);
    EXPECT_EQ(outcome_of(call, env).result, "100");
    replace_binding(sym("f"), expr("(lambda (x y) x)"), env);
    EXPECT_EQ(outcome_of(call, env).result, "error: (lambda (x y) x) : Too many parameters");
    replace_binding(sym("f"), num(5), env);
    EXPECT_EQ(outcome_of(call, env).result, "error: Cannot apply a number");
    Env newer = add_new_binding("f", expr("(lambda (x) (- x 1))"), env);
    EXPECT_EQ(outcome_of(call, newer).result, "-1");
    EXPECT_EQ(outcome_of(call, env).result, "error: Cannot apply a number");
    Env framed = bind_arguments(list_of({sym("f")}), arguments_in({expr("(lambda (x) (* x 3))")}), newer);
    EXPECT_EQ(outcome_of(call, framed).result, "9");
    EXPECT_EQ(outcome_of(call, newer).result, "-1");
}

class AnalysisLifetime : public testing::Test {
protected:
    void SetUp() override { Garbage_collector::clean_memory(); }
};

// An analysis goes with its lambda form's pair when a collection reclaims
// it, during a form's work or between forms; new lambda forms that take the
// storage of the old ones, pair for pair, are analysed as themselves.
TEST_F(AnalysisLifetime, AnAnalysisGoesWithItsLambdaFormAndNewCellsInItsPlaceAreAnalysedAnew) {
    const std::size_t kept_before = analyses_kept();
    std::set<Object> lambdas_seen;
    bool storage_taken_again = false;
    // The pool takes released slots again once the block it cuts from is
    // used up: a few hundred lambda forms at most.
    for (int k = 0; k < 5000 && !storage_taken_again; ++k) {
        Object function = expr(("(lambda (x) (+ x " + std::to_string(k) + "))").c_str());
        storage_taken_again = !lambdas_seen.insert(function).second;
        Object call = list_of({function, num(100)});
        EXPECT_EQ(outcome_of(call, nil()).result, std::to_string(100 + k));
        EXPECT_EQ(outcome_of(call, nil()).result, std::to_string(100 + k));
        EXPECT_EQ(analyses_kept(), kept_before + 1);
        if (k % 2 == 0)
            Garbage_collector::clean_memory_keeping();
        else
            Garbage_collector::clean_memory();
        EXPECT_EQ(analyses_kept(), kept_before);
    }
    EXPECT_TRUE(storage_taken_again) << "no lambda form took the storage of a collected one";
}

// A call remembers the binding of its function's name found under the
// frames; an environment that takes the storage of a collected one, node for
// node, has bindings of its own, which the call finds.
TEST_F(AnalysisLifetime, ACallFindsItsFunctionInANewEnvironmentThatTookTheStorageOfAnOldOne) {
    Kept_roots roots;
    Env base = roots.keep(add_new_binding("g", expr("(lambda (x) (f (f x)))"), nil()));
    Object call = roots.keep(expr("(g 1)"));
    std::set<Object> envs_seen;
    bool storage_taken_again = false;
    for (int k = 0; k < 5000 && !storage_taken_again; ++k) {
        // Garbage of a varying size first, so that the cells of each new
        // environment lie where different cells of the old ones lay.
        for (int i = 0; i < k % 7; ++i)
            num(i);
        Env env = roots.keep(add_new_binding("f", expr(("(lambda (x) (+ x " + std::to_string(k) + "))").c_str()), base));
        storage_taken_again = !envs_seen.insert(env).second;
        Garbage_collector::clean_young_memory();
        EXPECT_EQ(outcome_of(call, env).result, std::to_string(1 + 2 * k));
        roots.release_last();
        Garbage_collector::clean_memory();
    }
    EXPECT_TRUE(storage_taken_again) << "no environment took the storage of a collected one";
}

// The environments from which the calls of the body of lambda last looked
// their function up, as they remember them.
std::vector<Env> remembered_environments(Object lambda) {
    std::vector<Env> remembered;
    for (const Analysis& a : analyses)
        if (a.function.lambda == lambda)
            for (std::size_t i = 0; i < a.size; ++i)
                if (a.nodes[i].below_frames)
                    remembered.push_back(a.nodes[i].below_frames);
    return remembered;
}

// Only a settled environment, which only a collection that covers
// everything reclaims, is remembered: that collection makes the calls
// forget it when it is reclaimed.
TEST_F(AnalysisLifetime, ACallForgetsTheEnvironmentItLookedItsFunctionUpInWhenThatIsCollected) {
    Kept_roots roots;
    Object g = roots.keep(expr("(lambda (x) (f (f x)))"));
    Env base = roots.keep(add_new_binding("g", g, nil()));
    Object call = roots.keep(expr("(g 1)"));
    Env env = roots.keep(add_new_binding("f", expr("(lambda (x) (+ x 1))"), base));
    EXPECT_EQ(outcome_of(call, env).result, "3");
    EXPECT_TRUE(remembered_environments(g).empty()) << "a young environment is not remembered";
    Garbage_collector::clean_young_memory();
    EXPECT_EQ(outcome_of(call, env).result, "3");
    const std::vector<Env> both_calls = {env, env};
    EXPECT_EQ(remembered_environments(g), both_calls);
    Garbage_collector::clean_memory_keeping();
    Garbage_collector::clean_young_memory();
    EXPECT_EQ(remembered_environments(g), both_calls) << "a live environment is remembered";
    roots.release_last();
    Garbage_collector::clean_memory_keeping();
    Garbage_collector::clean_memory();
    EXPECT_TRUE(remembered_environments(g).empty()) << "a collected environment is forgotten";
}

TEST_F(AnalysisLifetime, AnAnalysisLivesAsLongAsItsLambdaForm) {
    Kept_roots roots;
    Object function = roots.keep(expr("(lambda (x) (* x x))"));
    Object call = roots.keep(list_of({function, num(7)}));
    EXPECT_EQ(outcome_of(call, nil()).result, "49");
    const Analysed_function* analysis = analysis_of(function);
    ASSERT_NE(analysis, nullptr);
    Garbage_collector::clean_memory_keeping();
    Garbage_collector::clean_memory();
    EXPECT_EQ(analysis_of(function), analysis);
    EXPECT_EQ(outcome_of(call, nil()).result, "49");
}

}  // namespace
