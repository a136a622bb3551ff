// Unlin: recovery of multi-dimensional subscripts from linearised ones.
//
// Seam until dependence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void unlin_phase();

}  // namespace lor
