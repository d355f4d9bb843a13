// garbage_collector.cpp: registries, marking with an explicit stack, and the sweep.
#include "GC/garbage_collector.h"

#include <algorithm>
#include <exception>
#include <iostream>

std::vector<Collectable*>& Garbage_collector::root() {
    static auto* registry = new std::vector<Collectable*>();
    return *registry;
}

std::vector<Collectable*>& Garbage_collector::all() {
    static auto* registry = new std::vector<Collectable*>();
    return *registry;
}

std::vector<Collectable*>& Garbage_collector::gray() {
    static auto* stack = new std::vector<Collectable*>();
    return *stack;
}

void Garbage_collector::add_to_root(Collectable* c) { root().push_back(c); }

void Garbage_collector::remove_last_from_root() { root().pop_back(); }

void Garbage_collector::add_to_all(Collectable* c) { all().push_back(c); }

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

void Garbage_collector::clean_memory() {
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
    mark();
    if (before_sweep)
        before_sweep();
    sweep_young();
}

bool Garbage_collector::stamp_is_valid(const Collectable* c) {
    try {
        c->check();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Garbage_collector::clean() {
    for (Collectable* c : all())
        if (c && stamp_is_valid(c))
            c->clean_used();
}

void Garbage_collector::mark_later(Collectable* c) {
    if (!c->used)
        gray().push_back(c);
}

// Each reachable object is marked once: an object already marked is neither
// marked again nor followed, which keeps shared structure linear.
void Garbage_collector::mark() {
    auto& stack = gray();
    for (Collectable* r : root()) {
        if (!r || !stamp_is_valid(r))
            continue;
        if (!r->used)
            r->mark_used();
        while (!stack.empty()) {
            Collectable* c = stack.back();
            stack.pop_back();
            if (!c->used)
                c->mark_used();
        }
    }
}

void Garbage_collector::sweep() {
    all() = used_test(std::move(all()));
    survivors = all().size();
    survivor_changed = false;
}

// Sweeps only the entries registered since the last collection.
void Garbage_collector::sweep_young() {
    auto& registry = all();
    std::vector<Collectable*> young(registry.begin() + static_cast<std::ptrdiff_t>(survivors), registry.end());
    registry.resize(survivors);
    young = used_test(std::move(young));
    registry.insert(registry.end(), young.begin(), young.end());
    survivors = registry.size();
}

// Examines the entries from the last to the first, so that garbage is destroyed
// newest first; the survivors keep their order.
std::vector<Collectable*> Garbage_collector::used_test(std::vector<Collectable*> vect) {
    for (auto it = vect.rbegin(); it != vect.rend(); ++it) {
        Collectable* c = *it;
        if (!c)
            continue;
        if (!stamp_is_valid(c)) {
            std::cout << "Check invalide" << std::endl;
            *it = nullptr;
        } else if (!c->used) {
            delete c;
            *it = nullptr;
        }
    }
    vect.erase(std::remove(vect.begin(), vect.end(), nullptr), vect.end());
    return vect;
}
