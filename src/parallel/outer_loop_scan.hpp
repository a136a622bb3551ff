// Outer-loop scan: the minimum-work test of every outermost DO loop.
//
// Seam until parallelization builds this module: the pass does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void par_scan_outer_loops();

}  // namespace lor
