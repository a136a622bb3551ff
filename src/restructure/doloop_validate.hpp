// Doloopvalidate: validation of the unit's DO loops and their DO variables.
//
// Seam until control-flow restructuring builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The phase over the block tree from the unit's root.
void doloop_validate_phase(block_record* root);

}  // namespace lor
