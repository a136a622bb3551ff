// Fwdsub: forward substitution per basic block to a fixed point.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void fwdsub_phase(int32_t unit_flag, int32_t mode);

}  // namespace lor
