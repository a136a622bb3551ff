// Distribution: loop distribution over the strongly connected components of each DO loop.
//
// Seam until loop restructuring builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void distribution_phase();

}  // namespace lor
