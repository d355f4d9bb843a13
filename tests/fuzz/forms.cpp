// forms.cpp: generating programs from the grammar and the keyword table.
#include "forms.h"

#include <cctype>
#include <initializer_list>
#include <utility>
#include <vector>

std::uint32_t Choices::below(std::uint32_t bound) {
    if (bound <= 1 || next_ == size_)
        return 0;
    std::uint32_t value = data_[next_++];
    if (bound > 256 && next_ < size_)
        value = value << 8 | data_[next_++];
    return value % bound;
}

namespace {

// The names that differ between the dialects, as dialect q and dialect p
// spell them.
const std::pair<const char*, const char*> dialect_names[] = {
    {"null?", "nullp"},     {"string?", "stringp"}, {"number?", "numberp"},
    {"symbol?", "symbolp"}, {"list?", "listp"},     {"set!", "setb"},
};

// Few names, so that definitions and uses meet; some are keywords, which a
// program may also bind or apply.
const char* const variables[] = {"x", "y", "n", "l", "f", "g", "acc", "s"};
const char* const primitives[] = {"+",     "-",       "*",       "=",       "<",     "concat", "car",
                                  "cdr",   "cons",    "null?",   "string?", "number?", "symbol?",
                                  "list?", "newline"};
const char* const strings[] = {"\"\"", "\"a\"", "\"ab\"", "\"x y\"", "\"; not a comment\"", "\"two\nlines\""};
const char* const numbers[] = {"0", "1", "2", "-1", "10", "2147483647", "-2147483648", "4294967296", "007"};

constexpr int deepest = 6;

const char prelude[] =
    "(define x 1)\n(define y 2)\n(define n 3)\n(define s \"ab\")\n(define acc nil)\n"
    "(define l (quote (1 2 3)))\n(define (f n) (if (< n 1) 0 (+ n (f (- n 1)))))\n"
    "(definestat (g a) (cons a l))\n";

template <std::size_t N>
const char* one_of(Choices& c, const char* const (&names)[N]) {
    return names[c.below(N)];
}

// The parts joined, made in the order written: the elements of a braced
// list are evaluated from left to right, where the operands of + may be
// evaluated in any order, which would make the same bytes choose another
// program with another compiler.
std::string cat(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts)
        text += part;
    return text;
}

class Generator {
public:
    explicit Generator(Choices& c) : c_(c) {}

    // Most programs start by binding the names that the forms after use, so
    // that their applications get past the lookup of their functions.
    std::string program() {
        std::string text = c_.below(4) == 0 ? "" : prelude;
        const std::uint32_t forms = 1 + c_.below(12);
        for (std::uint32_t i = 0; i < forms && !(i > 0 && c_.used_up()); ++i)
            text += cat({toplevel(), c_.below(4) == 0 ? " " : "\n"});
        return text;
    }

private:
    Choices& c_;

    std::string toplevel() {
        switch (c_.below(16)) {
        case 1: return cat({"(define ", variable(), " ", expression(1), ")"});
        case 2:
        case 3: return cat({"(define (", variable(), parameters(), ") ", expression(1), ")"});
        case 4: return cat({"(definestat (", variable(), parameters(), ") ", expression(1), ")"});
        case 5: return cat({"(definestat ", variable(), " ", expression(1), ")"});
        case 6: return cat({"(set! ", variable(), " ", expression(1), ")"});
        case 7: return c_.below(4) == 0 ? "(stats #f)" : "(printenv)";
        case 8: return c_.below(8) == 0 ? "(stats #t)" : cat({"(", variable(), arguments(1), ")"});
        case 9: return c_.below(16) == 0 ? "(quit)" : expression(0);
        case 10: return malformed_toplevel();
        default: return expression(0);
        }
    }

    std::string malformed_toplevel() {
        switch (c_.below(6)) {
        case 0: return cat({"(define ", variable(), ")"});
        case 1: return "(define (1 x) x)";
        case 2: return cat({"(set! ", atom(), ")"});
        case 3: return "(definestat)";
        case 4: return "(stats)";
        default: return "(define () 1)";
        }
    }

    std::string variable() { return one_of(c_, variables); }

    std::string atom() {
        switch (c_.below(8)) {
        case 0:
        case 1: return one_of(c_, numbers);
        case 2: return one_of(c_, strings);
        case 3: return c_.below(2) == 0 ? "#t" : "#f";
        case 4: return c_.below(2) == 0 ? "nil" : "()";
        default: return variable();
        }
    }

    // Names separated by blanks, each after a blank.
    std::string parameters() {
        std::string text;
        for (std::uint32_t i = c_.below(4); i > 0; --i)
            text += " " + variable();
        return text;
    }

    std::string arguments(int depth) {
        std::string text;
        for (std::uint32_t i = c_.below(5); i > 0; --i)
            text += " " + expression(depth + 1);
        return text;
    }

    std::string datum(int depth) {
        if (depth >= deepest || c_.below(3) != 0)
            return c_.below(3) == 0 ? one_of(c_, primitives) : atom();
        std::string text = "(";
        for (std::uint32_t i = c_.below(4); i > 0; --i)
            text += cat({datum(depth + 1), i > 1 ? " " : ""});
        return text + ")";
    }

    std::string lambda(int depth) {
        const std::string names = parameters();
        return cat({"(lambda (", names.empty() ? names : names.substr(1), ") ", expression(depth + 1), ")"});
    }

    std::string expression(int depth) {
        if (depth >= deepest)
            return atom();
        const int next = depth + 1;
        switch (c_.below(24)) {
        case 0:
        case 1:
        case 2: return atom();
        case 3:
        case 4:
        case 5: return cat({"(", one_of(c_, primitives), arguments(depth), ")"});
        case 6:
        case 7: return cat({"(", variable(), arguments(depth), ")"});
        case 8: return cat({"(if ", expression(next), " ", expression(next), otherwise(next), ")"});
        case 9: return cat({"(cond", clauses(depth), ")"});
        case 10: return cat({"(let (", bindings(depth), ") ", expression(next), ")"});
        case 11: return lambda(depth);
        case 12: return cat({"(", lambda(depth), arguments(depth), ")"});
        case 13: return cat({"(quote ", datum(next), ")"});
        case 14: return cat({"(", c_.below(2) ? "and " : "or ", expression(next), " ", expression(next), ")"});
        case 15: return cat({"(not ", expression(next), ")"});
        case 16: return cat({"(eval ", expression(next), ")"});
        case 17: return cat({"(display ", expression(next), ")"});
        case 18: return "(newline)";
        case 19: return cat({"(cons ", expression(next), " (quote ", datum(next), "))"});
        case 20: return cat({"(concat ", expression(next), " ", one_of(c_, strings), ")"});
        case 21: return malformed(depth);
        default: return cat({"(", variable(), " ", expression(next), ")"});
        }
    }

    // The else branch of an if, after its blank, or nothing.
    std::string otherwise(int depth) { return c_.below(3) ? cat({" ", expression(depth)}) : ""; }

    std::string clauses(int depth) {
        std::string text;
        for (std::uint32_t i = c_.below(4); i > 0; --i)
            text += cat({" (", expression(depth + 1), " ", expression(depth + 1), ")"});
        return text;
    }

    std::string bindings(int depth) {
        std::string text;
        for (std::uint32_t i = c_.below(4); i > 0; --i)
            text += cat({"(", variable(), " ", expression(depth + 1), ")", i > 1 ? " " : ""});
        return text;
    }

    // Forms the evaluator refuses: missing operands, misplaced toplevel
    // keywords, applications of what cannot be applied.
    std::string malformed(int depth) {
        switch (c_.below(10)) {
        case 0: return "(if " + expression(depth + 1) + ")";
        case 1: return "(cond " + atom() + ")";
        case 2: return cat({"(let ", atom(), " ", atom(), ")"});
        case 3: return "(quote)";
        case 4: return "(define " + variable() + " 1)";
        case 5: return "(set! " + variable() + " 1)";
        case 6: return cat({"(", atom(), " ", atom(), ")"});
        case 7: return "((lambda (x)) 1)";
        case 8: return "(" + std::string(one_of(c_, primitives)) + ")";
        default: return "(printenv)";
        }
    }
};

bool is_name_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '?' || c == '!'; }

}  // namespace

std::string generate_program(Choices& choices) { return Generator(choices).program(); }

// Whole names only: "list?" in "(list? l)", not in "(mylist? l)". The
// programs' strings hold none of these names, so their texts need no care.
std::string spelled_for_p(const std::string& q_text) {
    std::string text;
    for (std::size_t i = 0; i < q_text.size();) {
        if (!is_name_character(q_text[i]) || (i > 0 && is_name_character(q_text[i - 1]))) {
            text += q_text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < q_text.size() && is_name_character(q_text[end]))
            ++end;
        std::string name = q_text.substr(i, end - i);
        for (const auto& names : dialect_names)
            if (name == names.first)
                name = names.second;
        text += name;
        i = end;
    }
    return text;
}
