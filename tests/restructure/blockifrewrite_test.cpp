// Block IF rewriting: the depth of a group tree, which statements' flow to a join may be
// redirected, and a THEN part ending in RETURN.
#include "restructure/blockifrewrite.hpp"

#include <gtest/gtest.h>

#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/parser_test_support.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/iftoblockif.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

TEST(blockifrewrite, TreeDepthCountsLevelsOfInnerGroups) {
  ifgroup_record a, b, c, e, d;
  EXPECT_EQ(blockifrewrite_tree_depth(nullptr), 0);
  EXPECT_EQ(blockifrewrite_tree_depth(&a), 1);
  a.next = &b;
  b.first_inner = &c;
  EXPECT_EQ(blockifrewrite_tree_depth(&a), 2);
  a.else_part = &e;  // inner groups of an ELSE part count as well
  e.first_inner = &d;
  d.first_inner = &b;
  EXPECT_EQ(blockifrewrite_tree_depth(&a), 4);
}

class blockifrewrite_built : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }
};

TEST_F(blockifrewrite_built, WhoseFlowToTheJoinCanBeRedirected) {
  ir_unit u = build_unit(
      "@a x = 1\n"
      "@g goto 10\n"
      "@r return\n"
      "@c call f(x)\n"
      "@l if (x > 0) y = 1\n"
      "10 continue\n");
  statement_record* j = u.at_line(6);
  EXPECT_FALSE(blockifrewrite_can_redirect(u["a"], j));  // falls to the CALL
  EXPECT_FALSE(blockifrewrite_can_redirect(u["g"], j));  // a jump never
  EXPECT_FALSE(blockifrewrite_can_redirect(u["r"], j));
  EXPECT_FALSE(blockifrewrite_can_redirect(u["c"], j));  // its first successor is the IF
  EXPECT_TRUE(blockifrewrite_can_redirect(u["c"], u["l"]));
  EXPECT_FALSE(blockifrewrite_can_redirect(u["l"], j));  // its second successor is its closer
}

class blockifrewrite_parsed : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    c_statement_fragments_module_init();
  }
};

TEST_F(blockifrewrite_parsed, AThenPartEndingInReturnKeepsItAndHasNoEdgeToTheEndIf) {
  parse_first_unit("int x, y; void f(int c) { if (c > 0) goto l; x = 1; return; l: y = 2; }\n");
  ASSERT_EQ(errors(), "");
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->block != nullptr) s->block->feature_flags |= feature_optimize_1;
  iftoblockif_phase();
  EXPECT_IR_CONSISTENT();
  // Both parts reach the flow sink's block, which becomes the join: the rest of the unit is the
  // ELSE part.
  EXPECT_EQ(ir_kinds(), "source kind 129 if assign return else target assign kind 32 endif sink");
  statement_record* ret = nullptr;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_return) ret = s;
  ASSERT_NE(ret, nullptr);
  ASSERT_EQ(ret->flow_succ_count, 1);
  EXPECT_NE(ret->flow_succs[0]->type_of_statement, stmt_kind_end_if);
}

}  // namespace
}  // namespace lor::test
