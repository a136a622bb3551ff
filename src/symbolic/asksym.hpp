// Asksym: the symbol and constant queries of symbolic reasoning.
//
// Seam until symbolic reasoning builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

// The start-up of each input file.
void asksym_module_init();
bool asksym_initialised();
// Back to the start values (tests start each case clean).
void asksym_seam_reset();

}  // namespace lor
