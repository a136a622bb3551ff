// Properties of the normaliser over random integer terms: values kept, one normal form per
// polynomial, decided sign and monotonicity classes and divisibility that hold at sampled points.
// The seed is LOR_TEST_SEED when set, a fixed one otherwise; a failure prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ir/exprutil.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_divisible.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_sign.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor {
namespace {

// Writes random integer terms as text, parses them and holds the algebra's answers against
// independent ones: values from an integer evaluator, or a second spelling of the same polynomial.
// The fixtures draw terms and sample points from one seeded generator, so adding or removing a
// draw changes the later cases for a given seed. The sign_tables tests need no terms; they check
// the class tables by running through small sample values and sequences. Points where evaluation
// fails or leaves 32 bits are skipped, and counters at the end make sure that enough cases were
// really tested.
const char* const var_names[] = {"a", "b", "c", "d"};

// Every node of the tree is live (a freed node has operator 0) and reached once: no node is shared
// between two places of the tree.
bool tree_sound(const expression_node* e) {
  // A failed insert means the node was already reached, which catches sharing and also ends the
  // walk if the links form a cycle.
  std::set<const expression_node*> seen;
  std::vector<const expression_node*> pending{e};
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_none || !seen.insert(n).second) return false;
    if (op_has_left(n->type_of_operation)) pending.push_back(n->left.node());
    if (op_has_right(n->type_of_operation)) pending.push_back(n->right.node());
  }
  return true;
}

// Adds the full algebra module, the seeded generator and a unit with a loop labelled l, so that
// terms can name ci#l. Parsing and sample points both go through loop_unit, because the evaluator
// looks values up by that unit's symbols and loops.
class normaliser_property_test : public test::algebra_test {
 protected:
  void SetUp() override {
    // The base set-up comes first, since it starts the IR and the modules that the later calls
    // build on.
    algebra_test::SetUp();
    algebra_module_init();
    seed = test::property_test_seed(20261216);
    rng.seed(seed);
    loop_unit = test::build_unit("@l do k = 1, n\nenddo\n");
  }
  // Both ends are included, so pick(0, 5) has six outcomes.
  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  std::string var() { return var_names[pick(0, 3)]; }
  // A negative value is put in parentheses so that it stays one operand after any operator;
  // to_term() later turns the negation into a negative constant.
  std::string literal(int32_t lo, int32_t hi) {
    const int32_t v = pick(lo, hi);
    return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
  }
  // Draws again until the value is not zero, because the result is used as a divisor in /, % and
  // MOD.
  std::string nonzero_literal() {
    int32_t v = 0;
    while (v == 0) v = pick(-5, 5);
    return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
  }

  // A random integer term of the given depth over the variables, ci#l and small literals.
  std::string random_term(int32_t depth) {
    // Depth is an upper limit: at zero a leaf is forced, and above it a branch still ends early
    // one time in six.
    if (depth == 0 || pick(0, 5) == 0) {
      const int32_t k = pick(0, 5);
      if (k <= 2) return var();
      if (k == 3) return "ci#l";
      return literal(-6, 6);
    }
    const std::string x = random_term(depth - 1);
    // Sums and products have two labels each, so they come up more often than the other forms.
    // Exponents stay between 1 and 4 to keep many values within 32 bits.
    switch (pick(0, 12)) {
      case 0: case 1: return "(" + x + " + " + random_term(depth - 1) + ")";
      case 2: return "(" + x + " - " + random_term(depth - 1) + ")";
      case 3: case 4: return "(" + x + " * " + random_term(depth - 1) + ")";
      case 5: return "(" + x + ") ** " + std::to_string(pick(1, 4));
      case 6: return "(-" + x + ")";
      case 7: return "(" + x + " / " + nonzero_literal() + ")";
      case 8: return "(" + x + " % " + nonzero_literal() + ")";
      case 9: return std::string(pick(0, 1) == 0 ? "MIN(" : "MAX(") + x + ", " + random_term(depth - 1) + ")";
      case 10: return "ABS(" + x + ")";
      case 11: return "MOD(" + x + ", " + nonzero_literal() + ")";
      default: return "(" + x + " + " + literal(-3, 3) + ")";
    }
  }
  expression_node* parse(const std::string& text) { return test::to_term(test::build_expression(loop_unit, text)); }
  test::int_eval_values random_point(int32_t range) {
    test::int_eval_values v;
    for (const char* name : var_names) v.symbols[ir_variable(loop_unit, name)] = pick(-range, range);
    // The loop iteration is drawn from zero upwards, unlike the variables, so an answer that
    // relies on ci#l not being negative is not refuted by an impossible point.
    v.iterations[loop_unit.loops.at("l")] = pick(0, range);
    return v;
  }

  uint64_t seed = 0;
  std::mt19937_64 rng;
  test::ir_unit loop_unit;
};

TEST_F(normaliser_property_test, values_are_kept) {
  int32_t compared = 0;
  for (int32_t trial = 0; trial < 1000; ++trial) {
    const std::string text = random_term(pick(1, 4));
    expression_node* original = parse(text);
    // Normalising rewrites the tree in place, so it works on a copy and the original stays as the
    // reference for the values.
    expression_node* e = expr_copy(original);
    ASSERT_FALSE(alg_normalize_expr(e, alg_context_default));
    ASSERT_TRUE(tree_sound(e)) << "seed " << seed << ": " << text;
    // The original is checked as well, to show that normalising the copy neither freed nor took
    // over any of its nodes.
    ASSERT_TRUE(tree_sound(original)) << "seed " << seed << ": " << text;
    for (int32_t p = 0; p < 4; ++p) {
      const test::int_eval_values point = random_point(9);
      const test::int_eval_result before = test::ir_int_evaluate(original, point);
      const test::int_eval_result after = test::ir_int_evaluate(e, point);
      // Both sides must evaluate within 32 bits to be compared, since a rewritten term can go
      // through different intermediate values from the original.
      if (!before.ok || before.left_32_bits || !after.ok || after.left_32_bits) continue;
      ++compared;
      ASSERT_EQ(before.value, after.value) << "seed " << seed << ": " << text << " -> " << test::print_term(e);
    }
    expr_dispose(original);
    expr_dispose(e);
  }
  // Of the 4000 points drawn, more than 1000 must really be compared; otherwise the test could
  // pass by skipping nearly everything.
  EXPECT_GT(compared, 1000);
}

// A polynomial over a, b, c: exponent vector -> coefficient.
using polynomial = std::map<std::vector<int32_t>, int32_t>;

class polynomial_property_test : public normaliser_property_test {
 protected:
  polynomial random_polynomial(int32_t terms) {
    polynomial p;
    for (int32_t i = 0; i < terms; ++i) {
      std::vector<int32_t> e{pick(0, 2), pick(0, 2), pick(0, 1)};
      // Terms with equal exponents are merged, so coefficients can add up to zero and the entry
      // then stays in the map; expanded() leaves it out.
      p[e] += pick(-4, 4);
    }
    return p;
  }
  static polynomial multiply(const polynomial& x, const polynomial& y) {
    polynomial r;
    for (const auto& [ex, cx] : x)
      for (const auto& [ey, cy] : y) {
        std::vector<int32_t> e(3);
        for (int i = 0; i < 3; ++i) e[static_cast<std::size_t>(i)] = ex[static_cast<std::size_t>(i)] + ey[static_cast<std::size_t>(i)];
        // Exponents add and coefficients multiply, and products that meet at the same exponents
        // are summed. For (a + 1) * (a - 1) the two terms in a cancel and leave a zero entry.
        r[e] += cx * cy;
      }
    return r;
  }
  // One monomial, its factors in random order and form (x ** k or repeated factors).
  std::string monomial(const std::vector<int32_t>& e, int32_t c) {
    std::vector<std::string> factors;
    for (std::size_t i = 0; i < 3; ++i) {
      if (e[i] == 0) continue;
      // A power of two or more is written either way at random, so a squared is sometimes a ** 2
      // and sometimes two separate factors a.
      if (e[i] > 1 && pick(0, 1) == 0) {
        factors.push_back(std::string(var_names[i]) + " ** " + std::to_string(e[i]));
      } else {
        for (int32_t k = 0; k < e[i]; ++k) factors.push_back(var_names[i]);
      }
    }
    const int32_t magnitude = c < 0 ? -c : c;
    // A coefficient of one is written only when there are no other factors, so the text is never
    // empty. The sign is left to expanded(): exponents {2, 0, 1} with -3 can give (c * 3 * a **
    // 2).
    if (magnitude != 1 || factors.empty()) factors.push_back(std::to_string(magnitude));
    std::shuffle(factors.begin(), factors.end(), rng);
    std::string s;
    for (const std::string& f : factors) s += (s.empty() ? "" : " * ") + f;
    return "(" + s + ")";
  }
  // The polynomial as a sum in random order and grouping, negative coefficients subtracted.
  std::string expanded(const polynomial& p) {
    std::vector<std::pair<std::vector<int32_t>, int32_t>> terms;
    for (const auto& [e, c] : p)
      if (c != 0) terms.emplace_back(e, c);
    // When all terms cancel, a plain 0 keeps the text valid inside the larger expression.
    if (terms.empty()) return "0";
    std::shuffle(terms.begin(), terms.end(), rng);
    std::string s;
    for (const auto& [e, c] : terms) {
      const std::string m = monomial(e, c);
      // The first term has nothing to be subtracted from, so its sign becomes a negation; later
      // negative terms are joined with a minus.
      if (s.empty())
        s = c < 0 ? "(-" + m + ")" : m;
      else
        s = pick(0, 1) == 0 ? "(" + s + (c < 0 ? " - " : " + ") + m + ")" : s + (c < 0 ? " - " : " + ") + m;
    }
    return s;
  }
};

// Whether some sum or product chain of the tree holds two unequal terms of one hash: the canonical
// order cannot tell them apart, so either order may come out.
bool has_hash_tie(const expression_node* e) {
  std::vector<const expression_node*> pending{e};
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_add || op == op_multiply) {
      std::vector<const expression_node*> terms;
      const expression_node* m = n;
      // Follows the right operands while the operator stays the same and collects the left ones,
      // so a + (b + c) gives a, b and c. The last node, which has another operator, is added after
      // the loop.
      for (; m != nullptr && m->type_of_operation == op; m = m->right.node()) terms.push_back(m->left.node());
      terms.push_back(m);
      for (std::size_t i = 0; i < terms.size(); ++i)
        for (std::size_t j = i + 1; j < terms.size(); ++j)
          if (alg_hash_of(terms[i]) == alg_hash_of(terms[j]) && !alg_exprs_equal(terms[i], terms[j])) return true;
      // Only the collected terms are visited next, not the inner nodes of the chain, so no part of
      // the chain is compared twice.
      for (const expression_node* t : terms) pending.push_back(t);
      continue;
    }
    if (op_has_left(op)) pending.push_back(n->left.node());
    if (op_has_right(op)) pending.push_back(n->right.node());
  }
  return false;
}

// Writes x * y + z once in factored form and once multiplied out, each in random order, and
// expects both to normalise to equal trees.
TEST_F(polynomial_property_test, expansions_and_orders_normalise_alike) {
  int32_t checked = 0, ties = 0;
  for (int32_t trial = 0; trial < 200; ++trial) {
    const polynomial x = random_polynomial(pick(1, 3));
    const polynomial y = random_polynomial(pick(1, 3));
    const polynomial z = random_polynomial(pick(0, 3));
    polynomial whole = multiply(x, y);
    for (const auto& [e, c] : z) whole[e] += c;
    const std::string factored = "(" + expanded(x) + ") * (" + expanded(y) + ") + " + expanded(z);
    const std::string flat = expanded(whole);
    expression_node* f = parse(factored);
    expression_node* g = parse(flat);
    alg_normalize_expr(f, alg_context_default);
    alg_normalize_expr(g, alg_context_default);
    ASSERT_TRUE(tree_sound(f) && tree_sound(g)) << "seed " << seed << ": " << factored;
    ++checked;
    // A tie excuses a trial only when the two forms differ; if they come out equal, the trial
    // counts as passed even with a tie.
    if (!alg_exprs_equal(f, g) && has_hash_tie(f)) {
      ++ties;
      expr_dispose(f);
      expr_dispose(g);
      continue;
    }
    EXPECT_TRUE(alg_exprs_equal(f, g)) << "seed " << seed << ": " << factored << " -> " << test::print_term(f)
                                       << "\n  vs " << flat << " -> " << test::print_term(g);
    expr_dispose(f);
    expr_dispose(g);
  }
  EXPECT_EQ(checked, 200);
  // Fewer than 20 of the 200 trials may be excused, so ties cannot hide a normaliser that often
  // gives different forms.
  EXPECT_LT(ties, 20);
}

// --- Sign and monotonicity classes against brute force. ---

bool in_sign_class(int64_t v, int32_t c) {
  // Classes 1 to 6 are relations to zero. Any other number, 7 included, accepts each value and so
  // claims nothing.
  switch (c) {
    case 1: return v > 0;
    case 2: return v == 0;
    case 3: return v >= 0;
    case 4: return v < 0;
    case 5: return v != 0;
    case 6: return v <= 0;
    default: return true;
  }
}

// Each list includes the value nearest zero that its class allows, where a wrong table entry shows
// first. There is no list for 7, and at() throws for it.
const std::vector<int64_t>& sign_samples(int32_t c) {
  static const std::map<int32_t, std::vector<int64_t>> samples = {
      {1, {1, 2, 7}}, {2, {0}}, {3, {0, 1, 5}}, {4, {-1, -3, -8}}, {5, {-2, -1, 1, 4}}, {6, {-5, -1, 0}}};
  return samples.at(c);
}

// The joined class must accept a value from either side, and so also their maximum and minimum,
// for both settings of the flag.
TEST(sign_tables, join_covers_both_classes_and_their_extremes) {
  for (const bool flag : {false, true})
    for (int32_t c1 = 1; c1 <= 6; ++c1)
      for (int32_t c2 = 1; c2 <= 6; ++c2) {
        const int32_t j = alg_join_sign_classes(c1, c2, flag);
        for (int64_t a : sign_samples(c1))
          for (int64_t b : sign_samples(c2))
            for (int64_t v : {a, b, std::max(a, b), std::min(a, b)})
              EXPECT_TRUE(in_sign_class(v, j)) << c1 << " join " << c2 << " flag " << flag << " gives " << j;
      }
  // Containment alone would be satisfied by answering 7 throughout, so these two lines fix exact
  // answers: positive joined with negative is nonzero with the flag and undecided without it.
  EXPECT_EQ(alg_join_sign_classes(1, 4, true), 5);
  EXPECT_EQ(alg_join_sign_classes(1, 4, false), 7);
}

// Sequences over six consecutive values of the variable, with their classes.
std::vector<std::vector<int64_t>> sample_sequences() {
  std::vector<std::vector<int64_t>> out;
  // The seed is fixed, so the table tests use the same sequences whatever seed the property tests
  // run with.
  std::mt19937_64 r(7);
  for (int32_t i = 0; i < 160; ++i) {
    std::vector<int64_t> s(6);
    for (int64_t& v : s) v = std::uniform_int_distribution<int64_t>(-4, 4)(r);
    // The remainder picks the shape: as drawn, rising with possible repeats, falling with possible
    // repeats, or constant. Random draws alone would seldom be ordered.
    const int32_t shape = static_cast<int32_t>(i % 4);
    if (shape == 1) std::sort(s.begin(), s.end());
    if (shape == 2) std::sort(s.rbegin(), s.rend());
    if (shape == 3) std::fill(s.begin(), s.end(), s[0]);
    out.push_back(s);
  }
  // Strict sequences are added on purpose, as sorted draws from nine values often repeat. Base -6
  // gives -6 to -1 and 6 to 1, which keep one sign; base -1 gives -1 to 4 and 1 to -4, which cross
  // zero.
  for (int64_t base : {-6, -1, 0, 1}) {
    std::vector<int64_t> up, down;
    for (int64_t k = 0; k < 6; ++k) up.push_back(base + k), down.push_back(-base - k);
    out.push_back(up);
    out.push_back(down);
  }
  return out;
}

// 1 is rising and 2 falling, both allowing repeats; 3 is strictly falling, 4 strictly rising and 5
// constant. Comparing neighbours is enough, because these orders carry over along the sequence.
bool in_mono_class(const std::vector<int64_t>& s, int32_t m) {
  for (std::size_t i = 1; i < s.size(); ++i) {
    const int64_t a = s[i - 1], b = s[i];
    if ((m == 1 && b < a) || (m == 2 && b > a) || (m == 3 && b >= a) || (m == 4 && b <= a) || (m == 5 && b != a))
      return false;
  }
  return true;
}
bool all_in_sign(const std::vector<int64_t>& s, int32_t c) {
  return std::all_of(s.begin(), s.end(), [c](int64_t v) { return in_sign_class(v, c); });
}

TEST(sign_tables, monotonicity_join_and_product_rule_hold_over_sequences) {
  const std::vector<std::vector<int64_t>> seqs = sample_sequences();
  for (int32_t m1 = 1; m1 <= 5; ++m1)
    for (int32_t m2 = 1; m2 <= 5; ++m2) {
      const int32_t j = alg_join_monotonicity(m1, m2);
      // 6 makes no claim about the result, so there is nothing to check against the sequences.
      if (j == 6) continue;
      for (const auto& f : seqs) {
        if (!in_mono_class(f, m1)) continue;
        for (const auto& g : seqs) {
          if (!in_mono_class(g, m2)) continue;
          std::vector<int64_t> hi(6), lo(6);
          for (std::size_t i = 0; i < 6; ++i) hi[i] = std::max(f[i], g[i]), lo[i] = std::min(f[i], g[i]);
          // The joined class must fit both sequences and also their maximum and minimum taken
          // point by point, which can switch from one sequence to the other along the way.
          ASSERT_TRUE(in_mono_class(f, j) && in_mono_class(g, j) && in_mono_class(hi, j) && in_mono_class(lo, j))
              << m1 << " join " << m2 << " gives " << j;
        }
      }
    }
  for (int32_t m1 = 1; m1 <= 5; ++m1)
    for (int32_t s1 = 1; s1 <= 7; ++s1)
      for (int32_t m2 = 1; m2 <= 5; ++m2)
        for (int32_t s2 = 1; s2 <= 7; ++s2) {
          const int32_t r = alg_product_monotonicity(m1, s1, m2, s2);
          if (r == 6) continue;
          for (const auto& f : seqs) {
            // Only sequences that fit both the monotonicity and the sign class are used. A pair
            // that no sequence can meet, such as strictly rising and always zero, is passed
            // without a check.
            if (!in_mono_class(f, m1) || !all_in_sign(f, s1)) continue;
            for (const auto& g : seqs) {
              if (!in_mono_class(g, m2) || !all_in_sign(g, s2)) continue;
              std::vector<int64_t> p(6);
              for (std::size_t i = 0; i < 6; ++i) p[i] = f[i] * g[i];
              ASSERT_TRUE(in_mono_class(p, r)) << "(" << m1 << ", " << s1 << ") * (" << m2 << ", " << s2 << ") gives " << r;
            }
          }
        }
  // The corrected rows: a falling non-positive factor times a rising non-negative one.
  EXPECT_EQ(alg_product_monotonicity(3, 6, 1, 3), 2);
  // The answer is 2 and not the strict 3, because the rising factor may be zero throughout and the
  // product is then constant. Both orders of the factors are checked, as the rule must not depend
  // on which comes first.
  EXPECT_EQ(alg_product_monotonicity(1, 3, 3, 6), 2);
}

TEST_F(normaliser_property_test, decided_classes_and_divisibility_hold_at_sampled_points) {
  int32_t decided_signs = 0, decided_monos = 0, divisible = 0;
  for (int32_t trial = 0; trial < 400; ++trial) {
    const std::string text = random_term(pick(1, 3));
    expression_node* e = parse(text);
    const int32_t sign = alg_sign_class_normalised(e, alg_context_default);
    // The reference uses loop_unit's own symbol for a, the one the parsed term contains, and is
    // hashed because it was built by hand.
    expression_node* a_ref = expr_make_symref(ir_variable(loop_unit, "a"), op_ref_use);
    alg_rehash_tree(a_ref);
    const int32_t mono = alg_monotonicity_in_symbol(e, a_ref, alg_context_default);
    const int32_t d = pick(2, 6);
    const bool div = alg_is_divisible_by_integer(e, d, alg_context_default);
    // Sign class 7 and monotonicity outside 1 to 5 count as undecided; they are valid answers but
    // prove nothing here.
    decided_signs += sign != 7 ? 1 : 0;
    decided_monos += (mono >= 1 && mono <= 5) ? 1 : 0;
    divisible += div ? 1 : 0;
    for (int32_t p = 0; p < 6; ++p) {
      test::int_eval_values point = random_point(6);
      const test::int_eval_result v = test::ir_int_evaluate(e, point);
      if (!v.ok || v.left_32_bits) continue;
      ASSERT_TRUE(in_sign_class(v.value, sign)) << "seed " << seed << ": " << text << " class " << sign << " value " << v.value;
      if (div) {
        // The remainder of a negative multiple is also zero in C++, so the test holds for values
        // of either sign.
        ASSERT_EQ(v.value % d, 0) << "seed " << seed << ": " << text << " by " << d;
      }
      if (mono >= 1 && mono <= 5) {
        std::vector<int64_t> seq;
        bool ok = true;
        // Moves a through -3 to 3 while the other variables and the iteration keep their drawn
        // values, which is what monotonicity in a alone is about.
        for (int32_t x = -3; x <= 3 && ok; ++x) {
          point.symbols[ir_variable(loop_unit, "a")] = x;
          const test::int_eval_result w = test::ir_int_evaluate(e, point);
          // A failed value ends the loop and clears ok, so the incomplete sequence is never
          // judged.
          ok = w.ok && !w.left_32_bits;
          seq.push_back(w.value);
        }
        if (ok) {
          ASSERT_TRUE(in_mono_class(seq, mono)) << "seed " << seed << ": " << text << " class " << mono;
        }
      }
    }
    expr_dispose(a_ref);
    expr_dispose(e);
  }
  // The generator reaches every kind of answer.
  EXPECT_GT(decided_signs, 20);
  // These lower limits keep the test from passing when the analysis answers undecided, or not
  // divisible, nearly every time.
  EXPECT_GT(decided_monos, 20);
  EXPECT_GT(divisible, 10);
}

}  // namespace
}  // namespace lor
