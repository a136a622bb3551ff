// Symbol substitution: uses of a symbol and placeholders of a block become copies of the
// replacement; the root, defining references and other blocks' placeholders stay; the lazy set-up
// of the three utility modules.
#include "restructure/substexpr.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "scalar/simplify.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// Substitutes into expression trees in place and checks which nodes were replaced, which stayed,
// and that no copy is shared. A call selects either uses of a symbol, with a null block, or the
// placeholders of one block, with symbol 0. Trees are parsed against unit_, so each test builds
// its unit first. The last test leaves expressions aside and follows the set-up and release of the
// utility modules.
class substexpr_test : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }
  expression_node* parse(const std::string& text) { return build_expression(unit_, text); }
  // Expected values go through the same parser and dumper as the results, so the tests don't
  // depend on the dump's format.
  std::string dump(const std::string& text) { return ir_dump_expression(parse(text)); }

  // Every node of the tree.
  static void nodes(const expression_node* e, std::set<const expression_node*>& out) {
    if (e == nullptr) return;
    out.insert(e);
    const int32_t op = e->type_of_operation;
    // The operand fields also hold constant values and block pointers, so they may be followed as
    // nodes only when the operation says so.
    if (op_has_left(op)) nodes(e->left.node(), out);
    if (op_has_right(op)) nodes(e->right.node(), out);
  }

  ir_unit unit_;
};

TEST_F(substexpr_test, EachUseBecomesItsOwnCopy) {
  unit_ = build_unit("@s x = 1\n");
  ir_variable(unit_, "a", 1);
  expression_node* e = parse("a(i) + i * 2");
  expression_node* replacement = parse("j + 1");
  expr_substitute_symbol(replacement, e, unit_.symbol("i"), nullptr);
  ASSERT_EQ(e->type_of_operation, op_add);
  EXPECT_EQ(ir_dump_expression(e->left.node()), dump("a(j + 1)"));
  const expression_node* product = e->right.node();
  ASSERT_EQ(product->type_of_operation, op_multiply);
  EXPECT_EQ(ir_dump_expression(product->left.node()), dump("j + 1"));
  EXPECT_EQ(ir_dump_expression(product->right.node()), dump("2"));
  std::set<const expression_node*> in_tree;
  nodes(e, in_tree);
  // The caller's replacement is not linked into the tree even for the last use; it stays a
  // separate expression, unchanged.
  EXPECT_EQ(in_tree.count(replacement), 0u);
  // Two copies of j + 1: four nodes of the replacement's shape, none shared.
  int32_t adds = 0;
  // The root is itself an addition and is left out. Since the set holds a shared node once, one
  // copy used in both places would count 1, not 2.
  for (const expression_node* n : in_tree)
    if (n->type_of_operation == op_add && n != e) ++adds;
  EXPECT_EQ(adds, 2);
  EXPECT_EQ(ir_dump_expression(replacement), dump("j + 1"));
}

TEST_F(substexpr_test, TheRootAndDefiningReferencesStay) {
  unit_ = build_unit("@s i = i + 1\n");
  expression_node* root = parse("i");
  expression_node* before = root;
  expression_node* replacement = parse("7");
  // The whole tree is one use of i, yet it stays a reference: a use is replaced only as the
  // operand of another node.
  expr_substitute_symbol(replacement, root, unit_.symbol("i"), nullptr);
  EXPECT_EQ(root, before);
  EXPECT_EQ(root->type_of_operation, op_ref_use);
  statement_record* s = unit_["s"];
  // Here i = i + 1 becomes i = 7 + 1. The left side must remain a definition, since a constant
  // can't be stored into.
  expr_substitute_symbol(replacement, s->stmt_expression, unit_.symbol("i"), nullptr);
  const expression_node* target = s->stmt_expression->left.node();
  EXPECT_EQ(target->type_of_operation, op_ref_def);
  const expression_node* sum = s->stmt_expression->right.node();
  EXPECT_EQ(sum->left.node()->type_of_operation, op_constant);
  EXPECT_EQ(sum->left.node()->left_value(), 7);
  EXPECT_IR_CONSISTENT();
}

TEST_F(substexpr_test, PlaceholdersOfOneBlockOnly) {
  unit_ = build_unit(
      "@d1 do i = 1, n\n"
      "@d2 do j = 1, n\n"
      "@s x = ci#d1 + ci#d2\n"
      "enddo\n"
      "enddo\n");
  statement_record* s = unit_["s"];
  expression_node* replacement = parse("k - 1");
  block_record* outer = unit_.loops.at("d1");
  block_record* inner = unit_.loops.at("d2");
  // With symbol 0 the block alone selects. Both operands are loop-index placeholders, but only the
  // one naming the outer loop becomes k - 1; the other still points to the inner loop.
  expr_substitute_symbol(replacement, s->stmt_expression, 0, outer);
  const expression_node* sum = s->stmt_expression->right.node();
  EXPECT_EQ(ir_dump_expression(sum->left.node()), dump("k - 1"));
  ASSERT_EQ(sum->right.node()->type_of_operation, op_loop_index);
  EXPECT_EQ(sum->right.node()->left.block(), inner);
}

TEST_F(substexpr_test, ALongSumNeedsNoDeepRecursion) {
  unit_ = build_unit("@s x = 1\n");
  const int32_t i = ir_variable(unit_, "i");
  expression_node* e = expr_make_symref(i, op_ref_use);
  // Each step makes the old sum the left operand, so the tree is 100000 additions deep on the
  // left, and a recursion down that side could exhaust the stack. Every use of i is a node of its
  // own.
  for (int32_t k = 0; k < 100000; ++k) e = expr_make_op(e, op_add, expr_make_symref(i, op_ref_use));
  expression_node* replacement = parse("2");
  expr_substitute_symbol(replacement, e, i, nullptr);
  int32_t constants = 0;
  const expression_node* n = e;
  for (; n->type_of_operation == op_add; n = n->left.node())
    if (n->right.node()->type_of_operation == op_constant) ++constants;
  // The walk down the left counts one constant per addition; the innermost left operand is the one
  // more that makes 100000 + 1.
  if (n->type_of_operation == op_constant) ++constants;
  EXPECT_EQ(constants, 100001);
}

TEST_F(substexpr_test, InitAndReleaseLeaveTheUtilitiesAsTheyWere) {
  // This module is started beforehand while the other two are not, so the release can be seen to
  // take down just what the set-up brought up.
  global_utilities_module_init();
  ASSERT_FALSE(simplify_initialised());
  ASSERT_FALSE(logical_initialised());
  subst_module_init();
  EXPECT_TRUE(subst_initialised());
  EXPECT_EQ(subst_peel_limit(), 2);
  EXPECT_TRUE(global_utilities_initialised());
  EXPECT_TRUE(simplify_initialised());
  EXPECT_TRUE(logical_initialised());
  subst_module_release();
  EXPECT_TRUE(global_utilities_initialised());
  EXPECT_FALSE(simplify_initialised());
  EXPECT_FALSE(logical_initialised());
  // Releasing the utilities does not reset the module's own initialised state; that takes the
  // separate clear below.
  EXPECT_TRUE(subst_initialised());
  subst_clear_initialised();
  EXPECT_FALSE(subst_initialised());
}

}  // namespace
}  // namespace lor::test
