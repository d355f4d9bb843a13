// subr.cpp: recognition of the primitive procedures by name.
#include "Eval/subr.h"

#include "Library/library.h"

bool subrp(Object obj) {
    check(obj);
    return primitive_meaning(meaning_of(obj));
}
