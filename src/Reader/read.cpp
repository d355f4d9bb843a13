// read.cpp: the object reader around the parser, the switching of the
// scanner's input stream, and the list building used by the parser.
#include "Reader/read.h"

#include <iostream>
#include <new>
#include <vector>

#include "API/ledger.h"
#include "Core/budget.h"
#include "Core/faults.h"
#include "Error/error.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "Reader/lisp.tab.hpp"

// Made at start-up and thrown as copies, which share its text: the end of
// the input must end a load or the program even when no memory is left.
static const End_of_input_exception end_of_input;

// A syntax error at a terminal, reported by the parser, is raised here.
static void raise_syntax_error_if_any() {
    Text_place place;
    if (take_syntax_error(place))
        throw Syntax_exception(place.stream, place.line);
}

// The rest of the form being read, dropped. A form that the input ends in
// the middle of is the parser's syntax error, as it would have been.
static void skip_form_in_progress() {
    if (form_in_progress() && !skip_rest_of_form())
        yyerror("syntax error");
    raise_syntax_error_if_any();
}

// The lists that the parser is reading, outermost first: the first pair of
// each, nil while it has none. Only the parser holds them, and a collection
// while a long list is read keeps them.
static std::vector<Object>& lists_being_read() {
    static auto* lists = new std::vector<Object>();
    return *lists;
}

static void hold_lists_being_read() {
    for (Object list : lists_being_read())
        Garbage_collector::hold(list);
}

[[maybe_unused]] static const bool held_by_the_reader =
    (Garbage_collector::add_held_source(hold_lists_being_read), true);

void list_begun() { lists_being_read().push_back(nil()); }

void list_ended() { lists_being_read().pop_back(); }

// A read that fails part way leaves the lists it was reading to the
// collector.
struct Reading {
    Reading() { lists_being_read().clear(); }
    ~Reading() { lists_being_read().clear(); }
};

static int parse_whole_form() {
    skip_form_in_progress();
    scanner_form_begins();
    const Reading reading;
    try {
        return yyparse();
    } catch (std::bad_alloc&) {
        skip_form_in_progress();
        throw;
    }
}

// The echo ends its line without showing it: when it is shown is the loop's
// choice.
Object read_object() {
#ifdef LISP_FAULTS
    form_read_begins();
#endif
    if (parse_whole_form() != 0) {
        raise_syntax_error_if_any();
        throw end_of_input;
    }
    Object object = get_read_object();
    print_text(std::cout, "Read: ") << object << '\n';
#ifdef LISP_FAULTS
    form_read_ends();
#endif
    return object;
}

void change_lexer_input(FILE* stream) {
    scanner_input_changed();
    scanner_stream_changed(stream);
    if (stream == stdin)
        yyrestart(stream);
    else
        yyset_in(stream);
}

FILE* get_lexer_input() { return yyget_in(); }

static bool stdin_at_terminal = false;
static void (*call_before_each_read)() = nullptr;

void call_before_reading(void (*before_reading)()) { call_before_each_read = before_reading; }

void before_reading_input() {
    if (call_before_each_read)
        call_before_each_read();
}

void read_stdin_from_terminal() { stdin_at_terminal = true; }

bool reading_terminal_lines() { return stdin_at_terminal; }

void discard_pending_input() {
    forget_form_in_progress();
    if (stdin_at_terminal)
        discard_terminal_line();
    if (FILE* stream = yyget_in()) {
        scanner_input_changed();
        yyrestart(stream);
    }
}

// Reading a list of n elements counts n(n+1)/2 pairs, as a copy of the list
// at each element would make, but makes n. The element is made part of the
// list before anything is collected: the parser holds nothing else that has
// not been put into a list being read.
void cons_back_parser(List_being_read& list, Object a) {
    check(list.first);
    check(a);
    Object pair = cons(a, nil());
    count_copy_of_list_read(list.length);
    if (null(list.first)) {
        list.first = pair;
        lists_being_read().back() = pair;
    } else {
        rplacd(list.last, pair);
    }
    list.last = pair;
    ++list.length;
    collect_when_due_elsewhere();
}
