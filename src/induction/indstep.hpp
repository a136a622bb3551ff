// Indstep: the search for induction steps over the block tree.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

void indstep_module_init();
bool indstep_initialised();
// The phase over the current unit.
void indstep_phase();
// Back to the start values (tests start each case clean).
void indstep_seam_reset();

}  // namespace lor
