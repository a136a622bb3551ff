// Iftowhere: IF-to-WHERE conversion in FORALL blocks.
//
// Seam until this module is built: blocks are left as they are.
#pragma once

namespace lor {

struct block_record;

void iftowhere_convert(block_record* block);

}  // namespace lor
