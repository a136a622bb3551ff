// Outer-loop unrolling of memory-management phase B: for every innermost loop of a nest it
// collects the reference data (without directions), chooses up to two enclosing loops whose
// dependences all have the direction = (memory management's own mark) and an amount, and then
// unrolls and jams one loop that encloses every innermost loop, or else each chosen loop with the
// amount that suits the innermost loops it encloses. A nest where any collection fails (an
// innermost block that is no loop among them) stays as it was.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;

// The amount word's value for "no amount chosen".
constexpr int32_t outer_unroll_no_amount = 1123567;

struct outer_unroll_leaf {
  block_record* leaf = nullptr;
  block_record* o1 = nullptr;
  block_record* o2 = nullptr;
  int32_t amount = outer_unroll_no_amount;
  int32_t vectors = 0;
};

void outer_unroll_nest(block_record* outermost, block_record* innermost);
// The blocks without child blocks under the block, in tree order.
std::vector<block_record*> outer_unroll_walk_leaves(block_record* outermost);
int32_t outer_unroll_count_leaves(block_record* outermost);
// Fills the entry of the current leaf from the collected data.
void outer_unroll_choose(outer_unroll_leaf& entry);
bool outer_unroll_free_loop(int32_t k);
// Whether a block under the loop's block has its word 15 naming a child of the loop's block.
bool outer_unroll_inner_depends(const block_record* loop);
void outer_unroll_add_candidates(const std::array<int32_t, 4>& candidates, int32_t& o1, int32_t& o2);
void outer_unroll_apply(std::vector<outer_unroll_leaf>& table);
void outer_unroll_rewrite_leaves(std::vector<outer_unroll_leaf>& table);
// The amount over entries without a chosen one: 4 lowered to 8 minus each vector count (1 from 8).
int32_t outer_unroll_default_amount(const std::vector<int32_t>& vectors);
// The unrolling of a chosen loop and its remainder: by 2 a one-trip guard, from 9 once more by 2.
void outer_unroll_loop(block_record* loop, int32_t amount);

}  // namespace lor
