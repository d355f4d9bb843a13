// subr.h: recognition and dispatch of the primitive procedures.
#pragma once

#include "Library/globals.h"

// True when obj is a symbol naming one of the primitive procedures.
bool subrp(Object obj);
// Runs the primitive that sub names on the evaluated arguments lvals.
Object apply_subr(Object sub, Object lvals);
