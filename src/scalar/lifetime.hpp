// Lifetime: variable lifetime sets.
//
// Seam until scalar optimization builds this module: no set is built.
#pragma once
#include <cstdint>

namespace lor {

// Sets the initialised mark and forgets the sets.
void lifetime_init();
bool lifetime_initialised();
void lifetime_clear_initialised();
// Back to the start values (tests start each case clean).
void lifetime_seam_reset();

}  // namespace lor
