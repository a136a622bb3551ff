// Constant pre-pass: assignments to compiler-made scalars before pointer analysis.
//
// Seam until dependence analysis builds this module: the pass does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void ptr_scan_constant_assignments();

}  // namespace lor
