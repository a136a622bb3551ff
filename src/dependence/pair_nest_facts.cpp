#include "dependence/pair_nest_facts.hpp"

#include "ir/blocks.hpp"

namespace lor {
namespace {

int32_t common_level = 0;

bool loop_block(const block_record* b) {
  const int32_t k = b->block_kind;
  return k == block_kind_wrapped_loop || k == block_kind_forall || k == block_kind_doall || k == block_kind_reduction ||
         k == block_kind_recurrence;
}

}  // namespace

block_record* dep_pair_stop_block() { return nullptr; }

void dep_pair_nest_setup(block_record* block1, block_record* block2) {
  common_level = 0;
  for (const block_record* a = block1; a != nullptr; a = a->block_outer) {
    if (!loop_block(a)) continue;
    for (const block_record* b = block2; b != nullptr; b = b->block_outer)
      if (a == b) {
        common_level = a->block_depth;
        return;
      }
  }
}

int32_t dep_pair_common_level() { return common_level; }

const loop_bound_record* dep_loop_bounds(const block_record*) { return nullptr; }

bool dep_relation_refuted(int32_t, int32_t, int32_t) { return false; }

}  // namespace lor
