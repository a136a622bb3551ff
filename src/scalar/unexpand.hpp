// Unexpand: undoing scalar expansions that are no longer needed.
//
// Seam until scalar optimization builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void unexpand_scalars();

}  // namespace lor
