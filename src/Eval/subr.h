// subr.h: recognition and dispatch of the procedures applied by their name:
// the primitives, and quit.
#pragma once

#include <cassert>

#include "Eval/defs.h"
#include "Library/globals.h"

// True when obj is a symbol naming one of the primitive procedures.
bool subrp(Object obj);

// Indexed by meaning: the handler of each procedure applied by its name,
// null for the other meanings.
#define LISP_APPLIED_BY_NAME(word, q, p, kind, handler, report) \
    LISP_BY_KIND(kind, handler, nullptr, nullptr, handler, nullptr),
inline constexpr Primitive applied_by_name_handlers[] = {nullptr, LISP_KEYWORD_TABLE(LISP_APPLIED_BY_NAME)};
#undef LISP_APPLIED_BY_NAME

// Applies the procedure of a meaning applied by its name to the evaluated
// arguments.
inline Object apply_primitive(Meaning meaning, const Arguments& args) {
    assert(applied_by_name(meaning));
    return applied_by_name_handlers[static_cast<int>(meaning)](args);
}
