// Taking an expression out of its holder simplified: the edges of the hand-over (the main path,
// simplification in the root block's context, is tested with the statement simplification).
#include "parallel/expr_simplified.hpp"

#include <gtest/gtest.h>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {
namespace {

class ExprTakeSimplified : public c_loop_fixture {};

TEST_F(ExprTakeSimplified, NilHolderGivesNilAndAnUnimprovableTreeComesBackAsItWas) {
  parse_loop("void f(int *a, int n) { int i; for (i = 0; i < n; i++) a[i] = 0; }");
  expression_node* holder = nullptr;
  EXPECT_EQ(expr_take_simplified(holder), nullptr);
  EXPECT_EQ(holder, nullptr);

  expression_node* constant = expr_make_int_constant(7);
  holder = constant;
  expression_node* taken = expr_take_simplified(holder);
  EXPECT_EQ(holder, nullptr);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->type_of_operation, op_constant);
  int32_t value = 0;
  EXPECT_TRUE(expr_constant_value(taken, value, 0));
  EXPECT_EQ(value, 7);
  expr_dispose(taken);
}

}  // namespace
}  // namespace lor::test
