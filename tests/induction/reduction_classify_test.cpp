// Reduction classification over IR-built assignments: a table of update shapes with the class
// each gets, the switches that gate classes and mixed-mode updates, and the variable found by
// identity only.
#include "ir_analysis/reduction_classify.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// The first plain read of the symbol in the tree, left operands first.
const expression_node* read_of(const expression_node* e, int32_t symbol) {
  if (e == nullptr) return nullptr;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use && e->right_value() == symbol) return e;
  if (op_has_left(op))
    if (const expression_node* r = read_of(e->left_node(), symbol)) return r;
  if (op_has_right(op)) return read_of(e->right_node(), symbol);
  return nullptr;
}

// Gives the symbol's references in the tree the type.
void retype(expression_node* e, int32_t symbol, int32_t type) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op) && e->right_value() == symbol) e->type = type;
  if (op_has_left(op)) retype(e->left_node(), symbol, type);
  if (op_has_right(op)) retype(e->right_node(), symbol, type);
}

class ReductionClassify : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    reduction_class_tables_init();
  }
  // The class of the assignment written `text` as an update of the named variable, read where the
  // right side first reads it.
  int32_t classify(const std::string& text, const std::string& variable = "s") {
    u = build_unit("real r, q\n@a " + text);
    // h is a short integer: its symbol and its references.
    const int32_t h = ir_typed_variable(u, "h", 12);
    expression_node* e = u["a"]->stmt_expression;
    retype(e, h, 12);
    return reduction_classify(e, read_of(e->right_node(), u.symbol(variable)), false);
  }
  ir_unit u;
};

TEST_F(ReductionClassify, UpdateShapes) {
  struct row {
    const char* text;
    const char* variable;
    int32_t cls;
  };
  const row rows[] = {
      {"s = s + x", "s", reduction_class_sum},
      {"s = x + s", "s", reduction_class_sum},
      {"s = s - x", "s", reduction_class_sum},
      {"s = x - s", "s", reduction_class_none},
      {"s = (s - x) - y", "s", reduction_class_sum},
      {"s = x - (s + y)", "s", reduction_class_none},
      {"s = (s) + x", "s", reduction_class_sum},
      {"s = ((s + x))", "s", reduction_class_sum},
      {"s = s * x", "s", reduction_class_product},
      {"s = x * (y * s)", "s", reduction_class_product},
      {"s = s * x + y", "s", reduction_class_none},
      {"s = s + x * y", "s", reduction_class_sum},
      {"s = s / x", "s", reduction_class_none},
      {"s = MAX(s, x)", "s", reduction_class_maximum},
      {"s = MAX0(x, s)", "s", reduction_class_maximum},
      {"s = MIN(s, x)", "s", reduction_class_minimum},
      {"s = MIN0(x, s)", "s", reduction_class_minimum},
      {"s = MAX(x, MIN(s, y))", "s", reduction_class_none},
      {"s = intrinsic#381(s, x)", "s", reduction_class_intrinsic_381},
      {"s = intrinsic#384(s, x)", "s", reduction_class_intrinsic_384},
      {"s = intrinsic#387(s, x)", "s", reduction_class_intrinsic_387},
      {"s = intrinsic#390(s, x)", "s", reduction_class_intrinsic_390},
      {"s = intrinsic#28(s, x)", "s", reduction_class_maximum},
      {"s = intrinsic#30(s, x)", "s", reduction_class_minimum},
      {"s = intrinsic#382(s, x)", "s", reduction_class_none},
      {"s = MOD(s, x)", "s", reduction_class_none},
      {"s = x", "s", reduction_class_none},
      {"s = t + x", "s", reduction_class_none},
      // Mixed modes: a real right side into an integer, a wider integer into a short one.
      {"w = w + r", "w", reduction_class_sum},
      {"h = h + w", "h", reduction_class_sum},
      {"r = r + w", "r", reduction_class_sum},
      // An integer left factor times a real right factor is refused.
      {"r = w * r", "r", reduction_class_none},
      {"r = r * q", "r", reduction_class_product},
  };
  for (const row& r : rows) EXPECT_EQ(classify(r.text, r.variable), r.cls) << r.text;
}

TEST_F(ReductionClassify, SwitchesGateTheirClasses) {
  struct row {
    bool reduction_classify_switches::*off;
    const char* text;
    const char* variable;
    int32_t cls;  // with the switch off
  };
  const row rows[] = {
      {&reduction_classify_switches::sums, "s = s + x", "s", reduction_class_none},
      {&reduction_classify_switches::sums, "s = s * x", "s", reduction_class_product},
      {&reduction_classify_switches::sums, "s = MAX(s, x)", "s", reduction_class_maximum},
      {&reduction_classify_switches::products, "s = s * x", "s", reduction_class_none},
      {&reduction_classify_switches::products, "s = s + x", "s", reduction_class_sum},
      {&reduction_classify_switches::intrinsics, "s = MAX(s, x)", "s", reduction_class_none},
      {&reduction_classify_switches::intrinsics, "s = MIN(s, x)", "s", reduction_class_none},
      {&reduction_classify_switches::intrinsics, "s = s - x", "s", reduction_class_sum},
      {&reduction_classify_switches::integer_from_real, "w = w + r", "w", reduction_class_none},
      {&reduction_classify_switches::integer_from_real, "h = h + w", "h", reduction_class_sum},
      {&reduction_classify_switches::same_class_widening, "h = h + w", "h", reduction_class_none},
      {&reduction_classify_switches::same_class_widening, "w = w + r", "w", reduction_class_sum},
      {&reduction_classify_switches::same_class_widening, "w = w + h", "w", reduction_class_sum},
  };
  for (const row& r : rows) {
    reduction_classify_reset();
    reduction_switches().*r.off = false;
    EXPECT_EQ(classify(r.text, r.variable), r.cls) << r.text;
  }
}

TEST_F(ReductionClassify, TheVariableIsFoundByIdentityAndTheValueTypeByItsMask) {
  u = build_unit("@a s = s + x\n@p p = p + 1\n@c if (c) s = s + x");
  expression_node* e = u["a"]->stmt_expression;
  const expression_node* read = read_of(e->right_node(), u.symbol("s"));
  // An equal node that is not the one of the tree.
  expression_node* twin = expr_copy(read);
  EXPECT_EQ(reduction_classify(e, twin, false), reduction_class_none);
  EXPECT_EQ(reduction_classify(e, nullptr, false), reduction_class_none);
  EXPECT_EQ(reduction_classify(nullptr, read, false), reduction_class_none);
  EXPECT_EQ(reduction_classify(e, read, true), reduction_class_sum);
  // A logical or an address value is outside the class's mask.
  for (int32_t type : {9, 5, 26}) {
    e->right_node()->type = type;
    EXPECT_EQ(reduction_classify(e, read, false), reduction_class_none) << type;
  }
  e->right_node()->type = 14;
  // An array assignment is no scalar update.
  e->shape = expr_shape_array;
  EXPECT_EQ(reduction_classify(e, read, false), reduction_class_none);
  e->shape = expr_shape_scalar;
  // Under an operator-79 wrapper a sum is found, a product never.
  expression_node* wrapped = expr_make_op(build_expression(u, "c"), op_conditional_assignment, e);
  EXPECT_EQ(reduction_classify(wrapped, read, false), reduction_class_sum);
  expression_node* prod = build_expression(u, "s * x");
  const expression_node* prod_read = read_of(prod, u.symbol("s"));
  expression_node* assign = expr_make_op(expr_make_symref(u.symbol("s"), op_ref_def), op_assign, prod);
  assign->shape = expr_shape_scalar;
  EXPECT_EQ(reduction_classify(assign, prod_read, false), reduction_class_product);
  expression_node* wrapped_prod = expr_make_op(build_expression(u, "c"), op_conditional_assignment, assign);
  EXPECT_EQ(reduction_classify(wrapped_prod, prod_read, false), reduction_class_none);
}

TEST_F(ReductionClassify, FloatingReductionsNeedLeaveToReassociate) {
  u = build_unit("@a s = s + x");
  statement_record* s = u["a"];
  EXPECT_TRUE(reduction_reassociation_allowed(s, 14));
  EXPECT_TRUE(reduction_reassociation_allowed(s, 11));
  for (int32_t type : {17, 18, 19, 20, 22}) {
    s->block->feature_flags &= ~feature_roundoff_levels;
    EXPECT_FALSE(reduction_reassociation_allowed(s, type)) << type;
    s->block->feature_flags |= feature_roundoff_1;
    EXPECT_FALSE(reduction_reassociation_allowed(s, type)) << type;
    s->block->feature_flags |= feature_roundoff_2;
    EXPECT_TRUE(reduction_reassociation_allowed(s, type)) << type;
  }
}

}  // namespace
}  // namespace lor::test
