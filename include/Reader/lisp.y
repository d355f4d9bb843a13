%code top {
// The parser's stacks grow on the native stack instead of the heap: a
// collection when the memory budget is reached finds what they hold there,
// and an exception that leaves the parser (memory running out) leaves
// nothing of them behind.
#define YYSTACK_USE_ALLOCA 1
}

%code requires {
// lisp.y: the parser. Each call reads the close parentheses that precede an
// object, dropping them, then exactly one object, and stops at the token
// that completes it.
#include <cstdio>
#include <string>

#include "Library/globals.h"
#include "Reader/read.h"
}

%code provides {
// The scanner generated from lisp.l.
int yylex();
void yyrestart(FILE* stream);
void yyset_in(FILE* stream);
FILE* yyget_in();
// Tells the scanner that its input may hold text it has not seen: another
// stream, or more of the same after its end.
void scanner_input_changed();
// Whether the tokens handed out so far left a list open: a form is being read.
bool form_in_progress();
// Reads the tokens that complete the form being read and drops them, making
// no copy of their texts; false when the input ends first, which ends the
// form too.
bool skip_rest_of_form();
// Drops the count of open lists: the rest of the form is not to be read.
void forget_form_in_progress();
// Tells the scanner that a new form is to be read.
void scanner_form_begins();
// Tells the scanner that yyin is now stream, for the places of errors.
void scanner_stream_changed(FILE* stream);
extern char* yytext;
extern int yylineno;

// Where a character of the input came from: the stream and the line in it.
struct Text_place {
    FILE* stream;
    long line;
};
// The place of the last character scanned.
Text_place place_of_last_character();

// Whether standard input is read as a terminal's lines.
bool reading_terminal_lines();
// To be called before each read of the input.
void before_reading_input();

// Reports a parse failure on standard error and ends the process, unless
// standard input is a terminal: take_syntax_error then gives its place.
void yyerror(const char* s);
bool take_syntax_error(Text_place& place);
}

%code {
#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "Library/library.h"

// The object of the last successful parse.
static Object result = nullptr;

// The token text copied by the scanner becomes the cell's text, bytes after
// a NUL included, without another copy.
static Object symbol_of_token(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return symbol_to_object(std::move(*owned));
}

static Object string_of_token(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return string_to_object(std::move(*owned));
}
}

%union {
    Object Object_value;
    List_being_read list_value;
    int number_value;
    std::string* string_value;
}

%token <number_value> Token_number
%token <string_value> Token_symbol Token_string
%token Token_lpar Token_rpar Token_nil Token_blank Token_EOF

%type <Object_value> expr
%type <list_value> expr_list

%start start

%%

start
    : rpar_list expr                    { result = $2; YYACCEPT; }
    | Token_EOF                         { YYABORT; }
    ;

expr
    : Token_number                      { $$ = number_to_object($1); }
    | Token_nil                         { $$ = nil(); }
    | Token_symbol                      { $$ = symbol_of_token($1); }
    | Token_string                      { $$ = string_of_token($1); }
    | Token_lpar expr_list Token_rpar   { $$ = $2.first; list_ended(); }
    ;

expr_list
    : %empty                            { $$ = List_being_read{nil(), nil(), 0}; list_begun(); }
    | expr_list expr                    { $$ = $1; cons_back_parser($$, $2); }
    ;

rpar_list
    : %empty
    | rpar_list Token_rpar
    ;

%%

Object get_read_object() { return result; }

static bool syntax_error_pending = false;
static Text_place syntax_error_place = {nullptr, 0};

// At a terminal the program goes on: the parser gives up on the form as at
// the end of its input, and the reader raises the error.
void yyerror(const char* s) {
    std::cerr << "ERROR: " << s << " at symbol \"" << yytext << "\"on line " << yylineno
              << std::endl;
    if (reading_terminal_lines()) {
        syntax_error_pending = true;
        syntax_error_place = place_of_last_character();
        return;
    }
#ifndef LISP_FUZZ
    std::exit(1);
#endif
    // The fuzzing build keeps running: the parser then gives up on this input
    // as at its end, and the fuzzer goes on in the same process.
}

bool take_syntax_error(Text_place& place) {
    const bool pending = syntax_error_pending;
    syntax_error_pending = false;
    place = syntax_error_place;
    return pending;
}
