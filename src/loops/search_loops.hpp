// Search loops: search loops rewritten into calls of a search routine.
//
// Seam until loop restructuring builds this module: the phases does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

void search_phase();
void search_transform_unit();

}  // namespace lor
