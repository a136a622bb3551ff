// Taking an expression out of its holder simplified: the edges of the hand-over (the main path,
// simplification in the root block's context, is tested with the statement simplification).
#include "parallel/expr_simplified.hpp"

#include <gtest/gtest.h>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"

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

// The main path: the tree comes back simplified, in the context of the unit's root block, whose
// option levels decide whether a real sum may be reassociated.
TEST(ExprTakeSimplifiedMain, SimplifiesInTheRootBlocksContext) {
  for (const std::uint32_t root_flags : {0u, static_cast<std::uint32_t>(feature_roundoff_1)}) {
    SCOPED_TRACE(root_flags);
    start_ir();
    ir_unit unit = build_unit("real r\nx = 0\n");
    current_unit_globals.root_block->feature_flags = root_flags;
    expression_node* holder = build_expression(unit, "n + 1 + 2");
    expression_node* taken = expr_take_simplified(holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(ir_dump_expression(taken), ir_dump_expression(build_expression(unit, "n + 3")));
    holder = build_expression(unit, "r + 1 + 2");
    taken = expr_take_simplified(holder);
    EXPECT_EQ(holder, nullptr);
    const std::string folded = ir_dump_expression(taken);
    // Without the roundoff level the real sum keeps its order; with it the constants fold.
    const char* expected = root_flags == 0 ? "r + 1 + 2" : "3 + r";
    EXPECT_EQ(folded, ir_dump_expression(build_expression(unit, expected)));
  }
}

}  // namespace
}  // namespace lor::test
