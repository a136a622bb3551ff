// The ordering comparison: the ordered tests over two tallies as a table, and the tallies
// stride_order_loops makes from statement states, maps and result cells of small nests (the
// concurrent level each statement reaches, the outer-loop counts, the stride-table switch).
#include "loops/stride_order.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dependence/index_expressions.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/program_units.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/vector_optimizer.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

using tally_edit = std::function<void(stride_order_tally& candidate, stride_order_tally& best)>;

block_record& lone_block(bool no_reduction) {
  static block_record b;
  b = block_record{};
  if (no_reduction) b.block_flags |= block_flag_no_concurrent_reduction;
  return b;
}

TEST(StrideCompare, TheOrderedTests) {
  stride_compare_settings concurrency;
  concurrency.concurrency = true;
  stride_compare_settings serial;  // both passes off
  stride_compare_settings vector;
  vector.vector = true;
  stride_compare_settings machine_s = concurrency;
  machine_s.stride_order = true;
  struct compare_case {
    const char* name;
    stride_compare_settings settings;
    tally_edit edit;
    bool accept;
  };
  const compare_case cases[] = {
      {"identical tallies keep the best", concurrency,
       [](auto& c, auto& b) {
         for (auto* t : {&c, &b}) {
           t->cost[2] = 5;
           t->unit[2] = 1;
           t->concfree[1] = 2;
           t->trip = 10;
         }
       },
       false},
      {"one more honoured preference beats a lower cost", concurrency,
       [](auto& c, auto& b) {
         c.pref[1] = 1;
         c.cost[2] = 40;
         b.cost[2] = 1;
       },
       true},
      {"one fewer honoured preference loses to a higher cost", concurrency,
       [](auto&, auto& b) {
         b.pref[2] = 1;
         b.cost[2] = 40;
       },
       false},
      {"equal deepest costs, one less one level out", concurrency,
       [](auto& c, auto& b) {
         c.cost[2] = b.cost[2] = 6;
         c.cost[1] = 3;
         b.cost[1] = 4;
         c.cost[0] = 9;  // further out: does not matter
       },
       true},
      {"more unit stride at equal cost", concurrency, [](auto& c, auto& b) { c.unit[2] = 2, b.unit[2] = 1; }, true},
      {"the first candidate against the nest as written", concurrency, [](auto& c, auto&) { c.concfree[1] = 1; },
       true},
      {"more concurrent statements further out", concurrency,
       [](auto& c, auto& b) {
         c.concsync[1] = 1;
         b.concfree[2] = 3;
       },
       true},
      {"as many, fewer of them free", concurrency,
       [](auto& c, auto& b) {
         c.concsync[1] = 1;
         b.concfree[1] = 1;
       },
       false},
      {"P = 4, best trip 8 against 10", concurrency, [](auto& c, auto& b) { c.trip = 10, b.trip = 8; }, false},
      {"P = 4, best trip 6 against 10", concurrency, [](auto& c, auto& b) { c.trip = 10, b.trip = 6; }, true},
      {"P = 4, best trip 3 against 10", concurrency, [](auto& c, auto& b) { c.trip = 10, b.trip = 3; }, true},
      {"P = 4, candidate trip 2 against 9", concurrency, [](auto& c, auto& b) { c.trip = 2, b.trip = 9; }, false},
      {"a small concurrent loop around a longer reduction-free one", concurrency,
       [](auto& c, auto&) {
         c.trip = 3;
         c.innerblock = &lone_block(true);
         c.concfree[1] = 1;
       },
       false},
      {"the same inner loop with reductions", concurrency,
       [](auto& c, auto&) {
         c.trip = 3;
         c.innerblock = &lone_block(false);
         c.concfree[1] = 1;
       },
       true},
      {"more unit stride in the concurrent loop", concurrency, [](auto& c, auto& b) { c.concunit = 2, b.concunit = 1; },
       true},
      {"with the letter s: fewer", machine_s, [](auto& c, auto& b) { c.concunit = 2, b.concunit = 1; }, false},
      {"fewer serial outer loops", concurrency, [](auto&, auto& b) { b.outer[1] = 1; }, true},
      {"more parallel statements", concurrency, [](auto& c, auto&) { c.parallel[2] = 1; }, true},
      {"the best's recurrence off its level where both are concurrent: no decision", vector,
       [](auto& c, auto& b) {
         b.concfree[1] = 1;
         c.concfree[1] = 1;
         b.recoff[1] = 1;
       },
       false},
      {"a recurrence off its level in the best only", vector,
       [](auto& c, auto& b) {
         b.concfree[1] = 1;
         c.concfree[2] = 1;
         b.recoff[1] = 1;
         b.parallel[3] = 1;
       },
       true},
      {"a recurrence off its level in the candidate", vector,
       [](auto& c, auto& b) {
         b.concfree[0] = 1;
         c.concfree[0] = 1;
         c.recoff[0] = 1;
       },
       false},
      {"the best's recurrence off its level, no concurrency in the candidate", vector,
       [](auto&, auto& b) {
         b.concfree[0] = 1;
         b.recoff[0] = 1;
       },
       true},
      // With concurrency off the concurrent counts, trips, the inner block and concunit never
      // decide: the outer loops do (with concurrency on, test 5 would reject).
      {"concurrency off: tests 2, 5, 8, 9 and 11 never decide", serial,
       [](auto& c, auto& b) {
         b.concfree[1] = 4;
         c.trip = 3;
         c.innerblock = &lone_block(true);
         b.trip = 6;
         b.concunit = 5;
         b.outer[2] = 1;
       },
       true},
      {"the same with concurrency on", concurrency,
       [](auto& c, auto& b) {
         b.concfree[1] = 4;
         b.outer[2] = 1;
         c.trip = 10;
       },
       false},
      {"concurrency off: a longer candidate trip", serial, [](auto& c, auto& b) { c.trip = 10, b.trip = 6; }, false},
  };
  for (const compare_case& c : cases) {
    stride_order_tally candidate;
    stride_order_tally best;
    c.edit(candidate, best);
    EXPECT_EQ(stride_compare_tallies(candidate, best, 3, c.settings), c.accept) << c.name;
  }
}

// Test 10: positions from 1, levels from the deepest; the letter s reverses the sense.
TEST(StrideCompare, StrideTables) {
  stride_compare_settings s;
  s.stride_tables = true;
  stride_order_tally c;
  stride_order_tally b;
  vector_optimizer_this_table().clear();
  vector_optimizer_best_table().clear();
  vector_optimizer_this_table().at(2, 1) = 1;
  vector_optimizer_best_table().at(1, 1) = 1;
  EXPECT_FALSE(stride_compare_tallies(c, b, 2, s));
  s.stride_order = true;
  EXPECT_TRUE(stride_compare_tallies(c, b, 2, s));
  s.stride_tables = false;
  EXPECT_FALSE(stride_compare_tallies(c, b, 2, s));
}

// Nests of one statement in `depth` loops, for the tallies stride_order_loops makes.
class StrideOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
    vector_optimizer_module_init();
    switch_block.concurrent_mode = 1;
    switch_block.vector_mode = 0;
    switch_block.machine_s = 0;
  }
  void TearDown() override { dep_release_arcs(); }
  void build(int32_t depth, const std::string& statement = "@s x = a(i1)") {
    std::string text;
    for (int32_t k = 1; k <= depth; ++k) text += "@l" + std::to_string(k) + " do i" + std::to_string(k) + " = 1, 10\n";
    text += statement + "\n";
    for (int32_t k = 1; k <= depth; ++k) text += "enddo\n";
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop});
    graph_.emplace(unit_.loops["l1"]);
    indexexpr_create_all();
    tree_ = loop_nest_tree{};
    full_number_loops(unit_.loops["l1"], &tree_);
    ASSERT_EQ(tree_.count, depth);
    s_ = test::fixture_graph::item(unit_["s"]);
    last_ = tree_.entry(1).last_stmt;
    for (full_nest_arrays* a : {&candidate_, &best_}) {
      full_nest_arrays_make(*a, last_, depth);
      for (int32_t k = 1; k <= last_; ++k) a->states[k].code = k < s_ ? stmt_state_loop_head : stmt_state_cycle_free;
      a->owners[s_] = {&tree_, depth};
    }
  }
  bool compare() {
    return stride_order_loops(candidate_.states, best_.states, candidate_.owners, best_.owners, candidate_.loop_cells,
                              best_.loop_cells, tree_.entry(1).first_stmt, last_);
  }
  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
  loop_nest_tree tree_;
  full_nest_arrays candidate_, best_;
  int32_t s_ = 0;
  int32_t last_ = 0;
};

// Parallel at one level inside three loops that all need synchronization: the two inner loops
// give the middle level, and the outermost loop loses its concurrency.
TEST_F(StrideOrder, ALoopFurtherOutThanTheParallelLevelsLosesItsConcurrency) {
  build(3);
  candidate_.states[s_].parallel_levels = 1;
  for (int32_t n = 1; n <= 3; ++n) candidate_.loop_cells[n].sync_groups = 1;
  EXPECT_TRUE(compare());
  EXPECT_EQ(candidate_.states[s_].decision_level, 2);
  EXPECT_EQ(candidate_.loop_cells[1].sync_groups, -1);
  EXPECT_EQ(candidate_.loop_cells[2].sync_groups, 1);
  EXPECT_EQ(candidate_.loop_cells[3].sync_groups, 1);
  EXPECT_EQ(stride_candidate_tally().concsync[2], 1);
  EXPECT_EQ(stride_candidate_tally().outer[1], 1);
  EXPECT_EQ(stride_max_depth(), 3);
}

// Cells 0 (outer) and -1 (inner): the outer level, passing over the inner loop.
TEST_F(StrideOrder, AnUnsynchronizedOuterLoopAroundASerialOne) {
  build(2);
  candidate_.loop_cells[1].sync_groups = 0;
  EXPECT_TRUE(compare());
  EXPECT_EQ(candidate_.states[s_].decision_level, 1);
  const stride_order_tally& t = stride_candidate_tally();
  EXPECT_EQ(t.concfree[1], 1);
  EXPECT_EQ(t.concblock, unit_.loops["l1"]);
  EXPECT_EQ(t.innerblock, unit_.loops["l2"]);
  EXPECT_EQ(t.trip, 10);
  // The serial inner loop lies inside the concurrent one: no serial outer loop.
  EXPECT_EQ(t.outer[2], 0);
  // The best, as written, has no concurrent level.
  EXPECT_EQ(stride_best_tally().concfree[1], 0);
  EXPECT_EQ(stride_best_tally().trip, 0);
}

// A statement of an inner serial loop (a reduction's own loop, say) takes the outermost loop that
// runs concurrently without synchronization, however many such loops enclose it.
TEST_F(StrideOrder, TheOutermostUnsynchronizedLoopAroundASerialInnerLoop) {
  struct row {
    std::vector<int32_t> cells;  // sync groups per loop, outermost first
    int32_t level;
  };
  for (const row& r : {row{{0, 0, -1}, 1}, row{{-1, 0, -1}, 2}, row{{0, -1, -1}, 1}, row{{-1, -1, 0}, 3}}) {
    build(3);
    for (int32_t n = 1; n <= 3; ++n) candidate_.loop_cells[n].sync_groups = r.cells[static_cast<std::size_t>(n - 1)];
    EXPECT_TRUE(compare());
    EXPECT_EQ(candidate_.states[s_].decision_level, r.level) << r.cells[0] << r.cells[1] << r.cells[2];
    EXPECT_EQ(stride_candidate_tally().concfree[r.level], 1);
    dep_release_arcs();
  }
}

// With concurrency off every enclosing loop of a tallied statement counts as a serial outer loop,
// except its innermost loop when it runs in parallel there.
TEST_F(StrideOrder, ConcurrencyOff) {
  switch_block.concurrent_mode = 0;
  switch_block.vector_mode = 1;
  for (int32_t levels : {0, 1}) {
    build(3);
    candidate_.states[s_].parallel_levels = levels;
    best_.states[s_].parallel_levels = levels;
    candidate_.loop_cells[1].sync_groups = 0;
    EXPECT_FALSE(compare());
    const stride_order_tally& t = stride_candidate_tally();
    EXPECT_EQ(candidate_.states[s_].decision_level, 0);
    EXPECT_EQ(t.outer[1], 1);
    EXPECT_EQ(t.outer[2], 1);
    EXPECT_EQ(t.outer[3], levels > 0 ? 0 : 1);
    EXPECT_EQ(t.parallel[3], 1);
    EXPECT_EQ(t.concfree[1], 0);
    dep_release_arcs();
  }
}

// A statement whose code is never scheduled in either ordering adds nothing.
TEST_F(StrideOrder, AStatementOfClassZeroIsNotTallied) {
  build(2);
  candidate_.loop_cells[1].sync_groups = 0;
  best_.states[s_].code = stmt_state_label;
  EXPECT_FALSE(compare());
  EXPECT_EQ(stride_candidate_tally().concfree[1], 0);
  EXPECT_EQ(stride_candidate_tally().outer[2], 0);
}

// The stride tables are filled only for a unit that asks for them, and only during the call.
TEST_F(StrideOrder, TheStrideTableSwitch) {
  build(1);
  vector_optimizer_this_table().clear();
  vector_optimizer_this_table().at(5, 5) = 7;
  compare();
  EXPECT_EQ(vector_optimizer_this_table().at(5, 5), 7);
  current_unit_globals.root_block->feature_flags |= feature_scalaropt_3;
  compare();
  EXPECT_EQ(vector_optimizer_this_table().at(5, 5), 0);
  EXPECT_EQ(vector_optimizer_this_table().at(1, 1), 1);  // a(i1): the loop at level 1 in position 1
  EXPECT_FALSE(stride_tables_switch());
}

// A nest deeper than the tallies hold is not compared: the candidate loses.
TEST_F(StrideOrder, DepthsOutsideTheTalliesLose) {
  build(1);
  candidate_.loop_cells[1].sync_groups = 0;
  EXPECT_TRUE(compare());
  for (full_nest_arrays* a : {&candidate_, &best_}) a->states[1].code = stmt_state_loop_end;
  EXPECT_FALSE(compare());
}

}  // namespace
}  // namespace lor
