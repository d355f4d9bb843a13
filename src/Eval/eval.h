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
// name is the symbol's text. The lookup goes on below the frames passed:
// none of them binds the name.
inline Object value_of_named(Object symbol, const Text* name, Env env) {
    Env frame = env;
    for (int i = 0; i < frames_looked_up_in_place && framep(frame); ++i, frame = frame_rest(frame))
        if (frame_text(frame) == name)
            return frame_value(frame);
    return eval_symbol(symbol, frame);
}
inline Object value_of_symbol(Object symbol, Env env) { return value_of_named(symbol, name_of(symbol), env); }
// The value of anything but a pair: a symbol's binding, or the object itself.
inline Object eval_atom(Object l, Env env) { return symbolp(l) ? value_of_symbol(l, env) : l; }

// The value of l in env. Only pairs take the evaluator's steps: an atom's
// value needs no call.
inline Object eval(Object l, Env env) { return pairp(l) ? eval_pair(l, env) : eval_atom(l, env); }
