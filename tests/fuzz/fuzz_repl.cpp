// fuzz_repl.cpp: runs the read-eval-print loop of one dialect on arbitrary
// bytes, in-process.
#include <cstddef>
#include <cstdint>

#include "session.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_sessions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_session(reinterpret_cast<const char*>(data), size);
    return 0;
}
