// Cprint: the C printer of a program unit.
//
// Seam until the output subsystem builds this module: nothing is printed.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

// Writes the current program unit as C on the unit.
void cprint_unit(counted_string title, int32_t& unit, int32_t width, int32_t flag);

}  // namespace lor
