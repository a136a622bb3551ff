// Literals: triangular loops and the evaluation of literal bounds.
//
// Seam until control-flow restructuring builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

void literals_module_init();
bool literals_initialised();
// Back to the start values (tests start each case clean).
void literals_seam_reset();

}  // namespace lor
