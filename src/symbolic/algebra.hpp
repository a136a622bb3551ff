// Algebra: the normaliser of the symbolic algebra.
//
// Seam until symbolic reasoning builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

// The start-up of each input file.
void algebra_module_init();
bool algebra_initialised();
// Back to the start values (tests start each case clean).
void algebra_seam_reset();

}  // namespace lor
