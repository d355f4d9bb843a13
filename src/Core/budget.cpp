// budget.cpp: the budget of cells and texts, and its default.
#include "Core/budget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "GC/garbage_collector.h"

namespace {

// Holds the estimated memory of registered cells and texts to a byte budget. make_room tests a
// request against it; when the request does not fit, the registered reclaimer runs once and the
// test is repeated, with std::bad_alloc if it still fails. Unless set beforehand, the budget is
// decided at the first test, from physical memory, control group limits and the address space
// limit. The hooks are optional: each is tested for null before it is called.
std::size_t budget = 0;   // 0 until decided
std::size_t text_bytes = 0;
void (*reclaimer)() = nullptr;
void (*pacer)(std::size_t) = nullptr;
void (*paced_collection)() = nullptr;

// The limit written in a control group's file, or none ("max", or no such
// file). Read without the heap: the budget may be decided while the
// program's static objects are made.
std::size_t limit_in(const char* path) {
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return SIZE_MAX;
    // Zero-filled and read one byte short, so the text always ends in a null for strtoull.
    char text[32] = {};
    const ssize_t size = read(descriptor, text, sizeof text - 1);
    close(descriptor);
    char* end = nullptr;
    const unsigned long long bytes = size > 0 ? std::strtoull(text, &end, 10) : 0;
    // "max", an empty file and a failed read all come out as 0 here, which means no limit.
    if (bytes == 0 || end == text)
        return SIZE_MAX;
    return static_cast<std::size_t>(std::min<unsigned long long>(bytes, SIZE_MAX));
}

std::size_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // An unknown size becomes SIZE_MAX, so that any limit found below wins the minimum.
    std::size_t bytes = pages > 0 && page_size > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size)
                                                   : SIZE_MAX;
    bytes = std::min(bytes, limit_in("/sys/fs/cgroup/memory.max"));
    return std::min(bytes, limit_in("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
}

// What the program itself, its libraries and their buffers map.
constexpr std::size_t mapped_by_the_program = std::size_t(16) << 20;

bool over_budget(std::size_t bytes) {
    const std::size_t limit = memory_budget();
    // The first test keeps limit - bytes from wrapping. With a limit of 100 and a request of 30,
    // 70 in use still fits and 71 does not.
    return bytes > limit || memory_in_use() > limit - bytes;
}

__attribute__((noinline, cold)) std::size_t decide_budget() {
    // At least 1, since 0 would read as undecided.
    budget = std::max<std::size_t>(default_memory_budget(), 1);
    return budget;
}

__attribute__((noinline, cold)) void reclaim_for(std::size_t bytes) {
    if (reclaimer)
        reclaimer();
    if (over_budget(bytes))
        throw std::bad_alloc();
}

}  // namespace

std::size_t default_memory_budget() {
    std::size_t bytes = physical_memory() / 2;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto space = static_cast<std::size_t>(limit.rlim_cur);
        const std::size_t share = space > mapped_by_the_program ? (space - mapped_by_the_program) / 5 : 0;
        // The sixteenth is a floor for small spaces: 20 MiB gives a share of 0.8 MiB, so 1.25 MiB
        // is taken; 1024 MiB gives 201.6 MiB against 64.
        bytes = std::min(bytes, std::max(share, space / 16));
    }
    return bytes;
}

std::size_t memory_budget() { return budget != 0 ? budget : decide_budget(); }

void set_memory_budget(std::size_t bytes) { budget = std::max<std::size_t>(bytes, 1); }

std::size_t memory_in_use() { return Garbage_collector::registered().size() * cell_cost + text_bytes; }

void make_room(std::size_t bytes) {
    if (over_budget(bytes))
        reclaim_for(bytes);
}

void count_text_bytes_made(std::size_t bytes) {
    // Counted before the pacer runs, so memory_in_use already includes these bytes there.
    text_bytes += bytes;
    if (pacer)
        pacer(bytes);
}

// The bytes must have been counted as made before, or the unsigned total wraps.
void count_text_bytes_released(std::size_t bytes) { text_bytes -= bytes; }

void set_memory_reclaimer(void (*reclaim)()) { reclaimer = reclaim; }

void set_text_pacer(void (*pace)(std::size_t)) { pacer = pace; }

void set_paced_collection(void (*collect_when_due)()) { paced_collection = collect_when_due; }

void collect_when_due_elsewhere() {
    if (paced_collection)
        paced_collection();
}
