/*
 * Tries to split the bodies of candidate loops along their dependence components and picks a mode
 * from 0 to 3 that is passed to recurrence_convert_loop. distribution_phase walks the block tree;
 * a loop that passes the tests gets dominators and a dependence graph, then process_loop runs the
 * split, the conversion and the release of the tables. The helpers share the global graph, the SCC
 * tables and the static st rather than passing results around. Order therefore matters: nesting
 * tables come before scalar marking, components before levels, and levels before merging. When a
 * loop is not converted, the walk may go on into its inner blocks.
 */
#include "loops/distribution.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "dependence/constraint_arcs.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/graph_postpass.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "induction/recurrence_convert.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "ir_analysis/loop_invariance.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "ir_analysis/scc_records.hpp"
#include "ir_analysis/scc_walk.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/scc_components.hpp"
#include "loops/temputil.hpp"
#include "parallel/parloop.hpp"
#include "restructure/cleanup.hpp"
#include "restructure/makescc.hpp"

namespace lor {
namespace {

struct distribution_state {
  distribution_settings_type settings;
  // Refilled by nesting_tables for the current graph and read by mark_scalar_assignments; it stays
  // 0 for an item with no statement or no block.
  std::vector<int32_t> block_depth;  // per item (index item - 1): its block's depth
};
distribution_state st;

// Set in an arc's kind_state beside the dep_kind bits, so the kind has to be read through
// dep_kind_mask.
constexpr std::uint32_t arc_scalar_broken = 0x100000;

// Items are numbered from 1 and 0 stands for no item, so callers must not pass 0: the subtraction
// would give a huge index.
std::size_t ix(int32_t item) { return static_cast<std::size_t>(item - 1); }

statement_record* item_stmt(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}

bool kind_in(int32_t k, std::initializer_list<int32_t> set) { return std::find(set.begin(), set.end(), k) != set.end(); }

// Whether a block of the list or below it (inner blocks only when `inside`) has a kind the test
// accepts.
bool inner_has(const block_record* b, const std::function<bool(int32_t)>& test) {
  // The explicit stack starts with the children of b, so the kind of b itself is not tested. A
  // caller that cares about b must check it separately.
  std::vector<const block_record*> work;
  for (const block_record* c = b->block_inner; c != nullptr; c = c->block_next) work.push_back(c);
  while (!work.empty()) {
    const block_record* x = work.back();
    work.pop_back();
    if (test(x->block_kind)) return true;
    for (const block_record* c = x->block_inner; c != nullptr; c = c->block_next) work.push_back(c);
  }
  return false;
}

bool parallel_kind(int32_t k) {
  return k == block_kind_forall || k == block_kind_doall || k == block_kind_doall_group || k == block_kind_region;
}

// The per-item nesting tables: controlling item and construct depth.
void nesting_tables() {
  const int32_t n = dep_item_count();
  scc_component_numbering& c = scc_components();
  c.item_header.assign(static_cast<std::size_t>(n), 0);
  c.item_depth.assign(static_cast<std::size_t>(n), 0);
  st.block_depth.assign(static_cast<std::size_t>(n), 0);
  std::vector<int32_t> stack;
  for (int32_t i = 1; i <= n; ++i) {
    const statement_record* s = item_stmt(i);
    const int32_t k = s != nullptr ? s->type_of_statement : stmt_kind_none;
    const int32_t top = stack.empty() ? 0 : stack.back();
    const int32_t height = static_cast<int32_t>(stack.size());
    if (s != nullptr && s->block != nullptr) st.block_depth[ix(i)] = s->block->block_depth;
    // An IF or WHERE flagged as a conditional assignment opens nothing here, so it is numbered
    // like a plain statement and is not pushed.
    const bool opener =
        ((k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where || k == stmt_kind_where_block) &&
         (s->stmt_flags & stmt_flag_conditional_assignment) == 0) ||
        kind_in(k, {stmt_kind_do, stmt_kind_forall, stmt_kind_forall2, stmt_kind_doall, stmt_kind_cloop,
                    stmt_kind_doacross, stmt_kind_do_reduction, stmt_kind_do_recurrence, stmt_kind_do_while,
                    stmt_kind_begin_box});
    if (opener) {
      c.item_header[ix(i)] = top;
      c.item_depth[ix(i)] = height;
      stack.push_back(i);
    } else if (kind_in(k, {stmt_kind_end_logical_if, stmt_kind_end_if, stmt_kind_end_logical_where, stmt_kind_end_where,
                           stmt_kind_enddo, stmt_kind_end_forall, stmt_kind_end_doall, stmt_kind_endcloop,
                           stmt_kind_end_doacross, stmt_kind_end_do_reduction, stmt_kind_end_do_recurrence,
                           stmt_kind_end_do, stmt_kind_end_box})) {
      // A closing statement is recorded before the pop, so it counts as lying inside the construct
      // it ends.
      c.item_header[ix(i)] = top;
      c.item_depth[ix(i)] = height;
      if (!stack.empty()) stack.pop_back();
    } else if (kind_in(k, {stmt_kind_else_if, stmt_kind_else, stmt_kind_otherwise}) && !stack.empty()) {
      // An ELSE sits at the level of its IF and then takes the IF's place on the stack, so
      // statements of the second arm name the ELSE as their controlling item, not the IF.
      c.item_header[ix(i)] = height >= 2 ? stack[stack.size() - 2] : 0;
      c.item_depth[ix(i)] = height - 1;
      stack.back() = i;
    } else {
      c.item_header[ix(i)] = top;
      c.item_depth[ix(i)] = height;
    }
  }
}

// Walks the whole tree and stops at the first call-like operator. For a substituted pair only the
// right operand is searched.
bool calls_something(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_call || op == op_argument_holder || op == op_unused || op == op_intrinsic_call2) return true;
  if (op == op_substituted_pair) return op_has_right(op) && calls_something(e->right_node());
  return (op_has_left(op) && calls_something(e->left_node())) || (op_has_right(op) && calls_something(e->right_node()));
}

// One pointer-based reference anywhere in the tree, on either side of an assignment, is enough to
// make this true.
bool pointer_based_symbol(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op) && (sym_fetch(e->right_value())->flags & flag_pointer_based) != 0) return true;
  return (op_has_left(op) && pointer_based_symbol(e->left_node())) ||
         (op_has_right(op) && pointer_based_symbol(e->right_node()));
}

// The highest level (10 down to 1) with a direction bit set; 0 when none.
int32_t deepest_level(std::uint32_t directions) {
  for (int32_t l = dep_max_levels; l >= 1; --l)
    if (dep_level_dirs(directions, l) != 0) return l;
  return 0;
}

// Tells mark_scalar_assignments whether control flow may bypass an assignment. The tests compare
// ranges of statement kinds, so they depend on the order of those constants.
bool loop_has_branch() {
  for (int32_t i = 1; i <= dep_item_count(); ++i) {
    const statement_record* s = item_stmt(i);
    if (s == nullptr) continue;
    const int32_t k = s->type_of_statement;
    if ((k >= stmt_kind_goto && k <= stmt_kind_logical_if) || (k >= stmt_kind_two_way_if && k <= stmt_kind_else_if) ||
        k == stmt_kind_where || k == stmt_kind_otherwise)
      return true;
    // A call or a statement of this range counts as a branch only when it has more than one flow
    // successor, that is, when control can go on somewhere other than the next statement.
    if ((k == stmt_kind_call || (k >= stmt_kind_punch && k <= stmt_kind_define_file)) && s->flow_succ_count > 1)
      return true;
  }
  return false;
}

bool placeholder_op(int32_t op) {
  return op == op_tripcount || op == op_loop_index || op == op_loop_tt || op == op_raw_tripcount;
}

// Whether the expression names the trip count or iteration of a loop that does not enclose the
// statement: the value's temporary is set where that loop is placed, which the graph does not
// see as a dependence.
bool foreign_placeholder(const expression_node* e, const statement_record* s) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  // The left slot holds a block instead of an expression when the operator has no left operand.
  // The search starts at the statement's own block and goes outward, so a reference to the
  // directly enclosing loop is not foreign.
  if (placeholder_op(op) && !op_has_left(op)) {
    const block_record* loop = e->left_block();
    bool encloses = false;
    for (const block_record* b = s->block; b != nullptr && !encloses; b = b->block_outer) encloses = b == loop;
    if (!encloses) return true;
  }
  return (op_has_left(op) && foreign_placeholder(e->left_node(), s)) ||
         (op_has_right(op) && foreign_placeholder(e->right_node(), s));
}

bool reads_foreign_placeholder() {
  for (int32_t i = 1; i <= dep_item_count(); ++i) {
    const statement_record* s = item_stmt(i);
    if (s != nullptr && foreign_placeholder(s->stmt_expression, s)) return true;
  }
  return false;
}

// Finds plain scalar assignments whose value is not needed beyond the dependences allowed below,
// flags the statements as unconditional definitions and marks their output arcs as broken. It
// needs block_depth from nesting_tables, and the dominators when the loop has branches.
void mark_scalar_assignments() {
  const int32_t n = dep_item_count();
  std::vector<std::uint8_t> candidate(static_cast<std::size_t>(n), 0);
  std::vector<const expression_node*> target(static_cast<std::size_t>(n), nullptr);
  auto same_target = [&](int32_t a, int32_t b) {
    // A result of 0 from expr_match means the expressions match. Items that are not assignments
    // have a null target and match nothing.
    return target[ix(a)] != nullptr && target[ix(b)] != nullptr &&
           expr_match(target[ix(a)], target[ix(b)], false, false, true, false, false, false) == 0;
  };
  for (int32_t i = 1; i <= n; ++i) {
    const statement_record* s = item_stmt(i);
    if (s == nullptr || s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr ||
        s->stmt_expression->type_of_operation != op_assign)
      continue;
    const expression_node* lhs = s->stmt_expression->left_node();
    target[ix(i)] = lhs;
    // The target must be a plain scalar definition. Calls, induction updates and pointer-based
    // symbols are ruled out at once, before any arc is looked at.
    candidate[ix(i)] = lhs != nullptr && lhs->type_of_operation == op_ref_def && !calls_something(s->stmt_expression) &&
                       (s->stmt_flags & stmt_flag_induction_update) == 0 && !pointer_based_symbol(s->stmt_expression);
  }
  for (int32_t i = 1; i <= n; ++i) {
    if (candidate[ix(i)] == 0) continue;
    const int32_t d = st.block_depth[ix(i)];
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      const int32_t level = deepest_level(a->directions);
      // Arcs whose deepest level lies outside the assignment's own block are ignored, as are arcs
      // with no direction at all. With the assignment at depth 2, an arc reaching only level 1
      // does not disqualify it.
      if (level < d || level == 0) continue;
      const std::uint32_t kind = a->kind_state & dep_kind_mask;
      const int32_t j = a->sink_item;
      // A flow arc disqualifies the item outright, an anti arc only if its deepest level includes
      // the equal direction, and an output arc unless its sink is also a candidate writing the
      // same target.
      if ((kind & dep_kind_flow) != 0 ||
          ((kind & dep_kind_anti) != 0 && (dep_level_dirs(a->directions, level) & dep_dir_equal) != 0) ||
          ((kind & dep_kind_output) != 0 && !(j >= 1 && j <= n && candidate[ix(j)] != 0 && same_target(i, j)))) {
        candidate[ix(i)] = 0;
        break;
      }
    }
  }
  // With branches present, an assignment that is the only candidate for its target must dominate
  // the last statement of the loop, or some path could reach the end without it. Candidates that
  // share a target skip this test.
  if (loop_has_branch()) {
    const block_record* region = dep_graph().region;
    const statement_record* end = region != nullptr ? region->block_last : nullptr;
    for (int32_t i = 1; i <= n; ++i) {
      if (candidate[ix(i)] == 0) continue;
      bool alone = true;
      for (int32_t j = 1; j <= n && alone; ++j)
        if (j != i && candidate[ix(j)] != 0 && same_target(i, j)) alone = false;
      if (alone && !distribution_dominates(item_stmt(i), end)) candidate[ix(i)] = 0;
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    if (candidate[ix(i)] == 0) continue;
    item_stmt(i)->stmt_flags |= stmt_flag_unconditional_def;
    const int32_t d = st.block_depth[ix(i)];
    // Only output arcs at or below the assignment's block depth are marked; those carried further
    // out keep their state.
    for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
      if (deepest_level(a->directions) >= d && (a->kind_state & dep_kind_output) != 0) a->kind_state |= arc_scalar_broken;
  }
}

makescc_table_type& tab() { return makescc_table(); }

// Record 0 is not visited, because the table is indexed from 1. The callback gets a reference and
// may change the record.
template <class F>
void each_live(F&& f) {
  for (int32_t n = 1; n <= tab().count; ++n)
    if (tab().records[static_cast<std::size_t>(n)].excluded == 0) f(tab().records[static_cast<std::size_t>(n)]);
}

// The components in output order on the SCC list; false when a component could not be placed.
bool order_components() {
  std::vector<int32_t> saved;
  std::vector<scc_record*> candidates;
  for (int32_t n = 1; n <= tab().count; ++n) {
    scc_record& r = tab().records[static_cast<std::size_t>(n)];
    saved.push_back(r.pred_count);
    r.next_in_list = nullptr;
  }
  each_live([&](scc_record& r) {
    if (!sccrec_node_single_statement(&r)) {
      candidates.push_back(&r);
      return;
    }
    // Single-statement components are not placed on the list, so the edges leaving them are taken
    // off first; otherwise their successors would wait forever for a predecessor that is not among
    // the candidates.
    for (scc_edge_cell* e = r.succ_edges; e != nullptr; e = e->next)
      if (e->target != nullptr) e->target->pred_count = std::max(0, e->target->pred_count - 1);
  });
  std::stable_sort(candidates.begin(), candidates.end(), [](const scc_record* a, const scc_record* b) {
    // The first member's item number decides the order, and a component without members sorts
    // first as 0.
    return (a->members != nullptr ? a->members->item : 0) < (b->members != nullptr ? b->members->item : 0);
  });
  scc_record* head = nullptr;
  scc_record** tail = &head;
  std::size_t placed = 0;
  // Each round places at most one component and then starts again from the front, so an earlier
  // component that has just become free goes ahead of later ones. With a cycle the rounds run out
  // and placed stays below the candidate count.
  for (std::size_t round = 0; round < candidates.size(); ++round) {
    for (scc_record* c : candidates) {
      if (c->pred_count != 0) continue;
      *tail = c;
      tail = &c->next_in_list;
      // The large negative value marks the component as placed, so that the zero test does not
      // pick it again.
      c->pred_count = -100;
      ++placed;
      for (scc_edge_cell* e = c->succ_edges; e != nullptr; e = e->next)
        if (e->target != nullptr) --e->target->pred_count;
      break;
    }
  }
  // Later steps still read the real counts, as the has_edges test does with its own reading, so
  // they are put back whether or not the ordering succeeded.
  for (int32_t n = 1; n <= tab().count; ++n) tab().records[static_cast<std::size_t>(n)].pred_count = saved[static_cast<std::size_t>(n - 1)];
  scc_table().list = head;
  return placed == candidates.size();
}

// Undoes what scc_construct_loops left for the multi-statement components and empties the output
// list, so no half-made order reaches the converter.
void discard_loops() {
  each_live([](scc_record& r) {
    if (!sccrec_node_single_statement(&r)) recconv_drop_skeleton_ifs(r.loop_nest);
  });
  scc_table().list = nullptr;
}

int32_t leave_loop() {
  discard_loops();
  return 3;
}

bool has_kind(const scc_node* n, bool concurrent_only) {
  for (; n != nullptr; n = n->next) {
    if (n->construct_class == block_kind_doall || n->construct_class == block_kind_doall_group) return true;
    if (has_kind(n->children, concurrent_only)) return true;
  }
  return false;
}

// Links reductions of the same group that fell into different components, so that they follow one
// another in a fixed order. Levels must be computed beforehand because they decide the direction
// of the new edges, and they are computed again afterwards if an edge was added.
void chain_reductions() {
  const reduction_node_tables& t = blockconv().tables;
  const int32_t n = dep_item_count();
  std::vector<std::uint8_t> handled(static_cast<std::size_t>(n) + 1, 0);
  bool added = false;
  for (int32_t i = 1; i <= n; ++i) {
    if (handled[static_cast<std::size_t>(i)] != 0 || static_cast<std::size_t>(i) >= t.reduction_class.size()) continue;
    handled[static_cast<std::size_t>(i)] = 1;
    const int32_t cls = t.reduction_class[static_cast<std::size_t>(i)];
    if (cls < 11 || cls > 65) continue;
    std::vector<int32_t> collected{i};
    for (int32_t j = i + 1; j <= n && static_cast<std::size_t>(j) < t.group.size(); ++j) {
      if (handled[static_cast<std::size_t>(j)] != 0 || t.group[static_cast<std::size_t>(j)] != t.group[static_cast<std::size_t>(i)]) continue;
      handled[static_cast<std::size_t>(j)] = 1;
      bool shared = false;
      // Only one item is kept per component. With items 4, 7 and 9 in one group and components 2,
      // 2 and 3, item 7 is dropped and a single edge joins the components of 4 and 9.
      for (int32_t c : collected) shared = shared || scc_component_of(c) == scc_component_of(j);
      if (!shared) collected.push_back(j);
    }
    if (collected.size() < 2) continue;
    auto record_of = [](int32_t item) { return &tab().records[static_cast<std::size_t>(scc_component_of(item))]; };
    // Sorting by level makes the chain run from lower to higher levels; items on equal levels stay
    // in source order.
    std::stable_sort(collected.begin(), collected.end(),
                     [&](int32_t a, int32_t b) { return record_of(a)->level < record_of(b)->level; });
    for (std::size_t k = 0; k + 1 < collected.size(); ++k)
      sccrec_add_edge(record_of(collected[k]), record_of(collected[k + 1]), 0, collected[k], collected[k + 1]);
    added = true;
  }
  if (added) scc_compute_levels();
}

// True when the output list would reproduce the loop: at most one multi-statement component, and
// that one either has no loop nest or is the original loop as a plain wrapped loop. Distribution
// would gain nothing then.
bool single_kind1_component() {
  int32_t big = 0;
  const scc_record* only = nullptr;
  for (const scc_record* r = scc_table().list; r != nullptr; r = r->next_in_list)
    if (!sccrec_node_single_statement(r)) {
      ++big;
      only = r;
    }
  if (big > 1) return false;
  if (only == nullptr || only->loop_nest == nullptr) return true;
  return only->loop_nest->block == dep_graph().region && only->loop_nest->construct_class == block_kind_wrapped_loop;
}

// Gives each item the range cell of its block and that block's depth. Cells are made on demand,
// one per block, along with those of outer and preceding blocks.
void map_item_blocks() {
  sccrec_item_chains_type& chains = sccrec_item_chains();
  const int32_t n = dep_item_count();
  chains.depth.assign(static_cast<std::size_t>(n), 0);
  chains.chain.assign(static_cast<std::size_t>(n), nullptr);
  std::vector<std::pair<block_record*, sccrec_range_cell*>> made;
  const block_record* region = dep_graph().region;
  std::function<sccrec_range_cell*(block_record*)> cell_of = [&](block_record* b) -> sccrec_range_cell* {
    for (auto& m : made)
      if (m.first == b) return m.second;
    sccrec_range_cell* c = sccrec_new_range(b);
    // The cell is registered before the recursion, so a block reached again through a neighbour
    // finds this cell instead of making a second one.
    made.emplace_back(b, c);
    // The region is where the climb ends: its outer and previous blocks get no cells, which keeps
    // the map within the loop being split.
    if (b != region && b->block_outer != nullptr) {
      sccrec_range_cell* p = cell_of(b->block_outer);
      c->parent = p;
      if (p->first_child == nullptr) p->first_child = c;
    }
    if (b != region && b->block_prev != nullptr) {
      sccrec_range_cell* prev = cell_of(b->block_prev);
      if (prev->next == nullptr) prev->next = c;
    }
    return c;
  };
  for (int32_t i = 1; i <= n; ++i) {
    statement_record* s = item_stmt(i);
    if (s == nullptr || s->block == nullptr) continue;
    chains.chain[ix(i)] = cell_of(s->block);
    chains.depth[ix(i)] = s->block->block_depth;
  }
}

// Expects the dependence graph of b to be built already and frees it at the end, so nothing may
// use the graph after this call.
void process_loop(block_record* b, int32_t k, bool allow_inner) {
  makescc_module_init();
  sccrec_module_init();
  scc_module_init();
  map_item_blocks();
  // The mode and the SCC tables feed the converter directly, so the release calls below must wait
  // until it has returned.
  const int32_t mode = distribution_split_loop();
  block_record* first = nullptr;
  block_record* last = nullptr;
  const bool converted = recurrence_convert_loop(mode, first, last);
  if (reduction_module_initialised()) reduction_release_nest();
  tcmap_apply_all();
  sccrec_release_tables();
  makescc_release();
  scc_module_clear();
  sccrec_store_release();
  sccrec_module_reset();
  scc_components() = scc_component_numbering{};
  dep_free_graph();
  if (converted && st.settings.descend_after) {
    // After a conversion the walk goes into the blocks inside the first resulting block, not those
    // of b, which may no longer describe the code.
    if (first != nullptr && first->block_inner != nullptr) distribution_walk_loops(first->block_inner, 1, false);
  } else if (!converted && allow_inner) {
    distribution_walk_loops(b->block_inner, k, false);
  }
}

}  // namespace

distribution_settings_type& distribution_settings() { return st.settings; }

// A statement dominates itself even without dominator data. Otherwise missing data gives false, so
// callers treat an unknown relation as not dominating.
bool distribution_dominates(const statement_record* a, const statement_record* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  if (!dataflow_has_dominators()) return false;
  return dataflow_dominates(dataflow_block_of(a), dataflow_block_of(b));
}

// Puts a CONTINUE on the edge from s to an END IF, when that is the first successor, so the empty
// arm has a statement of its own. Other successors are left alone.
void distribution_split_endif_edge(statement_record* s) {
  statement_record* succ = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
  if (succ == nullptr || succ->type_of_statement != stmt_kind_end_if) return;
  statement_record* c = nullptr;
  stmt_create(c, stmt_kind_continue, nullptr, s->line, 0, nullptr, nullptr, true, nullptr, s);
  // The new statement gets its own links to both neighbours first; flow_replace_edge then takes
  // care of the old edge between s and the END IF.
  c->flow_succs = flow_new_succ_array(1);
  c->flow_succ_count = 1;
  c->flow_succs[0] = succ;
  c->flow_preds = flow_new_pred_array(1);
  c->flow_pred_count = 1;
  c->flow_preds[0] = s;
  flow_replace_edge(c, succ, s);
}

// Not a pure query: it also splits END IF edges as it goes, and those changes stay even when a
// later statement makes it return false.
bool distribution_body_is_plain(block_record* b) {
  for (statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    // A directive in the body (a passed-through pragma) stays between the statements around it:
    // pieces made of the body would leave it nowhere.
    if (k == stmt_kind_directive || k == stmt_kind_directive2) return false;
    if (kind_in(k, {stmt_kind_computed_goto, stmt_kind_assigned_goto, stmt_kind_assigned_goto_list,
                    stmt_kind_two_way_if, stmt_kind_arithmetic_if, stmt_kind_two_way_if2})) {
      // A multi-way branch is rejected when the next executable statement found from its lexical
      // successor on opens an IF or a DO.
      const statement_record* next = s->lexical_succ != nullptr ? flow_next_lexical_executable(s->lexical_succ, false) : nullptr;
      if (next != nullptr &&
          kind_in(next->type_of_statement, {stmt_kind_logical_if, stmt_kind_block_if, stmt_kind_do,
                                            stmt_kind_do_reduction, stmt_kind_do_recurrence, stmt_kind_do_while}))
        return false;
    } else if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      if ((s->stmt_flags & stmt_flag_conditional_assignment) != 0) return false;
      if (k == stmt_kind_block_if) distribution_split_endif_edge(s);
    } else if (k == stmt_kind_else_if) {
      distribution_split_endif_edge(s);
    }
    if (s == b->block_last) return true;
  }
  return true;
}

// Builds and post-processes the graph for one loop. On success the caller hands the loop to
// process_loop, which frees the graph.
bool distribution_build_loop_graph(block_record* b) {
  bool ok = false;
  dep_build_graph(ok, b, true, true, true, false, true, false, false, true, false, false, true, false, false, false,
                  nullptr, true);
  if (ok) dep_graph_postpass();
  if (dep_arcs().status != dep_status_complete) {
    dep_report_graph_status(b);
    // A loop whose graph ran into the arc limit loses both candidate flags, so later tests of
    // those flags no longer take it for vector or concurrent execution.
    if (dep_arcs().status == dep_status_arc_limit) b->block_flags &= ~(block_flag_vector_candidate | block_flag_concurrent_candidate);
  }
  return ok;
}

// Runs after the walk to tidy up all the blocks, including new ones: it fills in missing reference
// sets and makes sure a loop's last statement has a predecessor.
void distribution_fix_loop_ends(block_record* first, bool clear) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (clear) b->block_flags &= ~block_flag_concurrent_candidate;
    if (b->related_block == nullptr) loop_refsets_build(b);
    bool inner_clear = clear;
    const int32_t k = b->block_kind;
    if (k == block_kind_wrapped_loop || k == block_kind_doall || k == block_kind_doall_group) {
      statement_record* last = b->block_last;
      // A last statement that nothing flows into gets a null statement linked in as its
      // predecessor, so the predecessor list is not empty.
      if (last != nullptr && last->flow_pred_count == 0) {
        statement_record* n = nullptr;
        stmt_create(n, stmt_kind_null, nullptr, last->line, 0, nullptr, nullptr, true, last, nullptr);
        n->flow_succs = flow_new_succ_array(1);
        n->flow_succ_count = 1;
        n->flow_succs[0] = last;
        flow_append_pred(last, n);
      }
    } else if (k == block_kind_region) {
      b->block_flags &= ~block_flag_concurrent_candidate;
      // Everything nested in a region also loses the concurrent flag, because inner_clear is
      // passed down the recursion.
      inner_clear = true;
    }
    if (b->block_inner != nullptr) distribution_fix_loop_ends(b->block_inner, inner_clear);
  }
}

// Returns the mode for the converter: 0 for an ordered distribution, 1 for connected groups, 2
// when parallel output is asked for but the loop is no concurrent candidate, and 3 to leave the
// loop. The first two exits need no discard, as no component loops exist yet.
int32_t distribution_split_loop() {
  if (!dep_add_constraints()) return 3;
  // Safe form: a statement reading another loop's trip count or iteration stays with that loop.
  if (reads_foreign_placeholder()) return 3;
  nesting_tables();
  scc_find_components();
  scc_table_build();
  scc_construct_loops(-1);
  // Safe form: a component graph with a cycle has no order to distribute in; the loop stays
  // whole, its statements unmarked.
  if (scc_graph_has_cycle()) return leave_loop();
  mark_scalar_assignments();
  scc_walk_unvisited(-1);
  for (int32_t n = 1; n <= tab().count; ++n) {
    scc_record& r = tab().records[static_cast<std::size_t>(n)];
    // Single-statement components are remembered as lone controls, and the flag also decides how
    // scc_mark_all treats their members.
    r.lone_control = sccrec_node_single_statement(&r) ? 1 : 0;
    scc_mark_all(&r, r.lone_control == 0);
  }
  const block_record* region = dep_graph().region;
  auto order_or_leave = [](int32_t mode) { return order_components() ? mode : leave_loop(); };
  if (!st.settings.parallel) {
    scc_compute_levels();
    scc_merge_compatible(0);
    if (scc_distribution_pays()) return leave_loop();
    // An incomplete order and an order that only gives back the original loop both end in mode 3.
    if (!order_components() || single_kind1_component()) return leave_loop();
    return 0;
  }
  if (st.settings.reduction_chaining && blockconv_initialised() && blockconv().tables.allocated()) {
    scc_compute_levels();
    chain_reductions();
  }
  if ((region->block_flags & block_flag_concurrent_candidate) == 0) {
    discard_loops();
    return 2;
  }
  bool parallel_present = false;
  each_live([&](scc_record& r) { parallel_present = parallel_present || has_kind(r.loop_nest, true); });
  scc_loop_trip_counts();
  scc_compute_costs();
  int64_t critical = 0, total = 0, scaled = 0;
  bool has_edges = false;
  for (int32_t n = 1; n <= tab().count; ++n) {
    const scc_record& r = tab().records[static_cast<std::size_t>(n)];
    // The critical path is the largest path cost, while total sums the positive costs, so their
    // ratio bounds what running components side by side can save.
    critical = std::max<int64_t>(critical, r.path_cost);
    if (r.cost > 0) total += r.cost;
    has_edges = has_edges || (r.excluded == 0 && r.pred_count > 0);
  }
  // The fixed 5 is added to the critical path, so small loops have to show a larger relative gain.
  critical += 5;
  if (parallel_present) {
    scc_scale_costs();
    each_live([&](scc_record& r) { scaled += r.cost; });
  }
  // Unless always_try is set, the scaled cost must be below the critical path and under three
  // quarters of the total. With a total of 400, a scaled cost of 299 can pass (1196 < 1200) but
  // 300 cannot.
  if (parallel_present && (st.settings.always_try || (scaled < critical && 4 * scaled < 3 * total))) {
    scc_compute_levels();
    scc_merge_compatible(0);
    if (scc_distribution_pays()) return leave_loop();
    return order_or_leave(0);
  }
  // Asks for a total more than a third above the critical path. With a total of 400, a path cost
  // of 290 becomes 295 and passes (1200 > 1180), while 300 becomes 305 and fails (1200 < 1220).
  if (3 * total > 4 * critical && st.settings.connected_groups) {
    scc_compute_levels();
    if (has_edges) scc_merge_compatible(1);
    if (!order_components()) return leave_loop();
    // Connected groups drop the parallel classification: the loop kind and the class code of each
    // member go back to 0 for components that have a loop nest.
    each_live([](scc_record& r) {
      if (r.loop_nest == nullptr) return;
      scc_set_loop_kind(r.loop_nest, 0);
      for (scc_member* m = r.members; m != nullptr; m = m->next) m->class_code = 0;
    });
    return 1;
  }
  return leave_loop();
}

// Walks a list of sibling blocks and their inner blocks. The value c describes the surroundings:
// it starts at 0 and becomes 1 beneath a DOALL, DOALL group or region. With single set, only the
// first block is handled.
void distribution_walk_loops(block_record* list, int32_t c, bool single) {
  if (list == nullptr) return;
  int32_t outer = 0;
  // The passed value counts only if some ancestor is something other than a wrapped loop, box or
  // unit; otherwise outer stays 0.
  for (const block_record* a = list->block_outer; a != nullptr; a = a->block_outer)
    if (!kind_in(a->block_kind, {block_kind_wrapped_loop, block_kind_box, block_kind_unit})) {
      outer = c;
      break;
    }
  for (block_record* b = list; b != nullptr;) {
    // The successor is read before the block is processed, because a conversion may replace or
    // relink b.
    block_record* next = b->block_next;
    const int32_t kind = b->block_kind;
    const int32_t k = kind_in(kind, {block_kind_wrapped_loop, block_kind_box, block_kind_unit}) ? outer
                      : kind_in(kind, {block_kind_doall, block_kind_doall_group, block_kind_region}) ? 1
                      : c;
    bool enclosed = false;
    // The search starts at b itself, so a block that is parallel already is skipped just like one
    // inside a parallel construct.
    for (const block_record* a = b; a != nullptr && !enclosed; a = a->block_outer) enclosed = parallel_kind(a->block_kind);
    const bool inner_parallel = inner_has(
        b, [](int32_t x) { return (x >= block_kind_forall && x <= block_kind_recurrence) || x == block_kind_region; });
    // Evaluated for every block but a unit, including those skipped for other reasons, so the END
    // IF edge splitting reaches their bodies too.
    const bool not_plain = kind != block_kind_unit && !distribution_body_is_plain(b);
    const bool do_flag = b->block_first != nullptr && (b->block_first->stmt_flags & stmt_flag_expanded) != 0;
    const bool flag12 = (b->block_flags2 & block_flag2_carried_unsynchronized) != 0;
    // Each loop made of the body must count the trips the loop counts: its bounds read nothing the
    // loop changes. A loop that a WHILE loop became starts from its index (DO i = i, n - 1), which
    // the first of the loops leaves at its limit, so the others would run no trip. (Asked last: only
    // of a DO loop.)
    const bool skip = enclosed || inner_parallel || not_plain || (k == 1 && b->block_inner != nullptr) ||
                      kind != block_kind_wrapped_loop || (b->block_flags & block_flag_concurrent_candidate) == 0 ||
                      do_flag || flag12 || !do_bounds_unchanged_over_loop(b, b);
    const bool allow_inner = b->block_inner != nullptr && !do_flag && !flag12;
    if (skip) {
      // A skipped block is still searched for inner loops, unless its flags show it was expanded
      // or has carried unsynchronized dependences.
      if (allow_inner) distribution_walk_loops(b->block_inner, k, false);
    } else {
      // Computed anew for each candidate because earlier conversions may have changed the flow
      // graph; mark_scalar_assignments relies on the result.
      dataflow_compute_dominators(false);
      if (!distribution_build_loop_graph(b)) {
        if (b->block_inner != nullptr) distribution_walk_loops(b->block_inner, k, false);
      } else {
        process_loop(b, k, allow_inner);
      }
    }
    if (single) break;
    b = next;
  }
}

// Entry point for the current program unit. The analysis modules must be set up before the walk,
// and the loop ends are fixed before empty statements are removed.
void distribution_phase() {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  global_utilities_module_init();
  dep_arcs_module_init();
  dataflow_module_init();
  // The graph module is started after this copy is taken, and the switches are put back once the
  // walk is over, so changes made in between do not leak into later phases.
  const switch_block_type saved = switch_block;
  dep_graph_module_init();
  distribution_walk_loops(root, 0, false);
  distribution_fix_loop_ends(current_unit_globals.root_block, false);
  tcmap_reset();
  switch_block = saved;
  dataflow_clear_initialised();
  cleanup_empty_statements(current_unit_globals.root_block);
  Lqqmrk();
  // Records which helper modules were not yet running. Only those are started for the pruning and
  // closed afterwards, so a module that was already in use keeps its state.
  const bool pool = !temp_pool_initialised(), par = !parloop_initialised(), temps = !temputil_initialised(),
             lists = !looplist_initialised();
  if (pool) temp_pool_init();
  if (par) parloop_init();
  if (temps) temputil_module_init();
  if (lists) looplist_init();
  parloop_prune_empty_loops(nullptr);
  if (pool) temp_pool_clear_initialised();
  if (par) parloop_clear_initialised();
  if (temps) temputil_clear_initialised();
  if (lists) looplist_clear_initialised();
  heap_release();
}

}  // namespace lor
