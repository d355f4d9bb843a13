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
// Every cell takes one slot of the same size, carved from blocks aligned on
// their size that start zeroed. A slot is vacant while its stamp word is
// zero: the stamp is cleared when a cell is destroyed, so the stamp alone
// tells a live cell from a vacant slot, and any address can be traced back
// to the live cell containing it.
//
// Slots are handed out in the order of their addresses, by a cursor that
// claims a run of consecutive vacant slots at a time (a whole block when it
// is vacant) and hands them out one after the other. No vacant slot lies
// below the cursor, but for those released since it last went back and the
// few left in nearly full blocks: once its block is used up, it goes back
// to the lowest released one, or on to the next block with room. So cells
// are made, and later swept, in the order of memory, which the processor's
// caches and prefetchers follow, whatever the order in which they died.
// Each block counts its vacant slots, claimed ones excepted, so that a
// block without room is passed over at once. Blocks are never returned: the pool keeps
// the peak of what a session needed. Under the address sanitizer vacant
// slots are poisoned, so that a use of a released cell is still caught.

namespace {

// After the slots of each block.
struct Block_trailer {
    std::uint32_t vacant;   // vacant slots of the block, not counting those claimed
    std::uint32_t place;    // the block's place among the blocks, by address
};

constexpr std::size_t slot_size = Cell::largest_size;
constexpr std::size_t block_size = std::size_t(64) << 10;
constexpr std::size_t slots_per_block = (block_size - sizeof(Block_trailer)) / slot_size;
constexpr std::size_t slots_bytes = slots_per_block * slot_size;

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

// Made with the first block, and never destroyed, so that it outlives every
// cell; a plain pointer, so that the collector's scan of the stack loads it
// without a guard.
Block_table* known_blocks = nullptr;

// The blocks by address.
std::vector<char*>& blocks_by_address() {
    static auto* sorted = new std::vector<char*>();
    return *sorted;
}

constexpr std::uintptr_t block_of(std::uintptr_t address) { return address & ~(block_size - 1); }

Block_trailer* trailer_of(const char* block) {
    return reinterpret_cast<Block_trailer*>(const_cast<char*>(block) + slots_bytes);
}

// The claimed run is [cursor, run_end), in the block whose trailer is current.
// Before the first block is made the cursor stands in a block without slots.
Block_trailer no_block = {0, 0};
Block_trailer* current = &no_block;
char* cursor = nullptr;
char* run_end = nullptr;
// The lowest slot released since the cursor last went back.
char* const none_released = reinterpret_cast<char*>(UINTPTR_MAX);
char* lowest_released = none_released;

__attribute__((noinline, cold)) char* add_block() {
    if (!known_blocks)
        known_blocks = new Block_table();
    auto& known = *known_blocks;
    auto& sorted = blocks_by_address();
    known.make_room();
    sorted.reserve(sorted.size() + 1);
    char* block = static_cast<char*>(::operator new(block_size, std::align_val_t(block_size)));
    std::memset(block, 0, block_size);
    known.insert(reinterpret_cast<std::uintptr_t>(block));
    const auto place = std::upper_bound(sorted.begin(), sorted.end(), block);
    for (auto later = sorted.insert(place, block); later != sorted.end(); ++later)
        trailer_of(*later)->place = static_cast<std::uint32_t>(later - sorted.begin());
    trailer_of(block)->vacant = slots_per_block;
    POISON_SLOT(block, slots_bytes);
    return block;
}

bool known_block(std::uintptr_t address) { return known_blocks && known_blocks->contains(address); }

// Claims the run of vacant slots that starts at start: the whole block when
// no cell is in it.
void claim_run(char* start, char* block_end) {
    current = reinterpret_cast<Block_trailer*>(block_end);
    char* end = block_end;
    if (current->vacant != slots_per_block) {
        end = start + slot_size;
        while (end != block_end && Collectable::vacant(end))
            end += slot_size;
    }
    current->vacant -= static_cast<std::uint32_t>((end - start) / slot_size);
    cursor = start;
    run_end = end;
}

// The cursor enters a block only while an eighth of its slots at least are
// vacant: walking over its live cells then costs at most a few steps for
// each slot handed out, and the vacant slots of the blocks it passes over
// waste an eighth of the pool at most.
constexpr std::uint32_t room_to_enter = slots_per_block / 8;

// The first block after the cursor's that has room, or a new block.
char* next_block_with_room() {
    auto& sorted = blocks_by_address();
    std::size_t place = current == &no_block ? 0 : current->place + std::size_t(1);
    while (place < sorted.size() && trailer_of(sorted[place])->vacant < room_to_enter)
        ++place;
    return place < sorted.size() ? sorted[place] : add_block();
}

// Claims the next run of vacant slots: after the cursor in its block, else
// from the lowest slot released below the cursor when its block has room,
// else in a later block. Going back only once the block is used up keeps
// the cursor from walking again and again over the same live cells to reach
// a few released ones.
__attribute__((noinline)) void claim_next_run() {
    for (;;) {
        char* block_end = reinterpret_cast<char*>(current);
        if (current->vacant > 0)
            for (char* slot = cursor; slot != block_end; slot += slot_size)
                if (Collectable::vacant(slot)) {
                    claim_run(slot, block_end);
                    return;
                }
        char* back = lowest_released;
        lowest_released = none_released;
        if (back < cursor) {
            current = trailer_of(reinterpret_cast<char*>(block_of(reinterpret_cast<std::uintptr_t>(back))));
            if (current->vacant >= room_to_enter) {
                cursor = back;
                continue;
            }
        }
        char* block = next_block_with_room();
        current = trailer_of(block);
        cursor = block;
    }
}

}  // namespace

void* Cell::operator new(std::size_t) {
    if (cursor == run_end)
        claim_next_run();
    char* slot = cursor;
    cursor += slot_size;
    UNPOISON_SLOT(slot, slot_size);
    // Not vacant from now on, though not stamped until its constructor runs.
    Collectable::reserve(slot);
    return slot;
}

// The cursor comes down to a released slot once its block is used up.
void Cell::operator delete(void* p, std::size_t) {
    Collectable::clear_stamp(p);
    char* slot = static_cast<char*>(p);
    ++trailer_of(reinterpret_cast<char*>(block_of(reinterpret_cast<std::uintptr_t>(slot))))->vacant;
    lowest_released = std::min(lowest_released, slot);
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
