// The index-expression pool and the ordering of expression trees.
#include "dependence/index_expressions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// Checks two things: the pool that hands out index-expression nodes, and expr_order_compare, which
// ranks two expression trees. The comparison answers 0 for equal trees, 1 when the first comes
// before the second and 2 when it comes after, and flags passed to it relax or tighten what counts
// as equal. SetUp starts the IR before each test, and the small helpers build the trees to
// compare. Only the tests of the pool itself call indexexpr_pool_init; the ordering tests go
// straight to the builders.
class IndexExpr : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }

  Index_Expression* constant(int32_t value, int32_t type = 14) { return index_constant(value, type); }
  Index_Expression* symbol(int32_t s, int32_t level = -1) { return index_symbol(s, level); }
  Index_Expression* sum(Index_Expression* l, Index_Expression* r) { return index_sum(l, r); }
};

TEST_F(IndexExpr, ThePoolAndItsMarkers) {
  indexexpr_pool_init();
  EXPECT_TRUE(indexexpr_initialised());
  EXPECT_FALSE(indexexpr_valid(nullptr));
  // The markers have nodes of their own in the pool, yet count as invalid just as null does, so a
  // caller can test a result once before using it.
  EXPECT_FALSE(indexexpr_valid(indexexpr_end_marker()));
  EXPECT_FALSE(indexexpr_valid(indexexpr_folded_marker()));
  EXPECT_EQ(indexexpr_end_marker()->type_of_operation, op_unused);
  EXPECT_EQ(indexexpr_folded_marker()->type_of_operation, op_unused);
  Index_Expression* n = indexexpr_new();
  EXPECT_TRUE(indexexpr_valid(n));
  EXPECT_EQ(indexexpr_number(n), 3);  // after the two markers
  // Node 3 plus 150 more reaches number 153, so the nodes no longer fit in one chunk and validity
  // has to hold across chunks.
  for (int k = 0; k < 150; ++k) indexexpr_new();  // a second chunk of 100
  EXPECT_TRUE(indexexpr_valid(indexexpr_new()));
  indexexpr_pool_free();
  EXPECT_FALSE(indexexpr_initialised());
}

TEST_F(IndexExpr, AnAddressOutsideThePoolStopsTheRun) {
  expression_node* plain = expr_make_int_constant(1);
  indexexpr_pool_init();
  // Null and the markers give a plain false, but a node made outside the pool raises the internal
  // error instead of returning.
  expect_internal_error_in_ir("invalid index_expression", [&] { indexexpr_valid(plain); });
}

TEST_F(IndexExpr, OrderingCases) {
  ir_unit u = build_unit("x = 1");
  const int32_t s = ir_variable(u, "k");
  struct row {
    const char* what;
    const expression_node* a;
    const expression_node* b;
    expr_order_flags flags;
    int32_t expected;
  };
  Index_Expression* five14 = constant(5, 14);
  Index_Expression* five15 = constant(5, 15);
  // Each row changes one thing, so a failure names the rule that broke. In the last row the
  // leading 1s tie and the second terms, s against s + 1, decide.
  const row rows[] = {
      {"both absent", nullptr, nullptr, {}, 0},
      {"absent, present", nullptr, five14, {}, 1},
      {"present, absent", five14, nullptr, {}, 2},
      {"type 14 before 15", five14, five15, {}, 1},
      {"type 15 after 14", five15, five14, {}, 2},
      {"integer kinds alike", five14, five15, {.integer_kinds_alike = true}, 0},
      {"by value", constant(4), constant(9), {}, 1},
      {"by operator: reference before sum", symbol(s), sum(constant(1), constant(2)), {}, 1},
      {"levels ignored", symbol(s, 2), symbol(s, 1), {}, 0},
      {"levels compared", symbol(s, 2), symbol(s, 1), {.by_level = true}, 2},
      {"sums by their terms", sum(constant(1), symbol(s)), sum(constant(1), symbol(s + 1)), {}, 1},
  };
  for (const row& r : rows) EXPECT_EQ(expr_order_compare(r.a, r.b, r.flags), r.expected) << r.what;
}

TEST_F(IndexExpr, ReferenceFormsAndSymbolConstants) {
  ir_unit u = build_unit("x = 1\nparameter m");
  const int32_t k = ir_variable(u, "k");
  symbol_record* r = sym_fetch(k);
  // The value counts as known only with this flag set, and both changes are made before sym_put,
  // ahead of the comparisons that rely on them.
  r->flags |= flag_value_known;
  r->value = 7;
  sym_put(r);
  Index_Expression* use = symbol(k);
  Index_Expression* def = symbol(k);
  def->type_of_operation = op_ref_def;
  Index_Expression* list = symbol(k);
  list->type_of_operation = op_ref_list;
  EXPECT_NE(expr_order_compare(use, def), 0);
  EXPECT_EQ(expr_order_compare(use, def, {.op2_as_op1 = true}), 0);
  // op2_as_op1 folds only the op_ref_def form into a use; the op_ref_list form needs the wider
  // ops2_to_4_as_op1.
  EXPECT_NE(expr_order_compare(use, list, {.op2_as_op1 = true}), 0);
  EXPECT_EQ(expr_order_compare(use, list, {.ops2_to_4_as_op1 = true}), 0);
  int32_t v = 0;
  ASSERT_TRUE(indexexpr_constant_value(use, v));
  EXPECT_EQ(v, 7);
  {
    EXPECT_NE(expr_order_compare(use, constant(7)), 0);
    // With symbol_constants the reference stands for its value 7, on either side, so it equals 7
    // but still differs from 8.
    EXPECT_EQ(expr_order_compare(use, constant(7), {.symbol_constants = true}), 0);
    EXPECT_EQ(expr_order_compare(constant(7), use, {.symbol_constants = true}), 0);
    EXPECT_NE(expr_order_compare(use, constant(8), {.symbol_constants = true}), 0);
  }
}

TEST_F(IndexExpr, UnmatchedNodesNeverCompareEqual) {
  expression_node* a = expr_new_node(true);
  a->type_of_operation = op_unmatched;
  expression_node* b = expr_new_node(true);
  b->type_of_operation = op_unmatched;
  EXPECT_EQ(expr_order_compare(a, b), 1);
  EXPECT_EQ(expr_order_compare(b, a), 1);
  // Even a node against itself gives 1, so a shortcut on equal pointers would break this, and
  // swapping the arguments does not swap the answer.
  EXPECT_EQ(expr_order_compare(a, a), 1);
}

// Loop terms order by their loops' block numbers, so the order is the same on every run; two
// copies of one loop's term are equal.
TEST_F(IndexExpr, LoopTermsOrderByBlockNumber) {
  ir_unit u = build_unit("@o do i = 1, n\n@in do j = 1, n\nx = 1\nenddo\nenddo");
  block_record* outer = u["o"]->block;
  block_record* inner = u["in"]->block;
  // The expected 1 and 2 below follow only if the outer loop has the lower number, so that is
  // settled first.
  ASSERT_LT(block_ptr_to_num(outer, true), block_ptr_to_num(inner, true));
  EXPECT_EQ(expr_order_compare(index_loop_term(outer), index_loop_term(inner)), 1);
  EXPECT_EQ(expr_order_compare(index_loop_term(inner), index_loop_term(outer)), 2);
  EXPECT_EQ(expr_order_compare(index_loop_term(inner), index_loop_term(inner)), 0);
}

// A 100,000-term sum compares without deep recursion, equal to its copy and before a copy whose
// last term is larger.
TEST_F(IndexExpr, VeryLongSumsCompareWithoutRecursion) {
  constexpr int32_t terms = 100000;
  auto build = [&](int32_t last) {
    Index_Expression* chain = constant(last);
    // Counting down nests the sum to the right: 1 + (2 + (... + (99999 + last))).
    for (int32_t k = terms - 1; k >= 1; --k) chain = sum(constant(k), chain);
    return chain;
  };
  Index_Expression* a = build(terms);
  Index_Expression* b = build(terms);
  // Differs from the first chain only in its deepest term, 100001 against 100000, so the
  // comparison must reach the very end to tell them apart.
  Index_Expression* c = build(terms + 1);
  EXPECT_EQ(expr_order_compare(a, b), 0);
  EXPECT_EQ(expr_order_compare(a, c), 1);
  EXPECT_EQ(expr_order_compare(c, a), 2);
}

}  // namespace
}  // namespace lor::test
