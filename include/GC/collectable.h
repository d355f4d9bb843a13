// collectable.h: base class of every object that the collector owns.
#pragma once

#include <cstdint>

class Collectable {
    friend class Garbage_collector;
    friend class API;

protected:
    bool used;             // mark flag, set by marking, cleared by each collection
    std::uint8_t tag;      // free for the derived class: the cells keep their kind here
    std::uint64_t magic;   // validity stamp: the object's own address while alive

    // Marks this object; objects that reference others hand them to the
    // collector's mark stack instead of recursing.
    virtual void mark_used() = 0;
    void clean_used() { used = false; }

    bool stamp_is_valid() const { return magic == reinterpret_cast<std::uintptr_t>(this); }
    // Throws a default std::exception when the stamp is not this object's address.
    void check() const {
        if (!stamp_is_valid())
            throw_invalid_stamp();
    }
    [[noreturn]] static void throw_invalid_stamp();

public:
    // Stamps the object and registers it with the collector.
    explicit Collectable(std::uint8_t tag = 0);
    virtual ~Collectable() {}

    Collectable(const Collectable&) = delete;
    Collectable& operator=(const Collectable&) = delete;
};
