// The back-end phase sequence: the last stretch of the per-unit phase sequence, and the only one a
// unit skipped by the kernel option "skip" still goes through. It prepares the unit for printing:
// compiler temporaries are rewritten, empty concurrent loops pruned, loops marked concurrent
// converted to their parallel form, vector-form blocks turned back into DO loops and, when
// concurrentizing, the parallel regions given their symbol sets and directives; then the
// end-of-unit parallel phase lowers parallel loops and regions into microtasks.
//
// phase_backend is a table of steps, walked in order; a step runs when its condition holds.
#pragma once
#include <cstdint>
#include <span>

#include "control/phase_conditions.hpp"
#include "ir/ir_verify.hpp"

namespace lor {

struct block_record;

// The state of one back-end pass that its steps share (the unit's root block, the block shadow
// table of the parallel directives); it lives for the pass.
struct backend_pass;

// One step of the back-end sequence.
struct backend_step {
  const char* name;  // what the call trace records when the step runs
  const phase_condition* condition;
  void (*entry)(backend_pass&);
  const char* purpose;
  // What the IR check between steps (control/ir_step_check) checks after the step.
  ir_verify_checks checks = {};
};

// The back-end sequence, in its order.
std::span<const backend_step> backend_steps();

// phase_backend, then (with the parallel runtime) the end-of-unit parallel phase; always true.
bool phase_finish_unit();
void phase_backend();
// Runs the steps as phase_backend runs the table, in one pass (tests run steps of their own).
void phase_backend_steps(std::span<const backend_step> steps);
// For every block of the sibling chain from block, depth first: a DO-loop block (kind 4) is
// converted to its parallel form or marked serial (with the parallel runtime), a vector-form block
// (kind 6) turned back into a DO loop; the next sibling and the first child are taken before the
// conversion.
void phase_backend_walk_blocks(block_record* block);

}  // namespace lor
