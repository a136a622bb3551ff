// Loop restructuring's normalised bounds of a loop: its trip count and second count, stored in
// the block's bound_expressions[block_bound_tripcount] and [block_bound_raw_tripcount] (a symbol
// number, or minus an expression number).
//
// Seam until loop restructuring builds bound normalisation: nothing is computed, the words keep
// what they hold (0: not known), so callers find no count.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// which: 0 for the trip count first, 1 for the second count first.
void bounds_normalise_loop(block_record* loop, std::intptr_t& scratch, int32_t which);

}  // namespace lor
