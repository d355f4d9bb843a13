// garbage_collector.h: the mark-and-sweep collector and its two registries.
#pragma once

#include <vector>

#include "GC/collectable.h"

// Reclaims the storage of a dead object whose tag has the bit
// trivially_destroyed, without its destructor; defined by the owner of that
// storage, and called directly so that the sweep can inline it.
void release_trivially_destroyed(Collectable* c);

class Garbage_collector {
public:
    Garbage_collector() = delete;

    static void add_to_root(Collectable* c);
    static void remove_last_from_root();
    static void add_to_all(Collectable* c) { append(all(), c); }

    // One full collection: clean, mark, sweep.
    static void clean_memory();

    // A collection that looks only at the objects registered since the last
    // collection and takes the survivors of that one as alive: they keep
    // their marks, so marking stops at them. It gives the result of a full
    // collection when every object reachable from the roots of the last
    // collection is still reachable from the current ones (the toplevel's
    // global environment only grows) and no survivor was changed since; when
    // one was (see note_change), it runs a full collection instead.
    static void clean_young_memory();

    // A collection in the middle of the work of a form (an evaluation, the
    // reading of a long list), which alone knows some of the objects still
    // needed: the held sources pass them to hold, and held lists more (any
    // object may be listed more than once). They and everything they reach
    // survive, along with what the roots reach. Only the objects registered
    // since the last collection between forms are examined, and those that
    // survive are examined again by the next collection: some may be garbage
    // by then.
    static void clean_memory_keeping(const std::vector<Collectable*>& held = {});

    // The same in steps, for a caller that meets the objects it holds one by
    // one: begin_keeping marks what the roots reach, keep_held what the held
    // sources hold, keep what each further object reaches, and end_keeping
    // sweeps. stop, when given, is asked between chunks of the marking, of
    // the sweep and of the clearing of marks after it: once it answers true
    // the collection ends there, and keep_held, keep and end_keeping return
    // false. A collection cut short, or begun and never ended, leaves the
    // objects not yet swept alive until a later collection, which clears
    // every mark first.
    static void begin_keeping();
    static bool keep_held(bool (*stop)() = nullptr);
    static bool keep(Collectable* c, bool (*stop)() = nullptr);
    static bool end_keeping(bool (*stop)() = nullptr);

    // Registers a source of held objects: a function that passes each object
    // that only the work under way holds to hold. The sources are apart from
    // the roots, which hold what outlives a form, and only the collections
    // during work ask them; between forms they hold nothing.
    static void add_held_source(void (*hold_objects)());
    // Keeps c and what it reaches; only for the sources, while keep_held asks
    // them. c may be null. What is marked already costs no call: the sources
    // hold many old objects, and the same ones many times.
    static void hold(Collectable* c) {
        if (c && !c->used && holding)
            holding = keep(c, holding_stop);
    }
    // Whether the collection goes on; a source that holds many objects asks
    // it between chunks of them, most of which may be marked already.
    static bool holding_goes_on() {
        if (holding && holding_stop && holding_stop())
            holding = false;
        return holding;
    }

    // Called before c is changed to point at another object.
    static void note_change(const Collectable* c) {
        if (c->used)
            survivor_changed = true;
    }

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

    // Objects whose tag has this bit hold nothing that their destructors
    // would release: the sweep hands their storage to
    // release_trivially_destroyed (which must clear the stamp) without running
    // them, which spares a virtual call that a mix of kinds makes hard to
    // predict.
    static constexpr std::uint16_t trivially_destroyed = 0x8000;

    // Read-only views of the registries, for inspection.
    static const std::vector<Collectable*>& registered() { return all(); }
    static const std::vector<Collectable*>& roots() { return root(); }

private:
    // Each registry is never destroyed: objects still registered at exit are
    // left to the operating system. The root registry is built on first use;
    // the registry of all objects is an inline variable, which every file
    // that makes objects defines (through this header) before anything of
    // its own, so it exists before any static object registers, whatever
    // the link order, and using it needs no test.
    static std::vector<Collectable*>& root();
    static std::vector<Collectable*>& all() { return *everything; }
    static inline std::vector<Collectable*>* const everything = new std::vector<Collectable*>();
    static std::vector<Collectable*>& gray();
    static std::vector<void (*)()>& held_sources();
    // While keep_held asks the sources: the question to stop, and whether
    // the collection goes on.
    static inline bool (*holding_stop)() = nullptr;
    static inline bool holding = false;

    // Appends c to objects. Growing the array, which takes c's address, is
    // out of line, so that the usual append makes no call and the functions
    // that make or mark objects need no stack canary.
    static void append(std::vector<Collectable*>& objects, Collectable* c) {
        if (__builtin_expect(objects.size() == objects.capacity(), 0))
            append_growing(objects, c);
        else
            objects.push_back(c);
    }
    static void append_growing(std::vector<Collectable*>& objects, Collectable* c);

    static void (*before_sweep)();
    // The first entries of all: the survivors of the last collection between
    // forms, which alone keep their marks from one collection to the next.
    static std::size_t survivors;
    // One of them was changed since, or a collection was cut short: their
    // marks cannot stop marking.
    static bool survivor_changed;
    static bool stamp_is_valid(const Collectable* c);
    static void clean();
    static void mark();
    static void mark_from(Collectable* c);
    template <bool stoppable>
    static bool mark_reached_from(Collectable* r, bool (*stop)());
    static void sweep();
    static void sweep_young();
    static void sweep_from(std::size_t first);
    static bool sweep_from(std::size_t first, bool (*stop)());
    static std::size_t sweep_entries(std::size_t low, std::size_t high, std::size_t kept);
    static void close_up(std::size_t examined, std::size_t kept);
};

// Defined here, where the collector is known, so that making an object costs
// no call. The stamp is set once the registration succeeded: storage whose
// construction failed never looks alive.
inline Collectable::Collectable(std::uint16_t tag) : used(false), tag(tag), magic(0) {
    Garbage_collector::add_to_all(this);
    magic = reinterpret_cast<std::uintptr_t>(this);
}
