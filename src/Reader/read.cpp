// read.cpp: the object reader around the parser, the switching of the
// scanner's input stream, and the list building used by the parser.
#include "Reader/read.h"

#include <iostream>
#include <stdexcept>
#include <vector>

#include "Eval/stack.h"
#include "Library/library.h"
#include "Reader/lisp.tab.hpp"

Object read_object() {
    if (yyparse() != 0)
        throw std::runtime_error("End of input stream");
    Object object = get_read_object();
    std::cout << "Read: " << object << std::endl;
    return object;
}

void change_lexer_input(FILE* stream) {
    if (stream == stdin)
        yyrestart(stream);
    else
        yyset_in(stream);
}

FILE* get_lexer_input() { return yyget_in(); }

// The copy is made from the last element back, as the recursive definition
// cons(car(l), append_parser(cdr(l), m)) does, but without a native stack
// frame per element. The elements are gathered in storage kept from one
// call to the next, since the parser appends at every element it reads.
Object append_parser(Object l, Object m) {
    check(l);
    check(m);
    static std::vector<Object> elements;
    elements.clear();
    for (Object rest = l; !null(rest); rest = cdr(rest))
        elements.push_back(car(rest));
    Object copy = m;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element)
        copy = cons(*element, copy);
    return copy;
}

// Reading a list of n elements makes n(n+1)/2 pairs, nearly all of them
// copies dropped at once: they are collected as those of a long evaluation
// are. What the parser holds lies on the native stack, in its own stacks and
// in the arguments.
Object cons_back_parser(Object l, Object a) {
    check(l);
    check(a);
    collect_when_due();
    return append_parser(l, cons(a, nil()));
}
