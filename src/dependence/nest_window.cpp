/*
 * Measures how deep a range of sibling blocks nests and, when the deepest leaf lies below level
 * ten, renumbers the depths so that it lands on level ten, restoring them later. One static state
 * carries the result between calls: the measuring call sets the deepest leaf depth, the shift down
 * derives the shift from it, and the shift up adds that same shift back. They must therefore run
 * in that order on the same range. A separate check rejects nests with too many statements or loop
 * orderings and records the reason on the original loop.
 */
#include "dependence/nest_window.hpp"

#include <algorithm>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

constexpr int32_t window_levels = 10;
constexpr int32_t msg_too_many_arcs = 90430;
constexpr int32_t msg_too_many_orderings = 90431;
constexpr int32_t reason_too_many_orderings = 26;

nest_window_state st;

// Relies on the loop kinds being contiguous in the enumeration, so a new loop kind must fall
// between these two bounds.
bool is_loop(const block_record* b) { return b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_box; }

// The deepest leaf under the block (the block itself when it has no children); iterative, so deep
// nests cost no recursion.
int32_t deepest_leaf(block_record* top) {
  int32_t deepest = 0;
  std::vector<block_record*> work{top};
  while (!work.empty()) {
    block_record* b = work.back();
    work.pop_back();
    if (b->block_inner == nullptr) deepest = std::max(deepest, b->block_depth);
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) work.push_back(c);
  }
  return deepest;
}

// Each block under the block gets its parent's depth, plus one for a loop block.
void renumber_under(block_record* top) {
  // The top block's own depth must already be right. Each child is numbered before it is pushed,
  // so the order in which the worklist is emptied does not matter.
  std::vector<block_record*> work{top};
  while (!work.empty()) {
    block_record* b = work.back();
    work.pop_back();
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) {
      c->block_depth = b->block_depth + (is_loop(c) ? 1 : 0);
      current_unit_globals.max_loop_depth = std::max(current_unit_globals.max_loop_depth, c->block_depth);
      work.push_back(c);
    }
  }
}

// A null last means the first block alone, not the rest of the chain.
template <class F> void each_in_range(block_record* first, block_record* last, F&& f) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    f(b);
    if (last == nullptr || b == last) break;
  }
}

}  // namespace

const nest_window_state& nest_window() { return st; }

void nest_window_module_init() {
  st = nest_window_state{};
  st.initialised = true;
}

void nest_window_nest_exceeds_window(block_record* first, block_record* last) {
  st.max_leaf_depth = 0;
  st.exceeds = false;
  if (first == nullptr) return;
  std::vector<block_record*> range;
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    range.push_back(b);
    if (b == last || last == nullptr) break;
  }
  for (block_record* b : range) st.max_leaf_depth = std::max(st.max_leaf_depth, deepest_leaf(b));
  // The difference is largest for the shallowest block of the range or below it.
  for (block_record* b : range) {
    std::vector<block_record*> work{b};
    while (!work.empty() && !st.exceeds) {
      block_record* x = work.back();
      work.pop_back();
      // Leaf depth 10 under a block at depth 1 differs by 9 and fits; leaf depth 11 differs by 10
      // and does not.
      if (st.max_leaf_depth - x->block_depth >= window_levels) st.exceeds = true;
      for (block_record* c = x->block_inner; c != nullptr; c = c->block_next) work.push_back(c);
    }
  }
}

void nest_window_levels_shift_down(block_record* first, block_record* last) {
  // With the deepest leaf at 13 the shift is 3, and a range block at depth 4 moves to 1. A shift
  // below 1 stays stored and turns the later shift up into a no-op as well.
  st.shift = st.max_leaf_depth - window_levels;
  if (st.shift < 1 || first == nullptr) return;
  for (block_record* b = first->block_outer; b != nullptr; b = b->block_outer)
    b->block_depth = std::max(0, b->block_depth - st.shift);
  each_in_range(first, last, [](block_record* b) {
    b->block_depth -= st.shift;
    renumber_under(b);
  });
}

void nest_window_levels_shift_up(block_record* first, block_record* last) {
  if (st.shift < 1 || first == nullptr) return;
  int32_t e = 0;
  each_in_range(first, last, [&](block_record* b) {
    b->block_depth += st.shift;
    current_unit_globals.max_loop_depth = std::max(current_unit_globals.max_loop_depth, b->block_depth);
    renumber_under(b);
    e = b->block_depth - 1;
  });
  // The clamp at 0 may have given several outer blocks the same depth, so adding the shift back
  // could not restore them. They are recounted outwards from the range instead, and only a loop
  // uses up a level.
  for (block_record* b = first->block_outer; b != nullptr; b = b->block_outer) {
    b->block_depth = std::max(0, e);
    if (is_loop(b)) --e;
  }
}

bool nest_window_block_too_large(block_record* block, bool quiet) {
  if (block == nullptr) return false;
  int32_t statements = 0;
  for (statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
    ++statements;
    if (s == block->block_last) break;
  }
  const int32_t statement_limit = nest_statement_limit + nest_ordering_limit / 100;
  int32_t reason = 0;
  int32_t message = 0;
  if (statements > statement_limit) {
    reason = 25;
    message = msg_too_many_arcs;
  } else {
    // The orderings of the nest: the product over the levels of (level + 1), a level beyond 10
    // counting as over the limit, stopping once the limit is passed.
    int64_t orderings = 1;
    bool over = false;
    std::vector<std::pair<block_record*, int32_t>> work{{block, 1}};
    while (!work.empty() && !over) {
      auto [b, level] = work.back();
      work.pop_back();
      for (block_record* c = b->block_inner; c != nullptr && !over; c = c->block_next) {
        if (!is_loop(c)) {
          work.push_back({c, level});
          continue;
        }
        if (level > window_levels) over = true;
        // Loops nested three deep give 2 * 3 = 6; two sibling loops directly inside the block give
        // 2 * 2 = 4.
        orderings *= level + 1;
        if (orderings > nest_ordering_limit) over = true;
        work.push_back({c, level + 1});
      }
    }
    if (over) {
      reason = reason_too_many_orderings;
      message = msg_too_many_orderings;
    }
  }
  if (reason == 0) return false;
  // Quiet suppresses only the message; the reasons below are still recorded.
  if (!quiet) msg_report_stmt(message, block->block_first);
  if (block->orig_loop != nullptr) {
    block->orig_loop->vector_reason = reason;
    block->orig_loop->concurrent_reason = reason;
    block->orig_loop->vector_reason_parameter = reason == 25 ? statement_limit : nest_ordering_limit;
    block->orig_loop->concurrent_reason_parameter = block->orig_loop->vector_reason_parameter;
  }
  return true;
}

// This also discards a pending shift, so it must not come between a shift down and its shift up.
void nest_window_reset() { st = nest_window_state{}; }

}  // namespace lor
