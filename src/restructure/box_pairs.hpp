// Boxpairs: the box pairs of IF-to-WHERE blocks.
//
// Seam until control-flow restructuring builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

void boxpairs_module_init();
bool boxpairs_initialised();
// Back to the start values (tests start each case clean).
void box_pairs_seam_reset();

}  // namespace lor
