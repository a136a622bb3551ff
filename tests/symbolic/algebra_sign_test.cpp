// Sign and monotonicity classes and the divisibility test on small terms.
#include <gtest/gtest.h>

#include <string>

#include "ir/exprutil.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_divisible.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/algebra_unify.hpp"

namespace lor {
namespace {

// Checks sign classes, monotonicity classes and divisibility answers on small terms written as
// text. Each table-driven test builds a term from its text, asks the algebra, compares the numeric
// class and disposes of the term. Sign classes lead to monotonicity: the sign of the difference
// over one step is mapped to a direction. The fixture's unit supplies the loops that iteration
// terms refer to, so SetUp must have built it before a term is made.
class sign_test : public test::algebra_test {
 protected:
  void SetUp() override {
    algebra_test::SetUp();
    algebra_module_init();
    // The labels matter: loop l gives the texts their ci#l and loop m their ci#m, and later tests
    // fetch loop l by that name.
    loop_unit = test::build_unit("@l do k = 1, n\nenddo\n@m do q = 1, n\nenddo\n");
  }
  expression_node* t(const std::string& text) { return test::to_term(test::build_expression(loop_unit, text)); }
  expression_node* ref(const std::string& name) {
    expression_node* r = expr_make_symref(ir_variable(loop_unit, name), op_ref_use);
    // A node built by hand needs its hash computed before it is matched against nodes of a built
    // term.
    alg_rehash_tree(r);
    return r;
  }
  test::ir_unit loop_unit;
};

struct sign_case {
  const char* text;
  int32_t without_flag;
  int32_t with_flag;
};

TEST_F(sign_test, sign_classes_by_structure) {
  // A class is a set of possible signs: 1 positive, 2 zero, 4 negative. So 3 is non-negative, 6
  // non-positive, 5 non-zero and 7 undecided. Classes are combined, not evaluated: 0 + 5 gives 3
  // although its value is 5, and MAX(1, -1) with the flag gives 5, which is 1 joined with 4. An
  // iteration count is 3 because it starts at zero, and times -2 it becomes 6.
  const sign_case cases[] = {
      {"3", 1, 1},          {"-2", 4, 4},         {"0", 2, 2},          {"+inf", 1, 1},
      {"-inf", 4, 4},       {"inf", 7, 7},        {"i", 7, 7},          {"i * i", 7, 7},
      {"i ** 2", 7, 7},     {"3 ** 2", 1, 1},     {"(-3) ** 2", 1, 1},  {"1 + 2", 1, 1},
      {"0 + 5", 3, 3},      {"[0 : n]", 7, 3},    {"[1 : n]", 1, 1},    {"ABS(i)", 7, 7},
      {"ABS(-3)", 1, 1},    {"MAX(1, 2)", 1, 1},  {"MAX(1, -1)", 7, 5}, {"ci#l", 3, 3},
      {"ci#l * (-2)", 6, 6}, {"[-4 : -1]", 4, 4}, {"0 * i", 2, 2},
      // A positive integer base to a negative power is 0 or (base 1) 1: non-negative, not zero.
      {"2 ** (-1)", 3, 3},  {"1 ** (-1)", 3, 3},
  };
  for (const sign_case& c : cases) {
    expression_node* e = t(c.text);
    EXPECT_EQ(alg_sign_class(e, false), c.without_flag) << c.text;
    EXPECT_EQ(alg_sign_class(e, true), c.with_flag) << c.text << " (normalised)";
    expr_dispose(e);
  }
  // A null term is undecided rather than an error.
  EXPECT_EQ(alg_sign_class(nullptr, true), 7);
}

TEST_F(sign_test, compare_sign_normalises_the_difference) {
  struct compare_case {
    const char* a;
    const char* b;
    int32_t sign;
  };
  const compare_case cases[] = {
      {"i + 1", "i", 1}, {"i", "i + 1", 4}, {"2 * i", "i + i", 2}, {"i", "j", 7}, {"ci#l + 3", "2", 1},
  };
  for (const compare_case& c : cases) {
    expression_node* a = t(c.a);
    expression_node* b = t(c.b);
    // The class is that of a - b. For ci#l + 3 against 2 the difference is ci#l + 1, at least 1,
    // hence positive; 2 * i against i + i is zero only once like terms cancel.
    EXPECT_EQ(alg_compare_sign(a, b, alg_context_default), c.sign) << c.a << " vs " << c.b;
    // The operands are left as they were.
    EXPECT_EQ(test::print_term(a), test::print_term(t(c.a)));
    expr_dispose(a);
    expr_dispose(b);
  }
  EXPECT_EQ(alg_compare_sign(nullptr, nullptr, alg_context_default), 2);
}

TEST_F(sign_test, class_mapping) {
  // The index is a sign class of a difference, the value a monotonicity class: positive (1)
  // becomes strictly increasing (4), zero (2) constant (5), non-negative (3) non-decreasing (1),
  // negative (4) strictly decreasing (3) and non-positive (6) non-increasing (2). Non-zero and
  // undecided signs both become 6, no known direction.
  const int32_t expected[] = {0, 4, 5, 1, 3, 6, 2, 6, 6};
  for (int32_t c = 0; c <= 8; ++c) EXPECT_EQ(alg_map_class_code(c), expected[c]) << c;
}

TEST_F(sign_test, monotonicity_classes) {
  struct mono_case {
    const char* text;
    const char* reference;  // a variable name, or "ci#l"
    int32_t step;
    int32_t mono;
  };
  // Integer arithmetic explains the weaker classes: i / 2 stays level between steps, and 2 ** i is
  // 0 for negative i, so both are only non-decreasing. 2 ** ci#l is strict because ci#l is never
  // negative. A step of -1 reverses the direction in a variable but not in an iteration count, and
  // a zero step gives 0.
  const mono_case cases[] = {
      {"2 * i + 3", "i", 1, 4},  {"2 * i + 3", "i", -1, 3},  {"2 * i + 3", "i", 0, 0},   {"i / 2", "i", 1, 1},
      {"j", "i", 1, 5},          {"ci#l", "ci#l", -1, 4},    {"ci#m", "ci#l", 1, 5},    {"(-3) * i", "i", 1, 3},
      {"MAX(i, 4)", "i", 1, 1},  {"i * j", "i", 1, 6},       {"2 ** i", "i", 1, 1},     {"2 ** ci#l", "ci#l", 1, 4}, {"1 ** ci#l", "ci#l", 1, 1},
      {"f(i)", "i", 1, 6},       {"f(j)", "i", 1, 5},
  };
  for (const mono_case& c : cases) {
    expression_node* e = t(c.text);
    expression_node* r = t(c.reference);
    EXPECT_EQ(alg_monotonicity(e, r, c.step), c.mono) << c.text << " in " << c.reference << " step " << c.step;
    expr_dispose(e);
    expr_dispose(r);
  }
  EXPECT_EQ(alg_monotonicity(nullptr, nullptr, 1), 5);
}

TEST_F(sign_test, monotonicity_falls_back_on_differences) {
  expression_node* i = ref("i");
  struct diff_case {
    const char* text;
    int32_t mono;
  };
  // i * i is not monotone over all integers; i * i + i * 0 ... by differences: 2i + 1 undecided.
  const diff_case cases[] = {{"i * i", 6}, {"i + i * 0 + 2 * i", 4}, {"(i + 1) * 3 - i", 4}, {"[i : i + 2]", 4}};
  for (const diff_case& c : cases) {
    expression_node* e = t(c.text);
    EXPECT_EQ(alg_monotonicity_in_symbol(e, i, alg_context_default), c.mono) << c.text;
    expr_dispose(e);
  }
  expression_node* e = t("ci#l * 2 + j");
  EXPECT_EQ(alg_monotonicity_in_iteration(e, loop_unit.loops.at("l"), alg_context_default), 4);
  // One more iteration adds 2 while j stays fixed. The difference is normalised here before
  // printing, so the test does not depend on the form it is returned in.
  expression_node* d = alg_difference_in_iteration(e, loop_unit.loops.at("l"), alg_context_default);
  alg_normalize_expr(d, alg_context_default);
  EXPECT_EQ(test::print_term(d), "2");
  expr_dispose(d);
  expr_dispose(e);
  e = t("i * i");
  d = alg_difference_in_symbol_normalised(e, i, nullptr, alg_context_default);
  expression_node* expected = t("2 * i + 1");
  // Equality is structural, so the expected term has to go through the same normalisation as the
  // computed one.
  alg_normalize_expr(expected, alg_context_default);
  EXPECT_TRUE(alg_exprs_equal(d, expected)) << test::print_term(d);
  expr_dispose(expected);
  expr_dispose(d);
  expr_dispose(e);
  expr_dispose(i);
}

TEST_F(sign_test, range_strictly_signed) {
  struct range_case {
    const char* text;
    bool strict;
    int32_t value;
  };
  // A positive lower bound or a negative upper bound settles the sign, and the value returned is
  // that bound, the one nearest zero. [n : 3] fails because n may lie on either side of zero.
  const range_case cases[] = {{"[2 : n]", true, 2}, {"[0 : n]", false, 0}, {"[n : -3]", true, -3}, {"[n : 3]", false, 0}};
  for (const range_case& c : cases) {
    expression_node* e = t(c.text);
    int32_t v = 0;
    EXPECT_EQ(alg_range_strictly_signed(e, v), c.strict) << c.text;
    if (c.strict) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    expr_dispose(e);
  }
}

// --- Divisibility. ---

TEST_F(sign_test, divisibility_by_integers) {
  struct div_case {
    const char* text;
    int32_t d;
    int32_t result;
  };
  // Only 2 means divisible; 1 and 3 both fall short of a proof. Consecutive factors count: among
  // i, i + 1 and i + 2 one is a multiple of 3 and at least one is even, so 6 divides their
  // product. The last case must be answered without computing the quotient, since 2147483648 does
  // not fit in 32 bits.
  const div_case cases[] = {
      {"6", 3, 2},
      {"7", 3, 1},
      {"i * j + 5", 1, 2},
      {"i", 0, 1},
      {"i * (i + 1)", 2, 2},
      {"i * i", 2, 1},
      {"2 * i + 4 * j", 2, 2},
      {"i", 2, 3},
      {"4 * i", 2, 2},
      {"(i * (i + 1)) / 2", 2, 1},
      {"ci#l * (ci#l + 1)", 2, 2},
      {"i ** 11", 2, 3},
      {"i * (i + 1) * (i + 2)", 6, 2},
      // x / c by d asks x by d * c; a product beyond 32 bits decides nothing.
      {"(i * (i + 1)) / 65536", 65536, 3},
      {"-2147483647 - 1", -1, 2},
  };
  for (const div_case& c : cases) {
    expression_node* e = t(c.text);
    bool normalised = false;
    EXPECT_EQ(alg_divisible_by_integer(e, normalised, c.d, alg_context_default), c.result) << c.text << " by " << c.d;
    expr_dispose(e);
  }
  expression_node* e = t("i * (i + 1)");
  EXPECT_TRUE(alg_is_divisible_by_integer(e, 2, alg_context_default));
  // Printed after the question to show that the yes or no form leaves the term as it was.
  EXPECT_EQ(test::print_term(e), "i*(i+1)");
  expr_dispose(e);
}

TEST_F(sign_test, divisibility_by_expressions_and_factor_search) {
  expression_node* e = t("4 * x * y");
  expression_node* d = t("2 * y");
  EXPECT_TRUE(alg_is_divisible_by_expr(e, d, alg_context_default));
  expr_dispose(d);
  d = t("3 * y");
  EXPECT_FALSE(alg_is_divisible_by_expr(e, d, alg_context_default));
  expr_dispose(d);
  expr_dispose(e);
  e = t("2 + x ** 2 * 3");
  // The search goes through the sum, the product and the base of the power to reach x. An
  // iteration count is not a symbol, so each search misses what the other finds.
  EXPECT_EQ(alg_find_symbol_factor(e), ir_variable(loop_unit, "x"));
  EXPECT_EQ(alg_find_iteration_factor(e), nullptr);
  expr_dispose(e);
  e = t("2 + ci#l * 3");
  ASSERT_NE(alg_find_iteration_factor(e), nullptr);
  EXPECT_EQ(alg_find_symbol_factor(e), 0);
  expr_dispose(e);
}

TEST_F(sign_test, common_denominator_that_would_overflow_leaves_the_quotient_out) {
  // Two exact quotients by 65536 and 65537: their one denominator would pass 32 bits, so the second
  // is not gathered over it; it joins as an ordinary term (times the first's denominator).
  like_term_table table;
  alg_like_term_table_create(table);
  for (const char* text : {"i / 65536", "j / 65537"}) {
    expression_node* q = t(text);
    alg_set_rational_mark(q, false);
    expression_node* coefficient = nullptr;
    alg_like_term_insert(table, coefficient, q, alg_unify_sum_mode, alg_context_default);
  }
  expression_node* rest = nullptr;
  expression_node* quotient = nullptr;
  bool again = false;
  // The result has the shape (i + 65536 * (j / 65537)) / 65536, or the same with the two roles
  // exchanged. A product of 65536 and 65537 would be 4295032832.
  alg_rebuild_from_table(table, alg_context_default, rest, quotient, again, alg_unify_sum_mode);
  alg_like_term_table_free(table);
  ASSERT_NE(quotient, nullptr);
  EXPECT_EQ(rest, nullptr);
  int32_t d = 0;
  ASSERT_TRUE(alg_get_divisor_constant(quotient, d));
  // Either quotient may supply the outer denominator, so the test accepts both and looks for the
  // other one inside.
  EXPECT_TRUE(d == 65536 || d == 65537) << d;
  const int32_t other = d == 65536 ? 65537 : 65536;
  bool inner = false;
  // Walks the numerator as a right-nested sum. The last node is not an addition and is itself the
  // final term; the inner loop walks the factors of each term the same way.
  for (const expression_node* n = quotient->left.node(); n != nullptr;
       n = n->type_of_operation == op_add ? n->right.node() : nullptr) {
    const expression_node* term = n->type_of_operation == op_add ? n->left.node() : n;
    for (const expression_node* f = term; f != nullptr; f = f->type_of_operation == op_multiply ? f->right.node() : nullptr) {
      const expression_node* factor = f->type_of_operation == op_multiply ? f->left.node() : f;
      int32_t v = 0;
      inner = inner || (alg_get_divisor_constant(factor, v) && v == other);
    }
  }
  EXPECT_TRUE(inner) << test::print_term(quotient);
  expr_dispose(quotient);
}

}  // namespace
}  // namespace lor
