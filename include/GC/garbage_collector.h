// garbage_collector.h: the mark-and-sweep collector and its two registries.
#pragma once

#include <vector>

#include "GC/collectable.h"

// Reclaims the storage of a dead object whose tag has the bit
// trivially_destroyed, without its destructor; defined by the owner of that
// storage, and called directly so that the sweep can inline it.
void release_trivially_destroyed(Collectable* c);

// The collector is generational. The registry of all objects holds three
// ranges, oldest first: the settled objects, which survived a collection
// between forms; the promoted ones, which survived a collection during the
// form under way; and the young ones, made since the last collection. Old
// objects (settled or promoted) keep their marks, and marking stops at a
// marked object, so a collection examines the ranges it covers and what the
// roots, the held objects and the remembered ones reach in them:
// - a collection during the work of a form covers the young objects, and
//   the promoted ones too while they are few or once the garbage expected
//   among them is due;
// - a collection between forms covers the promoted and the young objects,
//   and settles what survives;
// - clean_memory covers everything.
// An old object changed to point at another (note_change, the write
// barrier) is remembered: the next collection follows what it holds. A
// settled one changed makes the next collection cover everything, since
// what it held may be garbage now; so does a collection cut short or ended
// by an exception, which leaves marks untrusted.
class Garbage_collector {
public:
    Garbage_collector() = delete;

    static void add_to_root(Collectable* c);
    static void remove_last_from_root();
    // Registers c. A null is dropped at once: the registry never holds one,
    // so that the sweep, which examines every young entry, need not look for
    // it. The test costs nothing where an object registers itself.
    static void add_to_all(Collectable* c) {
        if (c)
            append(all(), c);
    }

    // One full collection: clean, mark, sweep.
    static void clean_memory();

    // The collection between forms. It gives the result of a full collection
    // when every object reachable from the roots of the last collection
    // between forms is still reachable from the current ones (the toplevel's
    // global environment only grows); when a settled object was changed
    // since (see note_change), it is a full collection.
    static void clean_young_memory();

    // A collection in the middle of the work of a form (an evaluation, the
    // reading of a long list), which alone knows some of the objects still
    // needed: the held sources pass them to hold, and held lists more (any
    // object may be listed more than once). They and everything they reach
    // survive, along with what the roots reach. It covers the promoted and
    // the young objects; what survives is promoted.
    static void clean_memory_keeping(const std::vector<Collectable*>& held = {});

    // A collection during the work of a form in steps, for a caller that
    // meets the objects it holds one by one: begin_keeping marks what the
    // roots and the remembered objects reach, keep_held what the held
    // sources hold, keep what each further object reaches, and end_keeping
    // sweeps. It covers the young objects, and the promoted ones when they
    // are due. stop, when given, is asked between chunks of the marking and
    // of the sweep: once it answers true the collection ends there, and
    // keep_held, keep and end_keeping return false. A collection cut short,
    // or begun and never ended, leaves the objects not yet swept alive until
    // a later collection, which covers everything.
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

    // Called before c is changed to point at another object: an old object
    // is remembered, once. Young objects are unmarked between collections,
    // so the usual change costs one test.
    static void note_change(Collectable* c) {
        if (c->used && !(c->age & remembered))
            remember(c);
    }

    // Called by mark_used of objects that reference others: c is marked later
    // from the collector's own stack, so marking never recurses.
    static void mark_later(Collectable* c);

    // Drops the registration of an object whose construction failed after it
    // registered, so that no entry of the registry outlives its storage.
    static void forget(Collectable* c);

    // Adds a hook that runs after marking and before sweeping, while every
    // registered object is still alive, so that caches of object pointers
    // can drop the entries that are about to die (see marked). Every
    // collection runs the hooks, in the order they were added.
    static void add_before_sweep(void (*hook)());
    // Whether c survives the collection under way; valid only in that hook.
    static bool marked(const Collectable* c) { return c->used; }
    // Whether c survived a collection between forms, after which only a
    // collection that covers everything can reclaim it; and, in the hook,
    // whether the collection under way is one.
    static bool settled_object(const Collectable* c) { return (c->age & settled) != 0; }
    static bool covering_everything() { return covering_all; }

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

    static std::vector<void (*)()>& before_sweep();

    // The bits of an object's age: it survived a collection between forms;
    // it is listed among the changed objects (or is settled and was changed).
    static constexpr std::uint8_t settled = 1;
    static constexpr std::uint8_t remembered = 2;

    // What a collection covers: the young objects, the promoted ones too, or
    // everything.
    enum class Cover { young, promoted, everything };
    // The ends of the settled and of the promoted objects in the registry.
    static inline std::size_t settled_end = 0;
    static inline std::size_t promoted_end = 0;
    // Of the collection under way: the first entry it covers, and whether it
    // covers the promoted objects and settles what survives.
    static inline std::size_t covered_from = 0;
    static inline bool covering_promoted = false;
    static inline bool covering_all = false;
    static inline bool settling = false;
    // The promoted objects kept by the last collection that covered them,
    // and the share of garbage, in 256ths, among the objects that it
    // examined anew: those promoted since the one before, and the young.
    static constexpr std::size_t whole_share = 256;
    static inline std::size_t promoted_kept = 0;
    static inline std::size_t garbage_share = whole_share;
    static inline std::size_t examined_anew = 0;
    // A settled object was changed since the last full collection.
    static inline bool settled_changed = false;
    // A collection is under way, or was cut short: marks cannot stop marking.
    static inline bool marks_untrusted = false;
    // The promoted objects changed since the last collection; built like
    // the registry of all objects.
    static std::vector<Collectable*>& changed() { return *changed_objects; }
    static inline std::vector<Collectable*>* const changed_objects = new std::vector<Collectable*>();

    static void remember(Collectable* c);
    static bool promoted_due();
    static void begin(Cover cover, bool settles);
    static bool end(bool (*stop)());
    static void follow_changes();
    static void note_promoted_kept(std::size_t registered_before);
    static void settle();
    static bool stamp_is_valid(const Collectable* c);
    static void clean();
    static void mark();
    static void mark_from(Collectable* c);
    template <bool stoppable>
    static bool mark_reached_from(Collectable* r, bool (*stop)());
    template <bool stoppable>
    static bool mark_gray(bool (*stop)());
    static void sweep_from(std::size_t first);
    static bool sweep_from(std::size_t first, bool (*stop)());
    static std::size_t sweep_entries(std::size_t low, std::size_t high, std::size_t kept);
    static void close_up(std::size_t examined, std::size_t kept);
};

// Defined here, where the collector is known, so that making an object costs
// no call. The stamp is set once the registration succeeded: storage whose
// construction failed never looks alive, as the stamp word it holds until
// then is not its address (the pool's storage is reserved, and nothing
// reads the stamp of an object that was never made).
inline Collectable::Collectable(std::uint16_t tag)
    : used(false), age(0), tag(tag), memo(0) {
    Garbage_collector::add_to_all(this);
    magic = reinterpret_cast<std::uintptr_t>(this);
}
