// faults.cpp: the counters and the plan of the fault-injection build.
#include "Core/faults.h"

#ifdef LISP_FAULTS

#include <new>

namespace {

Fault_plan plan;
Fault_record record;
bool reading = false;

}  // namespace

void plan_faults(const Fault_plan& p) {
    plan = p;
    record = Fault_record();
    reading = false;
}

// The record is kept, so its counts can still be read afterwards.
void end_faults() { plan = Fault_plan(); }

const Fault_record& fault_record() { return record; }

bool allocation_refused() {
    const std::uint64_t number = ++record.allocations;
    // Numbers start at 1, so a fail_at of 0 refuses nothing; with 3, the third is refused, and
    // later ones only if persistent.
    if (plan.fail_at == 0 || number < plan.fail_at || (number > plan.fail_at && !plan.persistent))
        return false;
    // Only the first refusal sets the form: 2 + 1 while the third is being read, 3 + 0 once it is.
    if (!record.fired)
        record.failing_form = record.forms_read + (reading ? 1 : 0);
    record.fired = true;
    return true;
}

void count_allocation() {
    if (allocation_refused())
        throw std::bad_alloc();
}

void form_read_begins() { reading = true; }

void form_read_ends() {
    reading = false;
    // The count is raised first, so the first form compares as 1.
    if (++record.forms_read == plan.fail_form)
        throw std::bad_alloc();
}

#endif
