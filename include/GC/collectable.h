// collectable.h: base class of every object that the collector owns.
#pragma once

#include <cstddef>
#include <cstdint>

class Collectable {
    friend class Garbage_collector;
    friend class API;

protected:
    bool used;             // mark flag, set by marking; kept by the objects that survive
    std::uint8_t age;      // the collector's: whether settled, and whether remembered
    std::uint16_t tag;     // free for the derived class: the cells keep their kind here
    std::uint32_t memo;    // free for the derived class too, 0 when made; it fills what would be padding
    std::uint64_t magic;   // validity stamp: the object's own address while alive

    // Marks this object; objects that reference others hand them to the
    // collector's mark stack instead of recursing.
    virtual void mark_used() = 0;
    void clean_used() { used = false; }

    bool stamp_is_valid() const { return magic == reinterpret_cast<std::uintptr_t>(this); }
    // Throws an Invariant_exception when the stamp is not this object's address.
    void check() const {
        if (!stamp_is_valid())
            throw_invalid_stamp();
    }
    [[noreturn]] static void throw_invalid_stamp();
    static constexpr std::size_t stamp_offset();

public:
    // Whether storage holds a live object: its stamp, read as a plain word,
    // is its address. storage may be any readable memory of an object's
    // size, poisoned by the address sanitizer or not.
    static bool stamped(const void* storage);
    // Clears the stamp left in the storage of a destroyed object; the
    // destructor's own clearing may be dropped by the compiler, since the
    // object is dead once it ends.
    static void clear_stamp(void* storage);
    // Whether storage holds no object, live or being made: its stamp word is
    // zero, as in fresh and released storage. Poisoned storage may be read.
    static bool vacant(const void* storage);
    // Marks storage handed out for an object that is not constructed yet.
    static void reserve(void* storage);

    // Registers the object with the collector and stamps it (defined with
    // the collector).
    explicit Collectable(std::uint16_t tag = 0);
    virtual ~Collectable() {}

    Collectable(const Collectable&) = delete;
    Collectable& operator=(const Collectable&) = delete;
};

typedef std::uint64_t __attribute__((may_alias)) Collectable_stamp_word;

// Single inheritance: the base sits at the start of each derived object.
constexpr std::size_t Collectable::stamp_offset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(Collectable, magic);
#pragma GCC diagnostic pop
}

__attribute__((no_sanitize("address"))) inline bool Collectable::vacant(const void* storage) {
    return *reinterpret_cast<const Collectable_stamp_word*>(static_cast<const char*>(storage) + stamp_offset()) == 0;
}

inline void Collectable::reserve(void* storage) {
    *reinterpret_cast<Collectable_stamp_word*>(static_cast<char*>(storage) + stamp_offset()) = 1;
}
