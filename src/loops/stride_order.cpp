/*
 * Decides whether a candidate loop order beats the best one so far, by walking the statements of
 * both in step and comparing the per-level counts. Control runs from stride_order_loops through
 * concurrent_reach, which prepares the candidate's states and cells, to tally_orderings, which
 * reads them, and then to stride_compare_tallies. The tallies live in one static state that each
 * call restarts, so the accessors at the end show the latest call. Both passes track nest depth
 * from loop heads and ends, and a depth outside the tallies makes the candidate lose.
 */
#include "loops/stride_order.hpp"

#include <algorithm>
#include <cstdint>

#include "dependence/dependence_items.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/vector_optimizer.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {

namespace {

// Outlives the call so that the accessors can read it afterwards. Each call of stride_order_loops
// restarts the tallies and max_depth, while stride_tables is handled by stride_tables_scope.
struct stride_order_state {
  bool stride_tables = false;  // the stride-table switch
  stride_order_tally candidate;
  stride_order_tally best;
  int32_t max_depth = 0;
};
stride_order_state& so() {
  static stride_order_state s;
  return s;
}

// The class of a state code: 0 never scheduled (also for a code outside the table), 1 serial,
// 2 parallel, 3 recurrence, 4 group.
int32_t code_class(int32_t code) {
  switch (stmt_state_class_of(code)) {
    case stmt_state_class::serial: return 1;
    case stmt_state_class::parallel: return 2;
    case stmt_state_class::recurrence: return 3;
    case stmt_state_class::group: return 4;
    default: return 0;
  }
}

// Guards every index taken from a depth: the tally arrays have entries 0..100, so a negative depth
// (more loop ends than heads) fails as well as 101.
bool in_levels(int32_t level) { return level >= 0 && level < stride_tally_levels; }

// The result cell of a loop block (its loop number); nil when the cells do not hold it.
template <class Cells>
auto* cell_of(Cells& cells, const block_record* block) {
  const int32_t n = full_loop_number(block);
  return block != nullptr && cells.holds(n) ? &cells[n] : nullptr;
}

const expression_node* statement_expression(int32_t s) {
  const dependence_item* item = dep_item(s);
  return item != nullptr && item->item_statement != nullptr ? item->item_statement->stmt_expression : nullptr;
}

// A nil block counts as having no preference.
bool prefers(const block_record* b, std::uint32_t flag) { return b != nullptr && (b->block_flags2 & flag) != 0; }

// The record of a map entry; nil when the map names none.
const full_loop_record* record_of(const loop_nest_tree* tree, int32_t k) {
  return tree != nullptr && tree->has_entry(k) ? &tree->entry(k) : nullptr;
}

// Step 2: the concurrent level each candidate statement can reach; false for a depth outside the
// tallies.
bool concurrent_reach(full_stmt_states& cs, const order_statement_owners& cm, full_loop_cells& cc, int32_t last) {
  // The walk goes from the innermost loop outwards and each usable loop overwrites decision_level,
  // so the outermost usable level remains. Cells with negative sync_groups leave it unchanged, and
  // 0 means no usable loop was found.
  int32_t depth = 0;
  for (int32_t s = 1; s <= last; ++s) {
    if (!cs.holds(s)) continue;
    full_stmt_state& st = cs[s];
    if (st.code == stmt_state_loop_head) {
      if (!in_levels(++depth)) return false;
      continue;
    }
    if (st.code == stmt_state_loop_end) {
      if (!in_levels(--depth)) return false;
      continue;
    }
    if (st.code == stmt_state_label) continue;
    // x drops by one per loop outwards and is tested only for loops that need synchronization.
    // With depth 3 and one parallel level, x is 1 at level 3, 0 at level 2 and -1 at level 1, so
    // level 1 is the one refused.
    int32_t x = st.parallel_levels;
    st.decision_level = 0;
    if (!cm.holds(s)) continue;
    const loop_nest_tree* tree = cm[s].tree;
    int32_t k = cm[s].entry;
    for (int32_t level = depth; level > 0 && k > 0; --level, --x) {
      const full_loop_record* r = record_of(tree, k);
      if (r == nullptr) break;
      if (full_loop_cell* cell = cell_of(cc, r->loop)) {
        if (cell->sync_groups == 0) {
          st.decision_level = level;
        } else if (cell->sync_groups > 0) {
          // The -1 stays in the candidate's cell and holds for the whole nest. Statements handled
          // earlier may still carry this level in decision_level, which is why tally_candidate
          // tests the cell again before it takes a loop.
          if (x < 0)
            cell->sync_groups = -1;
          else
            st.decision_level = level;
        }
      }
      k = r->parent;
    }
  }
  return true;
}

// The serial-preference and outer counts of one statement's enclosing loops (cl its concurrent
// level, levels its parallel levels, e its innermost entry).
void count_outer_loops(stride_order_tally& t, const loop_nest_tree* tree, int32_t e, int32_t depth, int32_t cl,
                       int32_t levels) {
  // Skips the concurrent loop, and also the innermost loop when the statement has parallel levels,
  // since neither runs serially for it. With depth 3, cl 2 and one parallel level, only level 1 is
  // counted. With no parallel levels, level 3 can still add to pref but not to outer, because it
  // lies inside the concurrent loop.
  int32_t k = e;
  for (int32_t level = depth; level > 0 && k > 0; --level) {
    const full_loop_record* r = record_of(tree, k);
    if (r == nullptr) break;
    if (level != cl && (levels < 1 || k != e)) {
      if (prefers(r->loop, block_flag2_prefer_serial)) ++t.pref[level];
      if (cl == 0 || level < cl) ++t.outer[level];
    }
    k = r->parent;
  }
}

// The sums of one statement against its innermost loop and its concurrent loop.
void count_memory(stride_order_tally& t, const expression_node* x, const full_loop_record& e, int32_t cl,
                  const block_record* concurrent) {
  // Indexed by the level stored in the loop record, not by the walk's depth; owner_usable has
  // checked that level before the tallies are called.
  t.unit[e.level] += vector_optimizer_count_unit_references(x, e.loop);
  t.cost[e.level] += vector_optimizer_count_expression(x, e.loop);
  if (cl > 0 && concurrent != nullptr) t.concunit += vector_optimizer_count_unit_references(x, concurrent);
}

void tally_candidate(stride_order_tally& t, full_stmt_state& st, const order_statement_owner& owner, int32_t depth,
                     int32_t klass, const full_loop_cells& cc, const expression_node* x, bool vector, bool concurrency) {
  const full_loop_record& e = owner.tree->entry(owner.entry);
  // Falls by one per loop outwards, and a loop is eligible once it is below 2. With depth 3 and
  // decision_level 2 it starts at 2, so level 3 is passed over and level 2 is eligible at 1.
  int32_t reach = st.decision_level < 1 ? st.parallel_levels : depth - st.decision_level + 1;
  // Must come before decision_level is overwritten below: it compares with the level that
  // concurrent_reach left there.
  if (klass == 3 && e.level != st.decision_level && vector) ++t.recoff[depth];
  if (klass == 2 && vector) ++t.parallel[depth];
  int32_t cl = 0;
  bool unsynchronized = false;
  if (concurrency) {
    // The loop visited just before, thus the one directly inside. It is nil when the concurrent
    // loop is itself the innermost, and test 2 of the comparison then does not apply.
    const block_record* previous = nullptr;
    int32_t k = owner.entry;
    for (int32_t level = depth; level > 0 && k > 0; --level, --reach) {
      const full_loop_record* r = record_of(owner.tree, k);
      if (r == nullptr) break;
      const full_loop_cell* cell = cell_of(cc, r->loop);
      if (cell != nullptr && cell->sync_groups >= 0 && reach < 2) {
        cl = level;
        t.concblock = r->loop;
        t.innerblock = previous;
        unsynchronized = cell->sync_groups == 0;
      }
      previous = r->loop;
      k = r->parent;
    }
  }
  // Replaces the reachable level with the one really taken, 0 for none. tally_best reads this same
  // word from the best ordering's states instead of working it out again.
  st.decision_level = cl;
  count_outer_loops(t, owner.tree, owner.entry, depth, cl, st.parallel_levels);
  if (concurrency && cl > 0) {
    ++(unsynchronized ? t.concfree : t.concsync)[cl];
    // Overwritten by each concurrent statement, so the trips compared later are those of the last
    // one, not a sum.
    t.trip = vector_optimizer_loop_trip_estimate(t.concblock);
    if (prefers(t.concblock, block_flag2_prefer_concurrent)) ++t.pref[cl];
  }
  if (vector && st.parallel_levels > 0 && prefers(e.loop, block_flag2_prefer_vector)) ++t.pref[e.level];
  count_memory(t, x, e, concurrency ? cl : 0, t.concblock);
}

// Counterpart of tally_candidate for the best ordering, whose states are only read: decision_level
// must already hold the final concurrent level. It leaves innerblock nil, as the comparison asks
// for that loop only on the candidate's side.
void tally_best(stride_order_tally& t, const full_stmt_state& st, const order_statement_owner& owner, int32_t depth,
                int32_t klass, const full_loop_cells& bc, const expression_node* x, bool vector, bool concurrency) {
  const full_loop_record& e = owner.tree->entry(owner.entry);
  const int32_t cb = st.decision_level;
  if (klass == 3 && e.level != cb && vector) ++t.recoff[depth];
  if (klass == 2 && vector) ++t.parallel[depth];
  count_outer_loops(t, owner.tree, owner.entry, depth, cb, st.parallel_levels);
  bool unsynchronized = false;
  if (concurrency && cb > 0 && in_levels(cb)) {
    int32_t k = owner.entry;
    for (int32_t level = depth; level > 0 && k > 0; --level) {
      const full_loop_record* r = record_of(owner.tree, k);
      if (r == nullptr) break;
      if (level == cb) {
        const full_loop_cell* cell = cell_of(bc, r->loop);
        unsynchronized = cell != nullptr && cell->sync_groups == 0;
        t.trip = vector_optimizer_loop_trip_estimate(r->loop);
        t.concblock = r->loop;
        if (prefers(r->loop, block_flag2_prefer_concurrent)) ++t.pref[level];
      }
      k = r->parent;
    }
    ++(unsynchronized ? t.concfree : t.concsync)[cb];
  }
  if (vector && st.parallel_levels > 0 && prefers(e.loop, block_flag2_prefer_vector)) ++t.pref[e.level];
  count_memory(t, x, e, concurrency ? cb : 0, t.concblock);
}

// Ensures that the owner entry can be dereferenced and that its level fits the arrays, as both
// tally functions rely on this without testing.
bool owner_usable(const order_statement_owners& m, int32_t s) {
  if (!m.holds(s)) return false;
  const order_statement_owner& o = m[s];
  return o.tree != nullptr && o.tree->has_entry(o.entry) && in_levels(o.tree->entry(o.entry).level);
}

// Step 3: both tallies; false for a nest outside the tallies.
bool tally_orderings(full_stmt_states& cs, const full_stmt_states& bs, const order_statement_owners& cm,
                     const order_statement_owners& bm, const full_loop_cells& cc, const full_loop_cells& bc,
                     int32_t last) {
  stride_order_state& st = so();
  const bool vector = switch_block.vector_mode != 0;
  const bool concurrency = switch_block.concurrent_mode != 0;
  int32_t depth = 0;
  for (int32_t s = 1; s <= last; ++s) {
    if (!cs.holds(s) || !bs.holds(s)) continue;
    const int32_t c_class = code_class(cs[s].code);
    const int32_t b_class = code_class(bs[s].code);
    // A statement counts only when it is scheduled in both orderings, so both tallies cover the
    // same set of statements.
    if (c_class > 0 && b_class > 0) {
      if (!owner_usable(cm, s) || !owner_usable(bm, s)) return false;
      // Opens the levels reached for the first time: going from max_depth 1 to depth 3 clears
      // levels 2 and 3 in both tallies.
      for (int32_t level = st.max_depth + 1; level <= depth; ++level) {
        st.candidate.clear_level(level);
        st.best.clear_level(level);
      }
      st.max_depth = std::max(st.max_depth, depth);
      const expression_node* x = statement_expression(s);
      tally_candidate(st.candidate, cs[s], cm[s], depth, c_class, cc, x, vector, concurrency);
      tally_best(st.best, bs[s], bm[s], depth, b_class, bc, x, vector, concurrency);
    }
    // Depth follows the best ordering's heads and ends and serves both tallies. It changes after
    // the tally step, so a head is still seen at the depth outside its loop.
    if (bs[s].code == stmt_state_loop_head && !in_levels(++depth)) return false;
    if (bs[s].code == stmt_state_loop_end && !in_levels(--depth)) return false;
  }
  return true;
}

void fill_stride_tables(const order_statement_owners& cm, const order_statement_owners& bm, int32_t last) {
  // Both tables are emptied first so that counts of an earlier comparison do not add to this one.
  vector_optimizer_this_table().clear();
  vector_optimizer_best_table().clear();
  for (int32_t s = 1; s <= last; ++s) {
    const expression_node* x = statement_expression(s);
    if (cm.holds(s)) vector_optimizer_count_statement_tables(x, cm[s].tree, vector_optimizer_table_this_ordering);
    if (bm.holds(s)) vector_optimizer_count_statement_tables(x, bm[s].tree, vector_optimizer_table_best_ordering);
  }
}

// Restores the stride-table switch on every return.
struct stride_tables_scope {
  bool saved;
  stride_tables_scope() : saved(so().stride_tables) {
    const block_record* root = current_unit_globals.root_block;
    if (root != nullptr && (root->feature_flags & feature_scalaropt_3) != 0) so().stride_tables = true;
  }
  ~stride_tables_scope() { so().stride_tables = saved; }
  stride_tables_scope(const stride_tables_scope&) = delete;
  stride_tables_scope& operator=(const stride_tables_scope&) = delete;
};

int32_t sum_over(const int32_t* a, int32_t m) {
  int32_t sum = 0;
  for (int32_t level = 0; level <= m; ++level) sum += a[level];
  return sum;
}

// -1 reject, 1 accept, 0 no decision, for a pair compared so that `more` is better.
int32_t prefer_more(int32_t candidate, int32_t best) { return candidate > best ? 1 : candidate < best ? -1 : 0; }

}  // namespace

// Clears the per-level counts only; the trip, concunit and the two block pointers belong to the
// whole ordering and stay.
void stride_order_tally::clear_level(int32_t level) {
  pref[level] = outer[level] = parallel[level] = unit[level] = cost[level] = recoff[level] = 0;
  concfree[level] = concsync[level] = 0;
}

// The order of the tests is the policy: a later one matters only when all earlier ones tie. In
// prefer_more a positive result favours the candidate, and the arguments are swapped where a
// smaller value is better, as for cost.
bool stride_compare_tallies(const stride_order_tally& c, const stride_order_tally& b, int32_t m,
                            const stride_compare_settings& s) {
  m = std::clamp(m, 0, stride_tally_levels - 1);
  const int32_t p = s.processors;
  // 1. Preferences.
  if (int32_t d = prefer_more(sum_over(c.pref, m), sum_over(b.pref, m))) return d > 0;
  // 2. A small concurrent loop around a longer reduction-free inner loop.
  if (s.concurrency && c.trip < p && c.trip <= 4 && c.innerblock != nullptr && c.innerblock->block_next == nullptr &&
      vector_optimizer_loop_trip_estimate(c.innerblock) > c.trip &&
      (c.innerblock->block_flags & block_flag_no_concurrent_reduction) != 0)
    return false;
  // 3. Cache-line cost, 4. unit stride, innermost levels first.
  for (int32_t level = m; level >= 0; --level)
    if (int32_t d = prefer_more(b.cost[level], c.cost[level])) return d > 0;
  // A separate loop, so a cost difference at any level outranks a unit-stride difference even at
  // the innermost one.
  for (int32_t level = m; level >= 0; --level)
    if (int32_t d = prefer_more(c.unit[level], b.unit[level])) return d > 0;
  // 5. Concurrent statements, outermost levels first.
  if (s.concurrency)
    for (int32_t level = 1; level <= m; ++level) {
      // The total comes before the unsynchronized share: 3 free statements lose to 2 free plus 2
      // synchronized ones at the same level.
      if (int32_t d = prefer_more(c.concfree[level] + c.concsync[level], b.concfree[level] + b.concsync[level]))
        return d > 0;
      if (int32_t d = prefer_more(c.concfree[level], b.concfree[level])) return d > 0;
    }
  // 6. Recurrences in the vector pass.
  if (s.vector) {
    // Parallel and concurrent statements of the best ordering. When there are none, extra
    // recurrences in the candidate do not reject it here.
    const int32_t r = sum_over(b.parallel, m) + sum_over(b.concfree, m) + sum_over(b.concsync, m);
    int32_t rc = 0;
    int32_t rb = 0;
    // rc and rb are running sums from the outermost level inwards, so a level is examined only
    // once either ordering has a concurrent statement there or further out.
    for (int32_t level = 0; level <= m; ++level) {
      rc += c.concfree[level] + c.concsync[level];
      rb += b.concfree[level] + b.concsync[level];
      if (rc > 0 || rb > 0) {
        if (b.recoff[level] > c.recoff[level] && rc == 0) return true;
        if (b.recoff[level] < c.recoff[level] && r > 0) return false;
      }
    }
  }
  // 7. Serial outer loops, then parallel statements.
  for (int32_t level = m; level >= 0; --level) {
    // Both counts are compared at one level before moving outwards: a parallel difference at level
    // 3 decides ahead of an outer difference at level 2.
    if (int32_t d = prefer_more(b.outer[level], c.outer[level])) return d > 0;
    if (int32_t d = prefer_more(c.parallel[level], b.parallel[level])) return d > 0;
  }
  // 8. Trips of the concurrent loop.
  if (s.concurrency) {
    // More trips count only while the smaller number leaves processors idle or is 0. With 4
    // processors, a candidate of 10 beats a best of 3, but against a best of 8 the decision passes
    // to the later tests.
    if (b.trip < c.trip && (b.trip < p || b.trip == 0)) return true;
    if (b.trip > c.trip && (c.trip < p || c.trip == 0)) return false;
  }
  // 9. Unit stride in the concurrent loop.
  if (s.concurrency)
    if (int32_t d = prefer_more(c.concunit, b.concunit)) return s.stride_order ? d < 0 : d > 0;
  // 10. The stride tables.
  if (s.stride_tables) {
    const vector_optimizer_table& t = vector_optimizer_this_table();
    const vector_optimizer_table& bt = vector_optimizer_best_table();
    // Position 1 is compared at all levels, highest first, before position 2 is looked at. The
    // smaller count wins unless stride_order reverses the test.
    for (int32_t position = 1; position <= vector_optimizer_table_positions; ++position)
      for (int32_t level = vector_optimizer_table_levels; level >= 1; --level)
        if (int32_t d = prefer_more(bt.at(level, position), t.at(level, position)))
          return s.stride_order ? d < 0 : d > 0;
  }
  // 11. A best trip that does not share out evenly.
  if (s.concurrency && b.trip < c.trip && (p == 0 || b.trip % p != 0 || b.trip == 0)) return true;
  // A full tie keeps the best ordering.
  return false;
}

// Writes decision_level in cs and may set cells of cc to -1 even when the answer is false, so the
// caller must pass work copies.
bool stride_order_loops(full_stmt_states& cs, const full_stmt_states& bs, const order_statement_owners& cm,
                        const order_statement_owners& bm, full_loop_cells& cc, const full_loop_cells& bc,
                        int32_t /*first*/, int32_t last) {
  stride_order_state& st = so();
  st.candidate = stride_order_tally{};
  st.best = stride_order_tally{};
  st.max_depth = 0;
  // Has to be a named object that lives to the end of the call: it sets the switch read below and
  // puts it back on the early returns too.
  const stride_tables_scope tables;
  // Must run before the tallies, which start from the decision_level values and the cells it
  // leaves.
  if (!concurrent_reach(cs, cm, cc, last)) return false;
  if (!tally_orderings(cs, bs, cm, bm, cc, bc, last)) return false;
  if (st.stride_tables) fill_stride_tables(cm, bm, last);
  stride_compare_settings s;
  s.vector = switch_block.vector_mode != 0;
  s.concurrency = switch_block.concurrent_mode != 0;
  s.stride_order = switch_block.machine_s != 0;
  s.stride_tables = st.stride_tables;
  const int32_t processors = option_cells.int_value[resolution_cells::int_processors];
  // Keeps the divisor of the last trip test at 1 or more.
  s.processors = processors >= 1 ? processors : 4;
  return stride_compare_tallies(st.candidate, st.best, st.max_depth, s);
}

// A reference to the live state, overwritten by the next call. After a call that stopped early it
// holds only what was tallied until then.
const stride_order_tally& stride_candidate_tally() { return so().candidate; }
const stride_order_tally& stride_best_tally() { return so().best; }
int32_t stride_max_depth() { return so().max_depth; }
bool stride_tables_switch() { return so().stride_tables; }
// Also drops the block pointers, which otherwise keep pointing at the last nest's loops until the
// next call.
void stride_order_reset() { so() = stride_order_state{}; }

}  // namespace lor
