// Peel: peeling of an iteration to remove wrap-around index variables.
//
// Seam until loop restructuring builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void peel_wraparound_phase();

}  // namespace lor
