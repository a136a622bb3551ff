// The dependence graph build driver: switches, module set-up, the nest window, the steps.
#include "dependence/graph_build.hpp"

#include <algorithm>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/flow_order.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/nest_window.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "symbolic/oracle.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// The fourteen switches a build narrows, in a fixed order.
constexpr int switch_count = 14;
// Position k here pairs with saved[k] in build_state. A count above the number of entries would
// leave null pointers at the end, which save_switches would dereference.
std::uint8_t* const graph_switches[switch_count] = {
    &switch_block.dd_switch_a, &switch_block.dd_switch_b, &switch_block.dd_switch_c, &switch_block.dd_switch_d,
    &switch_block.dd_switch_e, &switch_block.dd_switch_f, &switch_block.dd_switch_g, &switch_block.dd_switch_h,
    &switch_block.dd_switch_i, &switch_block.dd_switch_j, &switch_block.dd_switch_k, &switch_block.dd_switch_l,
    &switch_block.question_switch, &switch_block.two_version_switch};

// Optimize levels of the region block (its feature word) that keep switches on.
constexpr std::uint32_t optimize_level_2 = feature_optimize_2;
// These are separate bits, not ordered values: a block with 0x8 but without 0x4 keeps the switches
// of level 4 and loses those of level 3.
constexpr std::uint32_t optimize_level_3 = 0x4;
constexpr std::uint32_t optimize_level_4 = 0x8;

// What one build must remember until dep_free_graph. There is room for one build: a second save
// before the free would store already narrowed switch values as the originals.
struct build_state {
  bool initialised = false;
  bool switches_saved = false;
  std::uint8_t saved[switch_count] = {};
  bool mark_open = false;
  // The modules this build initialised, reset again by the free.
  bool ran_window = false;
  bool ran_nest_facts = false;
  bool ran_oracle = false;
  bool ran_questions = false;
  block_record* range_first = nullptr;  // the range the window was shifted over
  block_record* range_last = nullptr;
  // Null selects dep_build_arcs. The value survives dep_graph_module_init but not
  // graph_build_reset.
  dep_arc_step arc_step = nullptr;
};
build_state st;

void save_switches() {
  for (int k = 0; k < switch_count; ++k) st.saved[k] = *graph_switches[k];
  st.switches_saved = true;
}

// Without the flag, a free that no build preceded would write the zeros of the empty array over
// the live switches. Clearing it makes a second call do nothing.
void restore_switches() {
  if (!st.switches_saved) return;
  for (int k = 0; k < switch_count; ++k) *graph_switches[k] = st.saved[k];
  st.switches_saved = false;
}

// A switch that is on stays on only while the condition holds; none is turned on.
void keep_if(std::uint8_t& s, bool condition) {
  if (!condition) s = 0;
}

// The flags come from the region block, or from the root block for the whole unit; with neither,
// the switches stay as they are. The bits for option 12, option 13 and the usable estimate clear a
// switch when set, while the level bits and option 24 must be set to keep one. dd_switch_l is
// saved but not narrowed.
void narrow_switches(const block_record* region, bool option11, bool questions) {
  const block_record* b = region != nullptr ? region : current_unit_globals.root_block;
  if (b == nullptr) return;
  const std::uint32_t options = b->block_flags2;
  const std::uint32_t levels = b->feature_flags;
  switch_block_type& w = switch_block;
  keep_if(w.dd_switch_a, (options & block_flag2_option13) == 0);
  keep_if(w.dd_switch_b, (options & block_flag2_option12) == 0);
  keep_if(w.dd_switch_c, (levels & optimize_level_3) != 0);
  keep_if(w.dd_switch_e, (levels & optimize_level_3) != 0);
  keep_if(w.dd_switch_d, (options & block_flag2_estimate_usable) == 0);
  keep_if(w.dd_switch_f, (levels & optimize_level_4) != 0);
  keep_if(w.dd_switch_g, (levels & optimize_level_4) != 0);
  keep_if(w.dd_switch_h, (levels & optimize_level_4) != 0);
  keep_if(w.dd_switch_i, (levels & optimize_level_2) != 0);
  keep_if(w.dd_switch_j, (levels & optimize_level_2) != 0);
  const bool option24 = (options & block_flag2_option24) != 0;
  keep_if(w.question_switch, questions && option24);
  keep_if(w.two_version_switch, questions && option24);
  keep_if(w.dd_switch_k, option11 && option24);
}

// Each ran_ flag records that the module was down before this build, so the reset leaves modules
// that somebody else started alone.
void init_build_modules() {
  Lqqmrk();
  st.mark_open = true;
  if (!dep_arcs().initialised) dep_arcs_module_init();
  st.ran_window = !nest_window().initialised;
  if (st.ran_window) nest_window_module_init();
  st.ran_nest_facts = !pair_nest_facts_initialised();
  if (st.ran_nest_facts) pair_nest_facts_module_init();
  st.ran_oracle = !oracle_initialised();
  if (st.ran_oracle) oracle_module_init();
  // This tests the narrowed values, so narrow_switches has to run first; otherwise the questions
  // module could start for a region that has both switches off.
  st.ran_questions = (switch_block.question_switch != 0 || switch_block.two_version_switch != 0) && !questions_initialised();
  if (st.ran_questions) questions_module_init();
}

// The heap mark is released after the modules are reset. Clearing the flags makes a repeated call
// harmless.
void reset_build_modules() {
  if (st.ran_window) nest_window_reset();
  if (st.ran_nest_facts) pair_nest_facts_module_reset();
  if (st.ran_oracle) oracle_module_reset();
  if (st.ran_questions) questions_module_reset();
  st.ran_window = st.ran_nest_facts = st.ran_oracle = st.ran_questions = false;
  if (st.mark_open) heap_release();
  st.mark_open = false;
}

// A fixture gets no request. A false answer from either step makes the build fail, even when the
// status is still complete.
bool run_arc_step(const dep_arc_request& request) {
  return st.arc_step != nullptr ? st.arc_step() : dep_build_arcs(request);
}

}  // namespace

// The arc step is carried over the wipe because dep_build_graph calls this on first use, and a
// fixture set before that would be lost. Saved switches are dropped without being restored, so no
// graph may be alive here.
void dep_graph_module_init() {
  const dep_arc_step step = st.arc_step;
  st = build_state{};
  st.initialised = true;
  st.arc_step = step;
  dep_graph().levels_shifted = nullptr;
}

void dep_set_arc_step_for_tests(dep_arc_step step) { st.arc_step = step; }

void graph_build_reset() { st = build_state{}; }

// The root keeps its own depth. With a root at 0, a loop in it gets 1, a plain block in that loop
// 1, and a loop in that block 2. A child's depth is set before it is pushed, so the order of the
// walk does not matter.
void dep_relevel_blocks() {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  int32_t deepest = root->block_depth;
  std::vector<block_record*> work{root};
  while (!work.empty()) {
    block_record* b = work.back();
    work.pop_back();
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) {
      const bool loop = c->block_kind >= block_kind_wrapped_loop && c->block_kind <= block_kind_box;
      c->block_depth = b->block_depth + (loop ? 1 : 0);
      deepest = std::max(deepest, c->block_depth);
      work.push_back(c);
    }
  }
  current_unit_globals.max_loop_depth = deepest;
}

// Saves and narrows the switches, starts the modules, fits the range into the level window, then
// runs the steps in turn while the status stays complete. On success the narrowed switches and the
// heap mark stay in force until dep_free_graph.
void dep_build_graph(bool& ok, block_record* region, bool flow, bool anti, bool output, bool input, bool control,
                     bool keep_ifs, bool option8, bool option9, bool no_if_pruning, bool option11, bool questions,
                     bool option13, bool self_reach, bool /*option15*/, block_record* region_end, bool walk_option) {
  ok = false;
  if (!st.initialised) dep_graph_module_init();
  save_switches();
  narrow_switches(region, option11, questions);
  init_build_modules();

  // The 10-level window.
  dependence_graph_globals& g = dep_graph();
  g.levels_shifted = nullptr;
  block_record* first = region != nullptr ? region : current_unit_globals.root_block;
  block_record* last = region != nullptr ? region_end : nullptr;
  nest_window_nest_exceeds_window(first, last);
  // With the 10-level window, a deepest leaf at 10 needs no shift; one at 12 is shifted down
  // unless the range itself spans too many levels.
  if (nest_window().max_leaf_depth > dep_max_levels) {
    if (nest_window().exceeds) {
      dep_free_graph();
      return;
    }
    nest_window_levels_shift_down(first, last);
    // Also serves as the flag that makes dep_free_graph relevel the blocks, so it must not be null
    // after a shift; hence the root when the region has no outer block.
    g.levels_shifted = region != nullptr && region->block_outer != nullptr ? region->block_outer
                                                                          : current_unit_globals.root_block;
  }

  dep_arcs_start_build(region);
  dependence_arc_state& arcs = dep_arcs();
  arcs.status = dep_status_complete;
  dep_build_items(region, region_end, !keep_ifs);
  if (arcs.status == dep_status_complete) dep_collect_atoms(walk_option, input);
  if (arcs.status == dep_status_complete) indexexpr_create_all();
  if (arcs.status == dep_status_complete) dep_build_flow_tables();
  bool arcs_made = false;
  if (arcs.status == dep_status_complete) {
    dep_arc_request request;
    request.flow = flow;
    request.anti = anti;
    request.output = output;
    request.input = input;
    request.control = control;
    request.option8 = option8;
    request.option13 = option13;
    request.option9 = option9;
    request.self_reach = self_reach;
    request.if_pruning = !no_if_pruning;
    arcs_made = run_arc_step(request);
  }
  if (arcs.status == dep_status_complete && arcs_made) {
    ok = true;
    return;
  }
  // The status, if any, stays for the caller's report.
  const int32_t status = arcs.status;
  // The status was copied first and is written back afterwards, so it survives whatever the free
  // does to the arc state.
  dep_free_graph();
  dep_arcs().status = status;
}

// Only the low three bits count, so an entry of 5 means "<" and ">". A block number outside the
// summary gives 0.
int32_t dep_loop_composite_direction(const block_record* loop) {
  const std::vector<std::uint32_t>& s = dep_arcs().loop_direction_summary;
  const int32_t n = block_ptr_to_num(loop, true);
  return n >= 0 && static_cast<std::size_t>(n) < s.size() ? static_cast<int32_t>(s[static_cast<std::size_t>(n)] & 7u) : 0;
}

// The shifted block is read before the items are reset and used after. carried_subscript is moved
// out and back so that it outlives that reset.
void dep_free_graph() {
  dep_release_arcs();
  dep_pair_nest_release();
  dependence_graph_globals& g = dep_graph();
  block_record* shifted = g.levels_shifted;
  std::vector<std::uint8_t> carried = std::move(g.carried_subscript);
  dependence_items_reset();
  g.carried_subscript = std::move(carried);
  if (shifted != nullptr) dep_relevel_blocks();
  reset_build_modules();
  restore_switches();
}

}  // namespace lor
