// Algebrair: the bridge between IR expressions and algebra terms.
//
// Seam until symbolic reasoning builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

// The start-up of each input file.
void algebrair_module_init();
bool algebrair_initialised();
// Back to the start values (tests start each case clean).
void algebra_ir_seam_reset();

}  // namespace lor
