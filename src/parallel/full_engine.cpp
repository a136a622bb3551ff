/*
 * Runs the loop-nest pass over the block tree of the current program unit. full_run_engine
 * prepares the modules, saves the global switches and starts full_walk_nests, which decides block
 * by block whether to take a nest or look inside it. A nest that is taken gets its switches from
 * its own flags, then a dependence graph, and process_one transforms it and frees the graph before
 * the walk goes on. Since the nests overwrite switches owned by other modules, these must be saved
 * before the walk and put back after it.
 */
#include "parallel/full_engine.hpp"

#include <vector>

#include "dependence/cdata.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/graph_postpass.hpp"
#include "foundation/switch_block.hpp"
#include "induction/structexp.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "ir_analysis/loop_invariance.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_expand.hpp"
#include "loops/order_search.hpp"
#include "loops/order_validate.hpp"
#include "parallel/concurrentize.hpp"
#include "parallel/full_cycles.hpp"
#include "parallel/full_nest.hpp"
#include "parallel/full_recurrence.hpp"
#include "parallel/full_tests.hpp"
#include "parallel/loop_reasons.hpp"
#include "restructure/modrecurhelp.hpp"

namespace lor {
namespace {

// The engine switches of the forcing table, saved at the start of a pass.
struct saved_switches {
  bool cycle_breaking = true;
  bool first_round = false;
  bool order_validation = true;
  bool order_reductions = true;
  bool reduction_sums = true;
  bool reduction_products = true;
  bool scalar_expansion = true;
  std::uint8_t stride_order = 0;
  bool invariant_if_limit = true;
};

struct full_engine_state {
  std::uint8_t loop_ordering = 1;
  expression_node* dropped_clauses = nullptr;
  int32_t nest_order_limit = 50;
  full_engine_switches switches;
  saved_switches saved;
  bool c_data_analysis_ran = false;  // this pass initialised the C data analysis
  bool order_search_ran = false;
  int32_t nests = 0;
};
full_engine_state st;

// This list, put_back and full_set_nest_switches must cover the same switches: one that a nest
// changes but that is not saved here would keep the last nest's value after the pass.
saved_switches current_switches() {
  saved_switches s;
  s.cycle_breaking = full_cycles_settings().cycle_breaking;
  s.first_round = order_expand_settings().first_round;
  s.order_validation = order_validation_settings().order_validation;
  s.order_reductions = full_tests_settings().order_reductions;
  s.reduction_sums = reduction_switches().sums;
  s.reduction_products = reduction_switches().products;
  s.scalar_expansion = concurrentize_settings().scalar_expansion;
  s.stride_order = switch_block.machine_s;
  s.invariant_if_limit = order_validation_settings().invariant_if_limit;
  return s;
}

void put_back(const saved_switches& s) {
  full_cycles_settings().cycle_breaking = s.cycle_breaking;
  order_expand_settings().first_round = s.first_round;
  order_validation_settings().order_validation = s.order_validation;
  full_tests_settings().order_reductions = s.order_reductions;
  reduction_switches().sums = s.reduction_sums;
  reduction_switches().products = s.reduction_products;
  concurrentize_settings().scalar_expansion = s.scalar_expansion;
  switch_block.machine_s = s.stride_order;
  order_validation_settings().invariant_if_limit = s.invariant_if_limit;
}

bool c_data_analysis_on() { return switch_block.distinctness_switch != 0; }

// Whether a block of the sibling list or below satisfies the test (an explicit stack).
template <class F>
bool tree_has(const block_record* list, F&& test) {
  return blocks_find_preorder(list, [&](const block_record* b) { return test(b->block_kind); }) != nullptr;
}

// Blocks of these kinds do not set a mode themselves; the walk gives them the inherited one.
bool plain_kind(int32_t kind) {
  return kind == block_kind_wrapped_loop || kind == block_kind_box || kind == block_kind_unit;
}

// Whether B is taken as a nest (the walk's skip rules), and whether the walk stays out of its
// children altogether.
bool skipped_as_nest(const block_record* b, int32_t mode, bool& keep_out) {
  // Only the test for an already expanded first statement sets this; the other refusals still let
  // the walk look for nests among the children.
  keep_out = false;
  // The loop order of a nest under a user's directive stays as written.
  if (block_under_directive(b, true)) return true;
  const bool vector = switch_block.vector_mode != 0;
  const bool concurrency = switch_block.concurrent_mode != 0;
  const block_record* children = b->block_inner;
  if (b->block_first != nullptr && (b->block_first->stmt_flags & stmt_flag_expanded) != 0) {
    keep_out = true;
    return true;
  }
  // Loops of these kinds or boxes below rule out the outer block as a nest, and the walk goes down
  // instead.
  if (children != nullptr && (full_tree_has_loop_kind5_7(children) || full_tree_has_box(children))) return true;
  if (concurrency && full_tree_has_loop_kind4_5(children)) return true;
  // In mode 1 only a block without children can be a nest, so an outer loop is passed over in
  // favour of its innermost loops.
  if (mode == 1 && children != nullptr) return true;
  if (b->block_kind != block_kind_wrapped_loop) return true;
  if ((b->feature_flags & feature_optimize_1) == 0 || (b->block_flags2 & block_flag2_directive_inside) != 0) return true;
  // With both modes off no candidate flag is asked for. With vector mode on, a block marked only
  // as a concurrent candidate is taken if concurrent mode is on too, and skipped if it is off.
  if (!vector) {
    if (concurrency && (b->block_flags & block_flag_concurrent_candidate) == 0) return true;
  } else if ((b->block_flags & block_flag_vector_candidate) == 0 &&
             (!concurrency || (b->block_flags & block_flag_concurrent_candidate) == 0)) {
    return true;
  }
  // A nest needs a first statement; a block without one is only searched inside.
  return b->block_first == nullptr;
}

// One nest, its graph built: the processing and what follows it. Answers the block to walk
// again inside (nil: none) through `rewalk`.
void process_one(block_record* b, int32_t mode, block_record*& rewalk, bool& rebuilt) {
  // The list starts empty for each nest, so the disposal below concerns only clauses dropped while
  // this nest was processed.
  full_dropped_clauses() = nullptr;
  fullsym_collect_asserted(b);
  block_record* new_block = nullptr;
  ++st.nests;
  rebuilt = full_process_nest(b, new_block, mode == 0);
  if (reduction_module_initialised()) reduction_release_nest();
  fullsym_list_restore();
  if (full_dropped_clauses() != nullptr) expr_dispose(full_dropped_clauses());
  // The graph belongs to this nest alone and is freed before the walk builds another for a nest
  // inside it.
  dep_free_graph();
  rewalk = nullptr;
  // A second walk needs the switch, a rebuilt nest and a new block with children. For a wrapped
  // loop it starts in the body of the first box, otherwise at the direct children.
  if (rebuilt && st.switches.two_version_rewalk && new_block != nullptr && new_block->block_inner != nullptr)
    rewalk = new_block->block_kind == block_kind_wrapped_loop ? full_first_box_body(new_block->block_inner)
                                                               : new_block->block_inner;
}

}  // namespace

full_engine_switches& full_engine_settings() { return st.switches; }
std::uint8_t& full_engine_loop_ordering() { return st.loop_ordering; }
int32_t& full_nest_order_limit() { return st.nest_order_limit; }
expression_node*& full_dropped_clauses() { return st.dropped_clauses; }
int32_t full_engine_nests_processed() { return st.nests; }

bool full_tree_has_box(const block_record* list) {
  return tree_has(list, [](int32_t k) { return k == block_kind_box; });
}
bool full_tree_has_loop_kind5_7(const block_record* list) {
  // The range test depends on the numeric order of the block kinds; a new kind placed between
  // these two would be matched as well.
  return tree_has(list, [](int32_t k) { return k >= block_kind_doall_group && k <= block_kind_recurrence; });
}
bool full_tree_has_loop_kind4_5(const block_record* list) {
  return tree_has(list, [](int32_t k) { return k == block_kind_doall || k == block_kind_doall_group; });
}

// Without a box the list itself is returned, so the caller walks the blocks it already had. A box
// with no children gives nil.
block_record* full_first_box_body(block_record* list) {
  block_record* box = blocks_find_preorder(list, [](const block_record* b) { return b->block_kind == block_kind_box; });
  return box != nullptr ? box->block_inner : list;
}

void full_clear_vector_marks(block_record* block) {
  blocks_walk_preorder(block, [](block_record* b) {
    // A negative number leaves the mark alone. With a minimum of 5, a block with number 3 loses
    // its mark, while 5 or -1 keeps it.
    if (b->block_number_word >= 0 && b->block_number_word < b->min_vector_length)
      b->block_flags &= ~block_flag_vector_candidate;
  });
}

// Each value is worked out from the saved switches, not the current ones, so a restriction from
// one nest does not leak into the next. Most flags can only turn a saved switch off; st.saved must
// be filled before the first call.
void full_set_nest_switches(block_record* root) {
  const std::uint32_t d = root->feature_flags;
  const saved_switches& s = st.saved;
  const bool opt3 = (d & feature_optimize_3) != 0;
  full_cycles_settings().cycle_breaking = opt3 ? s.cycle_breaking : false;
  // This one works the other way round: a nest without the flag forces the first round on.
  order_expand_settings().first_round = opt3 ? s.first_round : true;
  order_validation_settings().order_validation = (d & 0x8) != 0 ? s.order_validation : false;
  // Both flags are required; either one missing turns the switch off whatever its saved value.
  full_tests_settings().order_reductions = (d & 0x8) != 0 && (d & feature_roundoff_1) != 0 ? s.order_reductions : false;
  const bool roundoff = (d & feature_roundoff_1) != 0;
  reduction_switches().sums = roundoff ? s.reduction_sums : false;
  reduction_switches().products = roundoff ? s.reduction_products : false;
  concurrentize_settings().scalar_expansion =
      (d & feature_optimize_2) != 0 && (d & feature_roundoff_2) != 0 ? s.scalar_expansion : false;
  // The block flag forces the value 1; without it the saved value returns, undoing what an earlier
  // nest set.
  switch_block.machine_s = (root->block_flags2 & block_flag2_stride_order) != 0 ? 1 : s.stride_order;
  order_validation_settings().invariant_if_limit =
      (root->block_flags2 & block_flag2_option19_off) != 0 ? false : s.invariant_if_limit;
}

bool full_build_nest_graph(block_record* root) {
  bool ok = false;
  dep_build_graph(ok, root, true, true, true, false, false, false, false, true, false, false, true, false, false,
                  false, nullptr, true);
  // The postpass needs a built graph, but the status report depends on the status alone, so it can
  // follow a successful build too.
  if (ok) dep_graph_postpass();
  if (dep_arcs().status != dep_status_complete) dep_report_graph_status(root);
  return ok;
}

void full_walk_nests(block_record* first, int32_t mode, bool only_first) {
  // Looks for an enclosing block that is not plain. If there is one, plain blocks of this list
  // take the caller's mode; if not, they take 0, even when the caller passed 1.
  int32_t inherited = 0;
  for (const block_record* a = first != nullptr ? first->block_outer : nullptr; a != nullptr; a = a->block_outer)
    if (!plain_kind(a->block_kind)) {
      inherited = mode;
      break;
    }
  for (block_record* b = first; b != nullptr;) {
    // The successor is read first because processing may rebuild the nest and change the links of
    // b.
    block_record* next = b->block_next;
    // A doall block passes 1 to its children. Wrapped loops directly inside it then find it as an
    // enclosing block and inherit that 1, so only those without children are taken.
    const int32_t own = plain_kind(b->block_kind) ? inherited : b->block_kind == block_kind_doall ? 1 : mode;
    bool keep_out = false;
    if (skipped_as_nest(b, own, keep_out)) {
      if (b->block_inner != nullptr && !keep_out) full_walk_nests(b->block_inner, own, false);
    } else {
      // The default limit lasts only until the first nest is taken; from then on the value is that
      // of the latest nest.
      full_nest_order_limit() = static_cast<int32_t>(b->order_limit);
      full_set_nest_switches(b);
      if (full_build_nest_graph(b)) {
        block_record* rewalk = nullptr;
        bool rebuilt = false;
        process_one(b, own, rewalk, rebuilt);
        // After a rebuild the old children are not walked, only the new block's if process_one
        // asked for it. Without a rebuild the loops inside get their own chance as smaller nests.
        if (rebuilt) {
          if (rewalk != nullptr) full_walk_nests(rewalk, 1, false);
        } else if (b->block_inner != nullptr) {
          full_walk_nests(b->block_inner, own, false);
        }
      } else if (b->block_inner != nullptr) {
        // When no graph could be built for the whole nest, its inner blocks are still tried
        // separately.
        full_walk_nests(b->block_inner, own, false);
      }
    }
    if (only_first) break;
    b = next;
  }
}

void full_run_engine() {
  block_record* root = current_unit_globals.root_block;
  // A unit without blocks returns before any module is initialised, so there is nothing to reset.
  if (root == nullptr) return;
  st.nests = 0;
  // 1. The modules the engine uses.
  dep_arcs_module_init();
  st.c_data_analysis_ran = c_data_analysis_on();
  if (st.c_data_analysis_ran) cdata_module_init();
  cond_module_init();
  order_choice_module_init();
  full_recurrence_module_init();
  exprfree_module_init();
  loop_records_module_init();
  full_tests_module_init();
  reduction_class_tables_init();
  engine_lists_module_init();
  cand_reasons_init();
  st.order_search_ran = full_engine_loop_ordering() != 0;
  if (st.order_search_ran) {
    // Only one of the two loop-order modules is initialised, by the strategy switch, and neither
    // when loop ordering is 0.
    if (st.switches.order_strategy)
      order_search_module_init();
    else
      order_expand_module_init();
  }
  modrecurhelp_module_init();
  dataflow_module_init();
  // 2.
  dataflow_compute_dominators(false);
  block_sets_module_init();
  fullsym_collect_arrays();
  // 3, 4.
  st.saved = current_switches();
  // This must come before the walk, which reads the vector candidate flag to choose nests. The
  // switches are saved above, before any nest can alter them.
  full_clear_vector_marks(root);
  // 5.
  if (c_data_analysis_on()) loop_refsets_build(nullptr);
  // 6 to 9.
  dep_graph_module_init();
  full_walk_nests(root, 0, false);
  // Undoes the settings of the last nest, so code running after the pass sees the switches as they
  // were.
  put_back(st.saved);
  // 10.
  full_engine_reset_flags();
}

// Drops what the pass leaves in other modules, such as the condition pool and the nest trees, so
// it may run only once the walk is over.
void full_engine_reset_flags() {
  cond_pool_release();
  dataflow_clear_initialised();
  order_choice_module_reset();
  loop_records_module_reset();
  full_nest_trees_clear();
}

// Restores only this module's own state, including the loop-ordering value and the order limit;
// switches kept in other modules are not touched.
void full_engine_module_reset() { st = full_engine_state{}; }

}  // namespace lor
