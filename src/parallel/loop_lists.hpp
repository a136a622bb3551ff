// Looplist: the loop variable lists of the back end.
//
// Seam until parallelization builds this module: the initialiser sets the initialised mark, and no
// loop has a local-variable list yet, so adding a symbol to the lists does nothing.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

void looplist_init();
bool looplist_initialised();
void looplist_clear_initialised();
// Adds the symbol to the local-variable list of the first block of kind 4 or 5 on the block's
// chain of enclosing blocks and of every kind-17 block on it.
void looplist_add_local_to_loops(int32_t symbol, block_record* block, int32_t flag);
// Back to the start values (tests start each case clean).
void loop_lists_seam_reset();

}  // namespace lor
