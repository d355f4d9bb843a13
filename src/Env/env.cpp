// env.cpp: bindings, lookup, parameter binding, assignment and the listing of
// environments.
#include "Env/env.h"

#include <cassert>
#include <vector>

#include "Error/error.h"
#include "Library/library.h"

bool bindingp(Object obj) {
    return pairp(obj) && stringp(car(obj)) && !null(cdr(obj)) && null(cddr(obj));
}

Object binding_value(Object obj) { return cadr(obj); }

std::string binding_name(Object obj) { return object_to_string(car(obj)); }

static Env push_binding(Object name_cell, Object value, Env env) {
    Object binding = cons(name_cell, cons(value, nil()));
    assert(bindingp(binding));
    return cons(binding, env);
}

Env add_new_binding(std::string name, Object value, Env env) {
    check(value);
    return push_binding(string_to_object(std::move(name)), value, env);
}

Env add_new_binding_stat(std::string name, Object value, Env env) {
    check(value);
    Object name_cell = string_to_object(std::move(name));
    set_closure(value, env);
    return push_binding(name_cell, value, env);
}

static const std::string& name_of_binding(Object binding) { return text_of(car(binding)); }

static std::string not_found(const std::string& name) { return "'" + name + "' " + "Not found"; }

// The newest binding of name in env, or nil when there is none.
static Object find_binding(const std::string& name, Env env) {
    for (; !null(env); env = cdr(env))
        if (name_of_binding(car(env)) == name)
            return car(env);
    return nil();
}

Object find_value(Object obj, Env env) {
    assert(symbolp(obj));
    const std::string& name = text_of(obj);
    Object binding = find_binding(name, env);
    if (null(binding))
        eval_error(not_found(name));
    return binding_value(binding);
}

void replace_binding(Object obj_name, Object new_value, Env env) {
    const std::string& name = text_of(obj_name);
    Object binding = find_binding(name, env);
    if (null(binding))
        toplevel_error(not_found(name));
    rplacd(binding, cons(new_value, nil()));
}

static bool parameterp(Object lpars) {
    return pairp(lpars) && (symbolp(car(lpars)) || stringp(car(lpars)));
}

Env extend_largs_env(Object lpars, Object lvals, Env env) {
    for (;; lpars = cdr(lpars), lvals = cdr(lvals)) {
        if (null(lpars)) {
            if (!null(lvals))
                eval_error("Too many vals");
            return env;
        }
        if (!parameterp(lpars))
            eval_error("Parameters must be a list of symbols");
        if (null(lvals))
            eval_error("Too many parameters");
        env = add_new_binding(object_to_string(car(lpars)), car(lvals), env);
    }
}

// The environments being printed, outermost first: a closure that leads
// back into one of them is cut and written as [...].
static std::vector<Env>& envs_being_printed() {
    static std::vector<Env> path;
    return path;
}

static bool being_printed(Env env) {
    for (Env e : envs_being_printed())
        if (e == env)
            return true;
    return false;
}

std::ostream& print_binding(std::ostream& s, Object obj) {
    assert(bindingp(obj));
    Object value = binding_value(obj);
    s << "(" << name_of_binding(obj) << " = " << value;
    if (is_static(value)) {
        s << " : closure ";
        print_env(s, get_closure(value));
    }
    return s << ")";
}

std::ostream& print_env_aux(std::ostream& s, Env env) {
    for (; !null(env); env = cdr(env)) {
        print_binding(s, car(env));
        if (!null(cdr(env)))
            s << " | ";
    }
    return s;
}

std::ostream& print_env(std::ostream& s, Env env) {
    if (being_printed(env))
        return s << "[...]";
    envs_being_printed().push_back(env);
    s << "[";
    print_env_aux(s, env);
    envs_being_printed().pop_back();
    return s << "]";
}
