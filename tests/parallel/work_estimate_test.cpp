// The weighted work estimate: the categories and their weights on built expressions, statement
// ranges of parsed loops, and the callers' view (an expression alone, no loop).
#include "ir_analysis/work_estimate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/symutil.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {
namespace {

class work_estimate_test : public c_loop_fixture {
 protected:
  static int32_t work_of(block_record* loop, const expression_node* e) {
    int32_t work = -1;
    int32_t calls = -1;
    par_estimate_work(loop, work, calls, nullptr, nullptr, e);
    return work;
  }
  static int32_t work_of_range(block_record* loop, statement_record* first, statement_record* last,
                               int32_t* calls_out = nullptr) {
    int32_t work = -1;
    int32_t calls = -1;
    par_estimate_work(loop, work, calls, first, last, nullptr);
    if (calls_out != nullptr) *calls_out = calls;
    return work;
  }
  static void set_type_everywhere(expression_node* e, int32_t type) {
    if (e == nullptr) return;
    e->type = type;
    if (op_has_left(e->type_of_operation)) set_type_everywhere(e->left_node(), type);
    if (op_has_right(e->type_of_operation)) set_type_everywhere(e->right_node(), type);
  }
  static statement_record* body_statement(block_record* loop) { return loop->block_first->lexical_succ; }
};

// `i = i + 1` in the loop of index i: one operation, one assignment, one constant; the index is
// free. The same on complex operands costs twice as much; `a[j]` is the array reference and j.
TEST_F(work_estimate_test, CategoriesOfBuiltExpressions) {
  block_record* loop = parse_loop("int a[100]; void f(int n) { int i, j, k; for (i = 0; i < n; i++) k = i; }\n");
  ASSERT_NE(loop, nullptr);
  const int32_t i = par_loop_index_symbol(loop);
  ASSERT_GT(i, 0);
  int32_t j = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs("j"), j, r, 0, ns_ordinary);
  int32_t a = 0;
  sym_find_or_create(cs("a"), a, r, 0, ns_ordinary);
  auto increment = [&] {
    return expr_make_op(expr_make_symref(i, op_ref_def), op_assign,
                        expr_make_op(expr_make_symref(i, op_ref_use), op_add, expr_make_int_constant(1)));
  };
  auto element = [&] {
    expression_node* base = expr_make_symref(a, op_ref_use);
    base->shape = expr_shape_array;
    expression_node* s = expr_make_op(base, op_subscript, expr_make_symref(j, op_ref_use));
    return s;
  };
  expression_node* plain = increment();
  EXPECT_EQ(work_of(loop, plain), 3);
  EXPECT_EQ(work_of(nullptr, plain), 5) << "without a loop the index is a variable like any other";
  expression_node* complex_form = increment();
  set_type_everywhere(complex_form, 20);
  EXPECT_EQ(work_of(loop, complex_form), 6);
  expression_node* ref = element();
  EXPECT_EQ(work_of(loop, ref), 2);
  const work_estimate_counts& c = par_last_work_counts();
  EXPECT_EQ(c.array_references, 1u);
  EXPECT_EQ(c.scalar_references, 1u);
  EXPECT_EQ(c.subscripts, 1u) << "counted, with weight 0";
  for (int32_t t : {21, 22}) {
    expression_node* e = element();
    set_type_everywhere(e, t);
    EXPECT_EQ(work_of(loop, e), 4) << "type " << t;
  }
  EXPECT_EQ(work_of(nullptr, nullptr), 0) << "no loop, no statements, no expression";
  EXPECT_GT(work_of(loop, nullptr), 0) << "without an expression the loop's body";
}

// Calls: a call statement costs 30 besides its operands, and the call count says so; a function
// call without side effects (flag_builtin_routine) costs only the intrinsic-call weight.
TEST_F(work_estimate_test, CallsAndTheirCount) {
  block_record* loop =
      parse_loop("void g(int); void f(int n) { int i; for (i = 0; i < n; i++) g(n); }\n");
  ASSERT_NE(loop, nullptr);
  statement_record* call = body_statement(loop);
  int32_t calls = 0;
  const int32_t work = work_of_range(loop, call, call, &calls);
  EXPECT_EQ(calls, 1) << ir_dump();
  const work_estimate_counts& c = par_last_work_counts();
  EXPECT_EQ(work, 30 + static_cast<int32_t>(c.scalar_references + 2 * c.intrinsic_calls + c.arithmetic)) << ir_dump();
  EXPECT_GE(work, 31) << "the call and at least its argument";

  // Built function calls through an expression (operator 254).
  int32_t h = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs("h_pure"), h, r, 0, ns_ordinary);
  expression_node* impure = expr_make_op(expr_make_symref(h, op_ref_use), op_function_call, nullptr);
  EXPECT_EQ(work_of(loop, impure), 2 + 30 + 1);
  r = sym_fetch(h);
  r->flags |= flag_builtin_routine;
  EXPECT_EQ(work_of(loop, impure), 2 + 1);
  EXPECT_EQ(par_last_work_counts().calls, 0u);
}

// Statement ranges: the body by default, IF statements counted with their weight, an ELSE IF only
// with its condition; a trip-count node of another loop is a scalar reference, of its own loop not.
TEST_F(work_estimate_test, StatementRanges) {
  block_record* loop = parse_loop(
      "int a[100]; void f(int n) { int i, k; for (i = 0; i < n; i++) { k = i + 1; if (k > 3) a[i] = k; } }\n");
  ASSERT_NE(loop, nullptr);
  int32_t calls = 0;
  const int32_t body = work_of_range(loop, nullptr, nullptr, &calls);
  EXPECT_EQ(par_last_work_counts().if_statements, 1u) << ir_dump();
  EXPECT_EQ(calls, 0);
  // k = i + 1 is 4 (k is a variable); the IF is 1 plus k > 3 (3); a[i] = k is 3.
  EXPECT_EQ(body, 4 + 1 + 3 + 3) << ir_dump();

  statement_record* else_if = nullptr;
  stmt_create(else_if, stmt_kind_else_if,
              expr_make_op(expr_make_symref(par_loop_index_symbol(loop), op_ref_use), op_gt, expr_make_int_constant(3)),
              1, 0, nullptr, nullptr, true, nullptr, nullptr);
  EXPECT_EQ(work_of_range(loop, else_if, else_if), 2) << "the relation and the constant";
  EXPECT_EQ(par_last_work_counts().if_statements, 0u);
  statement_record* logical_if = nullptr;
  stmt_create(logical_if, stmt_kind_logical_if, expr_make_int_constant(1), 1, 0, nullptr, nullptr, true, nullptr,
              nullptr);
  EXPECT_EQ(work_of_range(loop, logical_if, logical_if), 2);

  expression_node* own = expr_make_op(nullptr, op_tripcount, nullptr);
  own->set_left_block(loop);
  EXPECT_EQ(work_of(loop, own), 0);
  EXPECT_EQ(work_of(nullptr, own), 1);
}

// The weights are the switch block's: changing one changes the estimate.
TEST_F(work_estimate_test, WeightsComeFromTheSwitchBlock) {
  EXPECT_EQ(switch_block.work_weight_if, 1);
  EXPECT_EQ(switch_block.work_weight_arithmetic, 1);
  EXPECT_EQ(switch_block.work_weight_assignment, 1);
  EXPECT_EQ(switch_block.work_weight_intrinsic, 2);
  EXPECT_EQ(switch_block.work_weight_subscript, 0);
  EXPECT_EQ(switch_block.work_weight_call, 30);
  EXPECT_EQ(switch_block.work_weight_array_reference, 1);
  EXPECT_EQ(switch_block.work_weight_scalar_reference, 1);
  block_record* loop = parse_loop("void f(int n) { int i, k; for (i = 0; i < n; i++) k = 2; }\n");
  ASSERT_NE(loop, nullptr);
  const int32_t before = work_of_range(loop, nullptr, nullptr);
  const int32_t saved = switch_block.work_weight_assignment;
  switch_block.work_weight_assignment = 7;
  EXPECT_EQ(work_of_range(loop, nullptr, nullptr), before + 6);
  switch_block.work_weight_assignment = saved;
}

}  // namespace
}  // namespace lor::test
