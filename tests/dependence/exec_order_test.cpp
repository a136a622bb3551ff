// The directions that execution order allows (exec_order_directions), over fixture flow tables.
#include "dependence/exec_order.hpp"

#include <gtest/gtest.h>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "dependence/direction_words.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// Items 1 DO i, 2 DO j, 3 s1, 4 s2, 5 END DO j, 6 END DO i; one group per item; the graph's
// region is the outer loop (level 1).
class ExecOrderDirections : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    u = build_unit("@o do i = 1, n\n@in do j = 1, n\n@s1 a(i, j) = 1\n@s2 b(i, j) = a(i, j)\nenddo\nenddo", o);
    outer = u["o"]->block;
    inner = u["in"]->block;
    g = std::make_unique<fixture_graph>(outer);
    ASSERT_EQ(g->count(), 6);
    g->groups({1, 2, 3, 4, 5, 6});
    g->nest(3, 4);
    ASSERT_EQ(dep_graph().pair.common, 2);
  }
  ir_unit u;
  block_record* outer = nullptr;
  block_record* inner = nullptr;
  std::unique_ptr<fixture_graph> g;
};


TEST_F(ExecOrderDirections, ReachedWithNoHeaderOrEndReachableIsTheSameIteration) {
  g->reach(3, 4);
  EXPECT_EQ(exec_order_directions(3, 4, false), 1u | eq(1) | eq(2));
}

TEST_F(ExecOrderDirections, AReachableLoopEndCarriesTheDependenceAtThatLevel) {
  struct row {
    const char* what;
    int32_t end_group;  // the END DO whose group s2 reaches
    std::uint32_t expected;
  };
  const row rows[] = {
      {"inner end: < at 2, = outside", 5, lt(2) | eq(1)},
      {"outer end: < at 1, everything inside", 6, lt(1) | all(2)},
  };
  for (const row& r : rows) {
    g->groups({1, 2, 3, 4, 5, 6});
    g->reach(4, r.end_group);
    EXPECT_EQ(exec_order_directions(4, 3, false), r.expected) << r.what;  // s2 -> s1: unreached directly
  }
}

TEST_F(ExecOrderDirections, AReachableHeaderAllowsEveryDirection) {
  g->reach(4, 2);  // s2 reaches the inner DO header
  EXPECT_EQ(exec_order_directions(4, 3, false), all(2));
}

TEST_F(ExecOrderDirections, ADoallAddsNothingAtItsLevel) {
  inner->block_kind = block_kind_doall;
  g->reach(3, 4);
  g->reach(3, 5);  // ignored for a DOALL
  EXPECT_EQ(exec_order_directions(3, 4, false), 1u | eq(1) | eq(2));
}

TEST_F(ExecOrderDirections, ForallLevels) {
  inner->block_kind = block_kind_forall;
  g->reach(3, 4);
  EXPECT_EQ(exec_order_directions(3, 4, false), 1u | eq(1) | all(2));
  // Unreached, and not a self pair: nothing.
  EXPECT_EQ(exec_order_directions(4, 3, false), 0u);
}

TEST_F(ExecOrderDirections, ASelfAntiPairReadsTheSelfOrderEntry) {
  g->self_order(3);
  EXPECT_EQ(exec_order_directions(3, 3, true), 1u | eq(1) | eq(2));
  // Without the self flag the pair reads the group's own reach entry (unreached).
  EXPECT_EQ(exec_order_directions(3, 3, false), 0u);
}

TEST_F(ExecOrderDirections, LaterItemsOfOneGroupReadTheForwardEntry) {
  g->groups({1, 2, 3, 3, 4, 5});
  g->forward(3);
  EXPECT_EQ(exec_order_directions(3, 4, false), 1u | eq(1) | eq(2));
  EXPECT_EQ(dep_graph().flow.forward[2], 1u | eq(1) | eq(2));
}

// The answer is stored in the entry it came from; a later pair with the same groups reads it.
TEST_F(ExecOrderDirections, AnswersAreCachedInPlace) {
  g->groups({1, 2, 3, 4, 5, 4});
  g->reach(3, 4);
  const std::uint32_t d = exec_order_directions(3, 4, false);
  EXPECT_EQ(dep_graph().flow.reach[(4 - 1) * 5 + (3 - 1)], d);
  dep_graph().flow.reach[(4 - 1) * 5 + (3 - 1)] = eq(2);  // a word no recomputation gives
  EXPECT_EQ(exec_order_directions(3, 6, false), eq(2));                // item 6 is in group 4 too
}

TEST_F(ExecOrderDirections, AnUnknownBlockKindStopsTheRun) {
  inner->block_kind = block_kind_unit_header;
  expect_internal_error_in_ir("grafexec - unknown block-type", [] { exec_order_directions(3, 4, false); });
}

}  // namespace
}  // namespace lor::test
