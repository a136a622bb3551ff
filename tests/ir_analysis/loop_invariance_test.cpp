// The invariance targets of the loops of a region, and the per-loop reference sets with their
// placement blocks.
#include "ir_analysis/loop_invariance.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "dependence/pointer_analysis.hpp"
#include "ir_analysis/dataflow.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_builder.hpp"
#include "support/named_cases.hpp"

namespace lor {
namespace {

class LoopInvariance : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

TEST_F(LoopInvariance, TargetsReachOutAsFarAsTheBoundsAllow) {
  test::ir_unit u = test::build_unit(R"(
    @box box
      @o do i = 1, n
        n = n + 1
        @m do j = 1, 10
          m = j
          @in do k = 1, m
            @p do l = 1, 4
              x = 1
            enddo
          enddo
        enddo
      enddo
    endbox
  )");
  block_record* box = u["box"]->block;
  block_record* o = u["o"]->block;
  block_record* m = u["m"]->block;
  block_record* in = u["in"]->block;
  block_record* p = u["p"]->block;
  // The limit of the innermost loop names the index placeholder of the loop two levels out.
  expression_node* placeholder = expr_new_node(true);
  placeholder->type_of_operation = op_loop_sdi;
  placeholder->set_left_block(m);
  u["p"]->stmt_expression->right_node()->right_node()->set_left_node(placeholder);

  loop_invariance_targets(nullptr);
  EXPECT_EQ(o->related_block, o);      // n changes in the box
  EXPECT_EQ(m->related_block, box);    // constant bounds: out to the outermost region block
  EXPECT_EQ(in->related_block, in);    // m may change in the loop around it
  EXPECT_EQ(p->related_block, in);     // its limit varies with the loop m
  // A region below a box: the walk covers the given block's loops and stops at the box.
  for (block_record* b : {o, m, in, p}) b->related_block = nullptr;
  loop_invariance_targets(m);
  EXPECT_EQ(m->related_block, box);
  EXPECT_EQ(p->related_block, in);
  EXPECT_EQ(o->related_block, nullptr);  // outside the walked region
}

TEST_F(LoopInvariance, RefsetsBuildWidensToTheOutermostBox) {
  test::ir_unit u = test::build_unit(R"(
    @box box
      @a do i = 1, n
        x = i
      enddo
      @b do j = 1, n
        @c do k = 1, j
          y = k
        enddo
      enddo
    endbox
  )");
  block_record* a = u["a"]->block;
  block_record* b = u["b"]->block;
  block_record* c = u["c"]->block;
  // Built for the innermost loop: every loop of the box gets its placement and its set.
  loop_refsets_build(c);
  EXPECT_EQ(a->related_block, u["box"]->block);
  EXPECT_EQ(b->related_block, u["box"]->block);
  EXPECT_EQ(c->related_block, c);  // its limit is the index of the loop around it
  ASSERT_NE(loop_refset_of(a), nullptr);
  EXPECT_TRUE(loop_refset_contains(a, u.symbol("x")));
  EXPECT_FALSE(loop_refset_contains(a, u.symbol("y")));
  EXPECT_TRUE(loop_refset_contains(b, u.symbol("y")));  // the inner loop's statements count
}

class LoopRefsets : public test::c_loop_fixture {};

TEST_F(LoopRefsets, PlacementAndSetsOfParsedLoops) {
  const std::vector<block_record*> loops = parse_loops(R"(
    double a[100], b[100];
    void f(void) {
      int i, j, k, m, n = 50;
      for (i = 0; i < n; i++) {
        for (j = 0; j < n; j++) a[j] = a[j] + 1;
        m = i + 1;
        for (k = 0; k < m; k++) b[k] = a[k] * 2;
      }
    }
  )");
  ASSERT_EQ(loops.size(), 3u);
  ptr_analysis_phase();  // the array stores then define their arrays only
  block_record *i = loops[0], *j = loops[1], *k = loops[2];
  const bit_word* gen = dataflow_state.var_gen.matrix;
  // A region below the unit: only the loops under the block are built.
  for (block_record* l : loops) l->related_block = nullptr;
  loop_refsets_build(j);
  EXPECT_EQ(j->related_block, j);  // nothing around the block is looked at
  EXPECT_EQ(k->related_block, nullptr);
  EXPECT_EQ(loop_refset_of(k), nullptr);
  EXPECT_TRUE(loop_refset_contains(k, test::newest_symbol_named("j")));  // no set: every symbol may be referenced
  // The whole unit.
  loop_refsets_build(nullptr);
  EXPECT_EQ(i->related_block, i);
  EXPECT_EQ(j->related_block, i);  // n is invariant out to the outermost loop
  EXPECT_EQ(k->related_block, k);  // m is written in the loop around it
  EXPECT_EQ(dataflow_state.var_gen.matrix, gen);  // the caller's data-flow state is kept
  const std::vector<int32_t>* set = loop_refset_of(k);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(std::is_sorted(set->begin(), set->end()));
  for (const char* name : {"k", "m", "a", "b"}) EXPECT_TRUE(loop_refset_contains(k, test::newest_symbol_named(name))) << name;
  for (const char* name : {"i", "j", "n"}) EXPECT_FALSE(loop_refset_contains(k, test::newest_symbol_named(name))) << name;
  for (const char* name : {"i", "j", "k", "m", "n", "a", "b"}) EXPECT_TRUE(loop_refset_contains(i, test::newest_symbol_named(name))) << name;
}

}  // namespace
}  // namespace lor
