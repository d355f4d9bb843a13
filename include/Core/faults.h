// faults.h: the fault-injection build (LISP_FAULTS). Every allocation is
// counted, and the one that the plan names fails as if memory had run out,
// or every one from it on; the forms read are counted, so that a failure is
// known by the form it hit, and one form can be made to fail whole as soon
// as it is read. Nothing of this exists in the other builds.
#pragma once

#ifdef LISP_FAULTS

#include <cstdint>

struct Fault_plan {
    std::uint64_t fail_at = 0;    // the allocation that fails, counted from 1; 0 for none
    bool persistent = false;      // every allocation from fail_at on fails as well
    std::uint64_t fail_form = 0;  // the form that fails once read, counted from 1; 0 for none
};

// What happened under the plan.
struct Fault_record {
    std::uint64_t allocations = 0;   // made or refused
    std::uint64_t forms_read = 0;
    bool fired = false;              // an allocation was refused
    std::uint64_t failing_form = 0;  // the form read or handled when it first was
};

// Starts counting afresh under plan.
void plan_faults(const Fault_plan& plan);
// Stops refusing anything; the record stays.
void end_faults();
const Fault_record& fault_record();

// Called before each allocation of the interpreter: throws std::bad_alloc
// when the plan refuses it. allocation_refused is the same for allocations
// that report failure by a null pointer.
void count_allocation();
bool allocation_refused();

// Called by the reader when it begins to read a form and when it has read
// and echoed one; the latter throws std::bad_alloc for the plan's form.
void form_read_begins();
void form_read_ends();

#endif
