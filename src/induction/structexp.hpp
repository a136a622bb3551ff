// Structexp: structure-expression expansion over DO loops.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void structexp_phase();

}  // namespace lor
