// Loop lifetime sets: lifetime analysis of the current unit.
//
// Seam until scalar optimization builds this module: the analysis does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The analysis in mode 0 or 1.
void lifetime_analysis(int32_t mode);

}  // namespace lor
