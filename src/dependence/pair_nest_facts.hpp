// Loop-nest facts of the reference pair under test.
//
// Seam until dependence analysis builds the pair set-up: there is no pair under test, so there is
// no stop block.
#pragma once

namespace lor {

struct block_record;

// The first reference's level block at the depth of the dependence region; nil: no pair.
block_record* dep_pair_stop_block();

}  // namespace lor
