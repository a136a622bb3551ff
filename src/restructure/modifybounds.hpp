// Modifybounds: bounds of interchanged triangular loops.
//
// Seam until this module is built: no region carries a new bound formula, so nothing changes.
#pragma once

#include "parallel/fullmake.hpp"

namespace lor {

void modtrian_delete_loops(fullmake_region_record*& regions);

}  // namespace lor
