// Loop clone groups (adding pairs, finding and removing members) and the invariance targets of
// the loops of a region.
#include "ir/loop_cloning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class LoopCloning : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    loopclone_module_init();
    loopclone_pool_init();
  }
  void TearDown() override { loopclone_module_init(); }

  // Loop ids: distinct statements.
  statement_record* id(int32_t i) {
    while (static_cast<int32_t>(ids.size()) <= i) {
      statement_record* s = nullptr;
      stmt_create(s, stmt_kind_do, nullptr, 0, 0, nullptr, nullptr, true, nullptr, nullptr);
      ids.push_back(s);
    }
    return ids[static_cast<std::size_t>(i)];
  }
  // The groups as text: members by their index, groups separated by "|".
  std::string groups() {
    std::string out;
    for (const loop_clone_member* g = loopclone_first_group(); g != nullptr; g = g->next_group) {
      if (!out.empty()) out += " | ";
      for (const loop_clone_member* m = g; m != nullptr; m = m->next) {
        for (std::size_t i = 0; i < ids.size(); ++i)
          if (ids[i] == m->loop_id) out += (m == g ? "" : " ") + std::to_string(i);
        if (m->next != nullptr) {
          EXPECT_EQ(m->next->previous, m);
        }
      }
      EXPECT_EQ(g->previous, nullptr);
    }
    return out;
  }
  std::vector<statement_record*> ids;
};

TEST_F(LoopCloning, PairsBuildGroupsAndRemovalKeepsTheRest) {
  loopclone_add_pair(id(1), id(2));
  loopclone_add_pair(id(1), id(3));
  loopclone_add_pair(id(2), id(4));  // 2 is in 1's group: 4 joins it
  loopclone_add_pair(id(5), id(6));
  loopclone_add_pair(id(7), id(8));
  EXPECT_EQ(groups(), "1 2 3 4 | 5 6 | 7 8");
  EXPECT_EQ(loopclone_find(id(3))->loop_id, id(3));
  EXPECT_EQ(loopclone_find(id(9)), nullptr);

  loopclone_remove(id(9));  // in no group
  EXPECT_EQ(groups(), "1 2 3 4 | 5 6 | 7 8");
  loopclone_remove(id(1));  // a group's first member: the next takes its place
  EXPECT_EQ(groups(), "2 3 4 | 5 6 | 7 8");
  loopclone_remove(id(3));  // a middle member
  EXPECT_EQ(groups(), "2 4 | 5 6 | 7 8");
  loopclone_remove(id(5));
  loopclone_remove(id(6));  // the group disappears
  EXPECT_EQ(groups(), "2 4 | 7 8");
  loopclone_remove(id(7));
  loopclone_remove(id(8));  // the last group goes: appending still works
  loopclone_add_pair(id(10), id(11));
  EXPECT_EQ(groups(), "2 4 | 10 11");
  loopclone_remove(id(2));
  loopclone_remove(id(4));
  loopclone_remove(id(10));
  loopclone_remove(id(11));
  EXPECT_EQ(groups(), "");
  loopclone_add_pair(id(12), id(13));
  EXPECT_EQ(groups(), "12 13");
  loopclone_pool_release();
}

TEST_F(LoopCloning, InvarianceTargetsReachOutAsFarAsTheBoundsAllow) {
  test::ir_unit u = test::build_unit(R"(
    @box box
      @o do i = 1, n
        @m do j = 1, 10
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
  placeholder->type_of_operation = 175;
  placeholder->left.set_block(m);
  u["p"]->stmt_expression->right.node()->right.node()->left.set_node(placeholder);

  loop_invariance_targets(nullptr);
  EXPECT_EQ(o->related_block, o);      // n may change anywhere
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
