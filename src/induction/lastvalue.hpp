// Lastvalue: final values of scalars used after their loop.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The phase from the block (nil: the unit's root block).
void lastvalue_phase(block_record* block, int32_t rewrite);

}  // namespace lor
