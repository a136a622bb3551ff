// Reroll: rerolling of unrolled loop bodies.
//
// Seam until loop restructuring builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void reroll_phase();

}  // namespace lor
