// env.cpp: bindings, lookup, parameter binding, assignment and the listing of
// environments.
#include "Env/env.h"

#include <cassert>
#include <cstdint>
#include <vector>

#include "API/ledger.h"
#include "Core/cell.h"
#include "Error/error.h"
#include "Eval/interrupt.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"

// ----------------------------------------------------------------- bindings

std::string binding_name(Object obj) { return object_to_string(binding_name_cell(obj)); }

static Env push_binding(Object name_cell, Object value, Env env) {
    return cons(cons(name_cell, cons(value, nil())), env);
}

Env add_new_binding(std::string name, Object value, Env env) {
    check(value);
    return push_binding(string_to_object(std::move(name)), value, env);
}

// A parameter's binding is a frame named by the parameter's own cell: the
// string cell that would name it, and two of its pairs, are only counted.
// Such bindings are only ever looked up, which compares texts: the
// environments that hold them live while their function runs, and the forms
// that print or change environments, or give values a closure, work on the
// global one only.
__attribute__((always_inline)) static inline Env bind_parameter(Object parameter, Object value, Env env) {
    check(value);
    Env extended = push_frame(parameter, value, env);
    count_binding_name();
    return extended;
}

// The closure is set once nothing can fail any more: a definition that runs
// out of memory leaves the value as it was.
Env add_new_binding_stat(std::string name, Object value, Env env) {
    check(value);
    Object name_cell = string_to_object(std::move(name));
    Env extended = push_binding(name_cell, value, env);
    set_closure(value, env);
    return extended;
}

// ------------------------------------------------------------ lookup cache
//
// Under dynamic scope a recursion of depth d piles d bindings of its
// parameters on the global ones, and every call looks its own name up
// through all of them. The cache remembers, for a node of an environment (a
// pair or a frame) and a name, the newest binding of that name in the
// environment that starts there. A node never changes once made (assignment
// replaces the rest of a binding, never the rest of an environment), so an
// entry stays exact as long as its node lives; entries of nodes about to be
// collected are dropped before each sweep. The cache is a fixed table in
// which a new entry replaces whatever held its slot: a lost entry only costs
// a longer walk. Every walk that does not end at its first node is
// remembered, and it consults the cache at each node whose binding is not
// the one sought: a new environment extends one that was searched a moment
// ago, a few nodes down.

namespace {

constexpr std::size_t cache_slots = std::size_t(1) << 10;

// Plain data, all null when unused: the table starts in zeroed storage and
// costs nothing at start-up.
struct Lookup_entry {
    Env env;
    const Text* name;   // held by the binding's name cell, alive with env
    Object binding;
};

// The entries, and the indices of those in use: pruning before each sweep
// looks at these only, which keeps collections after small forms cheap.
struct Lookup_cache {
    Lookup_entry entries[cache_slots];
    std::size_t filled[cache_slots];
    std::size_t filled_count;
};

Lookup_cache cache;

void drop_dying_entries() {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < cache.filled_count; ++k) {
        const std::size_t i = cache.filled[k];
        if (Garbage_collector::marked(cache.entries[i].env))
            cache.filled[kept++] = i;
        else
            cache.entries[i] = Lookup_entry();
    }
    cache.filled_count = kept;
}

[[maybe_unused]] const bool pruned_before_sweeps = (Garbage_collector::add_before_sweep(drop_dying_entries), true);

// Cells lie 48 bytes apart and texts at least 16: the address bits from the
// fifth on tell the nodes of an environment and the names apart.
std::size_t slot_index(Env env, const Text* name) {
    const auto address = reinterpret_cast<std::uintptr_t>(env);
    const auto text = reinterpret_cast<std::uintptr_t>(name);
    return ((text ^ address) >> 4) & (cache_slots - 1);
}

const Lookup_entry& remembered(Env env, const Text* name) { return cache.entries[slot_index(env, name)]; }

void remember(Env env, const Text* name, Object binding) {
    const std::size_t i = slot_index(env, name);
    if (!cache.entries[i].env)
        cache.filled[cache.filled_count++] = i;
    cache.entries[i] = Lookup_entry{env, name, binding};
}

}  // namespace

// ---------------------------------------------------- lookup and assignment

static std::string not_found(const std::string& name) { return "'" + name + "' " + "Not found"; }

// Out of line and cold, so that the lookup, which the evaluator inlines,
// stays short.
[[noreturn]] __attribute__((noinline, cold)) static void report_not_found(Object obj) {
    eval_error(not_found(text_of(obj)));
}

// The newest binding of name in env, or nil when there is none.
// Names are shared texts, so comparing them compares addresses. The first
// frames are compared without the cache: they are mostly those of the
// function running, which a probe would cost more than. A walk that goes on
// among the global bindings is remembered where it left the frames too: the
// next call's walk starts at new frames, and finds it there.
constexpr int frames_walked_without_cache = 4;

// The binding remembered for name at the node env, or null.
__attribute__((always_inline)) static inline Object remembered_binding(Env env, const Text* name) {
    const Lookup_entry& entry = remembered(env, name);
    return entry.env == env && entry.name == name ? entry.binding : nullptr;
}

// The walk on from env, with the cache, of a lookup that started at start
// and went past the frames on top; first_global is the first global node
// that it passed, when any. Out of line, so that the lookup's own code,
// which finds most names in the first frames or the first global binding,
// needs few registers.
__attribute__((noinline)) static Object find_binding_on(const Text* name, Env start, Env env, Env first_global) {
    for (; !null(env); env = older_bindings(env)) {
        const bool frame = framep(env);
        Object binding = frame ? env : car(env);
        if ((frame ? frame_text(env) : name_of(car(binding))) != name) {
            binding = remembered_binding(env, name);
            if (!binding) {
                if (!frame && !first_global)
                    first_global = env;
                continue;
            }
        }
        if (env != start)
            remember(start, name, binding);
        if (first_global && first_global != start)
            remember(first_global, name, binding);
        return binding;
    }
    return nil();
}

static Object find_binding(const Text* name, Env env) {
    for (int i = 0; i < frames_walked_without_cache && framep(env); ++i, env = frame_rest(env))
        if (frame_text(env) == name)
            return env;
    return find_binding_on(name, env, env, nullptr);
}

// The frames on top, then the first global binding and what the cache
// remembers there, are looked at in place, and the value is read where its
// binding is found, whose kind is known there: a function calling itself,
// or one defined last, or one called from there before, is found without a
// call. The walk goes on beyond.
Object find_value(Object obj, Env env) {
    assert(symbolp(obj));
    const Text* name = name_of(obj);
    for (int i = 0; i < frames_walked_without_cache && framep(env); ++i, env = frame_rest(env))
        if (frame_text(env) == name)
            return frame_value(env);
    Object binding;
    if (pairp(env)) {
        binding = car(env);
        if (name_of(car(binding)) == name)
            return cadr(binding);
        binding = remembered_binding(env, name);
        if (!binding)
            binding = find_binding_on(name, env, cdr(env), env);
    } else {
        binding = find_binding_on(name, env, env, nullptr);
    }
    if (null(binding))
        report_not_found(obj);
    return binding_value(binding);
}

Object find_binding_named(const Text* name, Env env) { return find_binding(name, env); }

void replace_binding(Object obj_name, Object new_value, Env env) {
    Object binding = find_binding(name_of(obj_name), env);
    if (null(binding))
        toplevel_error(not_found(text_of(obj_name)));
    assert(!framep(binding) && "assignment is a toplevel form: it never meets a parameter's frame");
    rplacd(binding, cons(new_value, nil()));
}

// --------------------------------------------------------------- parameters

__attribute__((always_inline)) static inline bool parameterp(Object lpars) {
    return pairp(lpars) && namep(car(lpars));
}

Env bind_arguments(Object lpars, const Arguments& args, Env env) {
    for (Argument_walk walk(args);; walk.next()) {
        if (null(lpars)) {
            if (!walk.done())
                eval_error("Too many vals");
            return env;
        }
        if (!parameterp(lpars))
            eval_error("Parameters must be a list of symbols");
        if (walk.done())
            eval_error("Too many parameters");
        Object parameter = car(lpars);
        lpars = cdr(lpars);
        env = bind_parameter(parameter, walk.value(), env);
    }
}

// Whether name is the text of one of the parameters lpars. The walk stops
// where lpars stops being a list of parameters: binding reports that.
static bool names_a_parameter(const Text* name, Object lpars) {
    for (; parameterp(lpars); lpars = cdr(lpars))
        if (name_of(car(lpars)) == name)
            return true;
    return false;
}

Env below_hidden_frames(Object lpars, Env env) {
    while (framep(env) && names_a_parameter(frame_text(env), lpars))
        env = frame_rest(env);
    return env;
}

// A call of a few parameters, well formed and given as many values, is
// bound in one walk of its parameters; any other goes the general way,
// which reports what is wrong after binding what it can, in order. When a
// function calls itself, the frames on top are those of its own parameter
// cells, the last first, and they are told by the cells: the environment
// below them was left without frames that these names hide when they were
// bound. In any other case the frames are told by their names. (Leaving a
// hidden frame in is never wrong, only a cost in memory.) It writes its
// arrays at indices bounded by their size: it needs no canary.
__attribute__((no_stack_protector)) Env bind_several(Object lpars, const Arguments& args, Env env) {
    Object parameters[few_parameters];
    std::size_t count = 0;
    for (Object rest = lpars; !null(rest); rest = cdr(rest), ++count) {
        if (count == few_parameters || !parameterp(rest))
            return bind_arguments(lpars, args, below_hidden_frames(lpars, env));
        parameters[count] = car(rest);
    }
    if (count != args.count)
        return bind_arguments(lpars, args, below_hidden_frames(lpars, env));
    return bind_checked_several(parameters, args, env);
}

__attribute__((no_stack_protector)) Env bind_checked_several(const Object* parameters, const Arguments& args, Env env) {
    const std::size_t count = args.count;
    std::size_t own = count;
    for (; own > 0 && framep(env) && frame_name(env) == parameters[own - 1]; --own)
        env = frame_rest(env);
    if (own != 0 && framep(env)) {
        const Text* names[few_parameters];
        for (std::size_t i = 0; i < count; ++i)
            names[i] = name_of(parameters[i]);
        while (framep(env)) {
            const Text* name = frame_text(env);
            bool hidden = false;
            for (std::size_t i = 0; i < count; ++i)
                hidden |= names[i] == name;
            if (!hidden)
                break;
            env = frame_rest(env);
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        env = bind_parameter(parameters[i], Argument_walk::value_at(args, i), env);
    return env;
}

// The frame of a function of one parameter needs neither the loops nor the
// arrays that several need: a short function, which saves the registers
// and the stack that bind_several takes.
Env bind_one(Object lpars, const Arguments& args, Env env) {
    if (!parameterp(lpars) || !null(cdr(lpars)))
        return bind_several(lpars, args, env);
    return bind_checked_one(car(lpars), args, env);
}

Env bind_checked_one(Object parameter, const Arguments& args, Env env) {
    if (framep(env) && frame_name(env) == parameter) {
        env = frame_rest(env);
    } else {
        const Text* name = name_of(parameter);
        while (framep(env) && frame_text(env) == name)
            env = frame_rest(env);
    }
    return bind_parameter(parameter, Argument_walk::value_at(args, 0), env);
}

// -------------------------------------------------------------- the listing

static const std::string& name_of_binding(Object binding) { return text_of(binding_name_cell(binding)); }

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
    for (; !null(env); env = older_bindings(env)) {
        check_interrupt_while_printing();
        print_binding(s, newest_binding(env));
        if (!null(older_bindings(env)))
            s << " | ";
    }
    return s;
}

// The environment leaves the path however its printing ends: memory may run
// out in the middle of it, and a later listing must not find it there.
std::ostream& print_env(std::ostream& s, Env env) {
    if (being_printed(env))
        return s << "[...]";
    envs_being_printed().push_back(env);
    struct Printed {
        ~Printed() { envs_being_printed().pop_back(); }
    } printed;
    s << "[";
    print_env_aux(s, env);
    return s << "]";
}
