// read.cpp: the object reader around the parser, the switching of the
// scanner's input stream, and the list building used by the parser.
#include "Reader/read.h"

#include <iostream>
#include <stdexcept>

#include "Eval/stack.h"
#include "Library/library.h"
#include "Reader/lisp.tab.hpp"

Object read_object() {
    if (yyparse() != 0)
        throw std::runtime_error("End of input stream");
    Object object = get_read_object();
    print_text(std::cout, "Read: ") << object << std::endl;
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
