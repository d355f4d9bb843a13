// collectable.cpp: stamping and registration of collected objects.
#include "GC/collectable.h"

#include <cstddef>
#include <exception>

#include "GC/garbage_collector.h"

// The stamp is set once the registration succeeded: storage whose
// construction failed never looks alive.
Collectable::Collectable(std::uint8_t tag) : used(false), tag(tag), magic(0) {
    Garbage_collector::add_to_all(this);
    magic = reinterpret_cast<std::uintptr_t>(this);
}

namespace {

typedef std::uint64_t __attribute__((may_alias)) Stamp_word;

}  // namespace

// Where the stamp lies in every collectable object (single inheritance: the
// base sits at the start of each derived object).
std::size_t Collectable::stamp_offset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(Collectable, magic);
#pragma GCC diagnostic pop
}

__attribute__((no_sanitize("address"))) bool Collectable::stamped(const void* storage) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    return *reinterpret_cast<const Stamp_word*>(address + stamp_offset()) == address;
}

void Collectable::clear_stamp(void* storage) {
    *reinterpret_cast<Stamp_word*>(static_cast<char*>(storage) + stamp_offset()) = 0;
}

void Collectable::throw_invalid_stamp() { throw std::exception(); }
