// env.cpp: bindings, lookup, parameter binding, assignment and the listing of
// environments.
#include "Env/env.h"

#include <cassert>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/cell.h"
#include "Error/error.h"
#include "GC/garbage_collector.h"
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

// ------------------------------------------------------------ lookup cache
//
// Under dynamic scope a recursion of depth d piles d bindings of its
// parameters on the global ones, and every call looks its own name up
// through all of them. The cache remembers, for an environment pair and a
// name, the newest binding of that name in the list that starts there. An
// environment pair never changes once made (assignment replaces the rest of
// a binding, never the rest of an environment pair), so an entry stays exact
// as long as its pair lives; entries of pairs about to be collected are
// dropped before each sweep. Only walks of probe_interval pairs or more are
// remembered, and a walk that does not end at its first binding consults the
// cache there and once every probe_interval pairs after it.

namespace {

constexpr int probe_interval = 4;

struct Lookup_key {
    Env env;
    std::string_view name;  // the text of a name cell that the entry keeps alive
    bool operator==(const Lookup_key& other) const { return env == other.env && name == other.name; }
};

struct Lookup_hash {
    std::size_t operator()(const Lookup_key& key) const {
        return std::hash<std::string_view>()(key.name) * 31 + std::hash<const void*>()(key.env);
    }
};

typedef std::unordered_map<Lookup_key, Object, Lookup_hash> Lookup_cache;

void drop_dying_entries();

Lookup_cache& lookup_cache() {
    static auto* cache = [] {
        Garbage_collector::set_before_sweep(drop_dying_entries);
        return new Lookup_cache();
    }();
    return *cache;
}

void drop_dying_entries() {
    Lookup_cache& cache = lookup_cache();
    for (auto entry = cache.begin(); entry != cache.end();)
        entry = Garbage_collector::marked(entry->first.env) ? std::next(entry) : cache.erase(entry);
}

Object remember(Env start, Object binding, int steps) {
    if (steps >= probe_interval)
        lookup_cache().emplace(Lookup_key{start, text_of(car(binding))}, binding);
    return binding;
}

}  // namespace

// The newest binding of name in env, or nil when there is none.
static Object find_binding(const std::string& name, Env env) {
    const Env start = env;
    for (int steps = 0; !null(env); env = cdr(env), ++steps) {
        if (name_of_binding(car(env)) == name)
            return remember(start, car(env), steps);
        if (steps % probe_interval == 0) {
            auto hit = lookup_cache().find(Lookup_key{env, name});
            if (hit != lookup_cache().end())
                return remember(start, hit->second, steps);
        }
    }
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
