/*
 * Decides which loops of a nest run concurrently and what synchronization each one needs. One call
 * of concurrentize fills a single static state with order numbers, conditional depths, loop ranges
 * and reduction classes, then takes the loops from the outermost level inward. For each candidate
 * loop, the dependence arcs it carries are waived, turned into a run-time question or accepted as
 * a synchronization group, and the loop is refused once the serialized share exceeds its
 * threshold. Results go to the caller's loop cells and to lists hung on the statement states;
 * those lists point into storage kept here until concurrentize_release_nest.
 */
#include "parallel/concurrentize.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/bitset.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "messages/message_reporter.hpp"
#include "parallel/full_tests.hpp"
#include "parallel/loop_reasons.hpp"
#include "symbolic/question_matching.hpp"
#include "symbolic/questions.hpp"

namespace lor {

namespace {

// The order number of a statement the states do not hold, so that such a sink compares as later
// than the statements of the nest.
constexpr int32_t after_the_nest = 999999999;
// Low enough that the first serialized length replaces it through max. A loop without accepted
// arcs keeps it, and its percentage then comes out far below zero: with 10 real statements,
// -9999990.
constexpr int32_t worst_start = -999999;
constexpr int32_t worst_table_full = 888888;

// One per loop number, filled by loop_levels. first and last are the lowest and highest numbers of
// the statements whose loop path runs through the loop; loop heads, loop ends and labels do not
// widen the range.
struct loop_info {
  int32_t level = 0;  // positive; negated when disqualified; 0 not seen
  block_record* block = nullptr;
  block_record* enclosing = nullptr;
  int32_t first = 0;
  int32_t last = 0;
  bool not_innermost = false;  // the loop is not the innermost loop of some statement
};

// One pair test answers for all levels at once, so the whole result is kept and later questions
// about the same arc at another level need no new test. Index 0 is level 1.
struct distance_record {
  level_dependence_result results[pair_result_levels];
};

// Shared by all functions here, so the examination is not reentrant. The switches outlive a call
// and a nest; states and owners are borrowed from the caller and are null between calls.
struct concurrentize_state {
  bool flag_initialised = false;  // full_flag_init's module
  concurrentize_switches switches;
  // Deques, because statement states, cells and groups hold pointers to the elements: push_back on
  // a deque leaves existing elements where they are, while a vector would move them when it grows.
  std::deque<concurrent_loop_cell> cells;
  std::deque<sync_request> requests;
  std::map<int32_t, distance_record> distances;  // by arc number, during one call
  bool in_call = false;
  // Set when dominance is asked for while no dominators exist. It stays set until a redundancy
  // pass, the next examination or an explicit clear resets it, so callers can test it after a
  // whole search.
  bool dominance_failed = false;

  // One call.
  full_stmt_states* states = nullptr;
  const order_statement_owners* owners = nullptr;
  int32_t first = 0;
  int32_t last = 0;
  std::vector<int32_t> order;     // index s - states.low
  std::vector<int32_t> by_order;  // index order - states.low: the statement
  std::vector<int32_t> if_depth;
  // 1 for a statement that opens a conditional. Its if_depth is the depth outside the conditional,
  // so depth alone would not show that the statement belongs to it.
  std::vector<std::uint8_t> if_head;
  std::vector<int32_t> reduction_class;  // 5 none
  std::vector<int32_t> companion;
  std::vector<loop_info> loops;  // index 1..count

  // The loop under examination.
  int32_t loop = 0;
  // The block depth of the loop, which selects the level in direction vectors. It is kept apart
  // from loop_info::level, the level in the loop nest tree; the two need not be equal.
  int32_t level = 0;
  // The largest signed serialized length of the arcs accepted so far; real is the number of
  // statements of the loop that are not ignorable, and worst as a percentage of real is held
  // against threshold.
  int32_t worst = worst_start;
  int32_t real = 0;
  int32_t threshold = 0;
  bool unsynchronized = false;
  std::vector<sync_group> groups;
  int32_t questions = 0;
  int32_t question_statement = 0;
  int32_t question_level = 0;
};
concurrentize_state& cz() {
  static concurrentize_state s;
  return s;
}

// No range check: the caller must know that s lies between states.low and states.high, usually by
// testing held first.
int32_t at(const std::vector<int32_t>& v, int32_t s) { return v[static_cast<std::size_t>(s - cz().states->low)]; }
int32_t& at_mut(std::vector<int32_t>& v, int32_t s) { return v[static_cast<std::size_t>(s - cz().states->low)]; }

const statement_record* statement_of(int32_t s) {
  const dependence_item* item = dep_item(s);
  return item != nullptr ? item->item_statement : nullptr;
}
int32_t kind_of(int32_t s) {
  const statement_record* st = statement_of(s);
  return st != nullptr ? st->type_of_statement : 0;
}
std::uint32_t flags_of(int32_t s) {
  const statement_record* st = statement_of(s);
  return st != nullptr ? st->stmt_flags : 0;
}
bool held(int32_t s) { return cz().states->holds(s); }
int32_t code_of(int32_t s) { return held(s) ? (*cz().states)[s].code : 0; }

// The innermost record of a statement in the ordering; nil when the map names none.
const full_loop_record* innermost(int32_t s) {
  const order_statement_owners& m = *cz().owners;
  if (!m.holds(s) || m[s].tree == nullptr || !m[s].tree->has_entry(m[s].entry)) return nullptr;
  return &m[s].tree->entry(m[s].entry);
}
int32_t level_of(int32_t s) {
  const full_loop_record* r = innermost(s);
  return r != nullptr ? r->level : 0;
}
// The entry of the statement's path at the level (0 when none).
int32_t entry_at_level(int32_t s, int32_t level) {
  // Climbs from the innermost entry through the parents, so the result is the entry of the loop
  // that encloses s at that level, not merely some loop of the same level.
  const order_statement_owners& m = *cz().owners;
  if (!m.holds(s) || m[s].tree == nullptr) return 0;
  const loop_nest_tree* t = m[s].tree;
  for (int32_t k = m[s].entry; k > 0 && t->has_entry(k); k = t->entry(k).parent)
    if (t->entry(k).level == level) return k;
  return 0;
}
// The outermost record on the statement's path.
const full_loop_record* outermost(int32_t s) {
  const order_statement_owners& m = *cz().owners;
  if (!m.holds(s) || m[s].tree == nullptr) return nullptr;
  const loop_nest_tree* t = m[s].tree;
  const full_loop_record* r = nullptr;
  // The step limit ends the walk even if the parent links run in a circle.
  for (int32_t k = m[s].entry, steps = 0; k > 0 && t->has_entry(k) && steps <= t->count; k = t->entry(k).parent, ++steps)
    r = &t->entry(k);
  return r;
}

bool is_opener(int32_t kind) {
  return kind == stmt_kind_logical_if || kind == stmt_kind_block_if || kind == stmt_kind_where ||
         kind == stmt_kind_where_block;
}
bool is_closer(int32_t kind) {
  return kind == stmt_kind_end_logical_if || kind == stmt_kind_end_if || kind == stmt_kind_end_logical_where ||
         kind == stmt_kind_end_where;
}

// --- Set-up. ---

void if_depths() {
  // Gives each statement its conditional depth within its own loop. A loop header saves the depth
  // and restarts at 0, and the loop end restores it. IF, DO, x, END DO, y, END IF get 0, 0, 0, 0,
  // 1, 0: x counts as unconditional inside the loop, while y is inside the IF again.
  concurrentize_state& st = cz();
  const full_stmt_states& states = *st.states;
  int32_t depth = 0;
  std::vector<int32_t> saved;
  for (int32_t s = states.low; s <= states.high; ++s) {
    const int32_t kind = kind_of(s);
    int32_t taken = depth;
    if (is_opener(kind)) {
      st.if_head[static_cast<std::size_t>(s - states.low)] = 1;
      ++depth;
    } else if (is_closer(kind)) {
      depth = std::max(0, depth - 1);
      taken = depth;
    } else if (kind_is_any_loop_header(kind)) {
      saved.push_back(depth);
      depth = taken = 0;
    } else if (kind_is_any_loop_end(kind)) {
      depth = saved.empty() ? 0 : saved.back();
      if (!saved.empty()) saved.pop_back();
      taken = 0;
    }
    at_mut(st.if_depth, s) = taken;
  }
}

// Order numbers along the ordering's links: each chain from the lowest statement on it.
void order_numbers() {
  // Numbers a linked chain consecutively from its lowest statement number: the chain 7, 5, 6 gets
  // the orders 5, 6, 7. Unlinked statements keep their own number. by_order is the inverse table,
  // and the two must stay exact inverses because the range walks go from one to the other.
  concurrentize_state& st = cz();
  const full_stmt_states& states = *st.states;
  const int32_t size = states.high - states.low + 1;
  for (int32_t s = states.low; s <= states.high; ++s) at_mut(st.order, s) = s;
  std::vector<std::uint8_t> visited(static_cast<std::size_t>(size), 0);
  auto next = [&](int32_t s) { return stmt_link_first(states[s].next_link); };
  bool sound = true;
  for (int32_t s = states.low; s <= states.high && sound; ++s) {
    // A chain starts only at a statement with a successor and no predecessor. Members of a purely
    // circular chain are never starts and keep their own numbers.
    if (stmt_link_first(states[s].prev_link) != 0 || next(s) == 0 || visited[static_cast<std::size_t>(s - states.low)])
      continue;
    std::vector<int32_t> chain;
    // The visited test also ends the walk when a chain runs back into itself or into one already
    // numbered.
    for (int32_t v = s; v != 0 && states.holds(v) && !visited[static_cast<std::size_t>(v - states.low)];
         v = next(v)) {
      visited[static_cast<std::size_t>(v - states.low)] = 1;
      chain.push_back(v);
    }
    const int32_t base = *std::min_element(chain.begin(), chain.end());
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const int64_t number = static_cast<int64_t>(base) + static_cast<int64_t>(k);
      if (number > states.high) sound = false;
      at_mut(st.order, chain[k]) = static_cast<int32_t>(std::min<int64_t>(number, states.high));
    }
  }
  std::fill(st.by_order.begin(), st.by_order.end(), 0);
  // Two statements on one number show that the links are no single order. With 3 linked to 5 and 4
  // unlinked, 5 gets the number 4, which statement 4 already has; all statements then fall back to
  // their own numbers.
  for (int32_t s = states.low; s <= states.high && sound; ++s) {
    int32_t& slot = st.by_order[static_cast<std::size_t>(at(st.order, s) - states.low)];
    if (slot != 0) sound = false;
    slot = s;
  }
  if (sound) return;
  // Links that do not describe one order of the statements: the statements' own order.
  for (int32_t s = states.low; s <= states.high; ++s) {
    at_mut(st.order, s) = s;
    st.by_order[static_cast<std::size_t>(s - states.low)] = s;
  }
}
int32_t order_of(int32_t s) { return held(s) ? at(cz().order, s) : after_the_nest; }

void loop_levels(int32_t loop_count) {
  // Builds the loop table from the statements' paths. A loop must appear at one level under one
  // enclosing loop for every statement; otherwise its level is negated and it drops out of the
  // candidates, as do the loops inside it on that path.
  concurrentize_state& st = cz();
  for (int32_t s = st.first; s <= st.last; ++s) {
    if (!held(s)) continue;
    (*st.states)[s].loop_cells = nullptr;
    const int32_t code = code_of(s);
    // A loop whose body holds nothing but such statements is never entered in the table, keeps
    // level 0 and ends with a cell of -1.
    if (code == stmt_state_loop_head || code == stmt_state_loop_end || code == stmt_state_label) continue;
    const order_statement_owners& m = *st.owners;
    if (!m.holds(s) || m[s].tree == nullptr || !m[s].tree->has_entry(m[s].entry)) continue;
    const loop_nest_tree* t = m[s].tree;
    const int32_t entry_level = t->entry(m[s].entry).level;
    std::vector<block_record*> path(static_cast<std::size_t>(std::max(entry_level, 0) + 1), nullptr);
    bool shaped = entry_level >= 1;
    // The path is well shaped only if its levels lie between 1 and the innermost level and none
    // occurs twice. An entry that breaks this ends the climb, and the loops found on the path are
    // disqualified below.
    for (int32_t k = m[s].entry, steps = 0; k > 0 && t->has_entry(k) && shaped; k = t->entry(k).parent, ++steps) {
      const int32_t lv = t->entry(k).level;
      if (lv < 1 || lv > entry_level || path[static_cast<std::size_t>(lv)] != nullptr || steps > t->count)
        shaped = false;
      else
        path[static_cast<std::size_t>(lv)] = t->entry(k).loop;
    }
    bool failed = false;
    // Runs from the outermost level inward so that a failure at one level reaches the deeper ones:
    // an inner loop cannot be judged when its surroundings are not understood.
    for (int32_t lv = 1; lv <= entry_level; ++lv) {
      block_record* b = path[static_cast<std::size_t>(lv)];
      const int32_t n = full_loop_number(b);
      if (b == nullptr || n < 1 || n > loop_count) {
        failed = true;
        continue;
      }
      loop_info& info = st.loops[static_cast<std::size_t>(n)];
      block_record* enclosing = lv > 1 ? path[static_cast<std::size_t>(lv - 1)] : nullptr;
      if (lv < entry_level) info.not_innermost = true;
      if (failed || !shaped) {
        if (info.level >= 0) info.level = -lv;
        failed = true;
      } else if (info.level == 0) {
        // The first statement seen opens the range. not_innermost is passed through because it was
        // set just above and a fresh record would lose it.
        info = loop_info{lv, b, enclosing, s, s, info.not_innermost};
      } else if (info.level == lv && info.enclosing == enclosing) {
        // Statements come in ascending number, so the latest one is the highest.
        info.last = s;
      } else {
        info.level = -std::abs(info.level);
        failed = true;
      }
    }
  }
}

// Copies a statement's reduction class only when scalar expansion is on and nonserial_loop_ok
// accepts the statement for its outermost loop. Every other statement keeps 5, so later tests read
// a reduction class here as permission to use the parallel form.
void reduction_classes() {
  concurrentize_state& st = cz();
  const reduction_node_tables& tables = blockconv().tables;
  if (!st.switches.scalar_expansion || !tables.allocated()) return;
  for (int32_t s = st.first; s <= st.last; ++s) {
    const int32_t code = code_of(s);
    if (code >= stmt_state_loop_head && code <= stmt_state_serial) continue;
    if (s < 1 || s > tables.count || static_cast<std::size_t>(s) >= tables.reduction_class.size()) continue;
    const int32_t c = tables.reduction_class[static_cast<std::size_t>(s)];
    if (c < stmt_state_first_recurrence || c >= stmt_state_first_group) continue;
    const full_loop_record* outer = outermost(s);
    if (outer == nullptr) continue;
    // The block set is shared between statements, so it is emptied before this statement's
    // outermost loop is added; otherwise loops of earlier statements would take part in the test.
    nonserial_blocks_reset();
    nonserial_blocks_add(outer->loop);
    if (nonserial_loop_ok(s)) {
      at_mut(st.reduction_class, s) = c;
      at_mut(st.companion, s) = 0;
    }
  }
}

// --- Ignorable statements and the order chain. ---

// The symbol the statement assigns (0 when it has none).
int32_t assigned_symbol(const statement_record* stmt) {
  // Finds the variable under the left side, looking through a member or an element to its base.
  // The answer is also 0 when the base is not a plain reference, and ignorable then refuses to
  // pass over the statement.
  const expression_node* e = stmt != nullptr ? stmt->stmt_expression : nullptr;
  if (e == nullptr || e->type_of_operation != op_assign) return 0;
  const expression_node* lhs = e->left_node();
  const expression_node* base = nullptr;
  if (stmt->type_of_statement == stmt_kind_assignment2 && lhs != nullptr) {
    if (lhs->type_of_operation == op_member)
      base = expr_base_variable_node(lhs->left_node(), false);
    else if (op_is_reference(lhs->type_of_operation))
      base = lhs;
    else
      base = expr_base_variable_node(lhs, false);
  } else {
    base = expr_base_variable_node(lhs, false);
  }
  return base != nullptr && op_is_reference(base->type_of_operation) ? base->right_value() : 0;
}
bool reads_symbol(const expression_node* e, int32_t symbol) {
  std::vector<const expression_node*> stack;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    const int32_t op = n->type_of_operation;
    // Only a use counts. The same symbol in another kind of reference, such as a definition, does
    // not make the answer true.
    if (op == op_ref_use && n->right_value() == symbol) return true;
    if (op_has_left(op) && n->left_node() != nullptr) stack.push_back(n->left_node());
    if (op_has_right(op) && n->right_node() != nullptr) stack.push_back(n->right_node());
  }
  return false;
}

// Tells which statements do not count as work and whose incoming arcs are not examined. A
// forward-substitution definition such as k = i + 1 is ignorable, while k = k + 1 is not, since it
// carries its value from one iteration to the next. That answer is final: the later tests are not
// tried for such a definition.
bool ignorable(int32_t t) {
  const statement_record* stmt = statement_of(t);
  const std::uint32_t flags = stmt != nullptr ? stmt->stmt_flags : 0;
  if ((flags & stmt_flag_fwdsub_definition) != 0) {
    const int32_t symbol = assigned_symbol(stmt);
    // A definition whose variable cannot be told is not passed over.
    return symbol != 0 && !reads_symbol(stmt->stmt_expression->right_node(), symbol);
  }
  if ((flags & stmt_flag_induction_update) != 0) return true;
  // ELSE and the ends of conditionals still count although their state code would let them pass.
  const int32_t code = code_of(t);
  const int32_t kind = kind_of(t);
  return (code == stmt_state_label || code == stmt_state_serial || code == stmt_state_cycle_broken) &&
         kind != stmt_kind_end_logical_if && kind != stmt_kind_else && kind != stmt_kind_end_if;
}

// The ignorable statements on the chain between a and b, both included.
int32_t ignorable_count(int32_t a, int32_t b) {
  // Walks order positions, not statement numbers, so a and b may be given either way round. The
  // result is 0 when either one is not held, because no position exists for it.
  concurrentize_state& st = cz();
  if (!held(a) || !held(b)) return 0;
  const int32_t from = std::min(order_of(a), order_of(b));
  const int32_t to = std::max(order_of(a), order_of(b));
  const int32_t loop_level = st.loops[static_cast<std::size_t>(st.loop)].level;
  int32_t count = 0;
  for (int32_t p = from; p <= to; ++p) {
    const int32_t u = st.by_order[static_cast<std::size_t>(p - st.states->low)];
    // A statement numbered before the examined range counts only if it lies at least as deep as
    // the loop under examination.
    if (ignorable(u) && (u >= st.first || level_of(u) >= loop_level)) ++count;
  }
  return count;
}

// The statements on the chain from a source to a sink, positive when the sink does not come after
// the source in order.
int32_t signed_chain_length(int32_t source, int32_t sink) {
  // Source 8 and sink 3 give 6, the statements that must run serially; source 3 and sink 8 give
  // -6, which never raises the percentage above zero. A statement paired with itself gives 1.
  if (source == sink) return 1;
  const int32_t length = std::abs(order_of(source) - order_of(sink)) + 1;
  return order_of(sink) <= order_of(source) ? length : -length;
}

int32_t percentage(int32_t worst, int32_t real) {
  // A loop with no real statements gets a negative share instead of a division by zero. The
  // product is taken in 64 bits because a length derived from after_the_nest times 100 does not
  // fit in 32. A worst of 4 among 10 real statements is 40.
  if (real < 1) return -100;
  return static_cast<int32_t>(static_cast<int64_t>(worst) * 100 / real);
}

// --- Redundant groups. ---

bool dominates(int32_t a, int32_t b) { return reducerules_dominate(std::min(a, b), std::max(a, b)); }

// Looks for other needed groups whose distances add up to exactly the target distance and that
// lead from the source to the sink. Take a group from 4 to 3 with distance 2, and groups 4 to 4
// and 5 to 3 with distance 1 each, in that table order: the sum goes 1, 2 and the chain ends at 3,
// so the first group is implied, provided the dominance tests hold.
bool chain_search(const std::vector<sync_group>& groups, std::size_t k, int32_t position, int32_t sum,
                  int32_t target, int32_t target_distance, std::size_t from, std::size_t depth) {
  if (depth > groups.size()) {
    msg_report_p1(msg_internal_error, cs("redundant synchronization search"));
    return false;
  }
  for (std::size_t j = from; j < groups.size(); ++j) {
    const sync_group& g = groups[j];
    // Groups already found redundant cannot support another one, and a group of unknown distance
    // (-1) cannot be added into a sum.
    if (!g.needed || j == k || g.distance < 1) continue;
    if (g.source < position || !dominates(position, g.source)) continue;
    const int64_t reached = static_cast<int64_t>(sum) + g.distance;
    // Overshooting the distance is useless, and an exact sum helps only if the chain ends at or
    // before the target sink.
    if (reached >= target_distance && !(reached == target_distance && g.sink <= target && dominates(g.sink, target)))
      continue;
    const int32_t saved_position = position;
    const int32_t saved_sum = sum;
    position = g.sink;
    sum = static_cast<int32_t>(reached);
    if (sum != target_distance) continue;
    if (target >= position && dominates(position, target)) return true;
    if (chain_search(groups, k, position, sum, target, target_distance, j + 1, depth + 1)) return true;
    position = saved_position;
    sum = saved_sum;
  }
  return false;
}

// --- Per-loop cells. ---

concurrent_loop_cell* attach_cell(int32_t s, block_record* loop, std::uint8_t expand) {
  // Puts the new cell at the head of the statement's list. The list can hold cells of several
  // loops, so readers must compare the loop field.
  concurrentize_state& st = cz();
  full_stmt_state& state = (*st.states)[s];
  st.cells.push_back(concurrent_loop_cell{loop, expand, concurrent_cells_of(state), nullptr});
  state.loop_cells = &st.cells.back();
  return &st.cells.back();
}

// Takes the loop's expand-scalars cells off the statements of its range again.
void drop_expand_cells(const loop_info& info) {
  // Relinks the cells to be kept in their old order. Cells of other loops and this loop's
  // synchronization cells stay; the dropped ones remain in the deque until the nest is released.
  concurrentize_state& st = cz();
  for (int32_t s = info.first; s <= info.last; ++s) {
    if (!held(s)) continue;
    full_stmt_state& state = (*st.states)[s];
    concurrent_loop_cell* kept = nullptr;
    concurrent_loop_cell** tail = &kept;
    for (concurrent_loop_cell* c = concurrent_cells_of(state); c != nullptr;) {
      concurrent_loop_cell* next = c->next;
      if (c->loop != info.block || c->expand_scalars == 0) {
        *tail = c;
        tail = &c->next;
      }
      c = next;
    }
    *tail = nullptr;
    state.loop_cells = kept;
  }
}

// --- Synchronization of one carried arc (the loop's state in cz()). ---

bool accept_by_synchronization(const dependence_arc* arc) {
  concurrentize_state& st = cz();
  // The directive on the loop waives synchronization: the arc is accepted with no group and no
  // cost.
  if (st.unsynchronized) return true;
  const loop_info& info = st.loops[static_cast<std::size_t>(st.loop)];
  int32_t source = arc->source_item;
  int32_t sink = arc->sink_item;
  while (source <= info.last && (flags_of(source) & stmt_flag_expanded) != 0) ++source;
  // Expanded statements cannot hold a synchronization point, so the source has moved later and the
  // sink earlier. This can only widen the serialized stretch; running out of the loop's range
  // refuses the arc.
  if (source > info.last) return false;
  while (sink >= info.first && (flags_of(sink) & stmt_flag_expanded) != 0) --sink;
  if (sink < info.first) return false;
  const int32_t distance = concurrentize_dist(arc, info.block);
  // With no known distance and the sink later in order, both ends are put on the source, which
  // serializes that one statement.
  if (distance == 0 && order_of(sink) > order_of(source)) sink = source;
  if (held(source) && (at(st.if_depth, source) > 0 || st.if_head[static_cast<std::size_t>(source - st.states->low)])) {
    // Moves the source out of its conditional, as a point inside a branch is not reached when the
    // branch is not taken. With IF at 3, an assignment at 4 and END IF at 5, a source of 3 or 4
    // becomes 5. The walk stops where the loop level changes.
    for (int32_t steps = 0; steps < st.states->high - st.states->low + 1; ++steps) {
      const bool inside = at(st.if_depth, source) > 0 || st.if_head[static_cast<std::size_t>(source - st.states->low)];
      const int32_t position = order_of(source) + 1;
      if (!inside || position > st.states->high) break;
      const int32_t next = st.by_order[static_cast<std::size_t>(position - st.states->low)];
      if (level_of(next) != level_of(source)) break;
      source = next;
    }
  }
  // Both ends must sit at the same loop level, since the length between them is counted in
  // statements of one body.
  if (level_of(source) != level_of(sink)) return false;
  int32_t serialized = signed_chain_length(source, sink);
  // Ignorable statements are taken out of the length, toward zero from either sign: 6 with 2
  // ignorable ones becomes 4, and -6 becomes -4.
  serialized += sink <= source ? -ignorable_count(source, sink) : ignorable_count(source, sink);
  st.worst = std::max(st.worst, serialized);
  // worst only grows during an examination, so a loop over its threshold can be refused at once
  // without looking at further arcs.
  if (percentage(st.worst, st.real) > st.threshold) return false;
  if (static_cast<int32_t>(st.groups.size()) >= st.switches.max_sync_variables) {
    // A full table is first thinned of groups implied by others; the arc fails only if dominance
    // is unavailable or nothing could be removed.
    if (!concurrentize_mark_redundant(st.groups)) return false;
    st.groups.erase(std::remove_if(st.groups.begin(), st.groups.end(), [](const sync_group& g) { return !g.needed; }),
                    st.groups.end());
    if (static_cast<int32_t>(st.groups.size()) >= st.switches.max_sync_variables) {
      st.worst = worst_table_full;
      return false;
    }
  }
  sync_group g;
  g.source = source;
  g.sink = sink;
  // -1 marks an unknown distance. Such a group is kept by every redundancy pass and takes part in
  // no chain.
  g.distance = distance > 0 ? distance : -1;
  if (g.distance < 0 && order_of(source) < order_of(sink)) g.sink = g.source;
  // The request stays with the group until the loop is accepted; only then is it moved to a cell
  // on the source statement. Requests of a refused loop are simply left in the deque.
  st.requests.push_back(sync_request{});
  sync_request* r = &st.requests.back();
  r->distance = g.distance;
  r->arc = const_cast<dependence_arc*>(arc);
  r->source = g.source;
  r->sink = g.sink;
  g.requests = r;
  st.groups.push_back(g);
  return true;
}

void release_questions() {
  concurrentize_state& st = cz();
  if (st.questions != 0) questions_free_terms(st.questions);
  st.questions = 0;
}

// A refused loop stays serial: cell -1, its questions released and its expand-scalars marks taken
// off again.
void refuse(int32_t n, full_loop_cells& cells) {
  if (cells.holds(n)) cells[n].sync_groups = -1;
  release_questions();
  const std::vector<loop_info>& loops = cz().loops;
  if (n >= 1 && static_cast<std::size_t>(n) < loops.size()) drop_expand_cells(loops[static_cast<std::size_t>(n)]);
}

// Whether the not-concurrent mark of s leaves the loop alone: a jump whose flow successors all lie
// in the nest, in s's outermost loop.
bool jump_within_nest(int32_t s) {
  concurrentize_state& st = cz();
  const int32_t kind = kind_of(s);
  if (kind < stmt_kind_goto || kind > stmt_kind_assigned_goto_list) return false;
  const statement_record* stmt = statement_of(s);
  const full_loop_record* outer = outermost(s);
  for (int32_t k = 0; k < stmt->flow_succ_count; ++k) {
    const statement_record* u = stmt->flow_succs[k];
    const int32_t n = u != nullptr ? u->item_number : 0;
    if (n < st.first || n > st.last || outermost(n) != outer) return false;
  }
  return true;
}

// Whether the arc joins two statements of one reduction group, which the grouping broke: the
// group's parallel form (partial results merged after the loop) stands for it.
bool grouped_reduction_arc(int32_t s, int32_t t) {
  const reduction_node_tables& tables = blockconv().tables;
  // An arc from a statement to itself is not between two members, and statements outside the
  // tables belong to no group.
  if (s == t || !tables.allocated() || s < 1 || t < 1 || s > tables.count || t > tables.count) return false;
  const std::size_t i = static_cast<std::size_t>(s), j = static_cast<std::size_t>(t);
  return tables.group[i] >= 0 && tables.group[i] == tables.group[j] &&
         reduction_class_is_reduction(tables.reduction_class[i]);
}

// Whether the concurrent loop takes the parallel form of the reduction that the arc from s to t
// belongs to. Where it does not (a reduction into an element its index selects, `a[i*k] += x`),
// an arc between two statements of the group is a dependence like any other: two processors
// would update one element at once.
bool realized_reduction(int32_t s, int32_t t) {
  concurrentize_state& st = cz();
  // The stored class is a reduction only where reduction_classes accepted the statement, so this
  // also covers the scalar expansion and loop conditions tested there.
  return st.switches.scalar_expansion && (flags_of(s) & stmt_flag_expanded) == 0 && held(t) &&
         reduction_class_is_reduction(at(st.reduction_class, t)) &&
         (s == t || (held(s) && reduction_class_is_reduction(at(st.reduction_class, s))));
}

// The examination of loop n; true when it becomes concurrent.
bool examine(int32_t n, full_loop_cells& cells) {
  // Goes through the arcs leaving each statement of the range, drops those that ask nothing of
  // this loop, and needs a question or a synchronization group for each of the rest. A single
  // failure refuses the loop. Groups are attached to the statements only after the final threshold
  // test, so a refusal has just the expansion cells to undo.
  concurrentize_state& st = cz();
  loop_info& info = st.loops[static_cast<std::size_t>(n)];
  block_record* block = info.block;
  st.loop = n;
  st.groups.clear();
  st.worst = worst_start;
  st.questions = 0;
  st.question_statement = 0;
  st.question_level = 0;
  st.dominance_failed = false;
  st.level = block->block_depth;
  // The block keeps the threshold in a pointer-sized field; clamping keeps an extreme value
  // extreme instead of letting the narrowing change its sign.
  st.threshold = static_cast<int32_t>(std::clamp<std::intptr_t>(block->cthreshold, INT32_MIN, INT32_MAX));
  st.unsynchronized = (block->block_flags2 & block_flag2_carried_unsynchronized) != 0;
  // Statements 10 to 19 with 2 ignorable ones give 8, the base for the serialized percentage.
  st.real = (info.last - info.first + 1) - ignorable_count(info.first, info.last);
  // Directions exist for the levels of the 10-level window only.
  if (st.level < 1 || st.level > dep_max_levels) {
    refuse(n, cells);
    return false;
  }
  const bool two_version = switch_block.two_version_switch != 0;
  for (int32_t s = info.first; s <= info.last; ++s) {
    if ((flags_of(s) & stmt_flag_not_concurrent) != 0 && !jump_within_nest(s)) {
      refuse(n, cells);
      return false;
    }
    const dependence_item* item = dep_item(s);
    for (dependence_arc* a = item != nullptr ? item->dependences_from : nullptr; a != nullptr; a = a->next_out) {
      const int32_t t = a->sink_item;
      // Arcs to statements outside the nest or to ignorable ones put no order on the iterations of
      // this loop.
      if (t < st.first || t > st.last || ignorable(t)) continue;
      const int32_t e = entry_at_level(s, info.level);
      if (e != 0 && full_find_outer_free_level((*st.owners)[s].tree, e, a->directions) != 0) continue;
      // Without the less-than direction at this level the dependence does not run from an earlier
      // iteration to a later one, so concurrent iterations need no order for it.
      if ((dep_level_dirs(a->directions, st.level) & dep_dir_less) == 0) continue;
      const bool realized = realized_reduction(s, t);
      // A broken arc is normally dropped. The exception is an arc inside a reduction group whose
      // parallel form is not taken here: nothing replaces that arc, so it must be handled as an
      // ordinary dependence.
      if ((a->kind_state & dep_state_broken) != 0 && (realized || !grouped_reduction_arc(s, t))) continue;
      if ((a->kind_state & dep_state_reduction) != 0 && realized) continue;
      if (t == s && (a->kind_state & dep_kind_output) != 0 && code_of(s) == stmt_state_cycle_broken) continue;
      // Tried before synchronization because an arc settled by a run-time test costs no serialized
      // statements. The first statement that raises a question is remembered, as its path locates
      // the tree entry that receives the questions.
      if (two_version && questions_collect_for_arc(st.questions, a, st.level)) {
        a->kind_state |= dep_state_broken_by_question;
        if (st.question_statement == 0) {
          st.question_statement = s;
          st.question_level = info.level;
        }
        continue;
      }
      if (!accept_by_synchronization(a)) {
        refuse(n, cells);
        return false;
      }
    }
    // Comes after the arcs of s, so groups they created count. A reduction statement lying between
    // a group's sink and source already runs in the serialized stretch and needs no expansion
    // mark.
    if (st.switches.scalar_expansion && held(s) && at(st.reduction_class, s) >= 6) {
      bool covered = false;
      for (const sync_group& g : st.groups)
        if (g.sink <= s && s <= g.source) covered = true;
      if (!covered) attach_cell(s, block, 1);
    }
  }
  const int32_t pct = percentage(st.worst, st.real);
  if (!st.groups.empty() && pct <= st.threshold) concurrentize_mark_redundant(st.groups);
  // A failed dominance query refuses the loop as well, since which groups are needed could not be
  // decided.
  if (pct > st.threshold || st.dominance_failed) {
    if (block->orig_loop != nullptr) block->orig_loop->concurrent_reason = cand_reason_too_much_synchronization;
    refuse(n, cells);
    return false;
  }
  int32_t needed = 0;
  for (sync_group& g : st.groups) {
    if (!g.needed) continue;
    ++needed;
    // Needed groups with the same source statement share one cell of this loop, so an existing
    // synchronization cell is looked for before a new one is attached.
    concurrent_loop_cell* cell = nullptr;
    for (concurrent_loop_cell* c = concurrent_cells_of((*st.states)[g.source]); c != nullptr; c = c->next)
      if (c->loop == block && c->expand_scalars == 0) cell = c;
    if (cell == nullptr) cell = attach_cell(g.source, block, 0);
    // The group's requests are spliced in front of those the cell already has. The group's pointer
    // is then cleared so that each request is reachable from one list only.
    sync_request* tail = g.requests;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = cell->requests;
    cell->requests = g.requests;
    g.requests = nullptr;
  }
  if (cells.holds(n)) {
    cells[n].sync_groups = needed;
    cells[n].worst_serialized = st.worst;
  }
  if (st.questions != 0) {
    const int32_t e = entry_at_level(st.question_statement, st.question_level);
    if (e != 0) (*st.owners)[st.question_statement].tree->entry(e).question = st.questions;
  }
  return true;
}

}  // namespace

concurrentize_switches& concurrentize_settings() { return cz().switches; }

int32_t concurrentize_dist(const dependence_arc* arc, const block_record* loop) {
  // Returns the distance as a positive iteration count, or 0 when no forward distance is known. A
  // result of -2 from the pair test gives 2; 2 or an unknown result gives 0.
  if (arc == nullptr || loop == nullptr) return 0;
  const int32_t level = loop->block_depth;
  if (level < 1 || level > pair_result_levels) return 0;
  // Outside a call the arc number is taken as 0, which bypasses both the lookup and the storing.
  concurrentize_state& st = cz();
  // Outside a call the graph may have changed since: nothing is kept then.
  const int32_t number = st.in_call ? dep_arc_number(arc) : 0;
  auto found = st.distances.find(number);
  distance_record record;
  if (number == 0 || found == st.distances.end()) {
    const statement_record* source = statement_of(arc->source_item);
    const statement_record* sink = statement_of(arc->sink_item);
    reference_atom first{arc->source_ref, source != nullptr ? source->block : nullptr, nullptr};
    reference_atom second{arc->sink_ref, sink != nullptr ? sink->block : nullptr, nullptr};
    std::uint32_t directions = arc->directions;
    bool exact = false;
    // A reference missing on the arc is passed as a null atom, not as an atom around a null
    // expression.
    dep_test_pair_levels(arc->source_ref != nullptr ? &first : nullptr, arc->sink_ref != nullptr ? &second : nullptr,
                         directions, 0, 0, record.results, exact);
    if (number != 0) found = st.distances.emplace(number, record).first;
  }
  const level_dependence_result& r = (number != 0 ? found->second : record).results[level - 1];
  // The pair test counts the first reference's iteration minus the second's: a dependence carried
  // forward has a negative distance there.
  return (r.flags & level_distance_known) != 0 && r.distance < 0 ? -r.distance : 0;
}

bool reducerules_dominate(int32_t a, int32_t b) {
  // Answered before the dominator check, so comparing a statement with itself never sets the
  // failure flag.
  if (a == b) return true;
  if (!dataflow_has_dominators()) {
    cz().dominance_failed = true;
    return false;
  }
  return dataflow_dominates(dataflow_block_of(statement_of(a)), dataflow_block_of(statement_of(b)));
}
bool concurrentize_dominance_failed() { return cz().dominance_failed; }
void concurrentize_clear_dominance_failure() { cz().dominance_failed = false; }

bool concurrentize_mark_redundant(std::vector<sync_group>& groups) {
  // Groups are judged in table order, and each verdict is visible to the next search. Two groups
  // that imply each other are therefore not both dropped: once the first is marked, it can no
  // longer support the second. On a dominance failure the loop stops, false is returned and the
  // remaining groups keep their marks.
  concurrentize_state& st = cz();
  st.dominance_failed = false;
  for (std::size_t k = 0; k < groups.size() && !st.dominance_failed; ++k) {
    sync_group& g = groups[k];
    // Without a known distance no sum of other distances can be shown to cover the group.
    if (g.distance < 1) {
      g.needed = true;
      continue;
    }
    const bool implied = chain_search(groups, k, g.source, 0, g.sink, g.distance, 0, 0);
    g.needed = !implied || st.dominance_failed;
  }
  return !st.dominance_failed;
}

void concurrentize(full_stmt_states& states, const order_statement_owners& owners, full_loop_cells& cells,
                   int32_t loop_count, int32_t first, int32_t last, int32_t /*spare*/) {
  concurrentize_state& st = cz();
  // An empty statement range leaves the caller's cells untouched.
  if (states.high < states.low) return;
  first = std::max(first, states.low);
  last = std::min(last, states.high);
  st.states = &states;
  st.owners = &owners;
  st.first = first;
  st.last = last;
  st.distances.clear();
  // Distances are remembered only from here until the flag is cleared, while arc numbers can serve
  // as keys.
  st.in_call = true;
  const std::size_t size = static_cast<std::size_t>(states.high - states.low + 1);
  st.order.assign(size, 0);
  st.by_order.assign(size, 0);
  st.if_depth.assign(size, 0);
  st.if_head.assign(size, 0);
  st.reduction_class.assign(size, 5);
  st.companion.assign(size, 0);
  st.loops.assign(static_cast<std::size_t>(std::max(loop_count, 0) + 1), loop_info{});
  if_depths();
  order_numbers();
  loop_levels(loop_count);
  std::vector<int32_t> candidates;
  int32_t deepest = 0;
  for (int32_t n = 1; n <= loop_count; ++n) deepest = std::max(deepest, st.loops[static_cast<std::size_t>(n)].level);
  // Orders the candidates by level and, within a level, by loop number, so an outer loop is
  // decided before the loops inside it. Disqualified loops have negative levels and unseen ones 0,
  // so neither is picked.
  for (int32_t level = 1; level <= deepest; ++level)
    for (int32_t n = 1; n <= loop_count; ++n)
      if (st.loops[static_cast<std::size_t>(n)].level == level) candidates.push_back(n);
  // Every held cell starts at 0 for a candidate or -1 for a loop that stays serial; examine later
  // replaces the 0 with the number of needed groups.
  for (int32_t n = 1; n <= loop_count; ++n)
    if (cells.holds(n)) cells[n].sync_groups = st.loops[static_cast<std::size_t>(n)].level > 0 ? 0 : -1;
  reduction_classes();
  bool one_concurrent = false;
  for (int32_t n : candidates) {
    if (!cells.holds(n) || cells[n].sync_groups < 0) continue;
    const loop_info& info = st.loops[static_cast<std::size_t>(n)];
    // After one loop has been accepted, the others are refused unless nested concurrency is on and
    // the outer-only switch is off. The test covers the whole call, not just loops inside the
    // accepted one.
    if (one_concurrent && (!st.switches.nested_concurrency || st.switches.concurrent_outer_only)) {
      refuse(n, cells);
      continue;
    }
    // Under the outer-only switch a loop needs some statement in a deeper loop, so a nest of a
    // single loop gets no concurrent loop.
    if (st.switches.concurrent_outer_only && !info.not_innermost) {
      refuse(n, cells);
      continue;
    }
    if (info.block == nullptr || (info.block->block_flags & block_flag_concurrent_candidate) == 0) {
      refuse(n, cells);
      continue;
    }
    if (examine(n, cells)) one_concurrent = true;
  }
  // Only the per-call data goes. cells and requests must stay, because the caller's statement
  // states now point into them.
  st.groups.clear();
  st.distances.clear();
  st.in_call = false;
  st.states = nullptr;
  st.owners = nullptr;
}

void full_flag_init() { cz().flag_initialised = true; }
bool full_flag_initialised() { return cz().flag_initialised; }

void concurrentize_release_nest() {
  // Frees the storage behind the loop_cells lists, so it must not run before the last reader of
  // those lists is done. The switches are kept for the next nest.
  concurrentize_state& st = cz();
  st.cells.clear();
  st.requests.clear();
  st.distances.clear();
  st.groups.clear();
}

// Also returns the switches to their defaults, clears the initialised flag and frees the cells and
// requests of the last nest.
void concurrentize_module_reset() { cz() = concurrentize_state{}; }

}  // namespace lor
