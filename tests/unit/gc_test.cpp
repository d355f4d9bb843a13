// The collector: the registries at start-up, the creation counters, what a
// collection keeps and destroys, and how it treats entries it cannot trust.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "API/API.h"
#include "Core/cell_subset.h"
#include "GC/garbage_collector.h"
#include "objects.h"

namespace {

// Nothing else roots the constants in this process; without this every
// collection would destroy them.
class ConstantsAsRoots : public testing::Environment {
public:
    void SetUp() override {
        for (Object constant : {API::nil(), API::t(), API::f()})
            Garbage_collector::add_to_root(constant);
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i)
            Garbage_collector::remove_last_from_root();
    }
};

[[maybe_unused]] testing::Environment* const constants_as_roots =
    testing::AddGlobalTestEnvironment(new ConstantsAsRoots);

// Ids of the probes destroyed so far, in order of destruction.
std::vector<int> destroyed_probes;

// A collected object that records its destruction and can spoil its stamp.
class Probe : public Collectable {
public:
    explicit Probe(int id) : id(id) {}
    ~Probe() override { destroyed_probes.push_back(id); }

    void spoil_stamp() { magic ^= 1; }
    std::uint64_t stamp() const { return magic; }
    void set_mark() { used = true; }
    bool marked() const { return used; }

protected:
    void mark_used() override { used = true; }

private:
    int id;
};

// Creation counters of numbers, symbols, strings, pairs, and of all cells.
using Counters = std::array<std::uint64_t, 5>;

Counters counters() {
    return {Cell_number::get_number_of_cells(), Cell_symbol::get_number_of_cells(),
            Cell_string::get_number_of_cells(), Cell_pair::get_number_of_cells(),
            Cell::get_number_of_cells_parent()};
}

bool startup_state_is_fresh() {
    const std::vector<Collectable*> constants{API::nil(), API::t(), API::f()};
    const bool registry_ok = Garbage_collector::registered() == constants;
    const bool counters_ok = counters() == Counters{0, 3, 0, 0, 3};
    if (!registry_ok)
        std::cerr << "registered() is not exactly nil, #t, #f\n";
    if (!counters_ok)
        std::cerr << "counters are not 0, 3, 0, 0 of 3\n";
    return registry_ok && counters_ok;
}

TEST(CollectorStartUpDeathTest, FreshProcessHoldsOnlyTheThreeConstants) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(startup_state_is_fresh() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Starts from a collected heap; every root a test pushes is removed afterwards.
class Collection : public testing::Test, protected Kept_roots {
protected:
    void SetUp() override {
        Garbage_collector::clean_memory();
        baseline = Garbage_collector::registered().size();
        destroyed_probes.clear();
    }
    std::size_t growth() const { return Garbage_collector::registered().size() - baseline; }

private:
    std::size_t baseline = 0;
};

TEST_F(Collection, EachKindRaisesItsOwnCounterAndCollectingChangesNone) {
    Counters expected = counters();
    API::number_to_object(1);
    API::string_to_object("s");
    API::symbol_to_object("s");
    API::cons(API::nil(), API::nil());
    for (int kind = 0; kind < 4; ++kind)
        ++expected[kind];
    expected[4] += 4;
    EXPECT_EQ(counters(), expected);

    Garbage_collector::clean_memory();
    EXPECT_EQ(growth(), 0u);
    EXPECT_EQ(counters(), expected);
}

TEST_F(Collection, KeepsWhatCarAndCdrReachAndDestroysTheRest) {
    Object one = API::number_to_object(1);
    Object text = API::string_to_object("\"x\"");
    Object tail = API::cons(text, API::nil());
    Object list = keep(keep(API::cons(one, tail)));   // a root listed twice
    Object stray_symbol = API::symbol_to_object("stray");
    Object stray_pair = API::cons(one, API::nil());   // garbage sharing a survivor

    Garbage_collector::clean_memory();

    EXPECT_EQ(growth(), 4u);
    for (Object gone : {stray_symbol, stray_pair})
        EXPECT_FALSE(is_registered(gone));
    const auto& all = Garbage_collector::registered();
    for (Object survivor : {one, text, tail, list})
        EXPECT_EQ(std::count(all.begin(), all.end(), survivor), 1);
    EXPECT_EQ(API::car(list), one);
    EXPECT_EQ(API::cdr(list), tail);
    EXPECT_EQ(API::object_to_number(one), 1);
    EXPECT_EQ(API::object_to_string(text), "\"x\"");
}

// A frame keeps the rest of its environment in its closure slot, which it
// marks itself, unlike a value's closure.
TEST_F(Collection, AFrameKeepsItsNameValueAndRestAndCountsAsThreePairs) {
    Object name = API::symbol_to_object("x");
    Object value = API::number_to_object(1);
    Env rest = API::cons(API::nil(), API::nil());
    Counters expected = counters();
    Object frame = keep(API::push_frame(name, value, rest));
    API::push_frame(name, value, rest);   // garbage sharing the survivor's parts
    expected[3] += 6;
    expected[4] += 6;
    EXPECT_EQ(counters(), expected);
    EXPECT_EQ(growth(), 5u);

    Garbage_collector::clean_memory();

    EXPECT_EQ(growth(), 4u);
    EXPECT_EQ(API::frame_name(frame), name);
    EXPECT_EQ(API::frame_value(frame), value);
    EXPECT_EQ(API::frame_rest(frame), rest);
    EXPECT_EQ(API::object_to_number(value), 1);
    EXPECT_EQ(counters(), expected);
}

TEST_F(Collection, AClosureSlotKeepsNothingAlive) {
    Object environment = API::cons(API::number_to_object(2), API::nil());
    Object holder = keep(API::number_to_object(3));
    API::set_closure(holder, environment);

    Garbage_collector::clean_memory();

    EXPECT_EQ(growth(), 1u);
    EXPECT_FALSE(is_registered(environment));
    API::set_closure(holder, nullptr);
}

TEST_F(Collection, GarbageDiesNewestFirstAndSurvivorsKeepTheirOrder) {
    std::vector<Probe*> probes;
    for (int id = 1; id <= 5; ++id)
        probes.push_back(new Probe(id));
    keep(probes[3]);
    keep(probes[1]);

    Garbage_collector::clean_memory();

    EXPECT_EQ(destroyed_probes, (std::vector<int>{5, 3, 1}));
    const auto& all = Garbage_collector::registered();
    const auto second = std::find(all.begin(), all.end(), probes[1]);
    EXPECT_NE(second, all.end());
    EXPECT_EQ(std::find(all.begin(), second, probes[3]), second) << "survivors reordered";
    EXPECT_TRUE(probes[1]->marked());

    release_last();
    release_last();
    Garbage_collector::clean_memory();
    EXPECT_EQ(destroyed_probes, (std::vector<int>{5, 3, 1, 4, 2}));
}

TEST_F(Collection, SharedStructureIsMarkedOnce) {
    Object l = API::cons(API::number_to_object(0), API::nil());
    for (int i = 0; i < 60; ++i)
        l = API::cons(l, l);   // 2^60 paths lead to the first pair
    keep(l);

    Garbage_collector::clean_memory();
    EXPECT_EQ(growth(), 62u);

    release_last();
    Garbage_collector::clean_memory();
    EXPECT_EQ(growth(), 0u);
}

constexpr int a_million = 1000000;

TEST_F(Collection, AMillionElementListSurvivesAndIsFreed) {
    Object l = API::nil();
    for (int i = 0; i < a_million; ++i)
        l = API::cons(API::number_to_object(i), l);
    keep(l);

    Garbage_collector::clean_memory();
    ASSERT_EQ(growth(), 2u * a_million);
    int length = 0;
    for (Object rest = l; !API::null(rest); rest = API::cdr(rest))
        ++length;
    EXPECT_EQ(length, a_million);

    release_last();
    Garbage_collector::clean_memory();
    EXPECT_EQ(growth(), 0u);
}

TEST_F(Collection, AMillionDeepNestingSurvivesAndIsFreed) {
    Object x = API::nil();
    for (int i = 0; i < a_million; ++i)
        x = API::cons(x, API::nil());
    keep(x);

    Garbage_collector::clean_memory();
    ASSERT_EQ(growth(), static_cast<std::size_t>(a_million));
    int depth = 0;
    for (Object inner = x; !API::null(inner); inner = API::car(inner))
        ++depth;
    EXPECT_EQ(depth, a_million);

    release_last();
    Garbage_collector::clean_memory();
    EXPECT_EQ(growth(), 0u);
}

TEST_F(Collection, NullRootAndNullEntryAreDroppedSilently) {
    keep<Collectable>(nullptr);
    Garbage_collector::add_to_all(nullptr);
    EXPECT_FALSE(is_registered(nullptr)) << "a null entry is dropped at once";
    Object after_null_root = keep(API::number_to_object(7));

    testing::internal::CaptureStdout();
    Garbage_collector::clean_memory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_FALSE(is_registered(nullptr));
    EXPECT_TRUE(is_registered(after_null_root));
    EXPECT_EQ(growth(), 1u);
}

// A spoiled entry is reported by the sweep and dropped; its object is neither
// cleaned, marked nor destroyed, so the test keeps ownership of it.
TEST_F(Collection, SpoiledStampIsReportedAndItsObjectLeftAlone) {
    struct Case {
        bool rooted;
        bool marked_before;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.rooted ? "rooted, unmarked" : "unrooted, marked");
        destroyed_probes.clear();
        auto probe = std::make_unique<Probe>(1);
        if (c.marked_before)
            probe->set_mark();
        if (c.rooted)
            keep(probe.get());
        probe->spoil_stamp();
        const std::uint64_t spoiled = probe->stamp();

        testing::internal::CaptureStdout();
        Garbage_collector::clean_memory();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Check invalide\n");

        EXPECT_TRUE(destroyed_probes.empty());
        EXPECT_EQ(probe->stamp(), spoiled);
        EXPECT_EQ(probe->marked(), c.marked_before);
        if (is_registered(probe.get())) {
            ADD_FAILURE() << "spoiled entry still registered";
            probe.release();   // the registry still points at it: never free it
        }
        if (c.rooted)
            release_last();
    }
}

}  // namespace

// The collection after each top-level form looks only at what is new, as long
// as the roots only grew and nothing that survived before has changed.
TEST_F(Collection, YoungCollectionKeepsTheOldAndCollectsOnlyNewGarbage) {
    Object one = API::number_to_object(1);
    Object old_list = keep(API::cons(one, API::nil()));
    Garbage_collector::clean_memory();

    Object grown = API::cons(API::number_to_object(2), old_list);   // the root grows
    Object garbage = API::cons(API::symbol_to_object("g"), API::nil());
    release_last();
    keep(grown);
    Garbage_collector::clean_young_memory();

    for (const Collectable* c : {one, old_list, grown, API::car(grown)})
        EXPECT_TRUE(is_registered(c));
    EXPECT_FALSE(is_registered(garbage));
    EXPECT_EQ(growth(), 4u);
}

TEST_F(Collection, ChangingASurvivorMakesTheNextCollectionFull) {
    Object second = API::cons(API::number_to_object(2), API::nil());
    Object list = keep(API::cons(API::number_to_object(1), second));
    Garbage_collector::clean_memory();

    Object replacement = API::cons(API::number_to_object(3), API::nil());
    API::rplacd(list, replacement);   // an old pair now leads to a new one
    Garbage_collector::clean_young_memory();

    EXPECT_TRUE(is_registered(replacement));   // reached only through the old pair
    EXPECT_FALSE(is_registered(second));       // old garbage, found by a full collection
    EXPECT_EQ(API::object_to_number(API::car(API::cdr(list))), 3);
}

// Holds one object; its marking can fail as if the marking stack could not
// grow, once the object itself is marked and before what it holds is.
class Holder : public Collectable {
public:
    explicit Holder(Collectable* held) : held(held) {}
    bool fail_next_marking = false;

protected:
    void mark_used() override {
        used = true;
        if (fail_next_marking) {
            fail_next_marking = false;
            throw std::bad_alloc();
        }
        Garbage_collector::mark_later(held);
    }

private:
    Collectable* held;
};

// A collection cut short leaves a mark on an object whose references were
// never followed: the next collection must not stop at that mark.
TEST_F(Collection, ACollectionCutShortMakesTheNextOneFull) {
    void (*const cut_short[])() = {
        Garbage_collector::clean_young_memory,
        Garbage_collector::clean_memory,
        [] { Garbage_collector::clean_memory_keeping({}); },
    };
    for (auto collect : cut_short) {
        Probe* held = new Probe(1);
        Holder* holder = keep(new Holder(held));
        holder->fail_next_marking = true;
        EXPECT_THROW(collect(), std::bad_alloc);
        Garbage_collector::clean_young_memory();
        EXPECT_TRUE(is_registered(held));
        EXPECT_TRUE(destroyed_probes.empty());
        release_last();
        Garbage_collector::clean_memory();
        destroyed_probes.clear();
    }
}

// ------------------------------------------------------------ generations

namespace {

// One collection during the work of a form, as the evaluator makes it.
void collect_during_work() {
    Garbage_collector::begin_keeping();
    ASSERT_TRUE(Garbage_collector::keep_held());
    ASSERT_TRUE(Garbage_collector::end_keeping());
}

// Young garbage, a small part of what the tests below promote: the
// collection that follows is due for the young objects only.
void make_young_garbage() {
    for (int i = 0; i < 100; ++i)
        API::number_to_object(i);
}

// A list of n numbers: 2n objects.
Object numbers(int n) {
    Object list = API::nil();
    for (int i = 0; i < n; ++i)
        list = API::cons(API::number_to_object(i), list);
    return list;
}

// Counts the markings of every Link; each link holds the next.
std::size_t links_marked = 0;

class Link : public Collectable {
public:
    explicit Link(Collectable* next) : next(next) {}

protected:
    void mark_used() override {
        ++links_marked;
        used = true;
        if (next)
            Garbage_collector::mark_later(next);
    }

private:
    Collectable* next;
};

}  // namespace

// A collection costs what is new: what survived one is not marked again by
// the collections during the same form, and what settled between forms is
// not marked again at all.
TEST_F(Collection, OldObjectsAreNotMarkedAgain) {
    constexpr std::size_t length = 1000;
    Link* chain = nullptr;
    for (std::size_t i = 0; i < length; ++i)
        chain = new Link(chain);
    keep(chain);
    links_marked = 0;

    collect_during_work();
    EXPECT_EQ(links_marked, length);
    for (int i = 0; i < 3; ++i) {
        make_young_garbage();
        collect_during_work();
    }
    EXPECT_EQ(links_marked, length) << "promoted links marked again during the form";

    Garbage_collector::clean_young_memory();
    EXPECT_EQ(links_marked, 2 * length) << "the collection between forms examines what the form promoted";
    for (int i = 0; i < 3; ++i) {
        make_young_garbage();
        Garbage_collector::clean_young_memory();
        make_young_garbage();
        collect_during_work();
    }
    EXPECT_EQ(links_marked, 2 * length) << "settled links marked again";
    EXPECT_EQ(growth(), length);
}

// The write barrier: an old object changed to point at a young one is
// remembered, and the young one survives a collection that covers the young
// objects only, and again when the old one changes after that collection.
// A promoted object that is garbage is the witness that the collection did
// not cover the promoted ones; a list promoted with them makes them many
// more than the young. A settled object changed makes the next collection
// cover everything.
TEST_F(Collection, AYoungObjectReachedOnlyThroughAChangedOldOneSurvives) {
    struct Case {
        const char* name;
        bool frame;       // the old object is a frame whose rest changes, else a pair whose cdr does
        bool settled;     // it survived a collection between forms, else one during the form
        int changes;      // each followed by a collection during the form
    };
    const Case cases[] = {
        {"promoted pair", false, false, 1},
        {"promoted pair changed again", false, false, 3},
        {"promoted frame", true, false, 2},
        {"settled pair", false, true, 2},
        {"settled frame", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object first = API::cons(API::number_to_object(0), API::nil());
        Object old = keep(c.frame ? API::push_frame(API::symbol_to_object("x"), API::nil(), first)
                                  : API::cons(API::number_to_object(1), first));
        keep(numbers(1000));
        Probe* witness = keep(new Probe(1));
        if (c.settled)
            Garbage_collector::clean_young_memory();
        else
            collect_during_work();
        release_last();

        for (int k = 0; k < c.changes; ++k) {
            Object young = API::cons(API::number_to_object(10 + k), API::nil());
            if (c.frame)
                API::set_closure(old, young);
            else
                API::rplacd(old, young);
            make_young_garbage();
            collect_during_work();
            ASSERT_TRUE(is_registered(young));
            ASSERT_TRUE(is_registered(API::car(young)));
            EXPECT_EQ(API::object_to_number(API::car(c.frame ? API::frame_rest(old) : API::cdr(old))), 10 + k);
        }
        EXPECT_EQ(is_registered(witness), !c.settled);
        EXPECT_FALSE(is_registered(first) && c.settled) << "a settled change covers everything";

        release_last();
        release_last();
        Garbage_collector::clean_memory();
        EXPECT_EQ(growth(), 0u);
        destroyed_probes.clear();
    }
}

// Objects promoted during a form that die before it ends are reclaimed by
// later collections of the same form, also while many more objects stay
// promoted than are made between two collections: 200 lists of 1,000
// objects, each promoted and then dropped beside 10,000 that live on, do
// not pile up.
TEST_F(Collection, PromotedGarbageIsReclaimedDuringTheForm) {
    keep(numbers(5000));
    for (int round = 0; round < 200; ++round) {
        keep(numbers(500));
        collect_during_work();
        release_last();
    }
    EXPECT_LT(growth(), 4u * 11000) << "of 200,000 objects promoted and dropped, most are reclaimed";
    release_last();
    Garbage_collector::clean_young_memory();
    EXPECT_EQ(growth(), 0u);
}
