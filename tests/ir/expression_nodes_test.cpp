// Expression nodes: the free list before the registry, freeing whole trees through the marked
// fields only, the number conversions and the per-unit reset.
#include "ir/expression_nodes.hpp"

#include <gtest/gtest.h>

#include "expr_fixture.hpp"
#include "foundation/storage_test_support.hpp"

namespace lor {
namespace {

class ExpressionNodes : public test::expr_test {};

TEST_F(ExpressionNodes, FreedNodesComeBackBeforeTheRegistryGrows) {
  expression_node* a = expr_new_node(true);
  expression_node* b = expr_new_node(true);
  EXPECT_EQ(expr_node_count(), 2);
  EXPECT_EQ(Exprutil_exprptrtonum(a, false), 1);
  EXPECT_EQ(Exprutil_exprptrtonum(b, false), 2);
  expression_node* freed = a;
  expr_free_node(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(freed->type_of_operation, op_none);
  expression_node* again = expr_new_node(false);
  EXPECT_EQ(again, freed);
  EXPECT_EQ(expr_node_count(), 2);
  // A zeroed node is all zeros, the reserved word included.
  again->scratch2.set_value(-5);
  again->reserved = 9;
  expr_free_node(again);
  expression_node* z = expr_new_node(true);
  EXPECT_EQ(z->scratch2.raw(), 0u);
  EXPECT_EQ(z->reserved, 0);
  EXPECT_FALSE(z->left.is_set());
}

TEST_F(ExpressionNodes, FreeingATreeFollowsOnlyMarkedFields) {
  // A right-leaning list of 60 cells, each with a variable reference whose symbol number sits in
  // `right`: 120 nodes, more than the 20 pending entries of the walk's stack.
  const int32_t s = var("x", 14);
  expression_node* l = nullptr;
  for (int32_t k = 0; k < 60; ++k) l = expr_make_op(expr_make_symref(s, op_ref_use), op_list, l);
  const int32_t used = expr_node_count();
  EXPECT_EQ(used, 120);
  expr_dispose(l);
  EXPECT_EQ(l, nullptr);
  // Every node is on the free list now: taking 120 more does not grow the registry.
  for (int32_t k = 0; k < 120; ++k) expr_new_node(false);
  EXPECT_EQ(expr_node_count(), used);
  expr_new_node(false);
  EXPECT_EQ(expr_node_count(), used + 1);
  expression_node* none = nullptr;
  expr_dispose(none);  // nothing
}

TEST_F(ExpressionNodes, FreeingATreeWhoseLeftSidesBranchDeeplyFreesEveryNode) {
  // Each right-spine node holds a left subtree that is itself a short right chain: the pending
  // stack fills up and the walk recurses past it.
  expression_node* t = nullptr;
  for (int32_t k = 0; k < 40; ++k) t = op(op(num(k), op_add, num(k)), op_list, t);
  const int32_t used = expr_node_count();
  expr_free_tree(t);
  for (int32_t k = 0; k < used; ++k) expr_new_node(false);
  EXPECT_EQ(expr_node_count(), used);
}

TEST_F(ExpressionNodes, NumberConversions) {
  expression_node* n = expr_new_node(true);
  const int32_t number = Exprutil_exprptrtonum(n, false);
  EXPECT_EQ(expr_num_to_ptr(number, false), n);
  EXPECT_EQ(Exprutil_exprptrtonum(nullptr, false), 0);
  EXPECT_EQ(expr_num_to_ptr(0, false), nullptr);
  EXPECT_EQ(expr_num_to_ptr(100000, true), nullptr);
  EXPECT_TRUE(expr_pointer_valid(n));
  statement_record foreign;
  const auto* alien = reinterpret_cast<const expression_node*>(&foreign);
  EXPECT_FALSE(expr_pointer_valid(alien));
  EXPECT_EQ(Exprutil_exprptrtonum(alien, true), -1);
  test::expect_internal_error("ptr_to_num", [] {
    statement_record other;
    exprutil_module_init();
    Exprutil_exprptrtonum(reinterpret_cast<const expression_node*>(&other), false);
  });
}

TEST_F(ExpressionNodes, ThePerUnitResetStartsNumberingAgain) {
  for (int32_t k = 0; k < 3; ++k) expr_new_node(true);
  expression_node* freed = expr_new_node(true);
  expr_free_node(freed);
  expr_pool_reset();
  EXPECT_EQ(expr_node_count(), 0);
  expression_node* first = expr_new_node(true);
  EXPECT_EQ(Exprutil_exprptrtonum(first, false), 1);
  EXPECT_EQ(expr_node_count(), 1);
  test::expect_internal_error("exprutil not allocated", [] {
    exprutil_set_initialised(false);
    expr_pool_reset();
  });
}

TEST_F(ExpressionNodes, AWordHoldsNodesAndSignExtendedPayloads) {
  expr_word w;
  EXPECT_FALSE(w.is_set());
  w.set_value(-1);
  EXPECT_EQ(w.value(), -1);
  EXPECT_EQ(w.raw(), ~std::uintptr_t{0});
  expr_word v;
  v.set_value(-1);
  EXPECT_TRUE(w == v);
  expression_node* n = expr_new_node(true);
  w.set_node(n);
  EXPECT_EQ(w.node(), n);
  static_assert(sizeof(expr_word) == sizeof(void*));
}

}  // namespace
}  // namespace lor
