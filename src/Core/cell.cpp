// cell.cpp: construction and destruction common to every cell, and the
// pools that cells live in.
#include "Core/cell.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "Core/budget.h"
#include "Core/faults.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define POISON_SLOT(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON_SLOT(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
// The cells still alive at exit are left to the system with what they hold:
// the leak checker looks for pointers in the pool too.
#define POOL_HOLDS_POINTERS(p, n) __lsan_register_root_region(p, n)
#else
#define POISON_SLOT(p, n) ((void)(p), (void)(n))
#define UNPOISON_SLOT(p, n) ((void)(p), (void)(n))
#define POOL_HOLDS_POINTERS(p, n) ((void)(p), (void)(n))
#endif

std::uint64_t Cell::number_of_cells_made = 0;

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
// block without room is passed over at once. Blocks are never returned: the
// pool keeps the peak of what a session needed. Under the address sanitizer
// vacant slots are poisoned, so that a use of a released cell is still
// caught.

namespace {

// After the slots of each block.
struct Block_trailer {
    std::uint32_t vacant;   // vacant slots of the block, not counting those claimed
};

constexpr std::size_t slot_size = Cell::largest_size;
constexpr std::size_t block_size = std::size_t(64) << 10;
constexpr std::size_t slots_per_block = (block_size - sizeof(Block_trailer)) / slot_size;
constexpr std::size_t slots_bytes = slots_per_block * slot_size;

// The blocks lie one after the other, in the order they are made, in one
// range of addresses reserved (not committed) at the first block and made
// accessible a chunk of blocks at a time: a block's place is its distance
// from the start, and telling whether a word points into a block (the
// collector asks it of every word of the stack) takes one subtraction.
constexpr std::size_t blocks_per_chunk = 32;
char* pool_start = nullptr;
std::size_t blocks_reserved = 0;
std::size_t blocks_accessible = 0;
std::size_t blocks_made = 0;

// A range of bytes reserved, not committed; null when none can be had.
// WebAssembly's memory has no such reservation: there the range is taken
// from the end of the heap, whose pages cost nothing until written.
void* reserve_range(std::size_t bytes) {
#ifdef __EMSCRIPTEN__
    void* range = sbrk(static_cast<intptr_t>(bytes));
    return range == reinterpret_cast<void*>(-1) ? nullptr : range;
#else
    void* range = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return range == MAP_FAILED ? nullptr : range;
#endif
}

// Room for the cells that the memory budget allows, with a quarter more for
// the blocks that the cursor passes over, or the largest range below that
// the system grants. The range costs address space only: no memory is
// committed before a chunk is opened. It is aligned on a block. It is not
// advised to use huge pages: where none is free, the system may compact
// memory at each fault of such a range to make one, which made large
// evaluations several times slower than small pages.
void reserve_pool() {
    const std::size_t cells = memory_budget() / cell_cost;
    const std::size_t most = (cells / slots_per_block + 1) * block_size / 4 * 5;
    for (std::size_t bytes = most; bytes >= block_size; bytes /= 2) {
        void* range = reserve_range(bytes + block_size);
        if (!range)
            continue;
        const auto aligned = (reinterpret_cast<std::uintptr_t>(range) + block_size - 1) & ~(block_size - 1);
        pool_start = reinterpret_cast<char*>(aligned);
        blocks_reserved = bytes / block_size;
        POOL_HOLDS_POINTERS(pool_start, bytes);
        return;
    }
    throw std::bad_alloc();
}

// Fresh pages are zero: the blocks of a new chunk start zeroed.
void open_chunk() {
    if (!pool_start)
        reserve_pool();
    const std::size_t blocks = std::min(blocks_per_chunk, blocks_reserved - blocks_accessible);
    if (blocks == 0 ||
        mprotect(pool_start + blocks_accessible * block_size, blocks * block_size, PROT_READ | PROT_WRITE) != 0)
        throw std::bad_alloc();
    blocks_accessible += blocks;
}

char* block_at(std::size_t place) { return pool_start + place * block_size; }

constexpr std::uintptr_t block_of(std::uintptr_t address) { return address & ~(block_size - 1); }

Block_trailer* trailer_of(const char* block) {
    return reinterpret_cast<Block_trailer*>(const_cast<char*>(block) + slots_bytes);
}

std::size_t place_of(const Block_trailer* trailer) {
    return static_cast<std::size_t>(reinterpret_cast<const char*>(trailer) - slots_bytes - pool_start) / block_size;
}

// The claimed run is [cursor, run_end), in the block whose trailer is current.
// Before the first block is made the cursor stands in a block without slots.
Block_trailer no_block = {0};
Block_trailer* current = &no_block;
char* cursor = nullptr;
char* run_end = nullptr;
// The lowest slot released since the cursor last went back.
char* const none_released = reinterpret_cast<char*>(UINTPTR_MAX);
char* lowest_released = none_released;

// A new block holds room for more cells than the budget may allow: the
// collector reclaims what it can first, or the block is refused.
__attribute__((noinline, cold)) char* add_block() {
    make_room(block_size);
    if (blocks_made == blocks_accessible)
        open_chunk();
    char* block = block_at(blocks_made++);
    trailer_of(block)->vacant = slots_per_block;
    POISON_SLOT(block, slots_bytes);
    return block;
}

// Unsigned: an address below the pool wraps to a large distance.
bool known_block(std::uintptr_t address) {
    return address - reinterpret_cast<std::uintptr_t>(pool_start) < blocks_made * block_size;
}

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
    std::size_t place = current == &no_block ? 0 : place_of(current) + 1;
    while (place < blocks_made && trailer_of(block_at(place))->vacant < room_to_enter)
        ++place;
    return place < blocks_made ? block_at(place) : add_block();
}

// Claims the next run of vacant slots: after the cursor in its block, else
// from the lowest slot released below the cursor when its block has room,
// else in a later block. Going back only once the block is used up keeps
// the cursor from walking again and again over the same live cells to reach
// a few released ones. Out of line, so that making a cell in the run at
// hand stays a few instructions wherever a cell is made.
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
#ifdef LISP_FAULTS
    count_allocation();
#endif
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

// What delete does to a number or a pair, whose destructors release nothing.
void release_trivially_destroyed(Collectable* c) { Cell::operator delete(c, Cell::largest_size); }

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
