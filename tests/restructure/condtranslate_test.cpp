// Condition translation: negation by operators and by one .NOT., comparison of a selector with
// zero, the weight rule, and the internal error of an unknown mode.
#include "restructure/condtranslate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// Conditions are parsed within a unit that declares l1, l2 and l3 as logical. Expected texts go
// through the same parser and dump as the results, so a comparison does not depend on how the dump
// spells an operator.
class condtranslate_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    unit_ = build_unit("logical l1, l2, l3\n@s x = 1\n");
  }
  expression_node* parse(const std::string& text) { return build_expression(unit_, text); }
  std::string dump(const std::string& text) { return ir_dump_expression(parse(text)); }

  // Looks for a .NOT. anywhere in the tree. It goes down a side only when the operator has an
  // operand there, because the same field can hold a plain value instead of a node.
  static bool holds_not(const expression_node* e) {
    if (e == nullptr) return false;
    const int32_t op = e->type_of_operation;
    if (op == op_not) return true;
    return (op_has_left(op) && holds_not(e->left.node())) || (op_has_right(op) && holds_not(e->right.node()));
  }

  ir_unit unit_;
};

// The negated text is parsed and dumped too, so it has to give the same tree shape as the result
// and not just an equivalent condition.
struct negation_case {
  const char* condition;
  const char* negated;
};

// Fewer than three logical leaves: operators are rewritten, no .NOT. is added.
const negation_case by_operators[] = {
    {"a < b", "a >= b"},
    {"a <= b", "a > b"},
    {"a == b", "a != b"},
    {"a != b", "a == b"},
    {"a > b", "a <= b"},
    {"a >= b", "a < b"},
    {"(a < b) .AND. (c == d)", "(a >= b) .OR. (c != d)"},
    {"(a < b) .OR. (c == d)", "(a >= b) .AND. (c != d)"},
    {"l1 .XOR. l2", "l1 .EQV. l2"},
    {"l1 .EQV. l2", "l1 .NEQV. l2"},
    {"l1 .NEQV. l2", "l1 .EQV. l2"},
};

TEST_F(condtranslate_test, NegationRewritesOperators) {
  for (const negation_case& c : by_operators) {
    SCOPED_TRACE(c.condition);
    expression_node* e = parse(c.condition);
    expression_node* r = cond_translate_condition(e, cond_mode_negate);
    EXPECT_EQ(ir_dump_expression(r), dump(c.negated));
    // The dump already matches; this also makes sure that no .NOT. is left at any depth.
    EXPECT_FALSE(holds_not(r));
  }
}

const negation_case with_not[] = {
    {".NOT. x > 0", "x > 0"},                   // the .NOT. goes
    {"l1", ".NOT. l1"},                         // a logical leaf
    {"l1 .AND. l2", ".NOT. l1 .OR. .NOT. l2"},  // two logical leaves: De Morgan
};

TEST_F(condtranslate_test, NegationAddsOrRemovesNotWhereOperatorsDoNotSuffice) {
  for (const negation_case& c : with_not) {
    SCOPED_TRACE(c.condition);
    expression_node* e = parse(c.condition);
    EXPECT_EQ(ir_dump_expression(cond_translate_condition(e, cond_mode_negate)), dump(c.negated));
  }
  // With no operator to rewrite the condition is wrapped once.
  expression_node* e = parse("x + y");
  // Keeps the original root, to show that the new .NOT. is put over that very node and not over a
  // copy.
  expression_node* top = e;
  expression_node* r = cond_translate_condition(e, cond_mode_negate);
  ASSERT_EQ(r->type_of_operation, op_not);
  EXPECT_EQ(r->right.node(), top);
}

TEST_F(condtranslate_test, ThreeLogicalLeavesAreWrappedInOneNot) {
  // A relation is not a logical leaf, and neither is an operand that already has its own .NOT.:
  // the three conditions count 3, 1 and 1. From three leaves on, one .NOT. around the whole
  // replaces a .NOT. on each leaf.
  EXPECT_EQ(cond_count_logical_leaves(parse("l1 .AND. l2 .AND. l3")), 3);
  EXPECT_EQ(cond_count_logical_leaves(parse("l1 .AND. .NOT. l2")), 1);
  EXPECT_EQ(cond_count_logical_leaves(parse("(a < b) .AND. l1")), 1);
  expression_node* e = parse("l1 .AND. l2 .AND. l3");
  expression_node* top = e;
  expression_node* r = cond_translate_condition(e, cond_mode_negate);
  ASSERT_EQ(r->type_of_operation, op_not);
  EXPECT_EQ(r->right.node(), top);
  EXPECT_EQ(r->shape, expr_shape_scalar);
  // Negating it again takes the .NOT. away.
  EXPECT_EQ(cond_negate_with_not(r), top);
}

TEST_F(condtranslate_test, WrappingPassesParenthesesAndDropsThem) {
  // Both the .NOT. and the parentheses under it go, which leaves the bare reference to l1.
  expression_node* e = parse(".NOT. (l1)");
  expression_node* r = cond_negate_with_not(e);
  EXPECT_EQ(r->type_of_operation, op_ref_use);
  EXPECT_EQ(r->right_value(), unit_.symbol("l1"));
  // Here a .NOT. has to be added, and it goes directly over the reference with both pairs of
  // parentheses dropped.
  expression_node* p = parse("((l1))");
  r = cond_negate_with_not(p);
  ASSERT_EQ(r->type_of_operation, op_not);
  EXPECT_EQ(r->right.node()->type_of_operation, op_ref_use);
}

TEST_F(condtranslate_test, XorIsWrappedWhenTheNegationSwitchIsOff) {
  // With the switch on, the same condition becomes l1 .EQV. l2, as the table of operators above
  // expects.
  switch_block.negation_switch = 0;
  expression_node* e = parse("l1 .XOR. l2");
  expression_node* top = e;
  expression_node* r = cond_translate_condition(e, cond_mode_negate);
  ASSERT_EQ(r->type_of_operation, op_not);
  EXPECT_EQ(r->right.node(), top);
  // The operation code is still that of the exclusive or, so the operator was kept and just
  // wrapped.
  EXPECT_EQ(top->type_of_operation, 28);
}

TEST_F(condtranslate_test, ANotBelowAListNodeIsRemovedInPlace) {
  // The .NOT. is the left operand of a list node, not the root. The root must stay the same node
  // while its left side changes to the plain reference.
  expression_node* list = expr_make_op(parse(".NOT. l1"), op_subscript, parse("i"));
  expression_node* slot = list;
  expression_node* r = cond_negate_by_operators(slot);
  EXPECT_EQ(r, list);
  EXPECT_EQ(list->left.node()->type_of_operation, op_ref_use);
}

TEST_F(condtranslate_test, ACastIsPassedAndItsOperandNegated) {
  // The variable named cast holds the operand; e is the cast node, with the operand on its right
  // side.
  expression_node* cast = parse("a < b");
  expression_node* e = expr_make_op(nullptr, op_cast, cast);
  expression_node* r = cond_translate_condition(e, cond_mode_negate);
  EXPECT_EQ(r, e);
  // The operand is negated in place, a < b to a >= b, and the cast stays on top of it.
  EXPECT_EQ(cast->type_of_operation, op_ge);
}

// Pairs a translation mode with the operation code of the relation to zero that it must produce.
struct mode_case {
  int32_t mode;
  int32_t relation;
};
const mode_case modes[] = {{2, 18}, {3, 22}, {4, 20}, {5, 21}, {6, 19}, {7, 23}};

TEST_F(condtranslate_test, SelectorsAreComparedWithZero) {
  for (const mode_case& c : modes) {
    SCOPED_TRACE(c.mode);
    // A subtraction becomes the relation itself.
    expression_node* d = parse("a - b");
    expression_node* top = d;
    expression_node* r = cond_translate_condition(d, c.mode);
    // Comparing a - b with zero is the same as comparing a with b: a - b > 0 becomes a > b. The
    // subtraction node is reused with a new operator, so no zero is needed.
    EXPECT_EQ(r, top);
    EXPECT_EQ(r->type_of_operation, c.relation);
    EXPECT_EQ(r->type, 9);
    EXPECT_EQ(r->shape, expr_shape_scalar);
    // Any other selector is compared with a new zero.
    expression_node* x = parse("x");
    r = cond_translate_condition(x, c.mode);
    ASSERT_EQ(r->type_of_operation, c.relation);
    // The selector itself becomes the left operand, unchanged.
    EXPECT_EQ(r->left.node(), x);
    const expression_node* zero = r->right.node();
    ASSERT_EQ(zero->type_of_operation, op_constant);
    EXPECT_EQ(zero->left_value(), 0);
    // The new zero takes the selector's type, so both sides of the comparison agree.
    EXPECT_EQ(zero->type, x->type);
    EXPECT_EQ(r->type, 9);
  }
  // A logical selector is compared with an integer zero of type 14.
  expression_node* l = parse("l1");
  expression_node* r = cond_translate_condition(l, cond_mode_gt_zero);
  EXPECT_EQ(r->right.node()->type, 14);
  EXPECT_EQ(r->type_of_operation, op_gt);
  // Mode 0 keeps the condition.
  expression_node* k = parse("a < b");
  EXPECT_EQ(cond_translate_condition(k, cond_mode_keep), k);
}

// The weight, kept in aux_word2, is turned to 100 minus its value when a logical IF is negated: 30
// gives 70 and 1 gives 99. A weight of 100 would give 0, which is what an IF without a weight has,
// so it becomes 1. An absent weight stays 0, and modes other than negation leave the weight alone.
TEST_F(condtranslate_test, NegationComplementsTheWeightOfLogicalIfs) {
  struct weight_case {
    const char* line;
    int32_t mode;
    int32_t weight;
  };
  const weight_case cases[] = {
      {"@i if:30 (x > 0) y = 1", cond_mode_negate, 70},
      {"@i if:100 (x > 0) y = 1", cond_mode_negate, 1},
      {"@i if:1 (x > 0) y = 1", cond_mode_negate, 99},
      {"@i if:30 (x > 0) y = 1", cond_mode_keep, 30},
      {"@i if:30 (x > 0) y = 1", cond_mode_eq_zero, 30},
      {"@i if (x > 0) y = 1", cond_mode_negate, 0},
      {"@i if:30 (x > 0) then\ny = 1\nendif", cond_mode_negate, 30},  // a block IF keeps it
  };
  for (const weight_case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case needs a new unit, because the translation changes the statement it is given.
    start_ir();
    unit_ = build_unit(c.line);
    statement_record* i = unit_["i"];
    cond_translate(i, c.mode);
    EXPECT_EQ(i->aux_word2, c.weight);
    if (c.mode == cond_mode_negate) {
      // Negating x > 0 gives x <= 0, so 19 is the code of that relation. The block IF is negated
      // as well, although its weight is kept.
      EXPECT_EQ(i->stmt_expression->type_of_operation, 19);
    }
  }
}

TEST_F(condtranslate_test, AnUnknownModeIsAnInternalError) {
  expect_internal_error_in_ir("ERROR IN treatment", [this] {
    expression_node* e = parse("a < b");
    // Mode 8 is one past the highest mode in the table above.
    cond_translate_condition(e, 8);
  });
}

}  // namespace
}  // namespace lor::test
