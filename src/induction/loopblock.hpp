// Loopblock: array dimension bounds against DO trip counts per loop level.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void loopblock_extent_phase();

}  // namespace lor
