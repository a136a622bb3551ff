// Loop-nest facts of the reference pair under test.
//
// Seam until dependence analysis builds the pair set-up's loop facts: there is no pair under
// test, so there is no stop block; the pair set-up records only the common nest level of the two
// blocks; no loop has bound facts (its forms are not analysable, so a coefficient with a trip count
// stays non-simple and no trip-count multiple is proven); no relation is refuted.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;

// The first reference's level block at the depth of the dependence region; nil: no pair.
block_record* dep_pair_stop_block();

// The forms of a loop's lower bound, upper bound, step and trip count.
struct loop_bound_record {
  subscript_form lower;
  subscript_form upper;
  subscript_form step;
  subscript_form trip;
};

// Sets up the facts of the nests of the two items' blocks.
void dep_pair_nest_setup(block_record* block1, block_record* block2);
// The depth of the deepest loop that encloses both blocks of the pair set up last; 0 none.
int32_t dep_pair_common_level();
// The bound facts of a loop of the pair's nests; nil when there are none.
const loop_bound_record* dep_loop_bounds(const block_record* loop);
// Whether the facts refute `symbol relation constant` (relation codes of the relational operators,
// 20 "="): true only when it cannot hold.
bool dep_relation_refuted(int32_t symbol, int32_t relation, int32_t constant);

}  // namespace lor
