// End-of-unit parallel phase: parallel loops and regions lowered into microtasks.
//
// Seam until parallelization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void par_unit_end_phase();

}  // namespace lor
