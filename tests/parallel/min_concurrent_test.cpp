// The minimum-work evaluation over loops parsed from C: the work per iteration (IF branches
// averaged, inner loops multiplied, synchronized stretches taken off) and the three answers, with
// the threshold from the command line's value and from the minconcurrent pragma.
#include "parallel/min_concurrent_evaluator.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

constexpr int32_t option_minconcurrent = 57;

// The formulas in the estimate's own units: one work unit per unit of minconcurrent. The
// calibrated default is the test CalibratedUnitsKeepShortForksSerial's.
class min_concurrent_test : public c_loop_fixture {
 protected:
  void after_parse() override { switch_block.minconcurrent_work_units = formula_units; }
  int32_t formula_units = 1;
  struct answer {
    int32_t concurrent = -1;
    int64_t work = 0;
    expression_node* condition = nullptr;
  };
  static answer evaluate(block_record* loop) {
    answer a;
    a.concurrent = mincon_evaluate(loop, a.condition);
    a.work = mincon_last_work();
    return a;
  }
  static int32_t statement_work(block_record* loop, statement_record* s) {
    int32_t work = 0;
    int32_t calls = 0;
    par_estimate_work(loop, work, calls, s, s, nullptr);
    return work;
  }
  // A function over the global arrays a to f and the parameter n with the loop text.
  static std::string function_with(const std::string& loop) {
    return "int a[100], b[100], c[100], d[100], e[100], f[100];\nvoid g(int n, int j)\n{\n    int i, k;\n    " + loop +
           "\n}\n";
  }
  // The condition's form: "n > 20" for a reference compared with a constant.
  static std::string condition_text(const expression_node* c) {
    if (c == nullptr) return "nil";
    if (c->type_of_operation != op_gt && c->type_of_operation != op_lt) return ir_dump_expression(c);
    const expression_node* l = c->left_node();
    const expression_node* r = c->right_node();
    std::string left = op_is_reference(l->type_of_operation) ? std::string(1, '#') + "ref" : ir_dump_expression(l);
    std::string right = r->type_of_operation == op_constant ? std::to_string(r->left_value()) : ir_dump_expression(r);
    return left + (c->type_of_operation == op_gt ? " > " : " < ") + right;
  }
};

TEST_F(min_concurrent_test, TwoAssignmentsAgainstTheThreshold) {
  command_line_option(option_minconcurrent, 1000);
  struct work_case {
    const char* body;
    int64_t work;
    int32_t concurrent;
  };
  const work_case cases[] = {
      {"a[i] = b[i]; c[i] = d[i];", 6, 0},          // 600 <= 1000
      {"a[i] = b[i] + c[i]; d[i] = e[j] + n;", 11, 1},  // 1100
  };
  for (const work_case& c : cases) {
    SCOPED_TRACE(c.body);
    block_record* loop = parse_loop(function_with(std::string("for (i = 1; i <= 100; i++) { ") + c.body + " }"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->minconcurrent, 1000);
    const answer a = evaluate(loop);
    EXPECT_EQ(a.work, c.work) << ir_dump();
    EXPECT_EQ(a.concurrent, c.concurrent);
    EXPECT_EQ(a.condition, nullptr);
    if (loop->orig_loop != nullptr) {
      EXPECT_EQ(loop->orig_loop->work_per_iteration, c.work);
    }
  }
}

TEST_F(min_concurrent_test, ThresholdZeroAndTheSkipBitAnswerConcurrent) {
  block_record* loop = parse_loop(function_with("for (i = 1; i <= 100; i++) a[i] = 0;"));
  ASSERT_NE(loop, nullptr);
  loop->minconcurrent = 0;
  mincon_module_reset();
  answer a = evaluate(loop);
  EXPECT_EQ(a.concurrent, 1);
  EXPECT_EQ(a.work, 0) << "nothing estimated";
  loop->minconcurrent = 1000;
  loop->block_flags2 |= block_flag2_prefer_concurrent;
  a = evaluate(loop);
  EXPECT_EQ(a.concurrent, 1);
  EXPECT_EQ(a.work, 0);
}

// An IF without ELSE whose body costs 10 gives half of it, besides its own statement's work.
TEST_F(min_concurrent_test, IfWithoutElseIsAveraged) {
  command_line_option(option_minconcurrent, 1000);
  block_record* loop = parse_loop(
      function_with("for (i = 1; i <= 100; i++) if (n > 3) { a[i] = b[i] + c[i]; d[i] = e[i] + f[i]; }"));
  ASSERT_NE(loop, nullptr);
  statement_record* if_statement = loop->block_first->lexical_succ;
  ASSERT_TRUE(if_statement->type_of_statement == stmt_kind_block_if ||
              if_statement->type_of_statement == stmt_kind_logical_if)
      << ir_dump();
  const int32_t own = statement_work(loop, if_statement);
  EXPECT_EQ(own, 4) << "the IF weight and n > 3";
  EXPECT_EQ(evaluate(loop).work, own + 10 / 2) << ir_dump();
}

// An inner loop's work is multiplied by its constant trip count, or by the default 10.
TEST_F(min_concurrent_test, InnerLoopsMultiply) {
  command_line_option(option_minconcurrent, 1000000);
  struct nest_case {
    const char* inner_bounds;
    int64_t trips;
  };
  const nest_case cases[] = {{"k = 0; k < n; k++", 10}, {"k = 0; k < 7; k++", 7}};
  for (const nest_case& c : cases) {
    SCOPED_TRACE(c.inner_bounds);
    std::vector<block_record*> loops =
        parse_loops(function_with(std::string("for (i = 1; i <= 100; i++) for (") + c.inner_bounds + ") a[k] = b[k];"));
    ASSERT_EQ(loops.size(), 2u);
    const int32_t header = statement_work(loops[0], loops[1]->block_first);
    const int32_t body = statement_work(loops[0], loops[1]->block_first->lexical_succ);
    EXPECT_EQ(body, 5) << "the inner index is a variable of the outer loop";
    EXPECT_EQ(evaluate(loops[0]).work, header + c.trips * body);
  }
}

// The calibrated units: T = 1000 stands for 100,000 units of work, about a fork's cost. durbin's
// inner product (once k > 90, a tenth of a microsecond of work per fork) now needs thousands of
// iterations, a copy of 3,000 elements stays serial, and a nest whose work is past the threshold
// even at the default trip count stays concurrent without a test.
TEST_F(min_concurrent_test, CalibratedUnitsKeepShortForksSerial) {
  formula_units = switch_block_type{}.minconcurrent_work_units;
  command_line_option(option_minconcurrent, 1000);
  struct calibrated_case {
    const char* loop;
    int32_t concurrent;
    const char* condition;
  };
  const calibrated_case cases[] = {
      {"for (i = 0; i < k; i++) s += r[k - i - 1] * y[i];", 1, "#ref > 9090"},
      {"for (i = 0; i < k; i++) y[i] = z[i];", 1, "#ref > 33333"},
      {"for (i = 0; i < 3000; i++) y[i] = z[i];", 0, "nil"},
      {"for (i = 0; i < 40000; i++) y[i] = z[i];", 1, "nil"},
      {"for (i = 0; i < k; i++) for (j = 0; j < 1000; j++) x[i][j] = x[i][j] * 0.5 + z[j];", 1, "nil"},
      {"for (i = 0; i < 600; i++) for (j = 0; j < 600; j++) x[i][j] = z[j];", 1, "nil"},
  };
  for (const calibrated_case& c : cases) {
    SCOPED_TRACE(c.loop);
    block_record* loop = parse_loop(std::string("double r[40000], y[40000], z[40000], x[1000][1000], s;\n"
                                                "void g(int k)\n{\n    int i, j;\n    ") +
                                    c.loop + "\n}\n");
    ASSERT_NE(loop, nullptr);
    answer a = evaluate(loop);
    EXPECT_EQ(a.concurrent, c.concurrent) << "work " << a.work;
    EXPECT_EQ(condition_text(a.condition), c.condition) << "work " << a.work;
    expr_dispose(a.condition);
  }
}

// Non-constant bounds: W x 10 < T builds N > T / W; an estimated trip count decides at once.
TEST_F(min_concurrent_test, SymbolicBoundsGetARunTimeTest) {
  const char* text = "#pragma _LOR minconcurrent (100)\nint a[100], b[100], c[100];\n"
                     "void g(int n) { int i; for (i = 0; i < n; i++) a[i] = b[i] + c[i]; }\n";
  block_record* loop = parse_loop(text);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->minconcurrent, 100) << "the pragma's value";
  answer a = evaluate(loop);
  EXPECT_EQ(a.work, 5);
  EXPECT_EQ(a.concurrent, 1);
  EXPECT_EQ(condition_text(a.condition), "#ref > 20");
  expr_dispose(a.condition);

  // A known estimate E: serial when W x E < T; above the default trip count with W x 10 < T the
  // run-time test stays.
  struct estimate_case {
    int32_t estimate;
    int32_t concurrent;
    bool condition;
  };
  loop->block_flags2 |= block_flag2_estimate_usable;
  loop->block_flags2 &= ~block_flag2_estimate_unusable;
  for (const estimate_case& e : {estimate_case{5, 0, false}, estimate_case{30, 1, true}, estimate_case{15, 0, false}}) {
    SCOPED_TRACE(e.estimate);
    loop->block_number_word = e.estimate;
    a = evaluate(loop);
    EXPECT_EQ(a.concurrent, e.concurrent);
    EXPECT_EQ(a.condition != nullptr, e.condition);
    expr_dispose(a.condition);
  }
  // Enough work with the default trip count: concurrent without a test.
  loop->block_number_word = -1;
  loop->minconcurrent = 50;
  a = evaluate(loop);
  EXPECT_EQ(a.concurrent, 1);
  EXPECT_EQ(a.condition, nullptr);
}

// A body between a WAIT SYNC and a SEND SYNC on one variable is all synchronized work, and the
// wait adds 8 more: W is negative and the loop serial.
TEST_F(min_concurrent_test, SynchronizedBodyIsSerial) {
  command_line_option(option_minconcurrent, 10);
  block_record* loop = parse_loop(function_with("for (i = 1; i <= 100; i++) a[i] = b[i] + c[i];"));
  ASSERT_NE(loop, nullptr);
  const int32_t v = par_loop_index_symbol(loop) + 0;
  statement_record* wait = nullptr;
  stmt_create(wait, stmt_kind_wait_sync, expr_make_symref(v, op_ref_use), 1, 0, nullptr, nullptr, true,
              loop->block_first->lexical_succ, nullptr);
  statement_record* send = nullptr;
  stmt_create(send, stmt_kind_send_sync, expr_make_symref(v, op_ref_use), 1, 0, nullptr, nullptr, true, loop->block_last,
              nullptr);
  const answer a = evaluate(loop);
  EXPECT_EQ(a.work, -8);
  EXPECT_EQ(a.concurrent, 0);
}

// The level arrays follow the real nesting: a deep IF nest in one loop.
TEST_F(min_concurrent_test, DeepIfNests) {
  command_line_option(option_minconcurrent, 1000);
  std::string nest;
  for (int d = 0; d < 40; ++d) nest += "if (n > " + std::to_string(d) + ") ";
  block_record* loop = parse_loop(function_with("for (i = 1; i <= 100; i++) " + nest + "a[i] = b[i];"));
  ASSERT_NE(loop, nullptr);
  const answer a = evaluate(loop);
  EXPECT_GT(a.work, 0);
  EXPECT_EQ(a.concurrent, 0);
}

TEST_F(min_concurrent_test, EndIfWithoutItsIfStopsTheRun) {
  command_line_option(option_minconcurrent, 1000);
  block_record* loop = parse_loop(function_with("for (i = 1; i <= 100; i++) a[i] = b[i];"));
  ASSERT_NE(loop, nullptr);
  statement_record* end_if = nullptr;
  stmt_create(end_if, stmt_kind_end_if, nullptr, 1, 0, nullptr, nullptr, true, loop->block_last, nullptr);
  const child_result r = run_in_child([&] {
    expression_node* c = nullptr;
    mincon_evaluate(loop, c);
  });
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("if nesting messed up"), std::string::npos) << r.err;
}

// The three kernels of the parallel path: their work per iteration and their answers with
// constant and symbolic bounds at the default threshold.
TEST_F(min_concurrent_test, MatrixMultiplyStencilAndDotProduct) {
  command_line_option(option_minconcurrent, 1000);
  struct kernel_case {
    const char* what;
    const char* text;
    int32_t concurrent;
    bool condition;
  };
  const kernel_case cases[] = {
      {"matrix multiply, constant bounds",
       "double a[100][100], b[100][100], c[100][100];\nvoid g(void) { int i, j, k; double s;\n"
       "for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) { s = 0; for (k = 0; k < 100; k++) "
       "s = s + a[i][k] * b[k][j]; c[i][j] = s; } }\n",
       1, false},
      {"matrix multiply, symbolic bounds",
       "double a[100][100], b[100][100], c[100][100];\nvoid g(int n) { int i, j, k; double s;\n"
       "for (i = 0; i < n; i++) for (j = 0; j < n; j++) { s = 0; for (k = 0; k < n; k++) "
       "s = s + a[i][k] * b[k][j]; c[i][j] = s; } }\n",
       1, false},
      {"stencil, constant bounds",
       "double a[1000], b[1000];\nvoid g(void) { int i;\n"
       "for (i = 1; i < 999; i++) b[i] = (a[i - 1] + a[i] + a[i + 1]) / 3.0; }\n",
       1, false},
      {"stencil, symbolic bounds",
       "double a[1000], b[1000];\nvoid g(int n) { int i;\n"
       "for (i = 1; i < n; i++) b[i] = (a[i - 1] + a[i] + a[i + 1]) / 3.0; }\n",
       1, true},
      {"dot product, constant bounds",
       "double x[100], y[100];\ndouble g(void) { int i; double s = 0;\n"
       "for (i = 0; i < 100; i++) s = s + x[i] * y[i]; return s; }\n",
       0, false},
      {"dot product, symbolic bounds",
       "double x[100], y[100];\ndouble g(int n) { int i; double s = 0;\n"
       "for (i = 0; i < n; i++) s = s + x[i] * y[i]; return s; }\n",
       1, true},
  };
  for (const kernel_case& c : cases) {
    SCOPED_TRACE(c.what);
    block_record* loop = parse_loop(c.text);
    ASSERT_NE(loop, nullptr);
    const answer a = evaluate(loop);
    EXPECT_EQ(a.concurrent, c.concurrent) << "W = " << a.work << "\n" << ir_dump();
    EXPECT_EQ(a.condition != nullptr, c.condition) << condition_text(a.condition);
    std::printf("%s: W = %lld, condition %s\n", c.what, static_cast<long long>(a.work),
                condition_text(a.condition).c_str());
  }
}

}  // namespace
}  // namespace lor::test
