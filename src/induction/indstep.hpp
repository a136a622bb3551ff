// Indstep: the search for induction steps over the block tree.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

void indstep_module_init();
bool indstep_initialised();
void indstep_clear_initialised();
// The phase over the current unit.
void indstep_phase();
// The search over one loop block (a loop another phase just made); the seam finds nothing.
void indstep_block(block_record* loop);
// Back to the start values (tests start each case clean).
void indstep_seam_reset();

}  // namespace lor
