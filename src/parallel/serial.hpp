// Serial: serial rewriting of reductions.
//
// Seam until parallelization builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

void serial_init();
bool serial_initialised();
void serial_clear_initialised();
// Back to the start values (tests start each case clean).
void serial_seam_reset();

}  // namespace lor
