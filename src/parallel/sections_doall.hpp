// Sections into DOALL: each PARALLEL SECTIONS block becomes a DOALL loop.
//
// Seam until parallelization builds this module: the pass does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void par_sections_to_doall();

}  // namespace lor
