// Algebrasimplify: simplification of algebra terms.
//
// Seam until symbolic reasoning builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

// The start-up of each input file.
void algebrasimplify_module_init();
bool algebrasimplify_initialised();
// Back to the start values (tests start each case clean).
void algebra_simplify_seam_reset();

}  // namespace lor
