// Indvarsearch: induction variables of loops over the unit's statements.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void indvar_search_phase();

}  // namespace lor
