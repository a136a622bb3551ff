// Boxpairs: the box pairs of IF-to-WHERE blocks.
//
// Seam until control-flow restructuring builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

struct fullmake_region_record;

void boxpairs_module_init();
bool boxpairs_initialised();
// Brackets the pieces of distributed loops in boxes; the seam leaves them as they are.
void boxpairs_bracket(fullmake_region_record* first);
// Back to the start values (tests start each case clean).
void box_pairs_seam_reset();

}  // namespace lor
