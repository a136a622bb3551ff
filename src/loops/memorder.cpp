/*
 * Keeps the current order of a nest's loops in two arrays that are inverses of each other, and
 * decides from the direction bits of each loop (1 forward, 2 equal, 4 backward) how far it may
 * move out or in. The reference data must be set up before memorder_init, since loop numbers,
 * blocks and counts are all read from memdata. A move is first put to the perfect-nesting module,
 * and the arrays change only when it succeeds, so later position tests match the real nest. The
 * selection functions sort their ranking anew and return loop numbers, with 0 for an empty place.
 */
#include "loops/memorder.hpp"

#include <algorithm>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "loops/order_search.hpp"
#include "loops/perfect_nesting.hpp"

namespace lor {
namespace {

memorder_state os;

const mem_loop_counts& lc(int32_t k) { return memdata().loops[static_cast<std::size_t>(k)]; }
int32_t loops_n() { return memdata().mem_number_of_loops; }
int32_t dir(int32_t k) { return lc(k).mem_composite_direction; }
block_record* block_at(int32_t p) { return lc(os.position_loop[p]).mem_loop_block_number; }

// Loops of a ranking whose count is at least 1, at most `want` of them.
template <std::size_t N>
std::array<int32_t, N> leading(int32_t which, int32_t mem_loop_counts::*field, std::size_t want) {
  std::array<int32_t, N> out{};
  const auto& perm = memdata().rankings[static_cast<std::size_t>(which)];
  for (std::size_t i = 0; i < want && static_cast<int32_t>(i) < loops_n(); ++i) {
    const int32_t k = perm[i + 1];
    // The ranking falls, so the first count below 1 ends the selection; the places left over stay
    // 0.
    if (lc(k).*field < 1) break;
    out[i] = k;
  }
  return out;
}

memorder_four four(int32_t which, int32_t mem_loop_counts::*field) {
  const int32_t n = loops_n();
  return leading<4>(which, field, n >= 4 ? 4 : n >= 3 ? 3 : 2);
}

}  // namespace

const memorder_state& memorder() { return os; }
void memorder_module_init() {
  os = memorder_state{};
  os.initialised = true;
}
bool memorder_initialised() { return os.initialised; }
void memorder_clear_initialised() { os.initialised = false; }
void memorder_module_reset() { os = memorder_state{}; }
bool memorder_keep_concurrent_loops() { return switch_block.machine_o != 0; }

void memorder_init() {
  for (int32_t k = 0; k <= mem_max_loops; ++k) os.position_loop[k] = os.loop_position[k] = k;
  std::vector<const block_record*> band;
  for (int32_t k = 1; k <= loops_n(); ++k) band.push_back(lc(k).mem_loop_block_number);
  os.order_fixed = !order_band_keeps_index_values(band);
}

// Whether the reduction statement updates its target by a + or * whose operand is the target
// itself (s = s + e, s = e * s); a recurrence such as s = s * 31 + e is no reduction to reorder.
bool reorderable(const statement_record* stmt) {
  // Only the two direct operands of the top operator are tried: s = s + e passes by its left side,
  // while in s = s * 31 + e neither s * 31 nor e is the target. Other statements and other top
  // operators pass untested.
  const expression_node* e = stmt->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return true;
  const expression_node* r = e->right_node();
  if (r == nullptr || (r->type_of_operation != op_add && r->type_of_operation != op_multiply)) return true;
  int32_t position = 0;
  for (const expression_node* side : {r->left_node(), r->right_node()})
    if (side != nullptr && memdata_compare_references(e->left_node(), side, position, 0, false)) return true;
  return false;
}

bool memorder_all_reductions(int32_t k) {
  const int32_t s = memdata().mem_number_of_statements;
  if (lc(k).mem_reductions < s) return false;
  for (const statement_record* r : lc(k).mem_reduction_statement_list)
    if (!reorderable(r)) return false;
  // The other loops must not stand in the way either: with 2 statements, a loop that counts 1
  // reduction and has direction 1 makes the answer false, while direction 2 would do.
  for (int32_t j = 1; j <= loops_n(); ++j)
    if (lc(j).mem_reductions < s && dir(j) != 2) return false;
  return true;
}

int32_t memorder_outermost_position(int32_t k) {
  const int32_t q = os.loop_position[k];
  if (q == 1 || (dir(k) & 4) == 0 || memorder_all_reductions(k)) return 1;
  // A loop without the equal bit carries the dependence itself, so the backward direction of k
  // does no harm inside it but would outside. With directions 1, 2, 6 and k = 3 the result is 2;
  // when no such loop exists, k stays at q.
  for (int32_t p = 1; p < q; ++p)
    if ((dir(os.position_loop[p]) & 2) == 0) return p + 1;
  return q;
}

int32_t memorder_outermost_position_after(int32_t p, int32_t k) {
  const int32_t o = memorder_outermost_position(k);
  return o > p ? o : p + 1;
}

bool memorder_move_out(int32_t k, int32_t p) {
  const int32_t q = os.loop_position[k];
  // A loop already at p or further out counts as success and is not moved inwards.
  if (q <= p) return true;
  if (os.order_fixed) return false;
  if (!nest_move_outside(lc(k).mem_loop_block_number, block_at(p))) return false;
  // The loops between shift one place inwards: order 1, 2, 3 with k = 3 and p = 1 becomes 3, 1, 2.
  // The inverse array is then rebuilt for the positions touched.
  for (int32_t i = q; i > p; --i) os.position_loop[i] = os.position_loop[i - 1];
  os.position_loop[p] = k;
  for (int32_t i = p; i <= q; ++i) os.loop_position[os.position_loop[i]] = i;
  return true;
}

bool memorder_move_out_fully(int32_t k) { return memorder_move_out(k, memorder_outermost_position(k)); }

bool memorder_can_be_innermost(int32_t k) {
  if (memorder_all_reductions(k) || (dir(k) & 1) == 0) return true;
  const int32_t q = os.loop_position[k];
  // Moving k inside a loop with a backward direction would turn a forward-then-backward dependence
  // round, for example directions 1, 4 with k = 1. An outer loop without the equal bit already
  // orders the two accesses, so the move is then allowed.
  bool inner_backward = false;
  for (int32_t p = q + 1; p <= loops_n(); ++p) inner_backward |= (dir(os.position_loop[p]) & 4) != 0;
  if (!inner_backward) return true;
  for (int32_t p = 1; p < q; ++p)
    if ((dir(os.position_loop[p]) & 2) == 0) return true;
  return false;
}

bool memorder_can_be_innermost_kept(int32_t k) {
  if (switch_block.concurrent_mode != 0 && memorder_keep_concurrent_loops() &&
      lc(k).mem_loop_block_number->block_kind == block_kind_doall)
    return false;
  return memorder_can_be_innermost(k);
}

bool memorder_make_innermost(int32_t k) {
  const int32_t n = loops_n();
  const int32_t q = os.loop_position[k];
  if (q == n) return true;
  // This test stands before the dependence test, so a fixed order gives false and never the
  // internal error.
  if (os.order_fixed) return false;
  if (!memorder_can_be_innermost(k)) ir_internal_error("Cannot make loop innermost.");
  if (!nest_move_inside(lc(k).mem_loop_block_number, block_at(n))) return false;
  for (int32_t i = q; i < n; ++i) os.position_loop[i] = os.position_loop[i + 1];
  os.position_loop[n] = k;
  for (int32_t i = q; i <= n; ++i) os.loop_position[os.position_loop[i]] = i;
  return true;
}

bool memorder_interleavable(int32_t k) {
  // The collection sets other_statements for statements such as a goto or an if; the nest then
  // fails whatever its directions.
  if (memdata().other_statements) return false;
  if ((dir(k) & 5) == 0) return true;
  return memorder_all_reductions(k) && lc(k).mem_loop_block_number->mem_all_directions_equal;
}

bool memorder_no_backward(int32_t k) { return (dir(k) & 4) == 0; }

void memorder_best_reductions(int32_t& first, int32_t& second) {
  memdata_rank_by_reductions();
  const auto r = leading<2>(mem_rank_reductions, &mem_loop_counts::mem_reductions, 2);
  first = r[0];
  second = r[1];
}

int32_t memorder_tie_choice(const std::vector<memorder_tied>& tied) {
  // The list must not be empty. A concurrent loop at the head is passed over as the start, but if
  // all are concurrent the start is still the result.
  const memorder_tied& start = tied[0].concurrent && tied.size() > 1 ? tied[1] : tied[0];
  int32_t choice = start.loop, c = start.trip;
  for (const memorder_tied& t : tied) {
    if (t.concurrent) continue;
    const int32_t l = t.trip;
    // A longer trip wins if it exceeds 100 or the current one is known; an unknown trip (0 or
    // less) beats a constant of 1 to 9; and a higher loop number wins regardless of trips. From
    // loop 2 with 50, loop 1 with 120 takes over.
    if ((l > c && (l > 100 || c > 0)) || (c >= 1 && c <= 9 && l <= 0) || t.loop > choice) {
      choice = t.loop;
      c = l;
    }
  }
  return choice;
}

void memorder_best_stride_1(int32_t& first, int32_t& second) {
  memdata_rank_by_stride_1();
  first = second = 0;
  const auto& perm = memdata().rankings[mem_rank_stride_1];
  const int32_t n = loops_n();
  if (n < 1 || lc(perm[1]).mem_stride_1_refs < 1) return;
  std::vector<memorder_tied> tied;
  for (int32_t i = 1; i <= n && lc(perm[i]).mem_stride_1_refs == lc(perm[1]).mem_stride_1_refs; ++i)
    tied.push_back({perm[i], lc(perm[i]).mem_type_of_block == mem_block_concur,
                    lc(perm[i]).mem_loop_block_number->block_number_word});
  if (tied.size() == 1) {
    first = perm[1];
    if (n >= 2 && lc(perm[2]).mem_stride_1_refs >= 1) second = perm[2];
    return;
  }
  first = memorder_tie_choice(tied);
  // In a tie the second choice comes from the tied loops alone and stays 0 if the others are all
  // concurrent.
  for (const memorder_tied& t : tied)
    if (!t.concurrent && t.loop != first) {
      second = t.loop;
      break;
    }
}

memorder_four memorder_best_missing() {
  memdata_rank_by_missing();
  return four(mem_rank_missing, &mem_loop_counts::mem_missing_index_refs);
}
memorder_four memorder_best_non_1d_missing() {
  memdata_rank_by_non_1d_missing();
  return four(mem_rank_non_1d_missing, &mem_loop_counts::mem_non_1d_missing_index_refs);
}
// The appearance counts are 0 until memdata_non_1d_counts has run, and the result is then all 0.
memorder_four memorder_best_appearances() {
  memdata_rank_by_appearances();
  return four(mem_rank_appearances, &mem_loop_counts::mem_appearances_in_mi_refs);
}
memorder_four memorder_best_non_1d_appearances() {
  memdata_rank_by_non_1d_appearances();
  return four(mem_rank_non_1d_appearances, &mem_loop_counts::mem_appearances_in_non_1d_mi);
}

}  // namespace lor
