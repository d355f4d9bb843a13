// collectable.cpp: stamping and registration of collected objects.
#include "GC/collectable.h"

#include <exception>

#include "GC/garbage_collector.h"

Collectable::Collectable(std::uint8_t tag)
    : used(false), tag(tag), magic(reinterpret_cast<std::uintptr_t>(this)) {
    Garbage_collector::add_to_all(this);
}

void Collectable::throw_invalid_stamp() { throw std::exception(); }
