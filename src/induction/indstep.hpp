// Indstep: induction-step finding. Inside a concurrent loop (block kind 4) every read of an
// induction variable that induction substitution left as a substituted pair needs its closed form.
// For a variable whose closed forms are costly (a product, quotient, power, subscript or list
// below the top) and that is read often enough, the closed form is computed once into a private
// temporary t (on the loop's local list), and the later reads and updates of the same iteration
// become t plus the constant steps of the updates passed since: the update k = k + 2 becomes
// t = closed form; k = t + 2, and a later read of k becomes t + 2. Where the closed form differs
// from the temporary's by a non-constant amount (after an inner loop), a fresh t = closed form is
// inserted and the steps start again. The pairs left are settled by the induction search.
//
// `indstep_block` serves the callers that made a loop of their own (PARALLEL SECTIONS turned into
// a DOALL, unrolled bodies): every counted pair there takes its closed form, and no temporary is made.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

void indstep_module_init();
bool indstep_initialised();
void indstep_clear_initialised();
// The phase over the current unit: every concurrent loop of the block tree.
void indstep_phase();
// The closed forms over one loop block (the block's kind is not tested).
void indstep_block(block_record* loop);
// Back to the start values (tests start each case clean).
void indstep_module_reset();

}  // namespace lor
