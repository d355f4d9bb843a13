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
// the newest binding of env is its own, as the last parameter of the
// function running usually is.
inline Object value_of_symbol(Object symbol, Env env) {
    if (framep(env) && name_of(frame_name(env)) == name_of(symbol))
        return frame_value(env);
    return eval_symbol(symbol, env);
}
// The value of anything but a pair: a symbol's binding, or the object itself.
inline Object eval_atom(Object l, Env env) { return symbolp(l) ? value_of_symbol(l, env) : l; }

// The value of l in env. Only pairs take the evaluator's steps: an atom's
// value needs no call.
inline Object eval(Object l, Env env) { return pairp(l) ? eval_pair(l, env) : eval_atom(l, env); }
