// subr.cpp: recognition and dispatch of the primitive procedures by name.
#include "Eval/subr.h"

#include <cassert>
#include <vector>

#include "Eval/defs.h"
#include "Library/library.h"

namespace {

typedef Object (*Primitive)(const Arguments& args);

Object newline_handler(const Arguments&) { return do_newline(); }

// Indexed by meaning, from the first primitive on.
const Primitive primitives[] = {
    do_plus,   do_minus,   do_times,   do_eq,      do_inf,    do_concat,      do_car,  do_cdr,
    do_cons,   do_nullp,   do_stringp, do_numberp, do_symbolp, do_listp, newline_handler,
};
static_assert(sizeof primitives / sizeof primitives[0] ==
                  static_cast<int>(last_primitive) - static_cast<int>(first_primitive) + 1,
              "one handler per primitive");

Primitive primitive_of(Meaning meaning) {
    return primitives[static_cast<int>(meaning) - static_cast<int>(first_primitive)];
}

// The handler of the primitive named by obj, or null when obj names none.
Primitive find_primitive(Object obj) {
    const Meaning meaning = meaning_of(obj);
    return primitive_meaning(meaning) ? primitive_of(meaning) : nullptr;
}

}  // namespace

Object apply_primitive(Meaning meaning, const Arguments& args) {
    assert(primitive_meaning(meaning));
    return primitive_of(meaning)(args);
}

bool subrp(Object obj) {
    check(obj);
    return find_primitive(obj) != nullptr;
}

Object apply_subr(Object sub, Object lvals) {
    check(sub);
    check(lvals);
    Primitive handler = find_primitive(sub);
    assert(handler != nullptr);
    const std::vector<Object> values = elements_of(lvals);
    return handler(arguments_in(values));
}
