// Srlcd: the loop treatment selected by the srlcd option.
//
// Seam until scalar optimization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void srlcd_phase();

}  // namespace lor
