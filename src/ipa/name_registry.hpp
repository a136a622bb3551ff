// Unit entry variants and the name registry.
//
// Seam until interprocedural analysis and inlining builds this module: the initialiser sets the initialised
// mark.
#pragma once
#include <cstdint>

namespace lor {

void namereg_module_init();
bool namereg_initialised();
// Back to the start values (tests start each case clean).
void name_registry_seam_reset();

}  // namespace lor
