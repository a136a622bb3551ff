// The invariance targets of the loops of a region.
#include "ir_analysis/loop_invariance.hpp"

#include <gtest/gtest.h>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"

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

}  // namespace
}  // namespace lor
