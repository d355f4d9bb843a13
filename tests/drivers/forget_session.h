// forget_session.h: ending a session of the loop in a driver that runs many
// of them in one process (the fuzz targets, the fault-injection driver).
#pragma once

#include <cstddef>

#include "Eval/defs.h"
#include "GC/garbage_collector.h"
#include "Library/library.h"

namespace driver_roots {
// The roots registered before the first session: the constants.
inline std::size_t kept = 0;
}  // namespace driver_roots

// Roots the constants for every session of the driver; called once, before
// the first session.
inline void root_constants_for_all_sessions() {
    init_GC();
    driver_roots::kept = Garbage_collector::roots().size();
}

// Leaves nothing of a toplevel's session behind: the roots it registered
// (however far it got: a session may fail as it starts) go, and everything
// else is collected. The closures it gave the constants are forgotten by
// the next session as it starts.
inline void forget_session() {
    while (Garbage_collector::roots().size() > driver_roots::kept)
        Garbage_collector::remove_last_from_root();
    Garbage_collector::clean_memory();
}
