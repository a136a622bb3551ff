/*
 * Picks enclosing loops of a nest to unroll and jam around its innermost blocks, and carries that
 * out. The work has two stages: outer_unroll_nest loads the reference data for one leaf at a time
 * and lets outer_unroll_choose record loops and an amount in a table, then outer_unroll_apply
 * changes the nest from that table alone. Choosing reads the shared memdata() and so must run
 * between its setup and teardown. Because no loop is unrolled until the last leaf has passed, one
 * refused leaf leaves the whole nest without unrolling.
 */
#include "loops/outer_unroll.hpp"

#include <algorithm>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_invariance.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/memorder.hpp"
#include "loops/memory_management_data.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/stmttree.hpp"
#include "loops/unroll.hpp"
#include "loops/unroll_candidate.hpp"
#include "loops/unroll_statements.hpp"

namespace lor {
namespace {

const mem_loop_counts& lc(int32_t k) { return memdata().loops[static_cast<std::size_t>(k)]; }
// Loop number 0 means "none" and maps to a null block, so a choice left at 0 becomes a null o1 or
// o2 in the table.
block_record* blk(int32_t k) { return k == 0 ? nullptr : lc(k).mem_loop_block_number; }
bool is_nest_kind(int32_t k) {
  return k == block_kind_wrapped_loop || (k >= block_kind_forall && k <= block_kind_doall_group) || k == block_kind_box;
}

void leaves_under(block_record* b, std::vector<block_record*>& out) {
  for (block_record* c = b; c != nullptr; c = c->block_next) {
    if (c->block_inner == nullptr)
      out.push_back(c);
    else
      leaves_under(c->block_inner, out);
  }
}

bool encloses(const block_record* x, const block_record* leaf) {
  for (const block_record* b = leaf; b != nullptr; b = b->block_outer)
    if (b == x) return true;
  return false;
}

// Whether the reference data can describe the path from the leaf out to the outermost block
// (loops and boxes only, and a leaf with a statement in its body: anything else would be the
// collection's internal error; an empty loop beside the nest that climbed here is valid input).
bool describable(const block_record* outermost, const block_record* leaf) {
  if (leaf->block_first->lexical_succ == leaf->block_last) return false;
  for (const block_record* b = leaf; b != nullptr; b = b->block_outer) {
    if (!is_nest_kind(b->block_kind)) return false;
    if (b == outermost) return leaf->block_kind != block_kind_box;
  }
  return false;
}

}  // namespace

std::vector<block_record*> outer_unroll_walk_leaves(block_record* outermost) {
  std::vector<block_record*> out;
  // The walk starts at the children because leaves_under follows block_next; started at the
  // outermost block it would also collect the leaves of that block's siblings.
  if (outermost->block_inner == nullptr)
    out.push_back(outermost);
  else
    leaves_under(outermost->block_inner, out);
  return out;
}

int32_t outer_unroll_count_leaves(block_record* outermost) {
  return static_cast<int32_t>(outer_unroll_walk_leaves(outermost).size());
}

bool outer_unroll_inner_depends(const block_record* loop) {
  return blocks_find_preorder(static_cast<const block_record*>(loop->block_inner), [loop](const block_record* b) {
           // A block without a related block stands for itself, so a direct child of the loop with
           // none already gives true.
           const block_record* w = b->related_block != nullptr ? b->related_block : b;
           return w->block_outer == loop;
         }) != nullptr;
}

bool outer_unroll_free_loop(int32_t k) {
  return k != 0 && blk(k)->mem_all_directions_equal && !outer_unroll_inner_depends(blk(k));
}

void outer_unroll_add_candidates(const std::array<int32_t, 4>& candidates, int32_t& o1, int32_t& o2) {
  const int32_t n = memdata().mem_number_of_loops;
  for (int32_t c : candidates) {
    if (o2 != 0) return;
    // Number 0, the last loop number and a repeat of o1 are passed over. With n = 3 and candidates
    // {3, 2, 2, 0}, only 2 can be taken, and o2 stays open for the next source.
    if (c == 0 || c == n || c == o1 || !outer_unroll_free_loop(c)) continue;
    (o1 == 0 ? o1 : o2) = c;
  }
}

// Sources are tried in falling preference, each filling only what is still open: the stride-1
// loops, the loops around the leaf, then the two non-1d rankings. An earlier source therefore
// decides o1, which outer_unroll_apply prefers to o2.
void outer_unroll_choose(outer_unroll_leaf& entry) {
  const int32_t n = memdata().mem_number_of_loops;
  int32_t s1 = 0, s2 = 0;
  memorder_best_stride_1(s1, s2);
  for (int32_t k : memorder_best_missing())
    if (k != 0) memdata_non_1d_counts(k, 0);
  const memorder_four a = memorder_best_non_1d_appearances();
  const memorder_four f = memorder_best_non_1d_missing();
  int32_t o1 = 0, o2 = 0;
  outer_unroll_add_candidates({s1, s2, 0, 0}, o1, o2);
  if (o2 == 0 && !entry.leaf->mem_all_directions_equal) {
    // Goes from the leaf outward and includes the outermost block of the current data, so inner
    // loops win over outer ones.
    for (block_record* b = entry.leaf; b != nullptr && o2 == 0; b = b == memdata().outermost ? nullptr : b->block_outer) {
      if (b->block_kind < block_kind_wrapped_loop || b->block_kind > block_kind_recurrence) continue;
      const int32_t k = memdata_get_loop_number(b);
      if (k != o1 && outer_unroll_free_loop(k)) (o1 == 0 ? o1 : o2) = k;
    }
  }
  if (o2 == 0) outer_unroll_add_candidates(a, o1, o2);
  if (o2 == 0) outer_unroll_add_candidates(f, o1, o2);
  entry.o1 = blk(o1);
  entry.o2 = blk(o2);
  int32_t caps[3] = {outer_unroll_no_amount, outer_unroll_no_amount, outer_unroll_no_amount};
  for (const block_record* o : {entry.o1, entry.o2}) {
    if (o == nullptr) continue;
    const std::intptr_t limits[3] = {o->unroll, o->unroll2, o->unroll3};
    // Zero or negative limits count as no limit, and the smaller positive one wins: 8 on o1 and 4
    // on o2 give a cap of 4. The narrowing cast loses nothing, since the value is already below
    // caps[q].
    for (int32_t q = 0; q < 3; ++q)
      if (limits[q] > 0 && limits[q] < caps[q]) caps[q] = static_cast<int32_t>(limits[q]);
  }
  unroll_candidate record;
  unroll_candidate_init(record, entry.leaf);
  unroll_choose_amount(record, caps[0], caps[1], caps[2], entry.o1);
  // Storing the large "no amount" value lets the minimum in outer_unroll_apply pass over this
  // entry.
  entry.amount = record.amount > 0 ? record.amount : outer_unroll_no_amount;
  entry.vectors = lc(n).mem_vectors;
}

int32_t outer_unroll_default_amount(const std::vector<int32_t>& vectors) {
  int32_t amount = 4;
  // Counts {2, 5} keep 4 for the first and lower it to 3 for the second; an empty list gives 4.
  for (int32_t v : vectors) amount = std::min(amount, v >= 8 ? 1 : 8 - v);
  return amount;
}

void outer_unroll_loop(block_record* loop, int32_t amount) {
  block_record* remainder = nullptr;
  unroll_statements(loop, amount, remainder, true, 0, false);
  if (remainder == nullptr) return;
  // Unrolling by 2 leaves at most one trip over, so a guard can replace the loop. From 9 on, eight
  // or more trips may be left, which makes a second unrolling by 2 worthwhile; for 3 to 8 the
  // remainder stays a plain loop.
  if (amount == 2) {
    unroll_guard_one_trip(remainder);
  } else if (amount >= 9) {
    block_record* last = nullptr;
    unroll_statements(remainder, 2, last, true, 0, false);
    if (last != nullptr) unroll_guard_one_trip(last);
  }
}

void outer_unroll_rewrite_leaves(std::vector<outer_unroll_leaf>& table) {
  // The tree module is cleared at the end only if it was started here, so a caller that already
  // had it running keeps its state.
  const bool started = !stmttree_initialised();
  if (started) stmttree_module_init();
  for (outer_unroll_leaf& e : table) {
    statement_record* first = nullptr;
    stmttree_rewrite_statements(e.leaf->block_first, e.leaf->block_last, first, true, true, true,
                                switch_block.interleave_group_size / 2);
    temp_release_all();
  }
  if (started) stmttree_clear_initialised();
}

void outer_unroll_apply(std::vector<outer_unroll_leaf>& table) {
  // The amount over the entries whose leaf the loop encloses.
  auto amount_for = [&](const block_record* x) {
    int32_t amount = outer_unroll_no_amount;
    std::vector<int32_t> vectors;
    for (const outer_unroll_leaf& e : table)
      if (x == nullptr || encloses(x, e.leaf)) {
        amount = std::min(amount, e.amount);
        vectors.push_back(e.vectors);
      }
    // One entry with a chosen amount is enough to decide: "none" and 4 give 4. The vector counts
    // are consulted only when no entry has an amount.
    return amount == outer_unroll_no_amount ? outer_unroll_default_amount(vectors) : amount;
  };
  block_record* common = nullptr;
  for (const outer_unroll_leaf& e : table)
    for (block_record* o : {e.o1, e.o2})
      if (common == nullptr && o != nullptr &&
          std::all_of(table.begin(), table.end(), [&](const outer_unroll_leaf& x) { return encloses(o, x.leaf); }))
        common = o;
  if (common != nullptr) {
    const int32_t amount = amount_for(nullptr);
    // With an amount of 1 or less control falls through to the single loops. Leaf amounts 1 and 4
    // give 1 for the common loop, yet a loop around the second leaf alone can still be unrolled by
    // 4.
    if (amount > 1) {
      nest_remove_marked_ifs(common);
      if (switch_block.unroll_interleave_rewrite != 0) outer_unroll_rewrite_leaves(table);
      outer_unroll_loop(common, amount);
      return;
    }
  }
  std::vector<block_record*> handled;
  for (const outer_unroll_leaf& e : table) {
    block_record* x = e.o1 != nullptr ? e.o1 : e.o2;
    // Several leaves can name the same loop; the handled list keeps it from being unrolled once
    // per leaf.
    if (x == nullptr || std::find(handled.begin(), handled.end(), x) != handled.end()) continue;
    const int32_t amount = amount_for(x);
    if (amount <= 1) continue;
    handled.push_back(x);
    nest_remove_marked_ifs(x);
    outer_unroll_loop(x, amount);
  }
}

void outer_unroll_nest(block_record* outermost, block_record* innermost) {
  if (outermost == nullptr || innermost == nullptr || outermost == innermost) return;
  loop_refsets_build(outermost);
  std::vector<outer_unroll_leaf> table;
  for (block_record* leaf : outer_unroll_walk_leaves(outermost)) {
    // A nest under a user's directive keeps its form (see unroll_refusal_checks).
    if (block_under_directive(leaf)) return;
    outer_unroll_leaf entry;
    entry.leaf = leaf;
    const bool ok = describable(outermost, leaf) && memdata_setup(outermost, leaf, false);
    if (ok) outer_unroll_choose(entry);
    // Runs after a failed setup too, and before the return, so no leaf's data is left behind. The
    // entry keeps block pointers because loop numbers belong to the data torn down here.
    memdata_teardown();
    if (!ok) return;
    table.push_back(entry);
  }
  outer_unroll_apply(table);
}

}  // namespace lor
