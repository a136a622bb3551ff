// Unused new symbols: optimizer-made symbols that no statement uses.
//
// Seam until parallelization builds this module: no symbol is marked.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void par_mark_unused_new_symbols();

}  // namespace lor
