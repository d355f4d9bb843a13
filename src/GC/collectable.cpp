// collectable.cpp: stamping and registration of collected objects.
#include "GC/collectable.h"

#include <exception>

#include "GC/garbage_collector.h"

Collectable::Collectable() : used(false), magic(reinterpret_cast<std::uintptr_t>(this)) {
    Garbage_collector::add_to_all(this);
}

void Collectable::check() const {
    if (magic != reinterpret_cast<std::uintptr_t>(this))
        throw std::exception();
}
