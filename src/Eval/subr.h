// subr.h: recognition and dispatch of the primitive procedures.
#pragma once

#include "Eval/defs.h"
#include "Library/globals.h"

// True when obj is a symbol naming one of the primitive procedures.
bool subrp(Object obj);
// Runs the primitive that sub names on the evaluated arguments lvals.
Object apply_subr(Object sub, Object lvals);

// The same two steps for a symbol whose meaning is already known.
inline bool primitive_meaning(Meaning meaning) { return meaning >= first_primitive && meaning <= last_primitive; }
__attribute__((returns_nonnull)) Object apply_primitive(Meaning meaning, const Arguments& args);
