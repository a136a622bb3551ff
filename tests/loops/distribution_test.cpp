// Loop distribution over parsed C loops. Random bodies of two to six statements over four arrays
// (subscripts i - 1, i, i + 1), run by the IR interpreter for trip counts 0 to 5 before and after
// the pass: running each emitted loop whole, in the order the pass emits them (a concurrent piece
// also with its iterations reversed), must keep every dependence of the original (the
// access-trace checker) and its values. Then the SCC DAG as small tables: components, levels,
// self-arcs, trip words, costs and the join test of two loops.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/scc_records.hpp"
#include "loops/distribution.hpp"
#include "loops/scc_components.hpp"
#include "restructure/makescc.hpp"
#include "support/access_trace.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

const char* const arrays[] = {"v", "w", "x", "y"};

struct traced_run {
  interp_result result;
  access_trace trace;
};

traced_run run_unit(const interp_inputs& inputs, bool reversed) {
  traced_run out;
  interp_options options;
  options.max_steps = 20000;
  options.on_step = [&](const interp_step& step) { access_trace_of_step(step, out.trace); };
  if (reversed)
    options.concurrent_order = [](int64_t trips) {
      std::vector<int64_t> p;
      for (int64_t k = trips - 1; k >= 0; --k) p.push_back(k);
      return p;
    };
  out.result = ir_interpret(inputs, options);
  return out;
}

int32_t count_kind(int32_t kind) {
  int32_t n = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == kind) ++n;
  return n;
}

class distribution_test : public c_graph_fixture {
 protected:
  void SetUp() override {
    c_graph_fixture::SetUp();
    switch_block.concurrent_mode = 1;
    switch_block.vector_mode = 0;
    command_line_option(17, 5);
    command_line_option(64, 5000);
  }
  std::vector<block_record*> parse(const std::string& body) {
    std::vector<block_record*> loops =
        parse_loops("int v[8], w[8], x[8], y[8];\nvoid f(int n)\n{\n    int i;\n" + body + "}\n");
    for (block_record* b : loops) b->block_flags |= block_flag_concurrent_candidate;
    run_pointer_analysis();
    symbols_.clear();
    for (const char* name : {"n", "v", "w", "x", "y"}) symbols_.push_back(newest_symbol_named(name));
    return loops;
  }
  // The symbols as the parse left them (the pass may make further symbols).
  interp_inputs inputs(int64_t n) const {
    interp_inputs in;
    // The named constants the front end makes for literals hold their values.
    for (int32_t k = 1; k <= sym_count(); ++k)
      if ((sym_fetch(k)->flags & flag_value_known) != 0) in.scalars[k] = sym_fetch(k)->value;
    in.scalars[symbols_[0]] = n;
    for (std::size_t a = 1; a < symbols_.size(); ++a)
      for (int64_t i = 0; i < 8; ++i) in.arrays[symbols_[a]][{i}] = (i * 5 + static_cast<int64_t>(a) * 3) % 7;
    return in;
  }
  std::vector<int32_t> symbols_;
};

std::string random_body(std::mt19937& rng) {
  auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<std::uint32_t>(n)); };
  auto ref = [&] {
    const int32_t d = pick(3) - 1;
    return std::string(arrays[pick(4)]) + "[i" + (d < 0 ? " - 1" : d > 0 ? " + 1" : "") + "]";
  };
  std::string body = "    for (i = 1; i <= n; i++) {\n";
  const int32_t statements = 2 + pick(5);
  for (int32_t s = 0; s < statements; ++s) body += "        " + ref() + " = " + ref() + " + " + ref() + " * 2;\n";
  return body + "    }\n";
}

TEST_F(distribution_test, RandomBodiesKeepEveryDependenceInEmittedOrder) {
  std::mt19937 rng(20261217);
  int32_t split = 0;
  for (int32_t c = 0; c < 20; ++c) {
    const std::string body = random_body(rng);
    SCOPED_TRACE(body);
    parse(body);
    std::vector<traced_run> before;
    for (int64_t n = 0; n <= 5; ++n) before.push_back(run_unit(inputs(n), false));
    const int32_t loops_before = count_kind(stmt_kind_do);
    distribution_phase();
    EXPECT_IR_CONSISTENT();
    if (count_kind(stmt_kind_do) + count_kind(stmt_kind_doall) > loops_before) ++split;
    const bool concurrent = count_kind(stmt_kind_doall) > 0;
    for (int64_t n = 0; n <= 5; ++n)
      for (bool reversed : {false, true}) {
        if (reversed && !concurrent) continue;
        const traced_run after = run_unit(inputs(n), reversed);
        ASSERT_EQ(after.result.end, interp_end::returned) << after.result.why << ir_dump();
        EXPECT_EQ(access_trace_compare(before[static_cast<std::size_t>(n)].trace, after.trace), "")
            << "n = " << n << (reversed ? ", reversed" : "") << "\n" << ir_dump();
        EXPECT_EQ(after.result.arrays, before[static_cast<std::size_t>(n)].result.arrays) << "n = " << n;
      }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(split, 4);  // the random bodies do exercise the split
}

struct shape_case {
  const char* name;
  const char* body;
  int32_t loops;  // DO and DOALL statements after the pass
};

TEST_F(distribution_test, WhatIsSplitAndWhatStays) {
  const shape_case cases[] = {
      {"a recurrence beside independent work: two loops",
       "    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = y[i] * 2;\n    }\n", 2},
      // The IF-constraint arcs keep the statements of the IF construct in one loop; the recurrence
      // beside them goes to a loop of its own.
      {"an IF construct beside a recurrence: two loops",
       "    for (i = 1; i < n; i++) {\n        if (w[i] > 2) {\n            x[i] = w[i];\n            y[i] = x[i] + 1;\n"
       "        } else {\n            x[i] = 0;\n        }\n        v[i] = v[i - 1] + w[i];\n    }\n",
       2},
      {"one dependence chain stays whole",
       "    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = v[i] * 2 + x[i - 1];\n    }\n", 1},
      {"no concurrent candidate: left alone",
       "    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = y[i] * 2;\n    }\n", 1},
      // Serial mode without concurrentizing: a split that only frees a loop that nothing makes
      // concurrent does not pay.
      {"serial mode: left alone",
       "    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = y[i] * 2;\n    }\n", 1},
      {"serial mode, two recurrences: one loop chain, merged back",
       "    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = x[i - 1] * 2;\n    }\n", 1},
      {"serial mode, concurrentizing: the split frees a concurrent loop",
       "    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = y[i] * 2;\n    }\n", 2},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<block_record*> loops = parse(c.body);
    const std::string name = c.name;
    if (name.find("no concurrent") != std::string::npos)
      for (block_record* b : loops) b->block_flags &= ~block_flag_concurrent_candidate;
    distribution_settings().parallel = name.find("serial") == std::string::npos;
    switch_block.concurrent_mode = name.find("serial mode:") == std::string::npos ? 1 : 0;
    distribution_phase();
    distribution_settings() = distribution_settings_type{};
    switch_block.concurrent_mode = 1;
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(count_kind(stmt_kind_do) + count_kind(stmt_kind_doall), c.loops) << ir_dump();
  }
}

// A loop that has copies (the versions of a floated IF) and is split leaves their clone group: the
// phases that edit every copy of a loop must not reach its dead DO statement.
TEST_F(distribution_test, ASplitLoopLeavesItsCloneGroup) {
  std::vector<block_record*> loops =
      parse("    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = y[i] * 2;\n    }\n"
            "    for (i = 1; i < n; i++) {\n        v[i] = v[i - 1] + w[i];\n        x[i] = y[i] * 2;\n    }\n");
  ASSERT_EQ(loops.size(), 2u);
  loop_cloning_pool_init();
  loop_cloning_module_init();
  statement_record* first = loops[0]->block_first;
  statement_record* second = loops[1]->block_first;
  loop_cloning_add_pair(first, second);
  distribution_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(count_kind(stmt_kind_do) + count_kind(stmt_kind_doall), 4) << ir_dump();
  EXPECT_EQ(loop_cloning_find(first), nullptr);
  EXPECT_EQ(loop_cloning_find(second), nullptr);
  loop_cloning_pool_release();
}

// The loop's items laid as the split lays them (the DO opens, its END DO closes), the table and
// the skeletons built.
void lay_tables() {
  scc_component_numbering& c = scc_components();
  const int32_t n = dep_item_count();
  c.item_header.assign(static_cast<std::size_t>(n), 1);
  c.item_depth.assign(static_cast<std::size_t>(n), 1);
  c.item_header[0] = c.item_depth[0] = 0;
  scc_table_build();
  scc_construct_loops(-1);
}

TEST_F(distribution_test, SccDagTables) {
  const char* body = "    for (i = 1; i <= 50; i++) {\n        v[i % 8] = 1;\n        w[i % 8] = 2;\n    }\n";
  block_record* loop = parse(body).front();
  makescc_module_init();
  sccrec_module_init();
  scc_module_init();
  // No arcs: one component per statement, every one at level 0.
  ASSERT_TRUE(build_graph(loop, &no_fixture_arcs));
  scc_find_components();
  EXPECT_EQ(scc_components().count, dep_item_count());
  for (int32_t i = 1; i <= dep_item_count(); ++i) EXPECT_EQ(scc_item_tables().self_arc[static_cast<std::size_t>(i - 1)], 0);
  lay_tables();
  scc_compute_levels();
  for (int32_t k = 1; k <= makescc_table().count; ++k) EXPECT_EQ(makescc_table().records[static_cast<std::size_t>(k)].level, 0);
  // Trip word 50 for the bounds 1..50; of the components with a skeleton the END DO's costs -1,
  // loses its edges and counts as merged.
  scc_loop_trip_counts();
  EXPECT_EQ(loop->scratch2, 50);
  scc_compute_costs();
  int32_t lone = 0;
  for (int32_t k = 1; k <= makescc_table().count; ++k) {
    const scc_record& r = makescc_table().records[static_cast<std::size_t>(k)];
    if (r.loop_nest == nullptr) continue;
    if (r.cost == -1) {
      ++lone;
      EXPECT_EQ(r.excluded, 1);
      EXPECT_EQ(r.succ_edges, nullptr);
    } else {
      EXPECT_GT(r.cost, 5);
    }
  }
  EXPECT_EQ(lone, 1);
  makescc_release();
  // A self-arc sets its byte; an arc back and forth makes one component of two, the sink side
  // numbered first.
  ASSERT_TRUE(build_graph(loop, &no_fixture_arcs));
  const std::vector<int32_t> a = assignment_items();
  ASSERT_EQ(a.size(), 2u);
  const std::uint32_t level1 = 1u << 6;  // the arc's level mark of level 1
  arc(a[0], a[0], dep_kind_output | level1, 0x2);
  arc(a[0], a[1], dep_kind_flow | level1, 0x4);
  arc(a[1], a[0], dep_kind_anti | level1, 0x2);
  scc_find_components();
  EXPECT_EQ(scc_item_tables().self_arc[static_cast<std::size_t>(a[0] - 1)], 1);
  EXPECT_EQ(scc_component_of(a[0]), scc_component_of(a[1]));
  EXPECT_EQ(scc_components().count, dep_item_count() - 1);
  EXPECT_EQ(scc_item_tables().member_next[static_cast<std::size_t>(a[0] - 1)], a[1]);
  EXPECT_EQ(scc_item_tables().member_next[static_cast<std::size_t>(a[1] - 1)], a[0]);
  makescc_release();
  // V-constraint arcs both ways (two assignments of one expanded scalar) put the two statements
  // in one component; one way only, they stay apart. Either way the table has no edge: such an
  // arc joins statements and carries no dependence of its own.
  for (const bool both : {false, true}) {
    SCOPED_TRACE(both ? "both ways" : "one way");
    ASSERT_TRUE(build_graph(loop, &no_fixture_arcs));
    arc(a[0], a[1], dep_state_v_constraint, 0);
    if (both) arc(a[1], a[0], dep_state_v_constraint, 0);
    scc_find_components();
    EXPECT_EQ(scc_component_of(a[0]) == scc_component_of(a[1]), both);
    lay_tables();
    for (int32_t k = 1; k <= makescc_table().count; ++k)
      EXPECT_EQ(makescc_table().records[static_cast<std::size_t>(k)].succ_edges, nullptr);
    // The safe form's cycle test over the table's edges: an edge one way between the two
    // components is no cycle, edges both ways are.
    if (!both) {
      scc_record* x = &makescc_table().records[static_cast<std::size_t>(scc_component_of(a[0]))];
      scc_record* y = &makescc_table().records[static_cast<std::size_t>(scc_component_of(a[1]))];
      EXPECT_FALSE(scc_graph_has_cycle());
      sccrec_add_edge(x, y, 0, a[0], a[1]);
      EXPECT_FALSE(scc_graph_has_cycle());
      sccrec_add_edge(y, x, 0, a[1], a[0]);
      EXPECT_TRUE(scc_graph_has_cycle());
    }
    makescc_release();
  }
  sccrec_module_reset();
}

TEST_F(distribution_test, UnknownBoundsGiveTripWord100AndTwoLoopsJoinOnlyWhenFlagged) {
  std::vector<block_record*> loops = parse("    for (i = 1; i <= n; i++)\n        v[i % 8] = 1;\n    for (i = 1; i <= n; i++)\n        w[i % 8] = 2;\n");
  makescc_module_init();
  sccrec_module_init();
  scc_module_init();
  ASSERT_TRUE(build_graph(loops[0], &no_fixture_arcs));
  scc_find_components();
  lay_tables();
  scc_loop_trip_counts();
  EXPECT_EQ(loops[0]->scratch2, 100);
  makescc_release();
  sccrec_module_reset();
  scc_node* first = sccrec_new_node(loops[0], 0);
  scc_node* second = sccrec_new_node(loops[1], 0);
  EXPECT_FALSE(scc_pair_fusable(first, second));  // the DO statements lack flag 0x400
  loops[0]->block_first->stmt_flags |= stmt_flag_not_vector;
  loops[1]->block_first->stmt_flags |= stmt_flag_not_vector;
  EXPECT_TRUE(scc_pair_fusable(first, second));
  second->directions = 0x1;
  EXPECT_FALSE(scc_pair_fusable(first, second));
  sccrec_module_reset();
}

}  // namespace
}  // namespace lor::test
