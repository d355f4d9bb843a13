// cell.cpp: construction and destruction common to every cell.
#include "Core/cell.h"

#include <new>

std::uint64_t Cell::number_of_cells_parent = 0;

// --------------------------------------------------------------- cell pools
//
// One free list per slot size, in steps of 16 bytes; a list that runs dry is
// refilled from a new block. Blocks are never returned: the pools keep the
// peak of what a session needed. Builds with the address sanitizer use the
// general heap, so that it can watch every cell.

namespace {

constexpr std::size_t slot_step = 16;
constexpr std::size_t largest_pooled = 64;
constexpr std::size_t block_size = std::size_t(64) << 10;

struct Free_slot {
    Free_slot* next;
};

Free_slot* free_slots[largest_pooled / slot_step + 1];

std::size_t size_class(std::size_t size) { return (size + slot_step - 1) / slot_step; }

void refill(std::size_t size_class) {
    const std::size_t slot_size = size_class * slot_step;
    char* block = static_cast<char*>(::operator new(block_size));
    for (std::size_t offset = 0; offset + slot_size <= block_size; offset += slot_size) {
        auto* slot = reinterpret_cast<Free_slot*>(block + offset);
        slot->next = free_slots[size_class];
        free_slots[size_class] = slot;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool pooled = false;
#else
constexpr bool pooled = true;
#endif

}  // namespace

void* Cell::operator new(std::size_t size) {
    if (!pooled || size > largest_pooled)
        return ::operator new(size);
    const std::size_t size_class = ::size_class(size);
    if (!free_slots[size_class])
        refill(size_class);
    Free_slot* slot = free_slots[size_class];
    free_slots[size_class] = slot->next;
    return slot;
}

void Cell::operator delete(void* p, std::size_t size) {
    if (!pooled || size > largest_pooled) {
        ::operator delete(p);
        return;
    }
    auto* slot = static_cast<Free_slot*>(p);
    slot->next = free_slots[size_class(size)];
    free_slots[size_class(size)] = slot;
}

Cell::Cell() : closure(nullptr) { ++number_of_cells_parent; }

Cell::~Cell() {
    check();
    magic = 0;
}
