// Semanticifrpmov: IF guards moved out of or removed from DO loops.
//
// Seam until scalar optimization builds this module: no IF is marked.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// Examines the block (nil: the unit's loops); true when it marked an IF.
bool semanticifrpmov_phase(block_record* block, int32_t mode);

}  // namespace lor
