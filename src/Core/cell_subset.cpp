// cell_subset.cpp: the concrete cells and the table of shared texts.
#include "Core/cell_subset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Interned texts count their characters; joined ones their buffer, once,
// and the copy of their characters whole once made.
void Text::release() {
    count_text_bytes_released(chars.size() + text_cost);
    if (interned())
        texts().erase(chars);
    delete this;
}

// ------------------------------------------------------------- joined texts

// used: the bytes written, the whole of the latest text made here. Every
// other text of the buffer is shorter or as long, and keeps its last byte
// itself: writing from used - 1 on changes none of them.
struct Text_buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity;
    std::size_t used = 0;
    std::size_t holders = 0;

    explicit Text_buffer(std::size_t size) : bytes(new char[size]), capacity(size) {}
};

Text::Text(Text_buffer* b, std::size_t size, char last_byte) : buffer(b), length(size), last(last_byte) {
    ++buffer->holders;
}

Text::~Text() {
    if (buffer && --buffer->holders == 0) {
        count_text_bytes_released(buffer->capacity);
        delete buffer;
    }
}

std::string_view Text::head() const {
    if (interned())
        return std::string_view(chars.data(), chars.size() - 1);
    return std::string_view(buffer->bytes.get(), length - 1);
}

void Text::copy_whole() const {
    std::string whole;
    whole.reserve(length);
    whole.append(head());
    whole.push_back(last);
    chars = std::move(whole);
    count_text_bytes_made(length);
}

bool Text::same_bytes(const Text* a, const Text* b) {
    return a->last_byte() == b->last_byte() && a->head() == b->head();
}

namespace {

std::size_t size_of(const Text::Piece& piece) { return piece.to - piece.from; }

// Writes the piece at out; returns the end of what it wrote.
char* copy_piece(const Text::Piece& piece, char* out) {
    if (piece.from == piece.to)
        return out;
    const std::string_view head = piece.text->head();
    if (piece.from < head.size())
        out = std::copy(head.begin() + static_cast<std::ptrdiff_t>(piece.from),
                        head.begin() + static_cast<std::ptrdiff_t>(std::min(piece.to, head.size())), out);
    if (piece.to > head.size())
        *out++ = piece.text->last_byte();
    return out;
}

}  // namespace

Text* Text::join(const Piece* pieces, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += size_of(pieces[i]);
    if (total <= short_text) {
        char joined[short_text];
        char* end = joined;
        for (std::size_t i = 0; i < count; ++i)
            end = copy_piece(pieces[i], end);
        return intern(std::string(joined, end));
    }
    // The first piece goes on in its buffer when it is the latest text
    // there, or all of it but the last byte, and the result is not shorter.
    const Text* first = pieces[0].text;
    const bool goes_on = !first->interned() && pieces[0].from == 0 && pieces[0].to + 1 >= first->length &&
                         total >= first->length && first->buffer->used == first->length;
    const bool in_place = goes_on && first->buffer->capacity >= total;
    const std::size_t capacity = in_place ? 0 : goes_on ? 2 * total : total;
    make_room(text_cost + capacity);
    std::unique_ptr<Text_buffer> fresh(in_place ? nullptr : new Text_buffer(capacity));
    Text_buffer* buffer = in_place ? first->buffer : fresh.get();
    char* out = buffer->bytes.get();
    std::size_t i = 0;
    if (in_place) {
        out += pieces[0].to;
        i = 1;
    }
    for (; i < count; ++i)
        out = copy_piece(pieces[i], out);
    Text* text = new Text(buffer, total, out[-1]);
    buffer->used = total;
    fresh.release();
    count_text_bytes_made(text_cost + capacity);
    return text;
}

// ------------------------------------------------------------------- cells

std::uint64_t Cell_number::number_of_cells = 0;
std::uint64_t Cell_string::number_of_cells = 0;
std::uint64_t Cell_symbol::number_of_cells = 0;
std::uint64_t Cell_pair::number_of_cells = 0;

// Frames count as pairs.
std::uint64_t Cell::get_number_of_cells_parent() {
    return Cell_number::get_number_of_cells() + Cell_string::get_number_of_cells() +
           Cell_symbol::get_number_of_cells() + Cell_pair::get_number_of_cells();
}

void Cell_pair::refuse_parts() {
    Garbage_collector::forget(this);
    throw_invalid_stamp();
}

Cell_text::~Cell_text() { contents->remove_holder(); }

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
