// Inst: the instancing pass over PARALLEL, LOCAL, NEWCOPY and NEWINSTANCE directives.
//
// Seam until parallelization builds this module: no directive is instanced, so no error is found.
#pragma once
#include <cstdint>

namespace lor {

void inst_init();
// The pass; clears the error flag on entry and sets it on a directive error.
void inst_process_unit(std::uint8_t& syntax_errors);

}  // namespace lor
