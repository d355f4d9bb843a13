// read.cpp: the object reader around the parser, the switching of the
// scanner's input stream, and the list building used by the parser.
#include "Reader/read.h"

#include <iostream>
#include <stdexcept>

#include "Eval/defs.h"
#include "Eval/stack.h"
#include "Library/library.h"
#include "Reader/lisp.tab.hpp"

// Whether the loop answers the form with a line of its own at once, having
// computed nothing that takes time or writes elsewhere: an atom, whose value
// or failure comes next, or a definition whose value is written as an atom
// or is a function's lambda form.
static bool answered_at_once(Object form) {
    if (!pairp(form))
        return true;
    const Meaning keyword = meaning_of(car(form));
    if (keyword != Meaning::define && keyword != Meaning::definestat)
        return false;
    // Only (define name value) evaluates something: its value.
    Object rest = cdr(form);
    const bool evaluates_value = pairp(rest) && symbolp(car(rest)) && pairp(cdr(rest));
    return !evaluates_value || !pairp(cadr(rest));
}

// The echo's line end is flushed with the answer's when that follows at
// once: the same output, in one write instead of two.
Object read_object() {
    if (yyparse() != 0)
        throw std::runtime_error("End of input stream");
    Object object = get_read_object();
    print_text(std::cout, "Read: ") << object << '\n';
    if (!answered_at_once(object))
        std::cout.flush();
    return object;
}

void change_lexer_input(FILE* stream) {
    scanner_input_changed();
    if (stream == stdin)
        yyrestart(stream);
    else
        yyset_in(stream);
}

FILE* get_lexer_input() { return yyget_in(); }

// Reading a list of n elements counts n(n+1)/2 pairs, as a copy of the list
// at each element would make, but makes n. What the parser holds lies on the
// native stack, in its own stacks and in the arguments.
void cons_back_parser(List_being_read& list, Object a) {
    check(list.first);
    check(a);
    collect_when_due();
    Object pair = cons(a, nil());
    count_pairs_not_made(list.length);
    if (null(list.first))
        list.first = pair;
    else
        rplacd(list.last, pair);
    list.last = pair;
    ++list.length;
}
