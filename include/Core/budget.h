// budget.h: the memory that the cells and texts of a session may take.
//
// The cells registered with the collector and the texts of strings and
// symbols count against a budget. Past it, making a cell or a text first
// lets the collector reclaim what it can, then fails as when memory runs
// out, with std::bad_alloc. The count depends only on what the program made,
// never on what the system reserved, so the same input under the same
// budget fails at the same point in every run.
#pragma once

#include <cstddef>

// What a cell counts: its slot in the pool and its entry in the registry.
constexpr std::size_t cell_cost = 56;
// What a text counts on top of its characters: the text itself and its
// entry in the table that shares it.
constexpr std::size_t text_cost = 128;

// Half the physical memory (or of the memory limit of the process's control
// group, when it is lower), or under a limit on the address space a fifth of
// what that limit leaves above 16 MiB, and at least a sixteenth of the limit,
// whichever is smaller: the interpreter's stack, the reservation of the cell
// pool and the copies of texts need the rest.
std::size_t default_memory_budget();

// The budget, taken from default_memory_budget at its first use unless set.
std::size_t memory_budget();
void set_memory_budget(std::size_t bytes);

// What the cells and texts take now.
std::size_t memory_in_use();

// Makes sure that bytes more fit in the budget. When they do not, the
// reclaimer runs, and if they still do not, std::bad_alloc is thrown.
void make_room(std::size_t bytes);

// The bytes of texts made and released. Those made are also handed to the
// pacer, when one is set.
void count_text_bytes_made(std::size_t bytes);
void count_text_bytes_released(std::size_t bytes);

// Set by the evaluator, which alone knows when a collection may run: it
// reclaims what is no longer needed when the budget is reached.
void set_memory_reclaimer(void (*reclaim)());

// Set by the evaluator, which paces its collections by the bytes of texts
// made as well as by the cells.
void set_text_pacer(void (*pace)(std::size_t bytes));

// Set by the evaluator, which paces its collections: the collection, when
// one is due, for other work that makes many cells, such as the reading of
// a long list, which collect_when_due runs between two of them.
void set_paced_collection(void (*collect_when_due)());
void collect_when_due_elsewhere();
