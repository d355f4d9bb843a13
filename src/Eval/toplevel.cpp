// toplevel.cpp: the read-eval-print loop, file loading and the global state.
#include "Eval/toplevel.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>

#include "Env/env.h"
#include "Error/error.h"
#include "Eval/defs.h"
#include "Eval/eval.h"
#include "Eval/interrupt.h"
#include "Eval/output.h"
#include "Eval/stack.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"
#include "Reader/read.h"
#include "Terminal/terminal.h"

#ifdef DIALECT_Q
static const char prompt[] = "Vashtil: ";
#else
static const char prompt[] = "Merveille des merveilles: ";
#endif

// A session begins with constants that no earlier session gave a closure.
Toplevel::Toplevel() : global_env(nil()), STAT_MODE(false) {
    forget_constant_closures();
    init_GC();
    add_to_GC_root(global_env);
    call_before_reading(show_output);
}

// ------------------------------------------------------------ output policy
//
// When what the loop writes is shown. Standard output's buffer writes it at
// every line end at a terminal, in blocks elsewhere (Eval/output.h); the
// loop chooses the line ends at which a terminal shows it (the prompt's is
// the terminal unit's: at once when it reads standard input), and shows it
// itself before it may wait. The reader shows it before each read.

// Whether the loop answers the form with a line of its own at once, having
// computed nothing that takes time or writes elsewhere: an atom, whose value
// or failure comes next, or a definition whose value is written as an atom
// or is a function's lambda form.
static bool answered_at_once(Object form) {
    if (!pairp(form))
        return true;
    const Meaning keyword = meaning_of(car(form));
    if (keyword != Meaning::define_ && keyword != Meaning::definestat_)
        return false;
    // Only (define name value) evaluates something: its value.
    Object rest = cdr(form);
    const bool evaluates_value = pairp(rest) && symbolp(car(rest)) && pairp(cdr(rest));
    return !evaluates_value || !pairp(cadr(rest));
}

// The echo is shown before a form that takes time; otherwise with the
// answer's line end, in one write instead of two.
static void end_echo(Object form) {
    if (!answered_at_once(form))
        std::cout.flush();
}

// Opening a source file may wait: a named pipe, until something writes it.
static void before_opening_source() { show_output(); }

// --------------------------------------------------------------- the loop

// Whether obj is a non-empty list headed by the symbol keyword.
static bool toplevel_formp(Object obj, Meaning keyword) {
    return pairp(obj) && meaning_of(car(obj)) == keyword;
}

bool Toplevel::is_load_directive(Object obj) { return toplevel_formp(obj, Meaning::load_); }

// Reading the next form needs room as well, and reading collects only once
// many cells were made: the cells of a form that ran out of memory are
// reclaimed at once. They are all younger than the last collection between
// forms, and the roots are still those of that collection: a failing form
// binds nothing. A collection that runs out of memory itself leaves them to
// the next one.
static void reclaim_failed_form() {
    try {
        Garbage_collector::clean_young_memory();
    } catch (std::bad_alloc&) {
    }
}

// The message, a newline and another: they follow one another, so one flush
// after the last shows the same as one after each. Writing a fixed text
// needs no memory.
static void report_error(const char* message) { std::cout << message << '\n' << std::endl; }

// The text of the exception as it was made, without a copy.
static const char* message_of(const Toplevel_exception& e) { return static_cast<const std::runtime_error&>(e).what(); }

// Forms in a row that fail while they are read before the loads in progress
// are abandoned: memory is then too short to read anything, and every later
// form of the files would fail the same way.
constexpr int read_failures_before_abandoning = 3;

Object Toplevel::read_form() {
    try {
        Object obj = read_object();
        read_failures = 0;
        end_echo(obj);
        return obj;
    } catch (std::bad_alloc&) {
        ++read_failures;
        throw;
    }
}

void Toplevel::handle(Object obj) {
    if (is_load_directive(obj))
        handle_load(obj);
    else
        handle_form(obj);
}

// The form being handled, or null: what handles a form may read it again
// once a part of it is evaluated, and a collection during evaluation keeps
// only what its held sources hold. A load directive is not held: the loader
// keeps copies of what it needs, and the collections between the forms of
// the file reclaim it.
static Object form_being_handled = nullptr;

static void hold_form_being_handled() { Garbage_collector::hold(form_being_handled); }

[[maybe_unused]] static const bool held_by_the_loop =
    (Garbage_collector::add_held_source(hold_form_being_handled), true);

void Toplevel::handle_form(Object obj) {
    struct Handling {
        explicit Handling(Object form) { form_being_handled = form; }
        ~Handling() { form_being_handled = nullptr; }
    } const handling(obj);
    handle_parts(obj);
}

void Toplevel::handle_parts(Object obj) {
    if (Toplevel_form form = pairp(obj) ? toplevel_form_of(meaning_of(car(obj))) : nullptr)
        form(cdr(obj), global_env, STAT_MODE);
    else
        std::cout << eval(obj, global_env) << std::endl;
}

// What follows a form handled without error. A collection that runs out of
// memory leaves its garbage to the next one: the form itself is done.
void Toplevel::end_pass() {
#ifdef DIALECT_P
    // The block's line ends follow one another with nothing done in
    // between: one flush at its end shows the same.
    std::cout << "\nMiracle des miracles !\n" << std::endl;
#endif
    if (STAT_MODE)
        print_stats();
    Garbage_collector::remove_last_from_root();
    add_to_GC_root(global_env);
    try {
        Garbage_collector::clean_young_memory();
    } catch (std::bad_alloc&) {
    }
}

void Toplevel::give_up_unreadable_loads() {
    if (read_failures < read_failures_before_abandoning || loads.empty())
        return;
    read_failures = 0;
    abandon_loads("Loading abandoned: out of memory");
}

// The names that Tab completes at the prompt: the keywords of the dialect and
// the names bound in env.
static std::vector<std::string> names_to_complete(Env env) {
    std::vector<std::string> names = keyword_texts();
    for (; !null(env); env = older_bindings(env))
        names.push_back(binding_name(newest_binding(env)));
    return names;
}

// Output that could not be written ends the program before the next form.
void Toplevel::go() {
    for (;;) {
        check_output();
        show_output_when_due();
        try {
            // A Ctrl-C between two forms, in a file being loaded above all.
            check_interrupt_elsewhere();
            const Env env = global_env;
            write_prompt(prompt, [env] { return names_to_complete(env); });
            handle(read_form());
            end_pass();
        } catch (Toplevel_exception& e) {
            forget_unwound_frames();
            report_error(message_of(e));
        } catch (std::bad_alloc&) {
            // Nothing is bound before a form's value exists, so the session
            // goes on as after any other error.
            forget_unwound_frames();
            reclaim_failed_form();
            report_error("Cannot evaluate: out of memory");
            give_up_unreadable_loads();
        } catch (Syntax_exception& e) {
            report_place_of(e);
            pass_abandonment_on(Abandon_exception(""));
        } catch (Abandon_exception& e) {
            pass_abandonment_on(e);
        }
    }
}

// The abandonment goes on through every load in progress; the loop that
// reads with none in progress ends it.
void Toplevel::pass_abandonment_on(const Abandon_exception& e) {
    forget_unwound_frames();
    if (!loads.empty())
        throw e;
    end_abandonment(e);
}

// "Interrupted" stands on a line of its own: below the ^C that the terminal
// shows for the key, and below the output that it cut short. Back at the
// terminal, what was typed ahead and the rest of the line are dropped.
void Toplevel::end_abandonment(const Abandon_exception& e) {
    forget_unwound_frames();
    const bool key_shown = take_interrupt() && terminal_shows_interrupts();
    const bool output_cut_short = take_output_cut_short();
    if (e.what()[0] != '\0') {
        if (key_shown || output_cut_short)
            std::cout << '\n';
        report_error(e.what());
    }
    if (terminal_reads_stdin()) {
        discard_pending_input();
        discard_typed_ahead();
    }
}

// The file of a syntax error is named with the line in it, when the text
// came from a file being loaded.
void Toplevel::report_place_of(const Syntax_exception& e) const {
    for (const Load& load : loads)
        if (load.file == e.stream && e.line > 0)
            std::cerr << "in " << load.path << ", line " << e.line << std::endl;
}

// Opens path for reading; a directory cannot be read as source text and is
// refused like a missing file, and so is a name with a NUL in it, which
// names no file.
static FILE* open_source(const std::string& path) {
    before_opening_source();
    FILE* file = path.find('\0') == std::string::npos ? std::fopen(path.c_str(), "r") : nullptr;
    struct stat status;
    if (file && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file)
        throw Toplevel_exception("File does not exists");
    return file;
}

void Toplevel::handle_load(Object obj) {
    Object argument = null(cdr(obj)) ? nil() : cadr(obj);
    if (!stringp(argument))
        throw Toplevel_exception("Argument must be a string");
    const std::string& quoted = text_of(argument);
    const std::string path = quoted.size() < 2 ? std::string() : quoted.substr(1, quoted.size() - 2);
    loads.push_back({path, nullptr});
    FILE* file = nullptr;
    try {
        file = loads.back().file = open_source(path);
    } catch (...) {
        loads.pop_back();
        throw;
    }
    FILE* saved = get_lexer_input();
    change_lexer_input(file);
    const auto end_load = [&] {
        loads.pop_back();
        std::fclose(file);
        change_lexer_input(saved);
    };
    // What the reader holds of an abandoned file is never read.
    try {
        handle_load_core(path);
    } catch (Abandon_exception&) {
        discard_pending_input();
        end_load();
        throw;
    }
    end_load();
}

void Toplevel::handle_load_core(std::string file_name) {
    std::cout << "Loading file " << file_name << "..." << std::endl;
    try {
        go();
    } catch (End_of_input_exception&) {
        std::cout << "File " << file_name << " loaded!" << std::endl;
    }
}

void Toplevel::handle_load_from_string(std::string path) {
    Object file_name = string_to_object("\"" + path + "\"");
    Object load = symbol_to_object("load");
    try {
        handle_load(cons(load, cons(file_name, nil())));
    } catch (Abandon_exception& e) {
        end_abandonment(e);
    }
}

int run_toplevel(int argc, char** argv) {
    Toplevel toplevel;
    try {
        if (argc == 2) {
            try {
                toplevel.handle_load_from_string(argv[1]);
            } catch (Toplevel_exception& e) {
                std::cout << std::endl << "Runtime critical error : " << message_of(e) << std::endl;
                return 1;
            }
            change_lexer_input(stdin);
        }
        toplevel.go();
    } catch (Quit_exception&) {
        std::cout << std::endl << "May Lisp be with you!" << std::endl;
    } catch (End_of_input_exception& e) {
        std::cout << std::endl << "Runtime critical error : " << e.what() << std::endl;
    }
    return 0;
}
