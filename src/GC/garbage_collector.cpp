// garbage_collector.cpp: registries, marking with an explicit stack, and the sweep.
#include "GC/garbage_collector.h"

#include <algorithm>
#include <iostream>

// The work between two questions to stop a collection: a few microseconds.
static constexpr std::size_t stop_interval = 4096;

std::vector<Collectable*>& Garbage_collector::root() {
    static auto* registry = new std::vector<Collectable*>();
    return *registry;
}

std::vector<Collectable*>& Garbage_collector::gray() {
    static auto* stack = new std::vector<Collectable*>();
    return *stack;
}

std::vector<void (*)()>& Garbage_collector::held_sources() {
    static auto* sources = new std::vector<void (*)()>();
    return *sources;
}

void Garbage_collector::add_held_source(void (*hold_objects)()) { held_sources().push_back(hold_objects); }

void Garbage_collector::add_to_root(Collectable* c) { root().push_back(c); }

// Growing from nothing by doubling would copy the entries again and again,
// each time into fresh pages: the first growth takes room for many objects
// at once, which costs address space only until the entries fill it.
__attribute__((noinline)) void Garbage_collector::append_growing(std::vector<Collectable*>& objects, Collectable* c) {
    constexpr std::size_t first_capacity = std::size_t(1) << 15;
    if (objects.capacity() < first_capacity)
        objects.reserve(first_capacity);
    objects.push_back(c);
}

void Garbage_collector::remove_last_from_root() { root().pop_back(); }

void Garbage_collector::forget(Collectable* c) {
    auto& registry = all();
    auto it = std::find(registry.rbegin(), registry.rend(), c);
    if (it == registry.rend())
        return;
    auto entry = std::next(it).base();
    if (static_cast<std::size_t>(entry - registry.begin()) < survivors)
        --survivors;
    registry.erase(entry);
}

void (*Garbage_collector::before_sweep)() = nullptr;

void Garbage_collector::set_before_sweep(void (*hook)()) { before_sweep = hook; }

std::size_t Garbage_collector::survivors = 0;
bool Garbage_collector::survivor_changed = false;

// While a collection runs, the marks are taken as untrusted: one that an
// exception cuts short (memory running out as marking grows its stack)
// leaves marks on objects whose references it never followed, and the next
// collection must then clear every mark first.
void Garbage_collector::clean_memory() {
    survivor_changed = true;
    clean();
    mark();
    if (before_sweep)
        before_sweep();
    sweep();
}

void Garbage_collector::clean_young_memory() {
    if (survivor_changed) {
        clean_memory();
        return;
    }
    survivor_changed = true;
    mark();
    if (before_sweep)
        before_sweep();
    sweep_young();
    survivor_changed = false;
}

void Garbage_collector::clean_memory_keeping(const std::vector<Collectable*>& held) {
    begin_keeping();
    keep_held();
    for (Collectable* c : held)
        keep(c);
    end_keeping();
}

bool Garbage_collector::keep_held(bool (*stop)()) {
    holding_stop = stop;
    holding = true;
    for (void (*hold_objects)() : held_sources())
        if (holding)
            hold_objects();
    const bool complete = holding;
    holding = false;
    return complete;
}

void Garbage_collector::begin_keeping() {
    if (survivor_changed) {
        clean();
        survivors = 0;
    }
    survivor_changed = true;
    mark();
}

bool Garbage_collector::keep(Collectable* c, bool (*stop)()) {
    if (!stop) {
        mark_from(c);
        return true;
    }
    return mark_reached_from<true>(c, stop);
}

// The young survivors lose their marks again, so that a mark still means
// "survived a collection between forms" and marking stops only there.
bool Garbage_collector::end_keeping(bool (*stop)()) {
    if (before_sweep)
        before_sweep();
    if (!stop)
        sweep_from(survivors);
    else if (!sweep_from(survivors, stop))
        return false;
    auto& registry = all();
    for (std::size_t i = survivors; i < registry.size(); ++i) {
        registry[i]->clean_used();
        if (stop && i % stop_interval == 0 && stop())
            return false;
    }
    survivor_changed = false;
    return true;
}

// The test that check makes, without the exception it throws.
bool Garbage_collector::stamp_is_valid(const Collectable* c) { return c->stamp_is_valid(); }

void Garbage_collector::clean() {
    for (Collectable* c : all())
        if (c && stamp_is_valid(c))
            c->clean_used();
}

void Garbage_collector::mark_later(Collectable* c) {
    if (!c->used)
        append(gray(), c);
}

// Each reachable object is marked once: an object already marked is neither
// marked again nor followed, which keeps shared structure linear.
void Garbage_collector::mark_from(Collectable* r) { mark_reached_from<false>(r, nullptr); }

// Given stop, asked between chunks of the marking: the stack is then
// emptied, the marks left untrusted, and the result is false.
template <bool stoppable>
bool Garbage_collector::mark_reached_from(Collectable* r, bool (*stop)()) {
    if (!r || !stamp_is_valid(r) || r->used)
        return true;
    auto& stack = gray();
    r->mark_used();
    for ([[maybe_unused]] std::size_t marked = 1; !stack.empty(); ++marked) {
        if constexpr (stoppable) {
            if (marked % stop_interval == 0 && stop()) {
                stack.clear();
                return false;
            }
        }
        Collectable* c = stack.back();
        stack.pop_back();
        if (!c->used)
            c->mark_used();
    }
    return true;
}

void Garbage_collector::mark() {
    for (Collectable* r : root())
        mark_from(r);
}

void Garbage_collector::sweep() {
    sweep_from(0);
    survivors = all().size();
    survivor_changed = false;
}

void Garbage_collector::sweep_young() {
    sweep_from(survivors);
    survivors = all().size();
}

// Examines the entries from the last down to the one at first, so that
// garbage is destroyed newest first; the survivors keep their order, gathered
// at the end of the range as they are met, then moved down to first.
void Garbage_collector::sweep_from(std::size_t first) {
    const std::size_t end = all().size();
    close_up(first, sweep_entries(first, end, end));
}

// The same, a chunk at a time, asking stop after each; stopped, it leaves
// the entries below those examined as they are. Returns whether it examined
// them all.
bool Garbage_collector::sweep_from(std::size_t first, bool (*stop)()) {
    std::size_t kept = all().size();
    std::size_t examined = kept;
    while (examined > first) {
        const std::size_t chunk_end = examined - first > stop_interval ? examined - stop_interval : first;
        kept = sweep_entries(chunk_end, examined, kept);
        examined = chunk_end;
        if (examined > first && stop())
            break;
    }
    close_up(examined, kept);
    return examined == first;
}

// Moves the survivors gathered from kept on down to examined, the lowest
// entry examined.
inline void Garbage_collector::close_up(std::size_t examined, std::size_t kept) {
    auto& registry = all();
    const auto begin = registry.begin();
    std::move(begin + static_cast<std::ptrdiff_t>(kept), registry.end(), begin + static_cast<std::ptrdiff_t>(examined));
    registry.resize(examined + (registry.size() - kept));
}

// The entries from high - 1 down to low; the survivors go below kept, the
// entry of the last one gathered, which is returned.
inline std::size_t Garbage_collector::sweep_entries(std::size_t low, std::size_t high, std::size_t kept) {
    // Destructors register nothing: the entries stay where they are.
    Collectable** const entries = all().data();
    for (std::size_t i = high; i-- > low;) {
        Collectable* c = entries[i];
        if (!c)
            continue;
        if (!stamp_is_valid(c))
            std::cout << "Check invalide" << std::endl;
        else if (c->used)
            entries[--kept] = c;
        else if (c->tag & trivially_destroyed)
            release_trivially_destroyed(c);
        else
            delete c;
    }
    return kept;
}
