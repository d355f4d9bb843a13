// cell.cpp: construction and destruction common to every cell, and the
// pools that cells live in.
#include "Core/cell.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON_SLOT(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON_SLOT(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON_SLOT(p, n) ((void)(p), (void)(n))
#define UNPOISON_SLOT(p, n) ((void)(p), (void)(n))
#endif

std::uint64_t Cell::number_of_cells_parent = 0;

// ---------------------------------------------------------------- cell pool
//
// Every cell takes one slot of the same size: a released one from the free
// list, else the next slot never used of the newest block, else the first of
// a new block. Blocks are aligned on their size and start zeroed; a cell's
// stamp is cleared when it is destroyed and a free slot's link does not
// overlay it, so the stamp alone tells a live cell from a free or unused
// slot, and any address can be traced back to the live cell containing it.
// Blocks are never returned: the pool keeps the peak of what a session
// needed. Under the address sanitizer free and unused slots are poisoned,
// so that a use of a released cell is still caught.

namespace {

constexpr std::size_t slot_size = Cell::largest_size;
constexpr std::size_t block_size = std::size_t(64) << 10;
constexpr std::size_t slots_per_block = block_size / slot_size;

struct Free_slot {
    Free_slot* next;
};
static_assert(sizeof(Free_slot) <= sizeof(void*), "a free slot's link covers the object's first word only");

Free_slot* free_slots = nullptr;
char* unused_slots = nullptr;       // the newest block's slots never used yet
char* unused_slots_end = nullptr;

// The blocks' addresses, in an open-addressing table kept at most half
// full, so that telling whether a word points into a block (the collector
// asks it of every word of the stack) takes one or two probes.
struct Block_table {
    std::vector<std::uintptr_t> slots = std::vector<std::uintptr_t>(64);   // 0: free
    std::size_t count = 0;
    std::uintptr_t lowest = UINTPTR_MAX;
    std::uintptr_t highest = 0;

    std::size_t first_probe(std::uintptr_t block) const {
        // Fibonacci hashing of the block number spreads any layout of blocks.
        return static_cast<std::size_t>(((block >> 16) * 0x9E3779B97F4A7C15u) >> 32) & (slots.size() - 1);
    }
    std::size_t probe_for(std::uintptr_t block) const {
        std::size_t i = first_probe(block);
        while (slots[i] != 0 && slots[i] != block)
            i = (i + 1) & (slots.size() - 1);
        return i;
    }
    bool contains(std::uintptr_t block) const {
        return block >= lowest && block <= highest && slots[probe_for(block)] == block;
    }
    // Room for one more block, made before the block itself is.
    void make_room() {
        if (2 * (count + 1) <= slots.size())
            return;
        Block_table bigger;
        bigger.slots.assign(2 * slots.size(), 0);
        for (std::uintptr_t block : slots)
            if (block != 0)
                bigger.insert(block);
        *this = std::move(bigger);
    }
    void insert(std::uintptr_t block) {
        slots[probe_for(block)] = block;
        ++count;
        lowest = std::min(lowest, block);
        highest = std::max(highest, block);
    }
};

Block_table& blocks() {
    static auto* table = new Block_table();
    return *table;
}

constexpr std::uintptr_t block_of(std::uintptr_t address) { return address & ~(block_size - 1); }

__attribute__((noinline, cold)) void add_block() {
    auto& known = blocks();
    known.make_room();
    char* block = static_cast<char*>(::operator new(block_size, std::align_val_t(block_size)));
    std::memset(block, 0, block_size);
    known.insert(reinterpret_cast<std::uintptr_t>(block));
    POISON_SLOT(block, block_size);
    unused_slots = block;
    unused_slots_end = block + slots_per_block * slot_size;
}

bool known_block(std::uintptr_t address) { return blocks().contains(address); }

}  // namespace

void* Cell::operator new(std::size_t) {
    if (Free_slot* slot = free_slots) {
        UNPOISON_SLOT(slot, slot_size);
        free_slots = slot->next;
        return slot;
    }
    if (unused_slots == unused_slots_end)
        add_block();
    char* slot = unused_slots;
    unused_slots += slot_size;
    UNPOISON_SLOT(slot, slot_size);
    return slot;
}

void Cell::operator delete(void* p, std::size_t) {
    Collectable::clear_stamp(p);
    auto* slot = static_cast<Free_slot*>(p);
    slot->next = free_slots;
    free_slots = slot;
    POISON_SLOT(slot, slot_size);
}

Cell* Cell::cell_containing(std::uintptr_t address) {
    const std::uintptr_t base = block_of(address);
    if (!known_block(base))
        return nullptr;
    const std::size_t i = (address - base) / slot_size;
    if (i >= slots_per_block)
        return nullptr;
    const std::uintptr_t slot = base + i * slot_size;
    if (!Collectable::stamped(reinterpret_cast<const void*>(slot)))
        return nullptr;
    return reinterpret_cast<Cell*>(slot);
}

Cell::~Cell() {
    check();
    magic = 0;
}
