// Arc marking: one common scalar temporary for references joined by dependence arcs.
//
// Seam until dependence analysis builds this module: the pass does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void dep_arc_marking_phase();

}  // namespace lor
