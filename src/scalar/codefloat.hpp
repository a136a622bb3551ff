// Codefloat: code floating of loop invariants.
//
// Seam until scalar optimization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void codefloat_phase();

}  // namespace lor
