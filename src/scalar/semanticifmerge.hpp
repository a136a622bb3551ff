// Semanticifmerge: merging of IFs with identical conditions.
//
// Seam until scalar optimization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void semanticifmerge_phase(int32_t every_if);

}  // namespace lor
