// eval.h: evaluation and application.
#pragma once

#include "Library/globals.h"
#include "Library/library.h"

// The value of a pair in env: a special form or an application, evaluated on
// the evaluator's own stack. Values are never null.
__attribute__((returns_nonnull)) Object eval_pair(Object l, Env env);
// The value of a symbol other than the constants: its binding in env.
__attribute__((returns_nonnull)) Object eval_symbol(Object symbol, Env env);
// The value of a symbol other than the constants, found without a call when
// one of the frames_looked_up_in_place newest bindings of env, all frames, is
// its own, as the parameters of the function running usually are.
constexpr int frames_looked_up_in_place = 3;
// The value bound to the text name in one of those frames, or null; below is
// set to the environment under the frames compared, where the lookup goes on.
inline Object value_in_frames(const Text* name, Env env, Env& below) {
    for (int i = 0; i < frames_looked_up_in_place && framep(env); ++i, env = frame_rest(env))
        if (frame_text(env) == name)
            return frame_value(env);
    below = env;
    return nullptr;
}
// name is the symbol's text.
inline Object value_of_named(Object symbol, const Text* name, Env env) {
    Env below;
    if (Object value = value_in_frames(name, env, below))
        return value;
    return eval_symbol(symbol, below);
}
inline Object value_of_symbol(Object symbol, Env env) { return value_of_named(symbol, name_of(symbol), env); }
// The value of anything but a pair: a symbol's binding, or the object itself.
inline Object eval_atom(Object l, Env env) { return symbolp(l) ? value_of_symbol(l, env) : l; }

// The value of l in env. Only pairs take the evaluator's steps: an atom's
// value needs no call.
inline Object eval(Object l, Env env) { return pairp(l) ? eval_pair(l, env) : eval_atom(l, env); }
