// Loop finding: the loops of the flow graph, and IF-loops turned into DO loops.
//
// Seam until control-flow restructuring builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void findloops_phase();

}  // namespace lor
