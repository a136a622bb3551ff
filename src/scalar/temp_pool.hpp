// Temppool: the pool of compiler temporaries.
//
// Seam until scalar optimization builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

// Resets the pool for the current unit.
void temp_pool_init();
bool temp_pool_initialised();
void temp_pool_clear_initialised();
// Back to the start values (tests start each case clean).
void temp_pool_seam_reset();

}  // namespace lor
