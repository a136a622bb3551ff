// Deadtime: removal of dead assignments on the lifetime sets.
//
// Seam until scalar optimization builds this module: nothing is removed, so nothing changes.
#pragma once
#include <cstdint>

namespace lor {

// The pass; changed becomes true when it deleted or rewrote a statement.
void deadtime_phase(bool& changed);

}  // namespace lor
