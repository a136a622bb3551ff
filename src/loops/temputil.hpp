// Temputil: the temporaries utilities of the loop-nest tree.
//
// Seam until loop restructuring builds this module: no temporary is in use, so the rewrite does nothing to
// the unit.
#pragma once
#include <cstdint>

namespace lor {

void temputil_module_init();
bool temputil_initialised();
void temputil_clear_initialised();
// Deletes the statements that start or stop the use of temporaries and rewrites those that use them.
void temputil_rewrite_unit();
// Back to the start values (tests start each case clean).
void temputil_seam_reset();

}  // namespace lor
