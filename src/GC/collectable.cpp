// collectable.cpp: stamping and registration of collected objects.
#include "GC/collectable.h"

#include <cstddef>
#include "Error/error.h"
#include "GC/garbage_collector.h"

// A cell counts as stamped while the word at stamp_offset() holds the cell's own address, so a
// stamp copied byte for byte to another address does not match there.
__attribute__((no_sanitize("address"))) bool Collectable::stamped(const void* storage) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    return *reinterpret_cast<const Collectable_stamp_word*>(address + stamp_offset()) == address;
}

// Zero equals no live cell's address, so stamped() is false for this storage until a new stamp is
// written.
void Collectable::clear_stamp(void* storage) {
    *reinterpret_cast<Collectable_stamp_word*>(static_cast<char*>(storage) + stamp_offset()) = 0;
}

void Collectable::throw_invalid_stamp() { throw Invariant_exception("cell stamp invalid"); }
