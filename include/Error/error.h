// error.h: the exceptions that carry user errors, and the functions that raise them.
#pragma once

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

// Base of the system's own errors; the message is stored verbatim.
class Custom_exception : public std::runtime_error {
    std::string message;

public:
    explicit Custom_exception(std::string m);
    using std::runtime_error::what;
    std::string what();
};

// Shown to the user by the loop, which then reads the next form.
class Toplevel_exception : public Custom_exception {
public:
    explicit Toplevel_exception(std::string m);
};

// A failed lookup or parameter binding; the evaluator converts it.
class Evaluation_exception : public Custom_exception {
public:
    explicit Evaluation_exception(std::string m);
};

// The user asked to leave.
class Quit_exception : public std::exception {
public:
    Quit_exception() = default;
};

// The reader found no further object: ends the innermost load, or at the
// interactive level the session. A std::runtime_error with the message
// "End of input stream", caught by its own type so that no other error is
// taken for it.
class End_of_input_exception : public std::runtime_error {
public:
    End_of_input_exception() : std::runtime_error("End of input stream") {}
};

// A broken internal invariant found at run time: a cell whose validity stamp
// is not its address. The collector checks stamps without it; anywhere else
// nothing catches it, and like a failed assertion it stops the program. The
// message is a fixed text, so that raising it needs no memory.
class Invariant_exception : public std::exception {
    const char* message;

public:
    explicit Invariant_exception(const char* m) : message(m) {}
    const char* what() const noexcept override { return message; }
};

// Ends every load in progress: each closes its file and gives the reader
// back the input it was reading, and the loop at the interactive level
// writes the message, unless it is empty, and goes on. The message is a
// fixed text, so that raising it needs no memory. At a terminal a Ctrl-C
// and a syntax error abandon the loads too.
class Abandon_exception : public std::exception {
    const char* message;

public:
    explicit Abandon_exception(const char* m) : message(m) {}
    const char* what() const noexcept override { return message; }
};

// A syntax error in text read while standard input is a terminal, already
// reported by the reader: where the text came from, and the line there of
// the last character read (0 when unknown).
class Syntax_exception : public std::exception {
public:
    Syntax_exception(FILE* s, long l) : stream(s), line(l) {}
    FILE* const stream;
    const long line;
};

// A write to standard output failed: the program ends with an error of its
// own. Carries the system's error number.
class Output_exception : public std::exception {
    int error;

public:
    explicit Output_exception(int e) : error(e) {}
    int error_number() const { return error; }
};

[[noreturn]] void eval_error(std::string s);
[[noreturn]] void toplevel_error(std::string s);
// The same for a fixed message: the text becomes a string out of line, so
// that the callers' frames, which the evaluator stacks at every call, keep
// no room for it.
[[noreturn]] void eval_error(const char* s);
[[noreturn]] void toplevel_error(const char* s);
[[noreturn]] void quit();
[[noreturn]] void abandon_loads(const char* message);
