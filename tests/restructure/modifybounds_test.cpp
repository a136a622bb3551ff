// New bounds of interchanged triangular loops: formulas become DO bounds, the body's index uses
// are rebased, the listing notes the change.
#include "restructure/modifybounds.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/stmtutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Follows the right links of the header's expression chain and gives the first cell with this
// operation, or null when there is none. Most callers dereference the result at once, so the cell
// they ask for has to exist.
expression_node* modtrian_test_cell(statement_record* header, int32_t op) {
  for (expression_node* c = header->stmt_expression; c != nullptr; c = c->right_node())
    if (c->type_of_operation == op) return c;
  return nullptr;
}

// Counts the cells linked to the right of the call node and leaves out the node itself, so min(n,
// 3, 7) counts 3.
int32_t modtrian_test_arg_count(const expression_node* call) {
  int32_t n = 0;
  for (const expression_node* c = call->right_node(); c != nullptr; c = c->right_node()) ++n;
  return n;
}

// Two nested loops, each with a region record of its own. Records and formulas are kept in deques
// because they point at one another: appending to a deque leaves earlier elements where they are,
// which a vector would not.
class modifybounds_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    unit_ = build_unit("@o do i = 1, n\n@d do j = 1, n\n@s a(j) = ci#d\nenddo\nenddo\n");
    outer_ = region(unit_.loops["o"], nullptr);
    inner_ = region(unit_.loops["d"], outer_);
  }
  // Adds a region one level below its parent, or at level 1 without one. The parent's first_child
  // is overwritten and no sibling is linked, so this builds chains, not wider trees.
  fullmake_region_record* region(block_record* b, fullmake_region_record* parent) {
    records_.emplace_back();
    fullmake_region_record* r = &records_.back();
    r->source_block = b;
    r->new_block = b;
    r->parent = parent;
    r->level = parent != nullptr ? parent->level + 1 : 1;
    if (parent != nullptr) parent->first_child = r;
    return r;
  }
  const fullmake_bound_formula* formula(int32_t tag, std::intptr_t value = 0, const fullmake_bound_formula* a = nullptr,
                                        const fullmake_bound_formula* b = nullptr, block_record* block = nullptr) {
    fullmake_bound_formula& f = formulas_.emplace_back();
    f.kind = tag;
    // Kinds 2 to 6 combine two formulas. Kind 7 keeps a block pointer in the first operand, and
    // the other kinds keep the plain value there, such as a constant or a symbol.
    if (tag >= 2 && tag <= 6) {
      f.set_first(const_cast<fullmake_bound_formula*>(a));
      f.set_second(const_cast<fullmake_bound_formula*>(b));
    } else {
      f.operand1 = tag == 7 ? reinterpret_cast<std::intptr_t>(block) : value;
    }
    return &f;
  }
  ir_unit unit_;
  std::deque<fullmake_region_record> records_;
  std::deque<fullmake_bound_formula> formulas_;
  fullmake_region_record* outer_ = nullptr;
  fullmake_region_record* inner_ = nullptr;
};

TEST_F(modifybounds_test, ATriangularLowerBoundRebasesTheBodyAndIsNoted) {
  // The new lower bound is i + 1: a sum (kind 2) of the outer loop's index (kind 7) and the
  // constant 1 (kind 0).
  const fullmake_bound_formula* lower = formula(2, 0, formula(7, 0, nullptr, nullptr, unit_.loops["o"]), formula(0, 1));
  inner_->engine_words[0] = reinterpret_cast<std::intptr_t>(lower);
  inner_->engine_words[1] = reinterpret_cast<std::intptr_t>(formula(9));
  inner_->engine_words[2] = 5;
  fullmake_region_record* first = outer_;
  // The call starts at the outer region, so the inner loop changes only if the walk goes down to
  // the child.
  modifybounds_delete_loops(first);
  EXPECT_IR_CONSISTENT();
  statement_record* header = unit_["d"];
  const expression_node* lo = modtrian_test_cell(header, op_do_initial)->left_node();
  ASSERT_EQ(lo->type_of_operation, op_add);
  EXPECT_EQ(lo->left_node()->type_of_operation, op_ref_use);
  EXPECT_EQ(lo->left_node()->right_value(), unit_.symbol("i"));
  EXPECT_EQ(lo->right_node()->left_value(), 1);
  EXPECT_EQ(modtrian_test_cell(header, op_do_limit)->left_node()->left_value(), 999999);
  const expression_node* clause = modtrian_test_cell(header, 169);
  ASSERT_NE(clause, nullptr);
  EXPECT_EQ(clause->left_node()->left_value(), 5);
  // a(j) = ((ci + (i + 1)) - 1)
  const expression_node* value = unit_["s"]->stmt_expression->right_node();
  // The shift is new lower bound minus old. With i = 3 and ci = 1 the value is 1 + (3 + 1) - 1 =
  // 4, the first value of the new range.
  ASSERT_EQ(value->type_of_operation, op_subtract);
  ASSERT_EQ(value->left_node()->type_of_operation, op_add);
  EXPECT_EQ(value->left_node()->left_node()->type_of_operation, op_loop_index);
  EXPECT_EQ(value->left_node()->right_node()->type_of_operation, op_add);
  EXPECT_EQ(value->right_node()->left_value(), 1);
  EXPECT_EQ(unit_.loops["d"]->related_block, unit_.loops["d"]);
  EXPECT_EQ(queued_messages(), (std::vector<int32_t>{100164}));
  // The outer loop had no formula: untouched.
  EXPECT_EQ(modtrian_test_cell(unit_["o"], op_do_initial)->left_node()->left_value(), 1);
}

TEST_F(modifybounds_test, AnUnchangedLowerBoundLeavesTheBodyAlone) {
  // The loop already starts at 1, so the shift would be zero and the index node must stay bare.
  inner_->engine_words[0] = reinterpret_cast<std::intptr_t>(formula(0, 1));
  modifybounds_modify_bounds(inner_);
  EXPECT_EQ(unit_["s"]->stmt_expression->right_node()->type_of_operation, op_loop_index);
}

TEST_F(modifybounds_test, NestedMinFormulasBecomeOneCall) {
  // min(min(n, 3), 7) has to come out flat, with three arguments instead of a call inside a call.
  // The kind 6 formula below nests in its second operand, so both sides are covered.
  const fullmake_bound_formula* m =
      formula(5, 0, formula(5, 0, formula(1, unit_.symbol("n")), formula(0, 3)), formula(0, 7));
  expression_node* e = modifybounds_formula_to_expr(m, inner_);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->left_value(), 474);
  EXPECT_EQ(modtrian_test_arg_count(e), 3);
  expression_node* x = modifybounds_formula_to_expr(formula(6, 0, formula(0, 1), formula(6, 0, formula(0, 2), formula(0, 3))), inner_);
  EXPECT_EQ(x->left_value(), 464);
  EXPECT_EQ(modtrian_test_arg_count(x), 3);
  // An unknown kind gives null, not a report.
  EXPECT_EQ(modifybounds_formula_to_expr(formula(42), inner_), nullptr);
}

TEST_F(modifybounds_test, ALongSumFormulaNeedsNoDeepStack) {
  const fullmake_bound_formula* f = formula(0, 1);
  // Each round makes the sum so far the first operand of a new one, so the formula is 100000
  // levels deep and a recursive conversion would need a stack frame for each.
  for (int32_t k = 0; k < 100000; ++k) f = formula(2, 0, f, formula(0, 1));
  expression_node* e = modifybounds_formula_to_expr(f, inner_);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type_of_operation, op_add);
}

TEST_F(modifybounds_test, ADeepRegionTreeIsWalked) {
  // Deeper than any fixed stack of 200 levels.
  fullmake_region_record* p = inner_;
  for (int32_t k = 0; k < 500; ++k) p = region(unit_.loops["d"], p);
  p->new_block = unit_.loops["d"];
  // Only the deepest region gets this value, so finding 9 on the loop header proves that the walk
  // reached the bottom of the chain.
  p->engine_words[2] = 9;
  fullmake_region_record* first = outer_;
  modifybounds_delete_loops(first);
  ASSERT_NE(modtrian_test_cell(unit_["d"], 169), nullptr);
  EXPECT_EQ(modtrian_test_cell(unit_["d"], 169)->left_node()->left_value(), 9);
}

TEST_F(modifybounds_test, ReportsStopTheRun) {
  // A region marked empty that still has a lower bound formula is a contradiction, and it is
  // reported as an internal error.
  inner_->flags |= region_flag_empty;
  inner_->engine_words[0] = reinterpret_cast<std::intptr_t>(formula(0, 2));
  fullmake_region_record* first = outer_;
  // The report shows the text's first 30 characters.
  expect_internal_error_in_ir("MODTRIAN-deleted triangular in",
                              [&first] { modifybounds_delete_loops(first); });
  // A box block is not a loop and has no index. Asking for one ends the process, hence the child.
  block_record* box = add_block(block_kind_box, unit_["s"], unit_["s"]);
  const child_result r = run_in_child([box] { modifybounds_block_index(box); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("No RETURN encountered in function: Modifybounds_getblockindex"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace lor::test
