// Expregion: the copy symbols' assignments in expanded-routine regions.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The scan over the current unit.
void expregion_copy_scan();

}  // namespace lor
