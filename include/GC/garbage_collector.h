// garbage_collector.h: the mark-and-sweep collector and its two registries.
#pragma once

#include <vector>

#include "GC/collectable.h"

class Garbage_collector {
public:
    Garbage_collector() = delete;

    static void add_to_root(Collectable* c);
    static void remove_last_from_root();
    static void add_to_all(Collectable* c);

    // One full collection: clean, mark, sweep.
    static void clean_memory();

    // Called by mark_used of objects that reference others: c is marked later
    // from the collector's own stack, so marking never recurses.
    static void mark_later(Collectable* c);

    // Drops the registration of an object whose construction failed after it
    // registered, so that no entry of the registry outlives its storage.
    static void forget(Collectable* c);

    // Runs hook after marking and before sweeping, while every registered
    // object is still alive, so that caches of object pointers can drop the
    // entries that are about to die (see marked).
    static void set_before_sweep(void (*hook)());
    // Whether c survives the collection under way; valid only in that hook.
    static bool marked(const Collectable* c) { return c->used; }

    // Read-only views of the registries, for inspection.
    static const std::vector<Collectable*>& registered() { return all(); }
    static const std::vector<Collectable*>& roots() { return root(); }

private:
    // Each registry is built on first use and never destroyed, so it exists
    // before any static object registers, whatever the link order; objects
    // still registered at exit are left to the operating system.
    static std::vector<Collectable*>& root();
    static std::vector<Collectable*>& all();
    static std::vector<Collectable*>& gray();

    static void (*before_sweep)();
    static bool stamp_is_valid(const Collectable* c);
    static void clean();
    static void mark();
    static void sweep();
    static std::vector<Collectable*> used_test(std::vector<Collectable*> vect);
};
