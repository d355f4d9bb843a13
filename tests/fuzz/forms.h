// forms.h: programs built from the grammar and the keyword table, for
// fuzzing past the reader. A string of bytes chooses every step, so that a
// fuzzer's changes to the bytes become changes to the program's structure,
// and every string of bytes gives a program that reads without a syntax
// error. The programs are written in dialect q's spelling and translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The choices a string of bytes makes, one after another; once the bytes
// are used up every choice is the first, simplest one, so that generation
// always ends.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // A number below bound (bound > 0).
    std::uint32_t below(std::uint32_t bound);
    bool used_up() const { return next_ == size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

// A program of top-level forms in the subset common to both dialects:
// symbols of letters and digits, type predicates and assignment spelled as
// dialect q spells them. Loading files is left out.
std::string generate_program(Choices& choices);

// The text, a program or what dialect q wrote, with the names that differ
// between the dialects (the type predicates and the assignment keyword)
// spelled as dialect p spells them.
std::string spelled_for_p(const std::string& q_text);
