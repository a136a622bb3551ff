// Subroutine expansion of the current unit.
//
// Seam until interprocedural analysis and inlining builds this module: no call is expanded.
#pragma once
#include <cstdint>

namespace lor {

void expand_subroutines();

}  // namespace lor
