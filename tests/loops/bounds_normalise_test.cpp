// DO-loop trip counts on demand and the placeholders that stand for them: C loops parsed
// in-process, their counts computed, the words and the inserted statements checked.
#include "loops/bounds_normalise.hpp"

#include <gtest/gtest.h>

#include <string>

#include "c_layer/parser_test_support.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "loops/temputil.hpp"
#include "scalar/temp_pool.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

class bounds_normalise_test : public parser_fixture {
 protected:
  // The first DO loop of the function, parsed; the temporaries pool ready.
  block_record* loop_of(const std::string& text) {
    parser_start_clean();
    temp_pool_seam_reset();
    parse_first_unit(text);
    EXPECT_EQ(errors(), "");
    temp_pool_init();
    for (statement_record* q = current_unit_globals.first_statement; q != nullptr; q = q->lexical_succ)
      if (q->type_of_statement == stmt_kind_do) return q->block;
    ADD_FAILURE() << "no DO loop";
    return nullptr;
  }
  // A count word as text: #symbol, or the expression it names; "none" for 0.
  static std::string word_text(int32_t word) {
    if (word == 0) return "none";
    if (word > 0) return "#" + std::to_string(word);
    return ir_dump_expression(expr_num_to_ptr(-word, false));
  }
  static int chain_length(std::intptr_t chain) {
    int n = 0;
    for (auto* s = reinterpret_cast<statement_record*>(chain); s != nullptr;
         s = reinterpret_cast<statement_record*>(s->scratch4))
      ++n;
    return n;
  }
};

std::string function_with(const std::string& loop) {
  return "void f(int n, int *a)\n{\n    int i;\n    " + loop + " a[0] = i;\n}\n";
}

struct constant_case {
  const char* loop;
  bool zero_trip;
  int32_t count;
};

TEST_F(bounds_normalise_test, ConstantBoundsGiveAConstantCount) {
  const constant_case cases[] = {
      {"for (i = 1; i <= 10; i += 3)", true, 4},  {"for (i = 5; i <= 1; i++)", false, 1},
      {"for (i = 5; i <= 1; i++)", true, 0},      {"for (i = 10; i >= 1; i--)", true, 10},
      {"for (i = 3; i <= 12; i += 3)", true, 4},
  };
  for (const constant_case& c : cases) {
    SCOPED_TRACE(c.loop);
    block_record* b = loop_of(function_with(c.loop));
    ASSERT_NE(b, nullptr);
    if (c.zero_trip)
      b->block_flags2 |= block_flag2_zero_trip;
    else
      b->block_flags2 &= ~block_flag2_zero_trip;
    std::intptr_t chain = 0;
    bounds_normalise_loop(b, chain, 0);
    int32_t value = -1;
    ASSERT_LT(b->bound_expressions[block_bound_tripcount], 0);
    EXPECT_TRUE(expr_constant_value(expr_num_to_ptr(-b->bound_expressions[block_bound_tripcount], false), value, 0));
    EXPECT_EQ(value, c.count);
    EXPECT_EQ(b->bound_expressions[block_bound_raw_tripcount], 0);
    EXPECT_EQ(chain_length(chain), 0);
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(bounds_normalise_test, ARawRequestOnConstantBoundsFillsBothWords) {
  block_record* b = loop_of(function_with("for (i = 1; i <= 10; i += 3)"));
  std::intptr_t chain = 0;
  bounds_normalise_loop(b, chain, 1);
  EXPECT_EQ(word_text(b->bound_expressions[block_bound_tripcount]), "4");
  EXPECT_EQ(word_text(b->bound_expressions[block_bound_raw_tripcount]), "4");
}

TEST_F(bounds_normalise_test, AnUpperBoundInATemporaryGivesMax0WithoutStatements) {
  block_record* b = loop_of(function_with("for (i = 1; i <= n; i++)"));
  b->block_flags |= block_flag_upper_invariant;
  b->block_flags2 &= ~block_flag2_zero_trip;
  std::intptr_t chain = 0;
  bounds_normalise_loop(b, chain, 0);
  const std::string text = word_text(b->bound_expressions[block_bound_tripcount]);
  const expression_node* count = expr_num_to_ptr(-b->bound_expressions[block_bound_tripcount], false);
  EXPECT_EQ(count->type_of_operation, op_intrinsic_call) << text;
  EXPECT_EQ(count->left_value(), bounds_intrinsic_max0) << text;  // MAX0(n, 1)
  EXPECT_EQ(chain_length(chain), 0);
  // A raw request takes the bound itself.
  bounds_normalise_loop(b, chain, 1);
  EXPECT_NE(expr_num_to_ptr(-b->bound_expressions[block_bound_raw_tripcount], false)->type_of_operation,
            op_intrinsic_call);
}

TEST_F(bounds_normalise_test, OverflowingConstantsTakeTheGeneralFormAndASecondCallHoistsNothingTwice) {
  block_record* b = loop_of(function_with("for (i = -2147483647; i <= 2147483646; i++)"));
  std::intptr_t chain = 0;
  bounds_normalise_loop(b, chain, 0);
  EXPECT_GT(b->bound_expressions[block_bound_tripcount], 0);  // a temporary
  const int first = chain_length(chain);
  EXPECT_GE(first, 2);  // the upper bound and the count
  bounds_normalise_loop(b, chain, 1);
  EXPECT_EQ(chain_length(chain), 1);  // only the new count
  EXPECT_GT(b->bound_expressions[block_bound_raw_tripcount], 0);
  EXPECT_IR_CONSISTENT();
}

TEST_F(bounds_normalise_test, TheIndexInABoundIsTestedByReferences) {
  loop_of(function_with("for (i = 0; i < n; i++)"));
  expression_node* e = expr_make_op(expr_make_symref(3, op_ref_use), op_add, expr_make_int_constant(1));
  EXPECT_TRUE(temputil_expr_uses_symbol(e, 3));
  EXPECT_FALSE(temputil_expr_uses_symbol(e, 4));
  EXPECT_FALSE(temputil_expr_uses_symbol(nullptr, 3));
}

// --- The placeholders. ---

expression_node* placeholder(int32_t op, block_record* b) {
  expression_node* p = expr_new_node(true);
  p->type_of_operation = op;
  p->type = 14;
  p->shape = 2;
  p->set_left_block(b);
  return p;
}

TEST_F(bounds_normalise_test, PlaceholdersBecomeTheCountsAndNeverStayWithoutOne) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  statement_record* body = b->block_first->lexical_succ;
  ASSERT_EQ(body->type_of_statement, stmt_kind_assignment);
  // a[0] = tc# + utc#
  expression_node* value = expr_make_op(placeholder(op_tripcount_ref, b), op_add, placeholder(op_second_count_ref, b));
  expr_dispose(body->stmt_expression);
  body->stmt_expression = expr_make_op(expr_make_symref(2, op_ref_def), op_assign, value);
  statement_record* chain = nullptr;
  temputil_rewrite_statement(body, chain);
  const std::string text = ir_dump_expression(body->stmt_expression);
  EXPECT_EQ(text.find("176"), std::string::npos) << text;
  EXPECT_EQ(text.find("181"), std::string::npos) << text;
  EXPECT_NE(chain, nullptr);
  EXPECT_IR_CONSISTENT();
}

TEST_F(bounds_normalise_test, TheSecondCountOfAGuardedCountIsTheUnguardedValue) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  b->block_flags2 &= ~block_flag2_zero_trip;
  expression_node* x = expr_make_symref(1, op_ref_use);
  expression_node* args = expr_make_op(x, op_list, expr_make_op(expr_make_int_constant(1), op_list, nullptr));
  b->bound_expressions[block_bound_tripcount] = -Exprutil_exprptrtonum(expr_make_call(bounds_intrinsic_max0, args, false), false);
  statement_record* body = b->block_first->lexical_succ;
  body->stmt_expression->set_right_node(placeholder(op_second_count_ref, b));
  statement_record* chain = nullptr;
  temputil_rewrite_statement(body, chain);
  EXPECT_EQ(ir_dump_expression(body->stmt_expression->right_node()), ir_dump_expression(x));
}

TEST_F(bounds_normalise_test, ALoopWithoutBoundsKeepsItsPlaceholder) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  b->block_kind = 2;  // no count can be formed for it
  statement_record* body = b->block_first->lexical_succ;
  body->stmt_expression->set_right_node(placeholder(op_tripcount_ref, b));
  statement_record* chain = nullptr;
  temputil_rewrite_statement(body, chain);
  ASSERT_NE(body->stmt_expression->right_node(), nullptr);
  EXPECT_EQ(body->stmt_expression->right_node()->type_of_operation, op_tripcount_ref);
  b->block_kind = 1;
}

TEST_F(bounds_normalise_test, TheUnitRewriteLeavesTestPlaceholdersAndDeletesTemporaryMarkers) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  statement_record* body = b->block_first->lexical_succ;
  body->stmt_expression->set_right_node(
      expr_make_op(placeholder(180, b), op_add, placeholder(op_tripcount_ref, b)));
  statement_record* marker = nullptr;
  stmt_create(marker, 104, nullptr, body->line, 0, body, nullptr, true, nullptr, nullptr);
  temputil_rewrite_unit();
  const std::string text = ir_dump_expression(body->stmt_expression);
  EXPECT_NE(text.find("180"), std::string::npos) << text;
  EXPECT_EQ(text.find("176"), std::string::npos) << text;
  for (statement_record* q = current_unit_globals.first_statement; q != nullptr; q = q->lexical_succ)
    EXPECT_NE(q->type_of_statement, 104);
  EXPECT_NE(body->stmt_flags & 0x2u, 0u);
}

}  // namespace
}  // namespace lor::test
