// Memory management: the two phases that rewrite the unit's loop nests for the data cache and
// the registers, after loop fusion and before the vector pass. Phase A finds each candidate nest
// (an assignment's block and the loops around it that pass the flag and nesting tests, at most
// 10) and hands it to memmgmt_nest, which collects the nest's reference data with dependence
// directions and runs algorithm 2 in serial runs (PROCESSORS 1) or algorithm 1 otherwise. Phase B
// finds nests with a looser climb and hands them to the outer-loop unrolling.
//
// A nest whose data cannot be collected stays as it was. Each phase initialises the modules it
// uses that were not initialised, and clears their flags at the end, so nothing survives from one
// unit to the next.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct statement_record;

void memmgmt_phase_a();
void memmgmt_phase_b();
// Memory management of one nest; 1 when skipped (the two blocks equal or either nil), else the
// reference data's tear-down result.
int32_t memmgmt_nest(block_record* outermost, block_record* innermost);
void memmgmt_phase_a_walk();
void memmgmt_phase_b_walk();
// The climbs from the assignment's block: they hand the nest on and return the statement after it.
statement_record* memmgmt_phase_a_climb(block_record* inner);
statement_record* memmgmt_phase_b_climb(block_record* inner);
// Along a chain of sibling blocks: a vector loop with child blocks becomes a DO loop, a
// concurrent vector loop with child blocks a concurrent loop; other blocks with children are
// walked into.
void stmtlist_unmark_kinds(block_record* first);
// Whether the block passes the climbs' flag tests.
bool memmgmt_block_flags_pass(const block_record* b);


}  // namespace lor
