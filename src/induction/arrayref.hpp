// Arrayref: subscript, member and dereference forms of assignments in innermost DO loops.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void arrayref_normalize_phase();

}  // namespace lor
