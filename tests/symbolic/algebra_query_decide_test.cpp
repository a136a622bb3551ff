// Sign-class decisions, the comparison queries over assertions, and the update class.
#include <random>

#include "symbolic/algebra_query_fixture.hpp"

namespace lor::test {
namespace {

// Whether a difference value lies in a sign class.
bool decide_in_class(int64_t d, int32_t c) {
  // The codes work as a bit set: 1 stands for positive, 2 for zero and 4 for negative. So 3 = 1 +
  // 2 means not negative, 5 = 1 + 4 not zero, and 7 leaves the sign open.
  switch (c) {
    case 1: return d > 0;
    case 2: return d == 0;
    case 3: return d >= 0;
    case 4: return d < 0;
    case 5: return d != 0;
    case 6: return d <= 0;
    default: return true;
  }
}

TEST(AlgqueryDecide, DecidedRelationsHoldForEveryDifferenceOfTheClass) {
  // Both loops go past the useful values, to classes 0 and 7 and to one code on either side of the
  // relations, to show that those are never decided.
  for (int32_t c = 0; c <= 7; ++c)
    for (int32_t rel = op_lt - 1; rel <= op_ge + 1; ++rel) {
      bool truth = false;
      if (!algquery_decide_by_class(c, rel, truth)) continue;
      EXPECT_TRUE(c >= 1 && c <= 6 && op_is_relational(rel));
      // The differences from -3 to 3 cover the three signs, so a verdict that fails for one member
      // of the class is found.
      for (int64_t d = -3; d <= 3; ++d)
        if (decide_in_class(d, c)) { EXPECT_EQ(rel_holds(d, rel, 0), truth) << "class " << c << " rel " << rel; }
    }
  bool truth = true;
  // Class 3 holds 0, for which .LE. is true, and 1, for which it is false, so there is no verdict;
  // .GE. is true for the whole class.
  EXPECT_FALSE(algquery_decide_by_class(3, op_le, truth));
  EXPECT_TRUE(algquery_decide_by_class(3, op_ge, truth));
  EXPECT_TRUE(truth);
}

TEST(AlgqueryDecide, RelationsBecomeClassesOfTheirDifference) {
  for (int32_t rel = op_lt; rel <= op_ge; ++rel)
    for (bool reversed : {false, true}) {
      // The class describes a - b. With reversed set the relation is read as b rel a, so .LT. then
      // means a positive difference.
      sign_class_code c = 0;
      algquery_relation_to_class(c, rel, reversed);
      // Only one direction is checked: each pair that meets the relation must lie in the class,
      // while a class that is too wide would pass.
      for (int64_t a = -2; a <= 2; ++a)
        for (int64_t b = -2; b <= 2; ++b)
          if (reversed ? rel_holds(b, rel, a) : rel_holds(a, rel, b)) { EXPECT_TRUE(decide_in_class(a - b, c)); }
    }
  sign_class_code c = 0;
  // A code that is no relation gives class 7, which says nothing about the sign.
  algquery_relation_to_class(c, 0, false);
  EXPECT_EQ(c, 7);
}

class AlgqueryCompare : public algquery_fixture {};

TEST_F(AlgqueryCompare, ConstantsAgainstRangeEnds) {
  struct row {
    const char* a;
    const char* b;
    sign_class_code expected;
  };
  var("n");
  // The class follows from the nearest ends: [5:8] against [1:5] has the smallest difference 5 - 5
  // = 0, hence 3. n against n + 1 stays open here, because this query does not cancel symbols.
  const row rows[] = {
      {"[1 : n]", "0", 1}, {"[1 : n]", "1", 3}, {"[0 : 9]", "10", 4}, {"[0 : 9]", "9", 6},
      {"[5 : 8]", "[1 : 5]", 3}, {"10", "[0 : 9]", 1}, {"n", "n + 1", 7},
  };
  for (const row& r : rows) {
    // The builder has no range syntax: ranges are made from their two ends.
    auto make = [this](const std::string& t) -> expression_node* {
      if (t[0] != '[') return term(t);
      // For [1 : n] the colon is at 3 and the size is 7, so the low end is the 2 characters from 1
      // and the high end the 2 characters from 4; the brackets are left out.
      const std::size_t colon = t.find(':');
      expression_node* lo = term(t.substr(1, colon - 1));
      expression_node* hi = term(t.substr(colon + 1, t.size() - colon - 2));
      expression_node* x = expr_make_op(lo, op_interval, hi);
      alg_hash_expr(x);
      return x;
    };
    sign_class_code c = 0;
    algquery_quick_compare(c, make(r.a), make(r.b), nullptr, 0, false);
    EXPECT_EQ(c, r.expected) << r.a << " against " << r.b;
  }
}

TEST_F(AlgqueryCompare, LinearSidesWithTheDatabasesRelations) {
  const int32_t x = var("x"), i = var("i"), j = var("j"), y = var("y");
  // The relations are added at root and asked for at inner. With x > 3, 2 + x is at least 6 and so
  // greater than 5; with i < j the equal offsets in i - 1 and j - 1 cancel.
  assertdb_add_const_relation(x, op_gt, 3, root);
  assertdb_add_pair_relation(i, op_lt, j, root);
  assertdb_add_pair_relation(x, op_lt, y, root);
  struct row {
    const char* a;
    const char* b;
    sign_class_code expected;
  };
  const row rows[] = {
      {"x + 1", "x", 1}, {"2 + x", "5", 1}, {"i - 1", "j - 1", 4}, {"x", "y", 4},
      {"x + 2", "y + 1", 7},  // both first terms symbols with an integer left over
      {"3", "x", 4},
  };
  for (const row& r : rows)
    EXPECT_EQ(algquery_linear_compare(term(r.a), term(r.b), inner, 0, false), r.expected) << r.a << " : " << r.b;
  // Infinity made with 1 is above a constant; the one made with 0 has no sign and cannot be
  // ordered.
  EXPECT_EQ(algquery_linear_compare(alg_make_infinity(1), term("7"), inner, 0, false), 1);
  EXPECT_EQ(algquery_linear_compare(alg_make_infinity(0), term("7"), inner, 0, false), 7);
  // Without a block the relation x < y is not found, so the same pair that gave 4 above gives 7.
  EXPECT_EQ(algquery_linear_compare(term("x"), term("y"), nullptr, 0, false), 7);
  // Switching assertions off takes the database out of the answer as well. The switch is global,
  // so it is set back below for the tests that follow.
  switch_block.assertions_on = 0;
  EXPECT_EQ(algquery_linear_compare(term("x"), term("y"), inner, 0, false), 7);
  EXPECT_EQ(algquery_linear_compare(term("x"), term("3"), inner, 0, false), 7);
  switch_block.assertions_on = 1;
}

TEST_F(AlgqueryCompare, ComparisonsThroughTheDifference) {
  var("k");
  // The difference 2*k - (2*k + 1) is -1 whatever k is. In the next check the k*k terms cancel, so
  // a comparison need not be linear to be decided.
  EXPECT_EQ(algquery_compare_exprs(term("2*k"), inner, term("2*k + 1"), inner, alg_context_default, false), 4);
  EXPECT_EQ(algquery_compare_exprs(term("k*k + 3"), inner, term("k*k + 3"), inner, alg_context_default, false), 2);
}

TEST_F(AlgqueryCompare, UpdateClassIsTheMonotonicityCodeOfTheIncrement) {
  const int32_t x = var("x");
  // These are not sign classes: an increasing update gives 4, a decreasing one 3 and an unchanged
  // symbol 5, whereas the sign class of the increment +2 would be 1.
  EXPECT_EQ(algquery_update_class(term("x + 2"), x, inner), 4);
  EXPECT_EQ(algquery_update_class(term("x - 2"), x, inner), 3);
  EXPECT_EQ(algquery_update_class(term("x"), x, inner), 5);
}

// Random constant and pair assertions over a few symbols with small domains: a decided class must
// hold at every assignment that meets them, and a decided relation must be right.
TEST_F(AlgqueryCompare, DecidedClassesHoldAtEveryAssignmentMeetingTheAssertions) {
  std::mt19937 rng(static_cast<uint32_t>(property_test_seed(7301)));
  const char* names[] = {"a", "b", "c", "d"};
  int32_t syms[4];
  for (int k = 0; k < 4; ++k) syms[k] = var(names[k]);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  int decided = 0;
  for (int round = 0; round < 60; ++round) {
    // The database and the symbol queries start afresh in each round; facts left from an earlier
    // round would decide classes that the facts of this round do not support.
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    const int nsym = 2 + pick(3);
    struct fact {
      // x and y index names, c is the constant, and pair tells whether the right side is y or c.
      int x, rel, y, c;
      bool pair;
    };
    std::vector<fact> facts;
    for (int f = 0, nf = 1 + pick(4); f < nf; ++f) {
      // The values in braces are evaluated from left to right, so a seed gives the same facts
      // again.
      fact ft{pick(nsym), op_lt + pick(6), pick(nsym), pick(7) - 3, pick(2) == 0};
      // Inequalities and relations of a symbol to itself are dropped before they reach the
      // database. They are not recorded in facts either, so facts stays equal to what was
      // asserted.
      if (ft.rel == op_ne || (ft.pair && ft.x == ft.y)) continue;
      if (ft.pair)
        assertdb_add_pair_relation(syms[ft.x], ft.rel, syms[ft.y], root);
      else
        assertdb_add_const_relation(syms[ft.x], ft.rel, ft.c, root);
      facts.push_back(ft);
    }
    auto side = [&]() {
      const int s = pick(nsym), t = pick(nsym), c = pick(5) - 2;
      switch (pick(4)) {
        case 0: return std::string(names[s]);
        case 1: return std::string(names[s]) + " + " + std::to_string(c);
        case 2: return std::string(names[s]) + " - " + names[t];
        default: return std::to_string(c);
      }
    };
    for (int q = 0; q < 8; ++q) {
      const std::string ta = side(), tb = side();
      expression_node* a = term(ta);
      expression_node* b = term(tb);
      const sign_class_code c = algquery_compare_exprs(a, inner, b, inner, alg_context_default, false);
      // Class 7 claims nothing and class 0 gives no sign to check, so neither counts as decided.
      if (c == 7 || c == 0) continue;
      ++decided;
      int64_t v[4];
      // The 5^4 = 625 codes number the assignments of -2 to 2 to four symbols, one base-5 digit
      // each. Code 7 has the digits 2, 1, 0, 0 and gives 0, -1, -2, -2.
      for (int64_t code = 0; code < 625; ++code) {
        int64_t rest = code;
        for (int k = 0; k < 4; ++k) v[k] = rest % 5 - 2, rest /= 5;
        bool meets = true;
        for (const fact& f : facts) meets = meets && rel_holds(v[f.x], f.rel, f.pair ? v[f.y] : f.c);
        // Facts that contradict each other leave no assignment to check, so a class decided from
        // them passes.
        if (!meets) continue;
        int_eval_values values;
        for (int k = 0; k < 4; ++k) values.symbols[syms[k]] = v[k];
        const int_eval_result ra = ir_int_evaluate(a, values), rb = ir_int_evaluate(b, values);
        ASSERT_TRUE(ra.ok && rb.ok);
        std::string why;
        // Lists the round's facts for the failure message, with relations as their numeric codes.
        for (const fact& f : facts)
          why += std::string(" ") + names[f.x] + " " + std::to_string(f.rel) + " " +
                 (f.pair ? std::string(names[f.y]) : std::to_string(f.c));
        ASSERT_TRUE(decide_in_class(ra.value - rb.value, c)) << ta << " vs " << tb << " class " << c << why;
      }
    }
  }
  EXPECT_GT(decided, 20);
}

// Integer quotients and remainders against their numerator and constants, with a constant
// assertion or none: n / 4 * 4 lies in [n - 3, n] only for n >= 0 (C's division truncates), n % 4
// in [-3, 3]. A decided class must hold at every value of the symbols that meets the assertion.
TEST_F(AlgqueryCompare, DecidedClassesOfQuotientsAndRemaindersHoldAtEveryValue) {
  const int32_t n = var("n"), m = var("m");
  const char* forms[] = {"n / 4 * 4", "n / 4 * 4 - 1", "(n + 3) / 4", "n / 2 * 2", "n / 4", "n % 4",
                         "n - n % 4", "-n / 4",        "n / 4 * m",   "n",         "n - 3", "n + 1",
                         "m",         "0",             "2",           "-1"};
  struct assertion {
    int32_t rel, constant;  // on n; rel 0: none
  };
  const assertion assertions[] = {{0, 0}, {op_ge, 0}, {op_gt, 7}, {op_lt, 0}, {op_le, 3}, {op_eq, 8}};
  int decided = 0;
  for (const assertion& as : assertions) {
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    if (as.rel != 0) assertdb_add_const_relation(n, as.rel, as.constant, root);
    // Each ordered pair of the 16 forms is compared, so a form also meets itself and both
    // directions of a pair are tried.
    for (const char* ta : forms)
      for (const char* tb : forms) {
        expression_node* a = term(ta);
        expression_node* b = term(tb);
        const sign_class_code c = algquery_compare_exprs(a, inner, b, inner, alg_context_default, false);
        if (c == 7 || c == 0) continue;
        ++decided;
        // Both signs are needed: n = 5 gives 5 / 4 * 4 = 4, below n, but n = -5 gives -4, above n.
        // A class that holds only for n >= 0 therefore fails here unless the assertion excludes
        // the negative values.
        for (int64_t vn = -17; vn <= 17; ++vn) {
          if (as.rel != 0 && !rel_holds(vn, as.rel, as.constant)) continue;
          // m has no assertion, so a decided class must hold for each of its values, zero and
          // negative ones included.
          for (int64_t vm = -3; vm <= 3; ++vm) {
            int_eval_values values;
            values.symbols[n] = vn;
            values.symbols[m] = vm;
            const int_eval_result ra = ir_int_evaluate(a, values), rb = ir_int_evaluate(b, values);
            ASSERT_TRUE(ra.ok && rb.ok) << ta << " vs " << tb;
            ASSERT_TRUE(decide_in_class(ra.value - rb.value, c))
                << ta << " vs " << tb << " class " << c << " at n = " << vn << ", m = " << vm << " (assertion "
                << as.rel << " " << as.constant << ")";
          }
        }
      }
  }
  EXPECT_GT(decided, 20);
}

}  // namespace
}  // namespace lor::test
