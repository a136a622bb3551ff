// Expression nodes: the free list before the registry, freeing whole trees through the marked
// fields only, the number conversions, the per-unit reset, and the operand accessors checked
// against the operand tables.
#include "ir/expression_nodes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "expr_fixture.hpp"
#include "foundation/storage_test_support.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class ExpressionNodes : public test::expr_test {};

TEST_F(ExpressionNodes, FreedNodesComeBackBeforeTheRegistryGrows) {
  expression_node* a = expr_new_node(true);
  expression_node* b = expr_new_node(true);
  EXPECT_EQ(expr_node_count(), 2);
  EXPECT_EQ(expr_ptr_to_num(a, false), 1);
  EXPECT_EQ(expr_ptr_to_num(b, false), 2);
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
  const int32_t number = expr_ptr_to_num(n, false);
  EXPECT_EQ(expr_num_to_ptr(number, false), n);
  EXPECT_EQ(expr_ptr_to_num(nullptr, false), 0);
  EXPECT_EQ(expr_num_to_ptr(0, false), nullptr);
  EXPECT_EQ(expr_num_to_ptr(100000, true), nullptr);
  EXPECT_TRUE(expr_pointer_valid(n));
  statement_record foreign;
  const auto* alien = reinterpret_cast<const expression_node*>(&foreign);
  EXPECT_FALSE(expr_pointer_valid(alien));
  EXPECT_EQ(expr_ptr_to_num(alien, true), -1);
  test::expect_internal_error("ptr_to_num", [] {
    statement_record other;
    expression_nodes_module_init();
    expr_ptr_to_num(reinterpret_cast<const expression_node*>(&other), false);
  });
}

TEST_F(ExpressionNodes, ThePerUnitResetStartsNumberingAgain) {
  for (int32_t k = 0; k < 3; ++k) expr_new_node(true);
  expression_node* freed = expr_new_node(true);
  expr_free_node(freed);
  expr_pool_reset();
  EXPECT_EQ(expr_node_count(), 0);
  expression_node* first = expr_new_node(true);
  EXPECT_EQ(expr_ptr_to_num(first, false), 1);
  EXPECT_EQ(expr_node_count(), 1);
  test::expect_internal_error("exprutil not allocated", [] {
    expression_nodes_set_initialised(false);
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

// What each operator's fields hold decides which accessor may touch them: 182 keeps its value in
// `left`, a reference (1) its symbol in `right`, a cast (10) its C type in `left` and its operand in
// `right`, an intrinsic call (65) its code in `left` and its arguments in `right`, 11 and 72 have
// both operands.
TEST_F(ExpressionNodes, AccessorsThatFitTheOperandTablesPass) {
  expression_node* c = num(7);
  EXPECT_EQ(c->left_value(), 7);
  const int32_t x = var("x", 14);
  expression_node* r = expr_make_symref(x, op_ref_use);
  EXPECT_EQ(r->right_value(), x);
  expression_node* sum = op(c, op_add, r);
  EXPECT_EQ(sum->left_node(), c);
  EXPECT_EQ(sum->right_node(), r);
  EXPECT_EQ(sum->left_slot(), &sum->left);
  expression_node* cast = expr_new_node(true);
  cast->type_of_operation = op_cast;
  cast->set_left_ctype(nullptr);
  cast->set_right_node(sum);
  EXPECT_EQ(cast->left_ctype(), nullptr);
  EXPECT_EQ(cast->right_node(), sum);
  expression_node* call = expr_new_node(true);
  call->type_of_operation = op_intrinsic_call;
  call->set_left_value(317);
  call->set_right_node(op(cast, op_list, nullptr));
  EXPECT_EQ(call->left_value(), 317);
  EXPECT_EQ(call->right_node()->left_node(), cast);
  // A one-operand operator made without the missing operand keeps that field clear.
  expression_node* neg = op(nullptr, op_negate, num(1));
  EXPECT_FALSE(neg->left.is_set());
  // Raw words need no operator: copies and comparisons of payloads and operands alike.
  EXPECT_TRUE(num(7)->left == c->left);
}

TEST_F(ExpressionNodes, AnAccessAgainstTheOperandTablesStopsInCheckedBuilds) {
  if (!expr_operands_checked) GTEST_SKIP() << "release build: the accessors are not checked";
  struct row {
    const char* text;  // the internal error's text
    std::function<void(expression_node*)> access;
    int32_t op;
  };
  const row rows[] = {
      {"op 182 left: node read", [](expression_node* n) { (void)n->left_node(); }, op_constant},
      {"op 1 right: node read", [](expression_node* n) { (void)n->right_node(); }, op_ref_use},
      {"op 65 left: node read", [](expression_node* n) { (void)n->left_slot(); }, op_intrinsic_call},
      {"op 10 left: node write", [](expression_node* n) { n->set_left_node(n); }, op_cast},
      {"op 263 right: node write", [](expression_node* n) { n->set_right_node(n); }, op_infinity},
      {"op 11 left: payload read", [](expression_node* n) { (void)n->left_value(); }, op_add},
      {"op 72 right: payload read", [](expression_node* n) { (void)n->right_value(); }, op_list},
      {"op 65 right: payload read", [](expression_node* n) { (void)n->right_pointer<int>(); }, op_intrinsic_call},
      {"op 10 right: payload read", [](expression_node* n) { (void)n->left_ctype(), (void)n->right_value(); },
       op_cast},
      {"op 54 left: payload read", [](expression_node* n) { (void)n->left_block(); }, op_subscript},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    test::expect_internal_error_in_ir(r.text, [&] {
      expression_node* n = expr_new_node(true);
      n->type_of_operation = r.op;
      r.access(n);
    });
  }
}

}  // namespace
}  // namespace lor
