// Region merging: the privatized, modified and shared symbol sets of parallel regions.
//
// Seam until parallelization builds this module: no region, no set.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The symbol sets of each parallel region.
void pardir_region_symbol_sets(block_record* root);

}  // namespace lor
