// fuzz_forms.cpp: runs the read-eval-print loop of one dialect on programs
// that the bytes choose from the grammar and the keyword table, so that
// nearly every input gets past the reader to the evaluator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "forms.h"
#include "session.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_sessions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices choices(data, size);
    std::string program = generate_program(choices);
#ifdef DIALECT_P
    program = spelled_for_p(program);
#endif
    run_session(program.data(), program.size());
    return 0;
}
