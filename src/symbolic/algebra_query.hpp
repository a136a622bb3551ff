// Algebraquery: the relational query solver over value ranges.
//
// Seam until symbolic reasoning builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

// The start-up of each input file.
void algebraquery_module_init();
bool algebraquery_initialised();
// Back to the start values (tests start each case clean).
void algebra_query_seam_reset();

}  // namespace lor
