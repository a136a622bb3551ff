// Modrecur: reduction and recurrence rewriting of DO-reduction and DO-recurrence regions.
//
// Seam until this module is built: regions are left as they are.
#pragma once

#include "parallel/fullmake.hpp"

namespace lor {

void modrecur_rewrite(fullmake_region_record* region);

}  // namespace lor
