// error.cpp: exception classes and raising functions.
#include "Error/error.h"

#include <utility>

// Raises the interpreter's failures as typed exceptions; the base class is initialised first, so
// it copies m before the member moves from it.
Custom_exception::Custom_exception(std::string m) : std::runtime_error(m), message(std::move(m)) {}

// Hides the const what() of std::runtime_error, so a std::exception reference reads the base's
// copy.
std::string Custom_exception::what() { return message; }

Toplevel_exception::Toplevel_exception(std::string m) : Custom_exception(std::move(m)) {}

Evaluation_exception::Evaluation_exception(std::string m) : Custom_exception(std::move(m)) {}

void eval_error(std::string s) { throw Evaluation_exception(std::move(s)); }

void toplevel_error(std::string s) { throw Toplevel_exception(std::move(s)); }

// The explicit std::string selects the other overload; passing s itself would recurse forever.
void eval_error(const char* s) { eval_error(std::string(s)); }

void toplevel_error(const char* s) { toplevel_error(std::string(s)); }

void quit() { throw Quit_exception(); }

void abandon_loads(const char* message) { throw Abandon_exception(message); }
