// Parconv: parallel DO and PARALLEL SECTIONS blocks rewritten into parallel regions.
//
// Seam until parallelization builds this module: the pass does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void parconv_convert_unit();

}  // namespace lor
