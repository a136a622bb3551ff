// Floatinv: floating of loop-invariant IFs out of loops.
//
// Seam until scalar optimization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void floatinv_phase();

}  // namespace lor
