// Closed-form sums over a loop's iterations, the bridges back to IR form, and trip counts.
#include <random>

#include "symbolic/algebra_fold.hpp"
#include "symbolic/algebra_ir.hpp"
#include "symbolic/algebra_query_fixture.hpp"
#include "symbolic/algebra_simplify.hpp"
#include "symbolic/algebra_sum.hpp"

namespace lor::test {
namespace {

// Checks closed forms by working out the same quantity independently. The sum tests evaluate a
// closed form with the iteration count set to N and compare it with a total added up term by term.
// The bridge tests rewrite a term and compare its value, its printed text or its top operator with
// a fresh copy of that term or with a known result. Terms are rebuilt from text where the original
// is needed again, because the calls under test consume or rewrite the tree they are given.
class AlgquerySum : public algquery_fixture {
 protected:
  void SetUp() override {
    // Must come first: it starts the algebra and query modules before the sum module's own init.
    algquery_fixture::SetUp();
    algebra_sum_module_init();
    loop = unit.loops.begin()->second;
    s = var("s");
  }
  // The closed form's value at N, evaluated wide; ok false when it has none.
  int_eval_result at(const expression_node* closed, int64_t n, int64_t t = 0) {
    int_eval_values v;
    // The closed form refers to the iteration count through the loop's block, so N goes into
    // iterations and not into symbols.
    v.iterations[loop] = n;
    v.symbols[var("t")] = t;
    return ir_int_evaluate(closed, v);
  }
  // Adds the term at s = 0 to n - 1, so n = 0 gives 0 and "s" with n = 5 gives 0+1+2+3+4 = 10.
  int64_t loop_sum(const std::string& text, int64_t n, int64_t t = 0) {
    expression_node* e = term(text);
    int64_t total = 0;
    for (int64_t k = 0; k < n; ++k) {
      int_eval_values v;
      v.symbols[s] = k;
      v.symbols[var("t")] = t;
      total += ir_int_evaluate(e, v).value;
    }
    return total;
  }
  block_record* loop = nullptr;
  int32_t s = 0;
};

TEST_F(AlgquerySum, PowerSumsEqualTheLoopsOwnSum) {
  // 18 is the highest power expected to have a closed form; TermsWithoutClosedForm expects none
  // for s ** 19.
  for (int32_t k = 0; k <= 18; ++k) {
    const std::string text = k == 0 ? "1" : (k == 1 ? "s" : "s ** " + std::to_string(k));
    expression_node* e = term(text);
    expression_node* closed = alg_sum_over_iterations(e, s, loop);
    // The call takes the term over and clears the caller's pointer, which is why loop_sum builds
    // its own from the text.
    EXPECT_EQ(e, nullptr);
    ASSERT_NE(closed, nullptr) << k;
    for (int64_t n = 0; n <= 40; ++n) {
      const int_eval_result r = at(closed, n);
      // The wide evaluation itself gives up where c * N ** (k+1) leaves 64 bits.
      if (!r.ok && r.why.find("overflow") != std::string::npos && n > 2) continue;
      // An overflow at N = 0, 1 or 2 still fails here, as the skip applies only above 2.
      ASSERT_TRUE(r.ok) << k << ": " << r.why;
      EXPECT_EQ(r.value, loop_sum(text, n)) << "s ** " << k << " at N = " << n;
    }
  }
}

TEST_F(AlgquerySum, RandomPolynomialsOrNoClosedForm) {
  var("t");
  std::mt19937 rng(static_cast<uint32_t>(property_test_seed(4242)));
  for (int round = 0; round < 40; ++round) {
    std::string text;
    for (int d = 0; d <= 3; ++d) {
      // Coefficients run from -3 to 3, and a zero drops that power's term.
      const int c = static_cast<int>(rng() % 7) - 3;
      if (c == 0) continue;
      if (!text.empty()) text += " + ";
      text += "(" + std::to_string(c) + ")" + (d == 0 ? "" : " * s ** " + std::to_string(d));
      if (rng() % 4 == 0) text += " * t";
    }
    // With all four coefficients zero there is no text to parse, so use a term free of s, whose
    // sum is t * N.
    if (text.empty()) text = "t";
    expression_node* e = term(text);
    expression_node* closed = alg_sum_over_iterations(e, s, loop);
    // A refusal is acceptable for a random term; only a returned form has to be right.
    if (closed == nullptr) continue;
    for (int64_t n = 0; n <= 40; ++n) {
      const int_eval_result r = at(closed, n, 3);
      ASSERT_TRUE(r.ok) << text;
      EXPECT_EQ(r.value, loop_sum(text, n, 3)) << text << " at N = " << n;
    }
  }
}

TEST_F(AlgquerySum, TermsWithoutClosedForm) {
  var("t");
  for (const char* text : {"s ** 19", "s * (s + t) / (s + 1)", "t / s"}) {
    expression_node* e = term(text);
    EXPECT_EQ(alg_sum_over_iterations(e, s, loop), nullptr) << text;
  }
  EXPECT_EQ(algsum_power_sum(-1), nullptr);
  // The division is exact, leaving 2*s, so a closed form exists: at N = 5 it is 0+2+4+6+8 = 20.
  expression_node* exact = term("(4*s) / 2");
  expression_node* closed = alg_sum_over_iterations(exact, s, loop);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(at(closed, 5).value, 20);
}

TEST(AlgquerySumNumbers, BernoulliAndBinomials) {
  int64_t num[19], den[19];
  ASSERT_TRUE(algsum_bernoulli(18, num, den));
  // Index 1 is -1/2, the sign that suits sums ending at N - 1: the sum of s is N*N/2 - N/2.
  const int64_t expected[][2] = {{1, 1}, {-1, 2}, {1, 6}, {0, 1}, {-1, 30}, {0, 1}, {1, 42}};
  for (int k = 0; k < 7; ++k) EXPECT_EQ((std::pair{num[k], den[k]}), (std::pair{expected[k][0], expected[k][1]})) << k;
  EXPECT_EQ((std::pair{num[18], den[18]}), (std::pair<int64_t, int64_t>{43867, 798}));
  EXPECT_EQ(algsum_binomial(19, 9), 92378);
  // Dividing by 2 and moving the sign off the denominator turns -6/-4 into 3/2.
  int64_t a = -6, b = -4;
  algsum_reduce_fraction(a, b);
  EXPECT_EQ((std::pair{a, b}), (std::pair<int64_t, int64_t>{3, 2}));
}

class AlgqueryBridge : public algquery_fixture {
 protected:
  void SetUp() override {
    algquery_fixture::SetUp();
    var("x"), var("y"), var("n"), var("k"), var("a"), var("b");
  }
};

TEST_F(AlgqueryBridge, SubtractionsComeBack) {
  struct row {
    const char* in;
    int32_t top;  // the operator at the top once converted back
  };
  const row rows[] = {
      {"x + (-y) + 3", op_subtract},   // (x + 3) - y
      {"(-3) + (-y)", op_negate},      // -(y + 3)
      {"(-3) * x * (-2)", op_multiply},  // the sign kept: an even count of negative factors
      {"a - b .GT. 0", op_gt},
  };
  for (const row& r : rows) {
    expression_node* e = term(r.in);
    algir_to_ir(e, alg_context_default);
    int_eval_values v;
    v.symbols[var("x")] = 5, v.symbols[var("y")] = 2, v.symbols[var("a")] = 4, v.symbols[var("b")] = 1;
    // The conversion changed e in place, so the expected value comes from a fresh term; the first
    // row gives 5 - 2 + 3 = 6 both ways.
    EXPECT_EQ(ir_int_evaluate(e, v).value, ir_int_evaluate(term(r.in), v).value) << r.in;
    EXPECT_EQ(e->type_of_operation, r.top) << r.in << " -> " << print(e);
    EXPECT_EQ(print(e).find("-3"), std::string::npos) << print(e);
  }
  expression_node* rel = term("a - b .GT. 0");
  algir_restore_subtractions(rel);
  EXPECT_EQ(print(rel), print(term("a .GT. b")));
}

TEST_F(AlgqueryBridge, PowersExpand) {
  expression_node* e = term("x ** 3");
  EXPECT_TRUE(algir_expand_powers(e));
  EXPECT_EQ(print(e), print(term("(x * x) * x")));
  // A variable exponent gives no fixed number of factors, so the power is left as it was.
  expression_node* f = term("x ** n");
  EXPECT_FALSE(algir_expand_powers(f));
  EXPECT_EQ(f->type_of_operation, op_power);
}

TEST_F(AlgqueryBridge, SimplifyKeepsTheSmaller) {
  expression_node* e = term("x + x + x - 2*x");
  EXPECT_TRUE(alg_simplify_ir_expr(e, alg_context_default));
  EXPECT_EQ(print(e), "x");
  expression_node* g = term("x + y");
  EXPECT_FALSE(alg_simplify_ir_expr(g, alg_context_default));
  // Real arithmetic keeps its order: reassociation would change its rounding.
  const int32_t r = ir_typed_variable(unit, "r", 17);
  expression_node* real = term("r + r - r");
  // Confirms the sum carries r's type; otherwise the refusal below would say nothing about real
  // operands.
  ASSERT_EQ(real->type, 17) << r;
  const std::string before = print(real);
  EXPECT_FALSE(alg_simplify_ir_expr(real, alg_context_default));
  EXPECT_EQ(print(real), before);
}

TEST_F(AlgqueryBridge, TripCounts) {
  // A null step counts as 1, so 0 to n gives n - 0 + 1 iterations.
  expression_node* t1 = alg_trip_count_expr(term("0"), term("n"), nullptr, alg_context_default);
  EXPECT_EQ(print(t1), print(term("n + 1")));
  expression_node* t2 = alg_trip_count_expr(term("1"), term("n"), term("2"), alg_context_default);
  EXPECT_EQ(print(t2), print(term("(n - 1 + 2) / 2")));
  // A variable step yields no expression, even though the bounds are usable.
  EXPECT_EQ(alg_trip_count_expr(term("1"), term("n"), term("k"), alg_context_default), nullptr);
  int32_t count = 0;
  EXPECT_TRUE(alg_constant_trip_count(term("1"), term("10"), term("3"), alg_context_default, count));
  // (10 - 1 + 3) / 3 = 4, for the values 1, 4, 7 and 10.
  EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

TEST_F(AlgqueryBridge, StatementWalksFoldDecidedConditions) {
  ir_unit u = build_unit("@a y = x + x - x\n@c if (x .LT. x + 1) y = 1\n@d if (x .LT. y) y = 2\n");
  var("x");
  alg_reduce_statements(u["a"], u["d"]);
  // Compared as text, because term builds in the fixture's unit while the statement belongs to u.
  EXPECT_EQ(print(u["a"]->stmt_expression->right.node()), print(term("x")));
  int32_t value = 0, type = 0;
  // Asks for the stored value of true, so the check does not assume a particular encoding.
  EXPECT_TRUE(logical_true_value(value, type));
  const expression_node* decided = u["c"]->stmt_expression;
  ASSERT_EQ(decided->type_of_operation, op_constant);
  EXPECT_EQ(decided->left.value(), value);
  // Neither side of x .LT. y cancels, unlike x .LT. x + 1, so this condition must stay an
  // expression.
  EXPECT_NE(u["d"]->stmt_expression->type_of_operation, op_constant);
}

}  // namespace
}  // namespace lor::test
