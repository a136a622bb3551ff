// Loopblock: the iteration estimate of every loop block (`trip_estimate`, the block's word 33),
// and the two per-loop settings read against it.
//
// The phase resets every loop's estimate to -1, then takes in order:
//   - the extents of the array dimensions that a loop index subscripts directly (a[i + 1] counts,
//     a[2 * i] does not), the smallest over the references, in the loops that qualify (a
//     candidate loop of an optimised region, or any loop the scalar level 2 allows that no jump
//     enters), their inner loops included;
//   - the constant trip count of a loop whose bounds fold;
//   - (hi - lo + step) / step where the bounds fold once the indices of the loop and of the loops
//     around it take their extreme values.
// A dimension whose extent is 1 or less in the reference's own (last written) dimension gives no
// extent: C declares `a[]` and the trailing `a[1]` of a structure that way. Extents and bounds
// are computed in 64 bits; a value outside 32 bits gives no estimate.
// Then a loop whose estimate exceeds its strip length gets strip length 0, a loop whose estimate
// (when known) is below its minimum vector length loses its vector-candidate bit, and a loop with
// the constant step 0 is marked not optimised.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void loopblock_extent_phase();

}  // namespace lor
