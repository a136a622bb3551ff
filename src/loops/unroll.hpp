// Unroll: loop unrolling.
//
// Seam until loop restructuring builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void unroll_loops_phase();

}  // namespace lor
