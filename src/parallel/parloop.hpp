// Parloop: clean-up of parallel loops.
//
// Seam until parallelization builds this module: no loop is pruned and no label moved.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

void parloop_init();
bool parloop_initialised();
void parloop_clear_initialised();
// Deletes concurrent loop blocks whose bodies hold only null statements (nil: from the root block).
void parloop_prune_empty_loops(block_record* block);
// Moves pending labels onto END DO or new CONTINUE statements before directive statements.
void parloop_fix_statement_labels();
// Back to the start values (tests start each case clean).
void parloop_seam_reset();

}  // namespace lor
