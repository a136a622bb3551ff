// Parallelreorder: the back end's step that turns a loop the earlier phases left concurrent into
// explicit parallel code, or gives it up.
//
// A converted loop becomes a parallel region holding a work-shared loop (pfor): private copies for
// reductions and for variables whose last value is needed after the loop, a critical section that
// merges the copies, and the clauses that name the private and shared variables. A loop that does
// not do enough work or fails the loop kit's check is made serial with 270321 ("Too little
// concurrentizable code."). Every statement made stands next to one of a few fixed anchors (null
// statements made for the loop, the DO statement, the END DO), so the layout is, in lexical order:
//   saved function results; the last values' shared flags and indices; "parallel region";
//   the head anchor; the reductions' initialisations; the init anchor; the last values' private
//   flags; "pfor", the DO loop, "end pfor nowait"; [barrier]; ["critical section"]; the
//   reductions' merges; the tail anchor; the last values' merges (the last variable first);
//   ["end critical section"]; "end parallel region"; restored function results.
// A loop without reductions and last values gets only the four directives around it.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

void parreorder_init();
bool parreorder_initialised();
void parreorder_clear_initialised();
// Converts a loop marked concurrent to its parallel form, or marks it serial. The back end passes
// 1 and 1: the minimum-work test and the kit's check both run.
void parreorder_convert_loop(block_record* block, int32_t minimum_work, int32_t check);
// The trip count of a DO control list from its constant bounds: (upper - lower + 1) / step, or
// upper - lower + 1 without a step; false with 65 when a bound, or a given step, is not a non-zero
// integer constant. Nothing calls it yet.
bool parreorder_constant_trip_count(const expression_node* chain, int32_t& count);
// Back to the start values (tests start each case clean).
void parreorder_module_reset();

}  // namespace lor
