// forget_session.h: ending a session of the loop in a driver that runs many
// of them in one process (the fuzz targets, the fault-injection driver).
#pragma once

#include "GC/garbage_collector.h"
#include "Library/library.h"

// Leaves nothing of a toplevel's session behind: the roots it registered
// (the constants and its global environment) go, the constants lose any
// closure it gave them, and everything else is collected. The constants stay
// rooted by the driver's own init_GC.
inline void forget_session() {
    constexpr int roots_of_a_toplevel = 4;
    for (int i = 0; i < roots_of_a_toplevel; ++i)
        Garbage_collector::remove_last_from_root();
    for (Object constant : {nil(), t(), f()})
        set_closure(constant, nullptr);
    Garbage_collector::clean_memory();
}
