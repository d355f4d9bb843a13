// cell_subset.cpp: the concrete cells and the table of shared texts.
#include "Core/cell_subset.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Core/budget.h"
#include "GC/garbage_collector.h"

static_assert(sizeof(Cell_number) <= Cell::largest_size && sizeof(Cell_string) <= Cell::largest_size &&
                  sizeof(Cell_symbol) <= Cell::largest_size && sizeof(Cell_pair) <= Cell::largest_size &&
                  sizeof(Cell_frame) <= Cell::largest_size,
              "every cell fits in a pool slot");

// ------------------------------------------------------------- shared texts

// FNV-1a: the texts are mostly names of a few characters, which it hashes
// in a few steps each, where the library's hash of bytes sets up far more.
// A long text, such as a string read from a large file, is hashed eight
// bytes at a time, then its last few bytes one by one.
struct Text_hash {
    static constexpr std::uint64_t prime = 1099511628211u;
    static constexpr std::size_t long_text = 32;

    std::size_t operator()(std::string_view text) const {
        std::uint64_t hash = 14695981039346656037u;
        const char* next = text.data();
        const char* const end = next + text.size();
        if (text.size() > long_text)
            for (; end - next >= 8; next += 8) {
                std::uint64_t word;
                std::memcpy(&word, next, sizeof word);
                hash = (hash ^ word) * prime;
            }
        for (; next != end; ++next)
            hash = (hash ^ static_cast<unsigned char>(*next)) * prime;
        return static_cast<std::size_t>(hash);
    }
};

// Keyed by a view of each text's own characters, which never move.
static std::unordered_map<std::string_view, Text*, Text_hash>& texts() {
    static auto* table = new std::unordered_map<std::string_view, Text*, Text_hash>();
    return *table;
}

// A new text counts against the memory budget. Making room may collect,
// which removes texts from the table: it is done before the table is
// changed, and the text searched for is in none of those, being missing.
Text* Text::intern(std::string s) {
    auto& table = texts();
    auto found = table.find(s);
    if (found != table.end())
        return found->second;
    const std::size_t cost = s.size() + text_cost;
    make_room(cost);
    Text* text = new Text(std::move(s));
    try {
        table.emplace(text->chars, text);
    } catch (...) {
        delete text;
        throw;
    }
    count_text_bytes_made(cost);
    return text;
}

Text* Text::pin(std::string s) {
    Text* text = intern(std::move(s));
    text->add_holder();
    return text;
}

__attribute__((noinline)) void Text::release() {
    count_text_bytes_released(chars.size() + text_cost);
    texts().erase(chars);
    delete this;
}

// ------------------------------------------------------------------- cells

std::uint64_t Cell_number::number_of_cells = 0;
std::uint64_t Cell_string::number_of_cells = 0;
std::uint64_t Cell_symbol::number_of_cells = 0;
std::uint64_t Cell_pair::number_of_cells = 0;

void Cell_pair::refuse_parts() {
    Garbage_collector::forget(this);
    throw_invalid_stamp();
}

Cell_string::~Cell_string() { contents->remove_holder(); }

Cell_symbol::~Cell_symbol() { contents->remove_holder(); }

void Cell_pair::mark_used() {
    used = true;
    Garbage_collector::mark_later(car);
    Garbage_collector::mark_later(cdr);
}

void Cell_frame::mark_used() {
    used = true;
    Garbage_collector::mark_later(name);
    Garbage_collector::mark_later(value);
    Garbage_collector::mark_later(get_closure());
}
