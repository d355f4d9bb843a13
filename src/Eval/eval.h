// eval.h: evaluation and application.
#pragma once

#include "Library/globals.h"

// The value of l in env.
Object eval(Object l, Env env);
// A new list of the values of the expressions of l, evaluated left to right.
Object eval_list(Object l, Env env);
// Applies func, as written, to the evaluated arguments lvals.
Object apply(Object func, Object lvals, Env env);
