// Fulltimer: the statistics clock of the full loop engine.
//
// Seam until parallelization builds this module: the clock is read into the start cells.
#pragma once
#include <cstdint>

namespace lor {

void full_timer_init();
// Reads the CPU clock into the start cell.
void full_timer_start();
// Back to the start values (tests start each case clean).
void full_timer_seam_reset();

}  // namespace lor
