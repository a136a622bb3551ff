// Inline/IPA library in memory.
//
// Seam until interprocedural analysis and inlining builds this module: the library holds no routine.
#pragma once
#include <cstdint>

namespace lor {

void lib_module_init();
bool lib_initialised();
// Back to the start values (tests start each case clean).
void library_memory_seam_reset();

}  // namespace lor
