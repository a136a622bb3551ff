// Iftointrinsic: IF statements computing MIN, MAX or ABS into intrinsic calls.
//
// Seam until scalar optimization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void iftointrinsic_phase();

}  // namespace lor
