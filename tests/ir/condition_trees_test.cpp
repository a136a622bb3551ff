// Bound-condition trees: the registry's chunk size from the unit's size, and copies and disposal
// that leave their sources (and shared expressions) intact.
#include "ir/condition_trees.hpp"

#include <gtest/gtest.h>

#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class ConditionTrees : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

TEST_F(ConditionTrees, ChunkSizeFollowsTheUnitWithinItsBounds) {
  struct row {
    int32_t blocks;
    int32_t nodes;
    int32_t chunk;
  };
  // 3*3*200/10 = 180; the floor 100; the ceiling 10000, also where b*b*n passes 32 bits.
  for (const row r :
       {row{3, 200, 180}, row{1, 50, 100}, row{0, 0, 100}, row{1000, 200, 10000}, row{70000, 20, 10000}}) {
    test::start_ir();
    for (int32_t i = 0; i < r.nodes; ++i) expr_new_node(true);
    current_unit_globals.block_count = r.blocks;
    cond_module_init();
    EXPECT_EQ(cond_chunk_size(), r.chunk) << r.blocks << " blocks, " << r.nodes << " nodes";
    EXPECT_TRUE(cond_initialised());
  }
}

TEST_F(ConditionTrees, CopyIsDeepAndDisposingItLeavesTheSource) {
  cond_module_init();
  expression_node* shared = expr_new_node(true);
  shared->type_of_operation = op_constant;
  // (v7 - 3) * other
  condition_node* v = cond_node_new(1);
  v->operand1 = 7;
  condition_node* c = cond_node_new(0);
  c->operand1 = 3;
  condition_node* diff = cond_node_new(3);
  diff->set_first(v);
  diff->set_second(c);
  condition_node* other = cond_node_new(8);
  other->operand1 = reinterpret_cast<std::intptr_t>(shared);
  condition_node* prod = cond_node_new(4);
  prod->set_first(diff);
  prod->set_second(other);

  condition_node* copy = cond_tree_copy(prod);
  ASSERT_NE(copy, prod);
  ASSERT_EQ(copy->kind, 4);
  condition_node* cdiff = copy->first();
  ASSERT_NE(cdiff, diff);
  EXPECT_EQ(cdiff->kind, 3);
  EXPECT_NE(cdiff->first(), v);
  EXPECT_EQ(cdiff->first()->operand1, 7);
  EXPECT_EQ(cdiff->second()->operand1, 3);
  // A kind-8 leaf shares its expression with the copy.
  EXPECT_NE(copy->second(), other);
  EXPECT_EQ(copy->second()->expression(), shared);
  EXPECT_EQ(cond_tree_copy(nullptr), nullptr);

  cond_tree_dispose(copy);
  EXPECT_EQ(copy, nullptr);
  // The source and the shared expression are intact; new nodes reuse the freed records.
  EXPECT_EQ(prod->first(), diff);
  EXPECT_EQ(diff->first()->operand1, 7);
  EXPECT_EQ(diff->second()->operand1, 3);
  EXPECT_EQ(other->expression(), shared);
  EXPECT_EQ(shared->type_of_operation, op_constant);
  condition_node* fresh = cond_node_new(2);
  EXPECT_EQ(fresh->first(), nullptr);
  EXPECT_EQ(fresh->second(), nullptr);
  EXPECT_NE(fresh, prod);
  EXPECT_NE(fresh, diff);

  condition_node* none = nullptr;
  cond_tree_dispose(none);  // nil does nothing
  cond_pool_empty();
  cond_pool_release();
}

}  // namespace
}  // namespace lor
