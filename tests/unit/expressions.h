// expressions.h: Lisp expressions built from text without the reader, for
// the unit tests of the evaluator and the collector.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "Library/library.h"

// "nil" is nil, "#t" and "#f" the constants, a token in double quotes a
// string that keeps its quotes, a decimal token a number, anything else a
// symbol.
inline std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        std::size_t end = i + 1;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '"')
            end = text.find('"', i + 1) + 1;
        else if (c != '(' && c != ')')
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
                   text[end] != '(' && text[end] != ')')
                ++end;
        out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

inline bool integer_token(const std::string& token) {
    const std::size_t first_digit = token[0] == '-' ? 1 : 0;
    if (first_digit == token.size())
        return false;
    for (std::size_t i = first_digit; i < token.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(token[i])))
            return false;
    return true;
}

inline Object atom(const std::string& token) {
    if (token == "nil")
        return nil();
    if (token[0] == '"')
        return string_to_object(token);
    if (integer_token(token))
        return number_to_object(std::stoi(token));
    return symbol_to_object(token);
}

inline Object parse(const std::vector<std::string>& toks, std::size_t& pos) {
    const std::string& token = toks.at(pos++);
    if (token != "(")
        return atom(token);
    std::vector<Object> elements;
    while (toks.at(pos) != ")")
        elements.push_back(parse(toks, pos));
    ++pos;
    Object l = nil();
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        l = cons(*it, l);
    return l;
}

inline Object expr(const std::string& text) {
    std::size_t pos = 0;
    return parse(tokens(text), pos);
}
