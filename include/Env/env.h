// env.h: environments, newest binding first. An environment is nil, a pair
// of a binding and the environment below it, or a frame, which holds a
// parameter's binding and the environment below it in one cell. A binding is
// the two-element list of a cell holding the name and the value, or a frame;
// the name is a string cell, or the symbol or string written as a function's
// parameter.
#pragma once

#include <ostream>
#include <string>

#include "Library/globals.h"
#include "Library/library.h"

inline bool bindingp(Object obj) {
    return framep(obj) ||
           (pairp(obj) && namep(car(obj)) && !null(cdr(obj)) && null(cddr(obj)));
}
inline Object binding_name_cell(Object obj) { return framep(obj) ? frame_name(obj) : car(obj); }
inline Object binding_value(Object obj) { return framep(obj) ? frame_value(obj) : cadr(obj); }
// The newest binding of an environment that is not nil, and the environment
// below it.
inline Object newest_binding(Env env) { return framep(env) ? env : car(env); }
inline Env older_bindings(Env env) { return framep(env) ? frame_rest(env) : cdr(env); }
std::string binding_name(Object obj);

// env extended in front by a binding of name to value; env itself is unchanged.
Env add_new_binding(std::string name, Object value, Env env);
// The same, with the closure of value set to env.
Env add_new_binding_stat(std::string name, Object value, Env env);
// Gives the newest binding named like obj_name the value new_value, in place.
void replace_binding(Object obj_name, Object new_value, Env env);
// env extended by one binding per parameter, from left to right, to the
// values of an application's arguments. bind_call is the evaluator's way;
// this one, which leaves every frame in, is what bind_call falls back on, and
// the reference that tests compare it against.
Env bind_arguments(Object lpars, const Arguments& args, Env env);
// env without the frames at its top whose names are among the parameters
// lpars: in the environment of a call that binds lpars on top of env, no
// lookup can reach them, as a newer binding of the same name comes first.
Env below_hidden_frames(Object lpars, Env env);
// The environment in which a function or a let runs: the parameters bound
// on top of env, less the frames they hide. The lookups from it find what
// they would find from the whole of env; nothing else in it differs, since
// frames hold only parameters, which no listing shows and no closure
// holds. A frame left out lives on for whatever else holds it, such as a
// caller that still waits with the environment it belongs to; a frame that
// nothing holds is reclaimed, so that a loop of calls in tail position runs
// in bounded memory.
//
// A call of one value, the commonest, goes to bind_one, which binds one
// parameter without the loops and arrays of bind_several; the choice is
// inlined into the caller, so that neither pays for the other.
Env bind_one(Object lpars, const Arguments& args, Env env);
Env bind_several(Object lpars, const Arguments& args, Env env);
// The same for parameters known to be well formed: as many parameter cells
// as there are values, few_parameters at most, checked by the caller once
// for all its calls, as the evaluator does for an analysed function.
constexpr std::size_t few_parameters = 4;
Env bind_checked_one(Object parameter, const Arguments& args, Env env);
Env bind_checked_several(const Object* parameters, const Arguments& args, Env env);
inline Env bind_checked(const Object* parameters, const Arguments& args, Env env) {
    return args.count == 1 ? bind_checked_one(parameters[0], args, env) : bind_checked_several(parameters, args, env);
}
inline Env bind_call(Object lpars, const Arguments& args, Env env) {
    return args.count == 1 ? bind_one(lpars, args, env) : bind_several(lpars, args, env);
}
// The value of the newest binding named like the symbol obj.
__attribute__((returns_nonnull)) Object find_value(Object obj, Env env);
// The newest binding of the text name in env, or nil when there is none.
Object find_binding_named(const Text* name, Env env);

std::ostream& print_binding(std::ostream& s, Object obj);
std::ostream& print_env_aux(std::ostream& s, Env env);
std::ostream& print_env(std::ostream& s, Env env);
