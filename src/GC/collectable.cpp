// collectable.cpp: stamping and registration of collected objects.
#include "GC/collectable.h"

#include <cstddef>
#include <exception>

#include "GC/garbage_collector.h"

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
