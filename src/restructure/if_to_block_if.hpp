// Iftoblockif: IF-GOTO groups into block IFs.
//
// Seam until control-flow restructuring builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void iftoblockif_phase();

}  // namespace lor
