// The evaluator: primitives, special forms, application, scope, order of
// evaluation, allocation of argument lists and deep recursion.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/cell_subset.h"
#include "Env/env.h"
#include "Eval/defs.h"
#include "Error/error.h"
#include "Eval/eval.h"
#include "Eval/interrupt.h"
#include "Eval/stack.h"
#include "Eval/subr.h"
#include "Library/library.h"
#include "expressions.h"
#include "objects.h"

// Names that differ between the dialects; the FOREIGN_ ones are the other
// dialect's, ordinary symbols here.
#ifdef DIALECT_Q
#define NULLP "null?"
// These are macros rather than constants so that they join the literals beside them: "(" NULLP "
// nil)" becomes one string at compile time, and the tables of rows serve both dialects.
#define STRINGP "string?"
#define NUMBERP "number?"
#define SYMBOLP "symbol?"
#define LISTP "list?"
#define SETB "set!"
#define FOREIGN_NULLP "nullp"
#define FOREIGN_SETB "setb"
#else
#define NULLP "nullp"
#define STRINGP "stringp"
#define NUMBERP "numberp"
#define SYMBOLP "symbolp"
#define LISTP "listp"
#define SETB "setb"
#define FOREIGN_NULLP "null?"
#define FOREIGN_SETB "set!"
#endif

namespace {

// Expressions are written as text and built with the object interface:


// The printed value, "error: " and the message of a toplevel error, or
// "quit"; an evaluation error must never leave the evaluator.
template <class Action>
std::string result_of(Action action) {
    try {
        return printed(action());
    } catch (Toplevel_exception& e) {
        return "error: " + e.what();
    } catch (Abandon_exception& e) {
        return std::string("abandoned: ") + e.what();
    } catch (Evaluation_exception& e) {
        // No row expects this prefix, so an evaluation error that gets out of eval makes the
        // comparison fail and shows its text.
        return "unconverted: " + e.what();
    } catch (Quit_exception&) {
        return "quit";
    }
}

std::string result_of_eval(const std::string& text, Env env) {
    // Built outside result_of, so that a failure to build the expression ends the test instead of
    // passing for a result of the evaluation.
    Object e = expr(text);
    return result_of([&] { return eval(e, env); });
}

struct Row {
    const char* expression;
    const char* expected;
    // A row without a third text demands that nothing is written; it does not mean that output is
    // ignored.
    const char* output = "";
};

// Each row is evaluated in env; its result and what it wrote are compared.
void check_rows(const std::vector<Row>& rows, Env env) {
    for (const Row& row : rows) {
        Object e = expr(row.expression);
        testing::internal::CaptureStdout();
        const std::string result = result_of([&] { return eval(e, env); });
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.expected) << row.expression;
        EXPECT_EQ(output, row.output) << row.expression;
    }
}

Env table_env() {
    // The bindings cover the ways a name can lead on. e holds a list not yet evaluated; g and q
    // lead by a symbol to a primitive and to quit; a leads to itself, b1 and b2 to each other, and
    // c into their circle. quit and cdr are keywords bound as variables, which shows whether a
    // name is read as a value or as a function.
    Env env = nil();
    env = add_new_binding("n", num(10), env);
    env = add_new_binding("e", expr("(+ 1 2)"), env);
    env = add_new_binding("g", sym("car"), env);
    env = add_new_binding("a", sym("a"), env);
    env = add_new_binding("b1", sym("b2"), env);
    env = add_new_binding("b2", sym("b1"), env);
    env = add_new_binding("c", sym("b1"), env);
    env = add_new_binding("q", sym("quit"), env);
    env = add_new_binding("quit", num(5), env);
    env = add_new_binding("cdr", num(7), env);
    env = add_new_binding("sq", expr("(lambda (x) (* x x))"), env);
    return env;
}

// cons reports this text too when its first argument is nil or when it has fewer than two
// arguments, so its rows use it as well.
constexpr const char* car_refused = "error: Cannot apply car: must a no-empty list in argument";
constexpr const char* cdr_refused = "error: Cannot apply cdr: must a no-empty list in argument";

// Both the kind of cell and the exact text count: a string with the text lambda has no meaning,
// nor has the symbol Lambda or the other dialect's name for a predicate.
TEST(EvalMeaning, KeywordsAreSymbolsOfExactlyTheirText) {
    EXPECT_EQ(meaning_of(sym("lambda")), Meaning::lambda_);
    EXPECT_EQ(meaning_of(sym(NULLP)), Meaning::nullp_);
    EXPECT_EQ(meaning_of(sym("+")), Meaning::plus_);
    EXPECT_EQ(meaning_of(sym("Lambda")), Meaning::none);
    EXPECT_EQ(meaning_of(sym(FOREIGN_NULLP)), Meaning::none);
    EXPECT_EQ(meaning_of(str("lambda")), Meaning::none);
    EXPECT_EQ(meaning_of(str("\"lambda\"")), Meaning::none);
    EXPECT_EQ(meaning_of(nil()), Meaning::none);
    EXPECT_EQ(meaning_of(num(1)), Meaning::none);
}

// The keyword list of the language, written out from its reference: each
// constant's texts in the two dialects and its role. Every row of the table
// must be one of these, with the same texts and kind, and none may be
// missing.
TEST(EvalKeywords, TheTableIsTheKeywordListOfTheLanguage) {
    struct Expected {
        const char* word;
        const char* text_q;
        const char* text_p;
        Kind kind;
    };
    const Expected list[] = {
        {"plus", "+", "+", Kind::primitive},
        {"minus", "-", "-", Kind::primitive},
        {"times", "*", "*", Kind::primitive},
        {"eq", "=", "=", Kind::primitive},
        {"inf", "<", "<", Kind::primitive},
        {"concat", "concat", "concat", Kind::primitive},
        {"car", "car", "car", Kind::primitive},
        {"cdr", "cdr", "cdr", Kind::primitive},
        {"cons", "cons", "cons", Kind::primitive},
        {"nullp", "null?", "nullp", Kind::primitive},
        {"stringp", "string?", "stringp", Kind::primitive},
        {"numberp", "number?", "numberp", Kind::primitive},
        {"symbolp", "symbol?", "symbolp", Kind::primitive},
        {"listp", "list?", "listp", Kind::primitive},
        {"if", "if", "if", Kind::special_form},
        {"cond", "cond", "cond", Kind::special_form},
        {"or", "or", "or", Kind::special_form},
        {"and", "and", "and", Kind::special_form},
        {"not", "not", "not", Kind::special_form},
        {"define", "define", "define", Kind::toplevel_form},
        {"definestat", "definestat", "definestat", Kind::toplevel_form},
        {"let", "let", "let", Kind::special_form},
        {"setb", "set!", "setb", Kind::toplevel_form},
        {"lambda", "lambda", "lambda", Kind::special_form},
        {"quote", "quote", "quote", Kind::special_form},
        {"eval", "eval", "eval", Kind::special_form},
        {"display", "display", "display", Kind::special_form},
        {"newline", "newline", "newline", Kind::primitive},
        {"printenv", "printenv", "printenv", Kind::toplevel_form},
        {"quit", "quit", "quit", Kind::quit},
        {"load", "load", "load", Kind::load},
        {"stats", "stats", "stats", Kind::toplevel_form},
    };
    // The words of the list differ from one another, so with equal counts and every word found in
    // the table, no row can be left over.
    ASSERT_EQ(keyword_count, sizeof list / sizeof list[0]);
    ASSERT_EQ(keyword_texts().size(), keyword_count);
    for (const Expected& e : list) {
        const Keyword* row = nullptr;
        // Rows are numbered from 1 to keyword_count, both included; row 0 is not one of the
        // keywords.
        for (std::size_t i = 1; i <= keyword_count; ++i)
            if (std::string(keywords[i].word) == e.word)
                row = &keywords[i];
        ASSERT_NE(row, nullptr) << e.word;
        EXPECT_STREQ(row->text_q, e.text_q) << e.word;
        EXPECT_STREQ(row->text_p, e.text_p) << e.word;
        EXPECT_EQ(row->kind, e.kind) << e.word;
#ifdef DIALECT_Q
        // Both texts are compared with the table above, but meaning_of and subrp can be asked only
        // about the dialect this test is built for.
        const std::string text = e.text_q;
#else
        const std::string text = e.text_p;
#endif
        EXPECT_EQ(meaning_of(sym(text.c_str())), row->meaning) << e.word;
        EXPECT_EQ(subrp(sym(text.c_str())), e.kind == Kind::primitive) << e.word;
        EXPECT_EQ(std::count(keyword_texts().begin(), keyword_texts().end(), text), 1) << e.word;
    }
}

// Results wrap to 32 bits: 65537 * 65537 is 4295098369, and less 4294967296 that leaves 131073.
// The number of arguments is checked before their types, so (* "a") is short of arguments rather
// than not a number. A third argument is ignored, as (+ 1 2 3) giving 3 shows.
TEST(EvalPrimitives, ArithmeticWrapsAndCountsArgumentsBeforeTypes) {
    check_rows({{"(+ 1 2)", "3"},
                {"(+ 1 2 3)", "3"},
                {"(- 5 7)", "-2"},
                {"(* 6 -7)", "-42"},
                {"(+ 2147483647 1)", "-2147483648"},
                {"(- -2147483648 1)", "2147483647"},
                {"(* 65536 65536)", "0"},
                {"(* 65537 65537)", "131073"},
                {"(* -1 -2147483648)", "-2147483648"},
                {"(< -1 1)", "#t"},
                {"(< 1 1)", "#f"},
                {"(< 2147483647 -2147483648)", "#f"},
                {"(+ 1)", "error: Cannot apply +: missing few arguments"},
                {"(+)", "error: Cannot apply +: missing few arguments"},
                {"(- 5)", "error: Cannot apply -: missing few arguments"},
                {"(* \"a\")", "error: Cannot apply *: missing few arguments"},
                {"(< 1)", "error: Cannot apply <: missing few arguments"},
                {"(+ 1 \"a\")", "error: Cannot apply +: not a number"},
                {"(- nil 1)", "error: Cannot apply -: not a number"},
                {"(* 1 #t)", "error: Cannot apply *: not a number"},
                {"(< (quote a) 1)", "error: Cannot apply <: not a number"}},
               nil());
}

// Strings keep their quotes as part of their text. In the expected results, arguments at odd
// places lose the closing quote and those at even places the opening one, so a single "ab" stays
// open and a third argument starts a new quoted piece. Equality goes by content for numbers and
// strings but by cell for lists: e equals itself, while two written (1) differ.
TEST(EvalPrimitives, EqualityAndConcat) {
    check_rows({{"(= 1 1)", "#t"},
                {"(= 1 2)", "#f"},
                {"(= \"ab\" \"ab\")", "#t"},
                {"(= (quote a) (quote a))", "#t"},
                {"(= (quote x) \"x\")", "#f"},
                {"(= (quote (1)) (quote (1)))", "#f"},
                {"(= e e)", "#t"},
                {"(= nil nil)", "#t"},
                {"(= 1)", "error: Cannot apply =: missing few arguments"},
                {"(concat \"ab\" \"cd\")", "\"abcd\""},
                {"(concat)", ""},
                {"(concat \"ab\")", "\"ab"},
                {"(concat \"ab\" \"cd\" \"ef\")", "\"abcd\"\"ef"},
                {"(concat \"ab\" \"cd\" \"ef\" \"gh\")", "\"abcd\"\"efgh\""},
                {"(concat \"ab\" 1)", "error: Cannot apply concat: arguments must be string"},
                {"(concat (quote a))", "error: Cannot apply concat: arguments must be string"}},
               table_env());
}

// nil as the first argument of cons is refused with the message of car, as are missing arguments,
// although a list in that place is accepted. A second argument that is no list has a message of
// its own.
TEST(EvalPrimitives, ListsAndTheirRefusals) {
    check_rows({{"(car (quote (1 2)))", "1"},
                {"(car (quote ((1) 2)))", "(1)"},
                {"(cdr (quote (1 2)))", "(2)"},
                {"(cdr (quote (1)))", "()"},
                {"(car nil)", car_refused},
                {"(car 5)", car_refused},
                {"(car \"ab\")", car_refused},
                {"(car)", car_refused},
                {"(cdr nil)", cdr_refused},
                {"(cdr #t)", cdr_refused},
                {"(cdr)", cdr_refused},
                {"(cons 1 nil)", "(1)"},
                {"(cons 1 (quote (2 3)))", "(1 2 3)"},
                {"(cons (quote (1)) nil)", "((1))"},
                {"(cons #f nil)", "(#f)"},
                {"(cons nil (quote (1)))", car_refused},
                {"(cons 1)", car_refused},
                {"(cons)", car_refused},
                {"(cons 1 2)", "error: Cannot apply cons: second argument must be a list"},
                {"(cons 1 #t)", "error: Cannot apply cons: second argument must be a list"}},
               nil());
}

// nil counts as a list but not as a symbol. newline ignores its arguments, writes one line end and
// yields nil. The other dialect's predicate is an ordinary unbound name, so its error is that of a
// failed lookup.
TEST(EvalPrimitives, TypePredicatesAndNewline) {
    check_rows({{"(" NULLP " nil)", "#t"},
                {"(" NULLP " 0)", "#f"},
                {"(" NULLP " (quote (1)))", "#f"},
                {"(" STRINGP " \"a\")", "#t"},
                {"(" STRINGP " (quote a))", "#f"},
                {"(" NUMBERP " 1)", "#t"},
                {"(" NUMBERP " \"1\")", "#f"},
                {"(" SYMBOLP " (quote a))", "#t"},
                {"(" SYMBOLP " nil)", "#f"},
                {"(" SYMBOLP " #t)", "#f"},
                {"(" LISTP " nil)", "#t"},
                {"(" LISTP " (quote (1)))", "#t"},
                {"(" LISTP " #f)", "#f"},
                {"(" LISTP " \"a\")", "#f"},
                {"(" NULLP ")", "error: Cannot apply " NULLP ": missing few arguments"},
                {"(" STRINGP ")", "error: Cannot apply " STRINGP ": missing few arguments"},
                {"(" NUMBERP ")", "error: Cannot apply " NUMBERP ": missing few arguments"},
                {"(" SYMBOLP ")", "error: Cannot apply " SYMBOLP ": missing few arguments"},
                {"(" LISTP ")", "error: Cannot apply " LISTP ": missing few arguments"},
                {"(" FOREIGN_NULLP " nil)", "error: " FOREIGN_NULLP " : '" FOREIGN_NULLP "' Not found"},
                {"(newline 1 2)", "()", "\n"}},
               nil());
}

// nil is as false as #f, while 0 is true. if and cond leave what they do not take unevaluated, so
// (car nil) does no harm there, whereas or and and evaluate both arguments and let its error
// through. These two yield #t or #f, not the argument itself. A cond clause needs both a predicate
// and an expression.
TEST(EvalSpecialForms, ConditionalsAndLogic) {
    check_rows({{"(if #f 1)", "()"},
                {"(if nil 1 2)", "2"},
                {"(if 0 1 2)", "1"},
                {"(if #t 1 (car nil))", "1"},
                {"(if #t)", "error: Cannot apply if: missing few arguements"},
                {"(if)", "error: Cannot apply if: missing few arguements"},
                {"(cond (#f 1) (#t 2))", "2"},
                {"(cond)", "()"},
                {"(cond (#f 1))", "()"},
                {"(cond (#t 1) 5)", "1"},
                {"(cond (#f 1) (#t 2 (car nil)))", "2"},
                {"(cond (#t))", "error: Cannot apply cond : unvalid predicate"},
                {"(cond 5)", "error: Cannot apply cond : unvalid predicate"},
                {"(cond nil (#t 1))", "error: Cannot apply cond : unvalid predicate"},
                {"(or #f #f)", "#f"},
                {"(or #f 0)", "#t"},
                {"(and #t nil)", "#f"},
                {"(and 1 \"x\")", "#t"},
                {"(and #f (car nil))", car_refused},
                {"(or #t (car nil))", car_refused},
                {"(or 1)", "error: Cannot apply or : not enough arguments"},
                {"(and)", "error: Cannot apply and : not enough arguments"},
                {"(not nil)", "#t"},
                {"(not 0)", "#f"},
                {"(not)", "error: Cannot apply not : not enough arguments"}},
               nil());
}

// Values are evaluated outside the let, so y cannot use the x beside it. The pairs are bound in
// reverse: in ((x 1) (x 2)) the first x goes in last, stands in front and gives 1. A nil among the
// pairs is skipped, and of several body expressions the first gives the result.
TEST(EvalSpecialForms, LetLambdaAndQuote) {
    check_rows({{"(let ((x 1) (y 2)) (+ x y))", "3"},
                {"(let ((x 1) (y 2)) (- x y))", "-1"},
                {"(let ((x 1)))", "()"},
                {"(let)", "()"},
                {"(let () 5)", "5"},
                {"(let ((x 1) (x 2)) x)", "1"},
                {"(let ((x 1)) x 99)", "1"},
                {"(let (nil (x 1)) x)", "1"},
                {"(let ((n 1)) (+ n n))", "2"},
                {"(let ((x 1) (y x)) y)", "error: x : 'x' Not found"},
                {"(let ((x)) 1)", "error: Cannot apply let: arguments must have 2 elements"},
                {"(let (5) 1)", "error: Cannot apply let: arguments must be lists"},
                {"(let 5 1)", "error: Cannot apply let: arguments must be lists"},
                {"(let ((5 1)) 1)", "error: Cannot apply let: names must be symbols"},
                {"(let ((car 1)) car)", "error: Cannot change subr value"},
                {"(lambda (x) x)", "(lambda (x) x)"},
                {"(lambda)", "(lambda)"},
                {"(quote (a b))", "(a b)"},
                {"(quote a b)", "a"},
                {"(quote)", "error: Cannot quote"}},
               table_env());
}

// eval looks through a quote or a name to the form behind it and evaluates that, so e gives 3. The
// car call is evaluated just once, and the list it yields is left as it is. display writes and
// returns its argument unevaluated, so (display (+ 1 2)) does not give 3.
TEST(EvalSpecialForms, EvalAndDisplay) {
    check_rows({{"(eval (quote (+ 1 2)))", "3"},
                {"(eval e)", "3"},
                {"(eval (quote e))", "(+ 1 2)"},
                {"(eval (car (quote ((+ 1 2)))))", "(+ 1 2)"},
                {"(eval 5)", "5"},
                {"(eval nil)", "()"},
                {"(eval unbound)", "error: unbound : 'unbound' Not found"},
                {"(eval)", "error: Cannot apply eval: missing argument"},
                {"(eval (quote))", "error: Cannot quote"},
                {"(display (+ 1 2))", "(+ 1 2)", "(+ 1 2)"},
                {"(display n)", "n", "n"},
                {"(display \"s\")", "\"s\"", "\"s\""},
                {"(display)", "error: Cannot apply display: missing argument"}},
               table_env());
}

// The refusal holds at any depth, as the define inside an if shows. The message for assignment
// says setb in both dialects, while the other dialect's word is merely an unbound name.
TEST(EvalSpecialForms, ToplevelKeywordsAreRefusedInsideExpressions) {
    check_rows({{"(define x 1)", "error: 'define' must be used at toplevel: use 'let' keyword"},
                {"(if #t (define x 1))", "error: 'define' must be used at toplevel: use 'let' keyword"},
                {"(definestat x 1)", "error: 'definestat' must be used at toplevel"},
                {"(" SETB " n 1)", "error: 'setb' must be used at toplevel"},
                {"(" FOREIGN_SETB " n 1)", "error: " FOREIGN_SETB " : '" FOREIGN_SETB "' Not found"},
                {"(stats #t)", "error: 'stats' must be used at toplevel"},
                {"(printenv)", "error: 'printenv' must be used at toplevel"}},
               table_env());
}

// Arguments are evaluated before the function is judged, so (1 (display 2)) writes 2 and then
// fails. A symbol in function place is followed through its bindings: g leads to car, while a, b1
// and c never arrive and end as recursion too deep. cdr stays the primitive there although a
// variable cdr holds 7. A list that a call or a quote yields is not applied, even if it is a
// lambda form.
TEST(EvalApply, WhatCanAndCannotBeApplied) {
    check_rows({{"5", "5"},
                {"\"s\"", "\"s\""},
                {"nil", "()"},
                {"#t", "#t"},
                {"#f", "#f"},
                {"n", "10"},
                {"x", "error: x : 'x' Not found"},
                {"(nil)", "error: Cannot apply nil"},
                {"(#t)", "error: Cannot apply true"},
                {"(#f 1)", "error: Cannot apply false"},
                {"(1 (display 2))", "error: Cannot apply a number", "2"},
                {"(\"s\")", "error: Cannot apply a string"},
                {"((car (quote ((lambda (x) x)))) 1)", "error: Cannot apply a list"},
                {"((quote (lambda (x) x)) 1)", "error: Cannot apply a list"},
                {"((display 1) 2)", "error: Cannot apply a list"},
                {"(f 1)", "error: f : 'f' Not found"},
                {"(car car)", "error: car : 'car' Not found"},
                {"(If #t 1 2)", "error: If : 'If' Not found"},
                {"(g (quote (1 2)))", "1"},
                {"cdr", "7"},
                {"(cdr (quote (1 2)))", "(2)"},
                {"(a)", "error: Cannot evaluate: recursion too deep"},
                {"(b1)", "error: Cannot evaluate: recursion too deep"},
                {"(c)", "error: Cannot evaluate: recursion too deep"}},
               table_env());
}

// q is followed to the symbol quit and quits as well, while bare quit is just the variable with 5.
// As the arguments come first, (quit x) reports the unbound x and does not quit.
TEST(EvalApply, QuitIsRecognisedByItsTextAfterTheArguments) {
    check_rows({{"(quit)", "quit"},
                {"quit", "5"},
                {"(quit 1 2)", "quit"},
                {"(quit x)", "error: x : 'x' Not found"},
                {"(q)", "quit"}},
               table_env());
}

// A mismatch is reported with the whole lambda form in front, also for sq, whose name does not
// appear. Names that are not parameters come from the environment: with m = 1 and n = 10 the sum
// is 11.
TEST(EvalApply, LambdaFormsBindTheirParameters) {
    check_rows({{"((lambda (x) x) 5)", "5"},
                {"((lambda () 5))", "5"},
                {"((lambda (x) 1 2) 5)", "1"},
                {"((lambda (m) (+ m n)) 1)", "11"},
                {"((lambda (n) n) 1)", "1"},
                {"(sq 9)", "81"},
                {"(sq)", "error: (lambda (x) (* x x)) : Too many parameters"},
                {"(sq 1 2)", "error: (lambda (x) (* x x)) : Too many vals"},
                {"((lambda (x y) x) 1)", "error: (lambda (x y) x) : Too many parameters"},
                {"((lambda (x) x) 1 2)", "error: (lambda (x) x) : Too many vals"},
                {"((lambda x x) 1)", "error: (lambda x x) : Parameters must be a list of symbols"},
                {"((lambda (x)) 1)", "error: Cannot apply function: missing parameters or body"},
                {"((lambda))", "error: Cannot apply function: missing parameters or body"}},
               table_env());
}

// The output shows an order that the results cannot. The let writes 21 because its pairs are taken
// in reverse. In the cond, display returns #f after writing it, so the clause fails and its second
// display is not reached. The error of (car nil) keeps the argument after it from being evaluated,
// so 3 is not written.
TEST(EvalOrder, ArgumentsLeftToRightLetValuesLastToFirst) {
    check_rows({{"(+ (display 1) (display 2))", "3", "12"},
                {"(+ (display 1) (car nil) (display 3))", car_refused, "1"},
                {"(let ((x (display 1)) (y (display 2))) 0)", "0", "21"},
                {"(or #t (display 1))", "#t", "1"},
                {"(and (display 1) (display 2))", "#t", "12"},
                {"(if #t (display 1) (display 2))", "1", "1"},
                {"(cond ((display #f) (display 1)) (#t 2))", "2", "#f"}},
               nil());
}

TEST(EvalScope, DynamicFunctionSeesTheCallersBindings) {
    // f has no closure, so its body is evaluated in the environment of the call: through g that
    // has y = 7 on top, from outside there is no y at all.
    Env env = add_new_binding("f", expr("(lambda () y)"), nil());
    env = add_new_binding("g", expr("(lambda (y) (f))"), env);
    EXPECT_EQ(result_of_eval("(g 7)", env), "7");
    EXPECT_EQ(result_of_eval("(f)", env), "error: y : 'y' Not found");
}

// A name is looked up from the newest frame on, the first few without a
// call: the newest of its frames wins, rightmost parameter included, and a
// name bound in a frame further down, or only globally, is found as well.
TEST(EvalScope, ParametersAreFoundFromTheNewestFrameOn) {
    Env env = add_new_binding("y", num(100), add_new_binding("n", num(50), nil()));
    const std::vector<Object> outer = {num(1), num(2)};
    const std::vector<Object> inner = {num(3), num(4), num(5)};
    // bind_arguments leaves no hidden frame out, so the older n stay in the chain, where a wrong
    // search order would find 3, 1 or 50.
    env = bind_arguments(list_of({sym("n"), sym("b")}), arguments_in(outer), env);
    env = bind_arguments(list_of({sym("n"), sym("d"), sym("n")}), arguments_in(inner), env);
    // [n=5 | d=4 | n=3 | b=2 | n=1 | n=50 | y=100]
    check_rows({{"n", "5"},
                {"d", "4"},
                {"b", "2"},
                {"y", "100"},
                {"(+ n b)", "7"},
                {"(car (cons d (cons y nil)))", "4"},
                {"z", "error: z : 'z' Not found"}},
               env);
}

TEST(EvalScope, StaticFunctionSeesOnlyItsClosure) {
    // The closure is the empty environment here. Neither g's parameter y, which a dynamic function
    // would see, nor a y bound later can be found from it.
    Env env = add_new_binding_stat("f", expr("(lambda () y)"), nil());
    env = add_new_binding("g", expr("(lambda (y) (f))"), env);
    EXPECT_EQ(result_of_eval("(g 7)", env), "error: y : 'y' Not found");
    Env with_y = add_new_binding("y", num(1), env);
    EXPECT_EQ(result_of_eval("(f)", with_y), "error: y : 'y' Not found");
}

TEST(EvalScope, StaticFunctionSeesLaterAssignmentsButNotLaterBindings) {
    Env env = add_new_binding("x", num(1), nil());
    env = add_new_binding_stat("f", expr("(lambda (k) (+ k x))"), env);
    env = add_new_binding_stat("h", expr("(lambda (n) (if (= n 0) 0 (h (- n 1))))"), env);
    env = add_new_binding_stat("later", expr("(lambda () z)"), env);
    env = add_new_binding("z", num(3), env);

    EXPECT_EQ(result_of_eval("(f 10)", env), "11");
    // The assignment writes into the binding that f's closure shares, so 10 + x becomes 12. A
    // later binding, be it x = 100 in the let or z, goes in front and is out of the closure's
    // reach.
    replace_binding(sym("x"), num(2), env);
    EXPECT_EQ(result_of_eval("(f 10)", env), "12");
    EXPECT_EQ(result_of_eval("(let ((x 100)) (f 10))", env), "12");
    EXPECT_EQ(result_of_eval("(later)", env), "error: z : 'z' Not found");
    // The closure of h was taken before h was bound. (h 0) answers without needing the name; (h 1)
    // fails when it looks h up to call itself.
    EXPECT_EQ(result_of_eval("(h 0)", env), "0");
    EXPECT_EQ(result_of_eval("(h 1)", env), "error: h : 'h' Not found");
}

// The lambda form of a let, its application and the pairs of its arguments
// are counted as if made; of all these cells only the reversed lists of
// names and value expressions, and a frame per binding, are made.
TEST(EvalAllocation, LetCountsItsLambdaFormAndApplicationWithoutMakingThem) {
    Env env = table_env();
    // Made before the counters are read, so the cells of the form are not counted. The 1 is the
    // form's own cell and n is looked up, so no number cells are added: 15 pairs, 1 symbol and 2
    // strings make up the 18.
    Object form = expr("(let ((a 1) (b n)) b)");
    const std::uint64_t pairs = Cell_pair::get_number_of_cells();
    const std::uint64_t symbols = Cell_symbol::get_number_of_cells();
    const std::uint64_t strings = Cell_string::get_number_of_cells();
    const std::uint64_t all = Cell::get_number_of_cells_parent();
    const std::uint64_t made = Cell::get_number_of_cells_made();
    EXPECT_EQ(printed(eval(form, env)), "10");
    EXPECT_EQ(Cell_pair::get_number_of_cells() - pairs, 15u) << "names 2, values 2, lambda form 2, application 1, "
                                                                "arguments 2, bindings 6";
    EXPECT_EQ(Cell_symbol::get_number_of_cells() - symbols, 1u) << "lambda";
    EXPECT_EQ(Cell_string::get_number_of_cells() - strings, 2u) << "the bindings' names";
    EXPECT_EQ(Cell::get_number_of_cells_parent() - all, 18u);
    EXPECT_EQ(Cell::get_number_of_cells_made() - made, 6u) << "names 2, values 2, frames 2";
}

// ------------------------------------------------------------------ depth

// The evaluator's stack is given bytes of room, and its own room back when
// the test is done.
class Room {
public:
    // The initialiser of saved runs before this body, so it holds the room as it was before the
    // change.
    explicit Room(std::size_t bytes) { evaluation_room = bytes; }
    ~Room() { evaluation_room = saved; }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

private:
    std::size_t saved = evaluation_room;
};

const char* const too_deep = "error: Cannot evaluate: recursion too deep";

// Recursions in tail position and not: down, by turns ev and od, and
// let_down through a let; count and endless are not.
Env depth_env() {
    const std::pair<const char*, const char*> definitions[] = {
        {"count", "(lambda (n) (if (= n 0) 0 (+ 1 (count (- n 1)))))"},
        {"endless", "(lambda (n) (+ 1 (endless n)))"},
        {"loop", "(lambda (n) (loop n))"},
        {"down", "(lambda (n) (cond ((= n 0) 0) (#t (down (- n 1)))))"},
        {"ev", "(lambda (n) (if (= n 0) #t (od (- n 1))))"},
        {"od", "(lambda (n) (if (= n 0) #f (ev (- n 1))))"},
        {"let_down", "(lambda (n) (let ((m n)) (if (= m 0) 0 (let_down (- m 1)))))"},
        {"eval_down", "(lambda (n) (if (= n 0) 0 (eval (quote (eval_down (- n 1))))))"},
    };
    Env env = nil();
    // Bound plainly, not statically: a static function would not find its own name, and these call
    // themselves or one another.
    for (const auto& d : definitions)
        env = add_new_binding(d.first, expr(d.second), env);
    return env;
}

// The thread of a test has a native stack of a few MiB, which a recursion
// this deep filled many times over when it recursed there.
TEST(EvalDepth, DeepNonTailRecursionTakesNoNativeStack) {
    // Each step leaves one addition waiting, 300000 of them at the deepest point.
    EXPECT_EQ(result_of_eval("(count 300000)", depth_env()), "300000");
}

// With room for a few thousand pieces of waiting work, a recursion that
// needs more ends with the error, and the next evaluation has the whole room
// again; calls in tail position (of an if, a cond, a let, an eval form, and
// by turns) need none.
TEST(EvalDepth, RecursionBeyondTheRoomIsAnErrorAndTailCallsNeedNoRoom) {
    // The room is 64 KiB. The two failures run before (count 100), which thus shows that the room
    // is free again after an error. ev and od take turns down to 0; from the odd 200001 it is od
    // that gets there, hence #f.
    const Room room(std::size_t(64) << 10);
    check_rows({{"(count 100000)", too_deep},
                {"(endless 1)", too_deep},
                {"(count 100)", "100"},
                {"(down 200000)", "0"},
                {"(ev 200001)", "#f"},
                {"(let_down 100000)", "0"},
                {"(eval_down 100000)", "0"}},
               depth_env());
    // Errors and successes both lie behind this point, and neither may leave waiting work or
    // values on the stacks.
    EXPECT_EQ(pending_depth(), 0u);
    EXPECT_EQ(value_depth(), 0u);
}

// A Ctrl-C (the request its handler leaves, here from another thread) ends
// an endless loop, in tail position or not, however deep it is, as the
// abandonment of the form and of the loads, and the next evaluation runs. The child is killed by an alarm if a loop never sees it.
bool endless_loops_end_when_interrupted() {
    // At 256 MiB the room is large so that (endless 1) can still be going down when the request
    // arrives; in a small room it would end as recursion too deep instead.
    const Room room(std::size_t(256) << 20);
    Env env = depth_env();
    std::vector<std::string> results;
    for (const char* text : {"(loop 1)", "(endless 1)", "(count 3)"}) {
        std::thread ctrl_c([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            interrupt_requested.store(true);
        });
        results.push_back(result_of_eval(text, env));
        // First the join, then the clearing: a request set after take_interrupt would stay pending
        // and abandon whatever is evaluated next. (count 3) normally finishes well before the 20
        // ms are over, so its request is still pending here.
        ctrl_c.join();
        take_interrupt();
    }
    const std::vector<std::string> expected{"abandoned: Interrupted", "abandoned: Interrupted", "3"};
    return results == expected && pending_depth() == 0 && value_depth() == 0;
}

TEST(EvalDepthDeathTest, EndlessLoopsRunUntilInterrupted) {
    // Runs in a child process: if a loop goes on, the alarm's signal kills the child, which does
    // not count as an exit with code 0. _Exit ends the child without running static destructors or
    // exit handlers.
    EXPECT_EXIT(
        {
            alarm(20);
            std::_Exit(endless_loops_end_when_interrupted() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The address space this process maps now.
std::size_t address_space_used() {
    // The first field of statm is the total size of the process in pages; 1000 pages of 4096 bytes
    // would give 4096000. Failing to read it exits with 3, which the test does not take for
    // success.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
        std::_Exit(3);
    std::fclose(statm);
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Leaves the process room bytes more of address space than it maps now.
void limit_address_space_to(std::size_t room) {
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    // The limit counts what is mapped already, so the room is added to the present size. Only the
    // soft limit changes; the hard one is passed back as it was read.
    limit.rlim_cur = address_space_used() + room;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
}

// A deep recursion under a little space: an error, not a crash, whichever
// runs out first, the room of the evaluator's stack or the memory.
void run_in_little_space(void* p) {
    auto* results = static_cast<std::vector<std::string>*>(p);
    Env env = depth_env();
    // The first run has to succeed, so that the second does not pass merely because nothing can be
    // evaluated in so little space.
    for (const char* text : {"(count 1000)", "(count 10000000)"}) {
        try {
            results->push_back(result_of_eval(text, env));
        } catch (std::bad_alloc&) {
            // Running out of memory is as good an outcome here as running out of room, so both are
            // recorded under the same text.
            results->push_back(too_deep);
        }
        forget_unwound_frames();
    }
}

bool deep_runs_fit_in_little_space() {
    std::vector<std::string> results;
    // Called once the limit is set, so the large stack has to be mapped within the space that is
    // left.
    run_on_large_stack(run_in_little_space, &results);
    return results == std::vector<std::string>{"1000", too_deep};
}

// Under a limit on the address space the stacks take what can be mapped.
// The sanitizers' own mappings need more than the limit leaves.
TEST(EvalDepthDeathTest, UnderALimitOnTheAddressSpaceADeepRecursionIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers map more than the limit leaves";
#endif
    // The limit is set in the child, so the other tests keep their address space. The child may
    // map 6 MiB more, and the evaluator's room is cut to 1 MiB at most; min can lower it but not
    // raise it.
    EXPECT_EXIT(
        {
            limit_address_space_to(std::size_t(6) << 20);
            evaluation_room = std::min(evaluation_room, std::size_t(1) << 20);
            std::_Exit(deep_runs_fit_in_little_space() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
