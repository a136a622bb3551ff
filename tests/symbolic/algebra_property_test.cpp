// Properties of the canonical order and of folding over random terms. The seed is LOR_TEST_SEED
// when set, a fixed one otherwise; a failure prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_fold.hpp"
#include "symbolic/algebra_terms.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor {
namespace {

// The state shared by the random-term tests: one generator, the seed it started from for the
// failure messages, and the numbers of eight variables. The fixture is built anew for each test,
// so a test draws the same sequence whether it runs alone or with others.
class property_test : public test::algebra_test {
 protected:
  void SetUp() override {
    algebra_test::SetUp();
    seed = test::property_test_seed(20240611);
    rng.seed(seed);
    for (const char* v : {"a", "b", "c", "d", "e", "f1", "g1", "h1"}) vars.push_back(sym(v));
  }
  // Both ends are included. The standard does not fix how the distribution maps the generator's
  // output, so a seed replays the same terms only with the same standard library.
  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  expression_node* var() { return expr_make_symref(vars[static_cast<std::size_t>(pick(0, 7))], op_ref_use); }

  // The terms combined by op, in a random binary grouping.
  expression_node* group(std::vector<expression_node*> terms, int32_t op) {
    // Two neighbours are joined until one term is left, so the order stays and only the grouping
    // varies. From a, b, c, d, picking i = 1 gives a, (b+c), d and then i = 0 gives (a+(b+c)), d.
    // The list must not be empty, since terms[0] is returned.
    while (terms.size() > 1) {
      // The upper limit is size - 2 because terms[i + 1] is read next.
      const std::size_t i = static_cast<std::size_t>(pick(0, static_cast<int32_t>(terms.size()) - 2));
      terms[i] = expr_make_op(terms[i], op, terms[i + 1]);
      terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    return terms[0];
  }
  static expression_node* canonical(expression_node* e) {
    // The order matters: canonical order depends on the hashes, so they are brought up to date
    // first, and the chains are right-associated before they are sorted. The tree is changed in
    // place, so callers that still need the original pass a copy.
    alg_rehash_tree(e);
    alg_right_associate(e);
    alg_canonicalize(e);
    return e;
  }

  uint64_t seed = 0;
  std::mt19937_64 rng;
  std::vector<int32_t> vars;
};

TEST_F(property_test, regroupings_and_reorderings_canonicalise_alike) {
  int32_t trials = 0;
  // Only sets that are really compared count, so redrawn ones do not reduce the 300 trials.
  while (trials < 300) {
    const int32_t op = pick(0, 1) == 0 ? op_add : op_multiply;
    const int32_t n = pick(1, 30);
    std::vector<expression_node*> terms;
    for (int32_t i = 0; i < n; ++i) {
      // In a sum, kind 1 gives a product of two variables. In a product it falls through to a
      // single variable, so there three kinds in four are variables.
      const int32_t kind = pick(0, 3);
      if (kind == 0)
        terms.push_back(alg_make_node(pick(1, 60), 14));
      else if (kind == 1 && op == op_add)
        terms.push_back(expr_make_op(var(), op_multiply, var()));
      else
        terms.push_back(var());
    }
    // Distinct terms whose canonical hashes collide could be ordered either way: such a set is
    // drawn again.
    std::vector<expression_node*> forms;
    // Copies are used because the terms themselves are still to be grouped below.
    for (expression_node* t : terms) forms.push_back(canonical(expr_copy(t)));
    // Two equal terms share a hash as well but are no collision: exchanging them changes nothing,
    // so duplicates stay in the set.
    bool collision = false;
    for (std::size_t i = 0; i < forms.size(); ++i)
      for (std::size_t j = i + 1; j < forms.size(); ++j)
        collision = collision || (alg_hash_of(forms[i]) == alg_hash_of(forms[j]) && !alg_exprs_equal(forms[i], forms[j]));
    if (collision) continue;
    ++trials;
    std::vector<expression_node*> other;
    // The second list is copied before group links the first one into a tree. Swapping the factors
    // of some products tests reordering below the top level too.
    for (expression_node* t : terms) {
      expression_node* c = expr_copy(t);
      if (c->type_of_operation == op_multiply && pick(0, 1) == 1) std::swap(c->left, c->right);
      other.push_back(c);
    }
    std::shuffle(other.begin(), other.end(), rng);
    expression_node* a = canonical(group(terms, op));
    expression_node* b = canonical(group(other, op));
    ASSERT_TRUE(alg_exprs_equal(a, b)) << "seed " << seed << ": " << test::print_term(a) << " vs "
                                       << test::print_term(b);
  }
}

// Adds terms with division, remainder, powers, calls, relations and logical operators, where a
// wrong fold shows up as a changed value and not only as a different shape.
class value_property_test : public property_test {
 protected:
  // A random integer term of the given depth.
  expression_node* random_term(int32_t depth) {
    // The depth is an upper limit: one time in six a branch ends early in a leaf. A leaf is a
    // variable one time in three, otherwise a constant from -5 to 5.
    if (depth == 0 || pick(0, 5) == 0) {
      if (pick(0, 2) == 0) return var();
      return alg_make_node(pick(-5, 5), 14);
    }
    // Addition and multiplication take two of the 14 draws each, so chains that can be reordered
    // come up more often.
    switch (pick(0, 13)) {
      case 0: case 1: return expr_make_op(random_term(depth - 1), op_add, random_term(depth - 1));
      case 2: return expr_make_op(random_term(depth - 1), op_subtract, random_term(depth - 1));
      case 3: case 4: return expr_make_op(random_term(depth - 1), op_multiply, random_term(depth - 1));
      case 5: return expr_make_op(random_term(depth - 1), op_divide, random_term(depth - 1));
      case 6: return expr_make_op(random_term(depth - 1), op_mod, random_term(depth - 1));
      // The exponent is a small constant, which keeps many powers within 32 bits. With -1 a zero
      // base has no value, and such points are skipped by the test.
      case 7: return expr_make_op(random_term(depth - 1), op_power, alg_make_node(pick(-1, 3), 14));
      case 8: return expr_make_op(nullptr, op_negate, random_term(depth - 1));
      case 9: {
        static const int32_t codes[] = {464, 474, 481};
        const int32_t code = codes[pick(0, 2)];
        return expr_make_call_n(code, 2, random_term(depth - 1), random_term(depth - 1));
      }
      case 10: return expr_make_call_n(6, 1, random_term(depth - 1));
      case 11: return expr_make_op(random_term(depth - 1), pick(18, 23), random_term(depth - 1));
      case 12: return expr_make_op(random_term(depth - 1), pick(0, 1) == 0 ? 25 : 27, random_term(depth - 1));
      default: return expr_make_not(random_term(depth - 1));
    }
  }
};

TEST_F(value_property_test, folding_and_canonical_order_keep_the_value) {
  int32_t compared = 0;
  for (int32_t trial = 0; trial < 400; ++trial) {
    // The original is kept unfolded as the reference; the passes below work on a copy.
    expression_node* original = random_term(pick(1, 5));
    alg_rehash_tree(original);
    expression_node* folded = expr_copy(original);
    alg_rehash_tree(folded);
    // Folding runs once on the random grouping and once more on the canonical order, so a value
    // change in either form is caught.
    alg_fold(folded, 0x7ffff);
    alg_right_associate(folded);
    alg_canonicalize(folded);
    alg_fold(folded, 0x7ffff);
    for (int32_t point = 0; point < 4; ++point) {
      // One set of values serves both evaluations, so the two results can be compared directly.
      test::int_eval_values values;
      for (int32_t v : vars) values.symbols[v] = pick(-20, 20);
      const test::int_eval_result before = test::ir_int_evaluate(original, values);
      // A point where the original has no value, as after a division by zero, or where it left 32
      // bits on the way, sets no value that the folded term must keep.
      if (!before.ok || before.left_32_bits) continue;
      const test::int_eval_result after = test::ir_int_evaluate(folded, values);
      // Where the original has a value the folded term must have one too: folding may remove an
      // undefined operation but not bring one in.
      ASSERT_TRUE(after.ok) << "seed " << seed << ": " << test::print_term(original) << " became "
                            << test::print_term(folded) << ": " << after.why;
      ASSERT_EQ(after.value, before.value) << "seed " << seed << ": " << test::print_term(original) << " became "
                                           << test::print_term(folded);
      ++compared;
    }
  }
  // Of at most 400 * 4 = 1600 points more than 400 must have been compared, so the test cannot
  // pass by skipping nearly all of them.
  EXPECT_GT(compared, 400);
}

// The property tests take this evaluator as their reference, so its own arithmetic is checked
// against results worked out by hand. Without a fixture the test has to start the algebra itself.
TEST(int_evaluator_test, c_arithmetic_and_the_32_bit_note) {
  test::start_algebra();
  test::ir_unit u = test::build_unit("@l do i = 1, 3\nenddo\n");
  const int32_t x = test::ir_variable(u, "x");
  test::int_eval_values values;
  values.symbols[x] = -7;
  // The iteration number of loop l is an input like a symbol's value: with 2 here, 2 ** 10 + ci#l
  // gives 1026.
  values.iterations[u.loops.at("l")] = 2;
  struct row {
    const char* text;
    bool ok;
    int64_t value;
    // Set when a step leaves 32 bits even if the result fits again: 65536 * 65536 is 2^32, and the
    // difference of two such products is 0.
    bool wide;
  } rows[] = {
      {"x / 2", true, -3, false},
      {"x % 2", true, -1, false},
      {"MOD(x, 3)", true, -1, false},
      {"MIN(x, 3, -9) + MAX(x, 4)", true, -5, false},
      {"ABS(x)", true, 7, false},
      {"x < 0 .AND. .NOT. (x == 1)", true, 1, false},
      {"x > 0 .OR. 0", true, 0, false},
      {"2 ** 10 + ci#l", true, 1026, false},
      {"(-1) ** -3", true, -1, false},
      {"2 ** -1", true, 0, false},
      {"65536 * 65536 - 65536 * 65536", true, 0, true},
      {"x / 0", false, 0, false},
      {"0 ** -1", false, 0, false},
      {"y + 1", false, 0, false},
      {"[1 : 2]", false, 0, false},
  };
  for (const row& r : rows) {
    const test::int_eval_result got = test::ir_int_evaluate(test::to_term(test::build_expression(u, r.text)), values);
    EXPECT_EQ(got.ok, r.ok) << r.text << ": " << got.why;
    // This holds for the failing rows too: a term without a value reports 0. The row y + 1 fails
    // because y was given no value.
    EXPECT_EQ(got.value, r.value) << r.text;
    EXPECT_EQ(got.left_32_bits, r.wide) << r.text;
  }
}

}  // namespace
}  // namespace lor
