// subr.cpp: recognition and dispatch of the primitive procedures by name.
#include "Eval/subr.h"

#include <cassert>
#include <string>

#include "Eval/defs.h"
#include "Library/library.h"

namespace {

typedef Object (*Primitive)(Object lvals);

Object newline_handler(Object) { return do_newline(); }

struct Primitive_entry {
    const std::string& name;
    Primitive handler;
};

const Primitive_entry primitives[] = {
    {lisp_plus, do_plus},       {lisp_minus, do_minus},     {lisp_times, do_times},
    {lisp_eq, do_eq},           {lisp_inf, do_inf},         {lisp_concat, do_concat},
    {lisp_car, do_car},         {lisp_cdr, do_cdr},         {lisp_cons, do_cons},
    {lisp_nullp, do_nullp},     {lisp_stringp, do_stringp}, {lisp_numberp, do_numberp},
    {lisp_symbolp, do_symbolp}, {lisp_listp, do_listp},     {lisp_newline, newline_handler},
};

// The handler of the primitive named by obj, or null when obj names none.
Primitive find_primitive(Object obj) {
    if (!symbolp(obj))
        return nullptr;
    const std::string& name = text_of(obj);
    for (const Primitive_entry& entry : primitives)
        if (entry.name == name)
            return entry.handler;
    return nullptr;
}

}  // namespace

bool subrp(Object obj) {
    check(obj);
    return find_primitive(obj) != nullptr;
}

Object apply_subr(Object sub, Object lvals) {
    check(sub);
    check(lvals);
    Primitive handler = find_primitive(sub);
    assert(handler != nullptr);
    return handler(lvals);
}
