// Candscreen: numbers statements and screens each loop for optimization.
//
// Seam until parallelization builds this module: no loop is screened.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void cand_screen_unit(int32_t pass);

}  // namespace lor
