// garbage_collector.cpp: registries, marking with an explicit stack, and the sweep.
#include "GC/garbage_collector.h"

#include <algorithm>
#include <iostream>
#include <new>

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
    const auto place = static_cast<std::size_t>(entry - registry.begin());
    settled_end -= place < settled_end;
    promoted_end -= place < promoted_end;
    registry.erase(entry);
}

std::vector<void (*)()>& Garbage_collector::before_sweep() {
    static auto* hooks = new std::vector<void (*)()>();
    return *hooks;
}

void Garbage_collector::add_before_sweep(void (*hook)()) { before_sweep().push_back(hook); }

// Out of line: most changes are made to young objects. A settled object
// needs no place in the list, since the next collection covers everything;
// when the list cannot grow, the next collection covers everything too.
__attribute__((noinline)) void Garbage_collector::remember(Collectable* c) {
    if (c->age & settled) {
        settled_changed = true;
    } else {
        try {
            append(changed(), c);
        } catch (std::bad_alloc&) {
            marks_untrusted = true;
            return;
        }
    }
    c->age |= remembered;
}

void Garbage_collector::clean_memory() {
    begin(Cover::everything, true);
    end(nullptr);
}

void Garbage_collector::clean_young_memory() {
    begin(Cover::promoted, true);
    end(nullptr);
}

void Garbage_collector::clean_memory_keeping(const std::vector<Collectable*>& held) {
    begin(Cover::promoted, false);
    keep_held();
    for (Collectable* c : held)
        keep(c);
    end(nullptr);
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

void Garbage_collector::begin_keeping() { begin(promoted_due() ? Cover::promoted : Cover::young, false); }

bool Garbage_collector::keep(Collectable* c, bool (*stop)()) {
    if (!stop) {
        mark_from(c);
        return true;
    }
    return mark_reached_from<true>(c, stop);
}

bool Garbage_collector::end_keeping(bool (*stop)()) { return end(stop); }

// The promoted objects are covered while they are no more than the young:
// that costs at most as much again, and the few that each collection
// promotes and that die soon after are not left scattered among the free
// cells. Beyond, those promoted since the last collection that covered them
// are covered again once the garbage expected among them outnumbers both the
// promoted objects that it kept and the young. The garbage expected is the
// share of what that collection examined anew that it found dead, an eighth
// at least: a form that promotes a large structure that stays alive covers
// it again a few times at most, each time after it grew nine times larger,
// and one whose promoted objects soon die keeps that garbage within a small
// multiple of what is alive or made between two collections. Each promoted
// object is so examined again a bounded number of times on average.
bool Garbage_collector::promoted_due() {
    const std::size_t promoted = promoted_end - settled_end;
    const std::size_t young = all().size() - promoted_end;
    if (promoted <= young)
        return true;
    const std::size_t since = promoted > promoted_kept ? promoted - promoted_kept : 0;
    return since * garbage_share >= std::max(promoted_kept, young) * whole_share;
}

// Clears the marks of what the collection covers, then marks what the roots
// reach and, when only the young objects are covered, what the remembered
// objects hold. While it runs, marks are untrusted: a collection that an
// exception cuts short (memory running out as marking grows its stack)
// leaves marks on objects whose references it never followed.
void Garbage_collector::begin(Cover cover, bool settles) {
    if (marks_untrusted || settled_changed)
        cover = Cover::everything;
    marks_untrusted = true;
    settling = settles;
    covering_promoted = cover != Cover::young;
    covering_all = cover == Cover::everything;
    auto& registry = all();
    if (cover == Cover::everything) {
        clean();
        changed().clear();
        settled_end = promoted_end = promoted_kept = 0;
        settled_changed = false;
    } else if (cover == Cover::promoted) {
        for (std::size_t i = settled_end; i < promoted_end; ++i)
            if (stamp_is_valid(registry[i]))
                registry[i]->clean_used();
    }
    covered_from = covering_promoted ? settled_end : promoted_end;
    if (covering_promoted)
        examined_anew = registry.size() - settled_end - std::min(promoted_kept, promoted_end - settled_end);
    mark();
    if (!changed().empty())
        follow_changes();
}

// Once what the remembered objects hold is marked, or they are covered
// themselves, none of them points at an unmarked object but through another
// covered one: they are forgotten.
void Garbage_collector::follow_changes() {
    for (Collectable* c : changed()) {
        if (!covering_promoted) {
            c->mark_used();
            mark_gray<false>(nullptr);
        }
        c->age &= static_cast<std::uint8_t>(~remembered);
    }
    changed().clear();
}

bool Garbage_collector::end(bool (*stop)()) {
    for (void (*hook)() : before_sweep())
        hook();
    const std::size_t registered = all().size();
    if (!stop)
        sweep_from(covered_from);
    else if (!sweep_from(covered_from, stop)) {
        // The next collection covers everything; until then the ranges stay
        // within the registry, which the sweep may have shortened.
        promoted_end = std::min(promoted_end, all().size());
        return false;
    }
    promoted_end = all().size();
    if (settling)
        settle();
    else if (covering_promoted)
        note_promoted_kept(registered);
    marks_untrusted = false;
    return true;
}

void Garbage_collector::note_promoted_kept(std::size_t registered_before) {
    promoted_kept = promoted_end - settled_end;
    const std::size_t dead = registered_before - promoted_end;
    garbage_share = std::clamp<std::size_t>(dead * whole_share / std::max<std::size_t>(examined_anew, 1),
                                            whole_share / 8, whole_share);
}

void Garbage_collector::settle() {
    auto& registry = all();
    for (std::size_t i = settled_end; i < registry.size(); ++i)
        registry[i]->age = settled;
    settled_end = promoted_end = registry.size();
    promoted_kept = 0;
    garbage_share = whole_share;
}

// The test that check makes, without the exception it throws.
bool Garbage_collector::stamp_is_valid(const Collectable* c) { return c->stamp_is_valid(); }

void Garbage_collector::clean() {
    for (Collectable* c : all())
        if (stamp_is_valid(c)) {
            c->clean_used();
            c->age = 0;
        }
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
    r->mark_used();
    return mark_gray<stoppable>(stop);
}

// Marks what the objects on the collector's stack reach.
template <bool stoppable>
bool Garbage_collector::mark_gray(bool (*stop)()) {
    auto& stack = gray();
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
