// Fusion: loop fusion.
//
// Seam until loop restructuring builds this module: the pass does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void fusion_phase(int32_t argument);

}  // namespace lor
