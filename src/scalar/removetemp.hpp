// Removetemp: removal of compiler temporaries.
//
// Seam until scalar optimization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void removetemp_phase();

}  // namespace lor
