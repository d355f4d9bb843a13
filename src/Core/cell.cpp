// cell.cpp: construction and destruction common to every cell, and the
// pools that cells live in.
#include "Core/cell.h"

#include <algorithm>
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

// --------------------------------------------------------------- cell pools
//
// One free list per slot size, in steps of 16 bytes; a list that runs dry is
// refilled from a new block. A block is aligned on its size and starts with a
// header: its slot size and one bit per slot telling whether a cell occupies
// it, so that any address can be traced back to the live cell containing it.
// Blocks are never returned: the pools keep the peak of what a session
// needed. Under the address sanitizer free slots are poisoned, so that a use
// of a released cell is still caught.

namespace {

constexpr std::size_t slot_step = 16;
constexpr std::size_t largest_pooled = Cell::largest_size;
constexpr std::size_t block_size = std::size_t(64) << 10;
constexpr std::size_t header_size = 1024;
constexpr std::size_t bits_per_word = 64;

struct Block_header {
    std::size_t slot_size;
    std::uint64_t occupied[(block_size / slot_step + bits_per_word - 1) / bits_per_word];
};
static_assert(sizeof(Block_header) <= header_size, "the header fits before the first slot");

struct Free_slot {
    Free_slot* next;
};

Free_slot* free_slots[largest_pooled / slot_step + 1];

// The blocks' addresses, in increasing order.
std::vector<std::uintptr_t>& blocks() {
    static auto* list = new std::vector<std::uintptr_t>();
    return *list;
}

std::size_t size_class(std::size_t size) { return (size + slot_step - 1) / slot_step; }

Block_header* header_of(const void* slot) {
    return reinterpret_cast<Block_header*>(reinterpret_cast<std::uintptr_t>(slot) & ~(block_size - 1));
}

std::size_t slot_index(const Block_header* block, const void* slot) {
    const auto offset = reinterpret_cast<std::uintptr_t>(slot) - reinterpret_cast<std::uintptr_t>(block);
    return (offset - header_size) / block->slot_size;
}

void set_occupied(const void* slot, bool occupied) {
    Block_header* block = header_of(slot);
    const std::size_t i = slot_index(block, slot);
    const std::uint64_t bit = std::uint64_t(1) << (i % bits_per_word);
    if (occupied)
        block->occupied[i / bits_per_word] |= bit;
    else
        block->occupied[i / bits_per_word] &= ~bit;
}

void refill(std::size_t size_class) {
    const std::size_t slot_size = size_class * slot_step;
    auto& known = blocks();
    known.reserve(known.size() + 1);
    char* block = static_cast<char*>(::operator new(block_size, std::align_val_t(block_size)));
    auto* header = new (block) Block_header();
    header->slot_size = slot_size;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    known.insert(std::upper_bound(known.begin(), known.end(), address), address);
    for (std::size_t offset = header_size; offset + slot_size <= block_size; offset += slot_size) {
        auto* slot = reinterpret_cast<Free_slot*>(block + offset);
        slot->next = free_slots[size_class];
        free_slots[size_class] = slot;
        POISON_SLOT(slot, slot_size);
    }
}

bool known_block(std::uintptr_t address) {
    const auto& known = blocks();
    return std::binary_search(known.begin(), known.end(), address);
}

}  // namespace

void* Cell::operator new(std::size_t size) {
    const std::size_t size_class = ::size_class(size);
    if (!free_slots[size_class])
        refill(size_class);
    Free_slot* slot = free_slots[size_class];
    UNPOISON_SLOT(slot, size_class * slot_step);
    free_slots[size_class] = slot->next;
    set_occupied(slot, true);
    return slot;
}

void Cell::operator delete(void* p, std::size_t size) {
    set_occupied(p, false);
    auto* slot = static_cast<Free_slot*>(p);
    slot->next = free_slots[size_class(size)];
    free_slots[size_class(size)] = slot;
    POISON_SLOT(slot, size_class(size) * slot_step);
}

Cell* Cell::cell_containing(std::uintptr_t address) {
    const std::uintptr_t base = address & ~(block_size - 1);
    if (address - base < header_size || !known_block(base))
        return nullptr;
    const auto* block = reinterpret_cast<const Block_header*>(base);
    const std::size_t i = slot_index(block, reinterpret_cast<const void*>(address));
    if (header_size + (i + 1) * block->slot_size > block_size)
        return nullptr;
    if (!(block->occupied[i / bits_per_word] >> (i % bits_per_word) & 1))
        return nullptr;
    return reinterpret_cast<Cell*>(base + header_size + i * block->slot_size);
}

Cell::Cell(type kind) : Collectable(static_cast<std::uint8_t>(kind)), closure(nullptr) {
    ++number_of_cells_parent;
}

Cell::~Cell() {
    check();
    magic = 0;
}
