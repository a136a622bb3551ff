// Memory management: the two memory-management phases over DO nests.
//
// Seam until loop restructuring builds this module: the phases does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

void memmgmt_phase_a();
void memmgmt_phase_b();

}  // namespace lor
