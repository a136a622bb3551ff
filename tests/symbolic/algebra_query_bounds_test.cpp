// Expression bounds over a variable's range, and conditions at a loop index's ends.
#include <random>

#include "symbolic/algebra_query_fixture.hpp"

namespace lor::test {
namespace {

class AlgqueryBounds : public algquery_fixture {
 protected:
  expression_node* range_of(expression_node* lo, expression_node* hi) {
    // The interval is hashed once both ends are in place, since the node has just been made from
    // them.
    expression_node* x = expr_make_op(lo, op_interval, hi);
    alg_hash_expr(x);
    return x;
  }
  // e bounded over the symbol's range, normalised, printed.
  std::string bounded(const std::string& text, const std::string& symbol, expression_node* range) {
    // The term is normalised before the bounds are taken and again afterwards, because the ends
    // are new expressions and only normalised ones print alike. The range replaces the term
    // itself, so e is printed at the end.
    expression_node* e = term(text);
    alg_normalize_expr(alg_cell(e), alg_context_default);
    bool changed = false;
    algquery_expr_bounds(changed, e, inner, term(symbol), range, alg_context_default, false, false, false);
    alg_normalize_expr(alg_cell(e), alg_context_default);
    return print(e);
  }
};

TEST_F(AlgqueryBounds, RangeTextsAsPrinted) {
  var("i"), var("n");
  const std::string increasing = bounded("2*i + 1", "i", range_of(term("1"), term("n")));
  // n - i falls as i grows, so the ends change places: i = 1 gives the upper end n - 1, and i = n
  // the lower one.
  const std::string decreasing = bounded("n - i", "i", range_of(term("1"), term("n")));
  // With i unbounded above, n - i has no lower limit, while i = 1 still gives the upper end n - 1.
  const std::string open = bounded("n - i", "i", range_of(term("1"), alg_make_infinity(1)));
  const std::string untouched = bounded("n + 1", "i", range_of(term("1"), term("n")));
  // The ends, each normalised on its own, must print as the range's ends.
  auto normal = [this](const std::string& t) {
    expression_node* e = term(t);
    alg_normalize_expr(alg_cell(e), alg_context_default);
    return print(e);
  };
  // The printed text holds both ends, so each end is looked for as a part of it. For 2*i + 1 over
  // [1:n] they are 2*1 + 1 = 3 and 2*n + 1.
  EXPECT_NE(increasing.find(normal("2*n + 1")), std::string::npos) << increasing;
  EXPECT_NE(increasing.find("3"), std::string::npos) << increasing;
  EXPECT_NE(decreasing.find(normal("n - 1")), std::string::npos) << decreasing;
  EXPECT_NE(open.find("-inf"), std::string::npos) << open;
  EXPECT_NE(open.find(normal("n - 1")), std::string::npos) << open;
  // This rules out an infinite end as well, since inf contains the letter i.
  EXPECT_EQ(untouched.find("i"), std::string::npos);
}

// Over constant ranges the ends hold e(v) for every v of the range.
TEST_F(AlgqueryBounds, EndsHoldEveryValueOfTheRange) {
  const int32_t i = var("i"), n = var("n");
  std::mt19937 rng(static_cast<uint32_t>(property_test_seed(911)));
  // The shapes include ones that are not monotonic in i. For i*i - 1 over [-2:3] the ends of the
  // range give 3 and 8, but i = 0 gives -1, so the bounds must reach down to -1.
  const char* shapes[] = {"%a*i + %b", "n - %a*i", "i*i + %b", "%a*i*n + %b", "(i + %b)*(i - %a)", "n*n - i"};
  for (int round = 0; round < 120; ++round) {
    std::string t = shapes[rng() % 6];
    for (const char* key : {"%a", "%b"}) {
      // Replacing the first match is enough, because a shape holds each key at most once. The
      // number put in runs from -3 to 3, so a coefficient can be 0 or negative.
      const std::size_t p = t.find(key);
      if (p != std::string::npos) t.replace(p, 2, std::to_string(static_cast<int>(rng() % 7) - 3));
    }
    // The lower end runs from -4 to 4 and the upper one lies 0 to 5 above it, so ranges of a
    // single value occur too.
    const int lo = static_cast<int>(rng() % 9) - 4, hi = lo + static_cast<int>(rng() % 6);
    expression_node* e = term(t);
    alg_normalize_expr(alg_cell(e), alg_context_default);
    bool changed = false;
    algquery_expr_bounds(changed, e, inner, term("i"), range_of(term(std::to_string(lo)), term(std::to_string(hi))),
                         alg_context_default, false, false, false);
    // An interval is required whatever was drawn, also when a coefficient of 0 removes i from the
    // term.
    ASSERT_EQ(e->type_of_operation, op_interval) << t;
    const expression_node* low = e->left.node();
    const expression_node* high = e->right.node();
    // Only i is bounded; n stays a symbol in the ends, so they are evaluated anew for each n.
    for (int64_t nv = -2; nv <= 2; ++nv) {
      int_eval_values values;
      values.symbols[n] = nv;
      // The ends are evaluated before i is given a value, so an end that still mentions i comes
      // back without one. Setting i first would hide that.
      const int_eval_result l = ir_int_evaluate(low, values), h = ir_int_evaluate(high, values);
      for (int64_t v = lo; v <= hi; ++v) {
        values.symbols[i] = v;
        // The term is built again from its text because e now holds the range.
        const int_eval_result x = ir_int_evaluate(term(t), values);
        ASSERT_TRUE(x.ok);
        // An end that still holds i (or a range) has no value; it bounds nothing here.
        if (l.ok) { EXPECT_LE(l.value, x.value) << t << " over [" << lo << ":" << hi << "] n=" << nv; }
        if (h.ok) { EXPECT_GE(h.value, x.value) << t << " over [" << lo << ":" << hi << "] n=" << nv; }
      }
    }
  }
}

TEST_F(AlgqueryBounds, RangeArithmeticFlattens) {
  var("a"), var("b"), var("x");
  // Adding x to [a:b] must move the addition into the ends, giving [a+x:b+x], so that the interval
  // becomes the top node.
  expression_node* e = expr_make_op(range_of(term("a"), term("b")), op_add, term("x"));
  alg_hash_expr(e);
  alg_flatten_ranges(e);
  ASSERT_EQ(e->type_of_operation, op_interval);
  EXPECT_EQ(print(e->left.node()), print(to_term(build_expression(unit, "a + x"))));
  // A range whose ends are ranges keeps the outermost values: the low end of [1:2] and the high
  // end of [3:4] give [1:4].
  expression_node* nested = range_of(range_of(term("1"), term("2")), range_of(term("3"), term("4")));
  alg_flatten_ranges(nested);
  EXPECT_EQ(print(nested->left.node()), "1");
  EXPECT_EQ(print(nested->right.node()), "4");
}

TEST_F(AlgqueryBounds, IterationNumberRangesFromZero) {
  // Takes the first loop of the fixture's unit, which therefore has to contain one.
  block_record* loop = unit.loops.begin()->second;
  expression_node* e = expr_make_op(alg_make_ci_node(loop), op_add, alg_make_node(2, 11));
  alg_hash_expr(e);
  // Starts as true so that the check below shows the call clearing it: the new ends are not
  // normalised yet, and the low end is normalised before it is printed.
  bool normalised = true;
  EXPECT_EQ(alg_find_ci_loop(e), loop);
  EXPECT_TRUE(algquery_ci_bounds(e, normalised, inner, alg_context_default, false));
  EXPECT_FALSE(normalised);
  ASSERT_EQ(e->type_of_operation, op_interval);
  alg_normalize_expr(alg_cell(e->left_slot()), alg_context_default);
  // Iteration numbers start from 0, so the low end is 0 + 2. The high end depends on how often the
  // loop runs and so still refers to the loop.
  EXPECT_EQ(print(e->left.node()), "2");
  EXPECT_TRUE(alg_refers_to_loop(e->right.node(), loop));
}

class AlgqueryCondition : public algquery_fixture {
 protected:
  std::string rewritten(const std::string& text, bool expect_ok, const char* first = "1", const char* second = "10") {
    expression_node* c = term(text);
    // The condition is rewritten in place, so its text is saved first. A refused rewrite must
    // leave it exactly as it was, including parts that could have been rewritten on their own.
    const std::string before = print(c);
    const bool ok = algquery_rewrite_condition(c, inner, var("i"), term(first), term(second), alg_context_default, false);
    EXPECT_EQ(ok, expect_ok) << text;
    if (!ok) { EXPECT_EQ(print(c), before); }
    return print(c);
  }
};

TEST_F(AlgqueryCondition, RelationsTakeTheExtremeEnd) {
  var("n");
  // The end chosen is the one at which the whole condition holds most easily. For i .GT. 3 over 1
  // to 10 that is 10 and for i .LT. 3 it is 1; under .NOT. the choice turns round, so i .LE. 5
  // takes 10.
  EXPECT_EQ(rewritten(".NOT. (i .LE. 5)", true), print(term(".NOT. (10 .LE. 5)")));
  EXPECT_EQ(rewritten("i .GT. 3", true), print(term("10 .GT. 3")));
  EXPECT_EQ(rewritten("i .LT. 3", true), print(term("1 .LT. 3")));
  // n - i is largest at the first value, i = 1, so i disappears from the condition.
  const std::string r = rewritten("n - i .GT. 0", true, "1", "n");
  EXPECT_EQ(r.find("i"), std::string::npos) << r;
  rewritten("(i .LT. 5) .AND. (i + 2 .GT. 3)", true);
  // (i - 4)*(i - 4) is 9 at i = 1, 0 at i = 4 and 36 at i = 10, so it does not run in one
  // direction and the whole condition is refused, although its first half could be rewritten.
  rewritten("(i .LT. 5) .AND. ((i - 4)*(i - 4) .GT. 3)", false);
  // A sum is not a condition, so there is no relation to rewrite.
  rewritten("i + 1", false);
}

TEST_F(AlgqueryCondition, ExtremesOverTheRange) {
  var("i");
  expression_node* e = term("3 - i");
  EXPECT_TRUE(algquery_minimum_over_range(e, inner, var("i"), term("1"), term("10"), alg_context_default, false));
  // No symbol is given a value, so the results below are right only if i has been replaced: 3 - 10
  // = -7 and 10 + 1 = 11.
  int_eval_values none;
  EXPECT_EQ(ir_int_evaluate(e, none).value, -7);
  expression_node* f = term("i + 1");
  EXPECT_TRUE(algquery_maximum_over_range(f, inner, var("i"), term("1"), term("10"), alg_context_default, false));
  EXPECT_EQ(ir_int_evaluate(f, none).value, 11);
  expression_node* absent = nullptr;
  // A null expression counts as success, so an absent term need not be tested for beforehand.
  EXPECT_TRUE(algquery_maximum_over_range(absent, inner, var("i"), term("1"), term("10"), alg_context_default, false));
}

// Isolating brings the symbol alone to the left and turns the relation where needed: y .LT. x
// becomes x .GT. y, and y - x .GE. 1 means x .LE. y - 1. A coefficient of 2 and .NE. are refused.
TEST_F(AlgqueryCondition, IsolatingASymbol) {
  const int32_t x = var("x");
  var("y");
  struct row {
    const char* relation;
    bool ok;
    const char* expected;  // as the isolated relation prints
  };
  const row rows[] = {
      {"x .LT. y", true, "x .LT. y"}, {"y .LT. x", true, "x .GT. y"}, {"x + 2 .LE. y", true, nullptr},
      {"y - x .GE. 1", true, nullptr}, {"2*x .LE. y", false, nullptr}, {"y .NE. x", false, nullptr},
  };
  for (const row& r : rows) {
    expression_node* rel = term(r.relation);
    EXPECT_EQ(algquery_isolate_symbol(rel, x, alg_context_default), r.ok) << r.relation;
    if (!r.ok) continue;
    ASSERT_EQ(rel->left.node()->type_of_operation, op_ref_use);
    // A symbol reference keeps the symbol's number in its right operand.
    EXPECT_EQ(rel->left.node()->right.value(), x);
    EXPECT_FALSE(expr_references_symbol(x, rel->right.node()));
    if (r.expected != nullptr) { EXPECT_EQ(print(rel), print(term(r.expected))); }
    // The isolated relation holds exactly where the original does.
    for (int64_t xv = -3; xv <= 3; ++xv)
      for (int64_t yv = -3; yv <= 3; ++yv) {
        // Both sides are compared as truth values at 7 * 7 = 49 points, which also covers the rows
        // that have no expected text.
        int_eval_values v;
        v.symbols[x] = xv, v.symbols[var("y")] = yv;
        EXPECT_EQ(ir_int_evaluate(rel, v).value, ir_int_evaluate(term(r.relation), v).value) << r.relation;
      }
  }
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// Long inputs must not deepen the call stack without bound.
TEST_F(AlgqueryCondition, LongConditionsAndSums) {
  var("i");
  std::string text = "i .LT. 1";
  // The condition ends up with 2001 relations. Each could be rewritten on its own, as
  // RelationsTakeTheExtremeEnd shows, but a chain this long is refused.
  for (int k = 0; k < 2000; ++k) text += " .AND. i .LT. 1";
  expression_node* c = term(text);
  EXPECT_FALSE(algquery_rewrite_condition(c, inner, var("i"), term("1"), term("10"), alg_context_default, false));
  bool changed = false;
  expression_node* range = expr_make_op(term("1"), op_interval, term("5"));
  alg_hash_expr(range);
  // The same long term then goes through the bounds query, which must get through it and report a
  // change.
  algquery_expr_bounds(changed, c, inner, term("i"), range, alg_context_default, false, false, false);
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

TEST_F(AlgqueryBounds, IntrinsicCallsBecomeRanges) {
  var("i"), var("j"), var("k"), var("m");
  struct row {
    expression_node* call;
    const char* lo;  // nullptr: the call is unchanged
    const char* hi;
  };
  // One constant argument bounds MIN from above and MAX from below: MIN(i, 10, 3) cannot exceed 3.
  // MOD by 8 takes the sign of k and so lies in [-7:7]. Call 6 turns [-3:-1] into [1:3], but
  // [-3:k] may contain 0 and has no known upper end. Without a constant to work from the call
  // stays.
  const row rows[] = {
      {expr_make_call_n(intrinsic_min, 3, term("i"), term("10"), term("3")), "-inf", "3"},
      {expr_make_call_n(intrinsic_max, 2, term("i"), term("j")), nullptr, nullptr},
      {expr_make_call_n(intrinsic_max0, 2, term("i"), term("4")), "4", "+inf"},
      {expr_make_call_n(intrinsic_mod, 2, term("k"), term("8")), "(-7)", "7"},  // as the printer writes -7
      {expr_make_call_n(intrinsic_mod, 2, term("k"), term("m")), nullptr, nullptr},
      {expr_make_call_n(6, 1, range_of(term("-3"), term("-1"))), "1", "3"},
      {expr_make_call_n(6, 1, range_of(term("-3"), term("k"))), "0", "+inf"},
  };
  for (const row& r : rows) {
    expression_node* e = r.call;
    alg_rehash_tree(e);
    // The flag may be cleared only together with a rewrite, so an unchanged call must leave it
    // true.
    bool normalised = true;
    const bool changed = algquery_intrinsic_ranges(e, normalised, inner, alg_context_default, false);
    EXPECT_EQ(changed, r.lo != nullptr);
    EXPECT_EQ(normalised, r.lo == nullptr);
    if (r.lo == nullptr) {
      EXPECT_EQ(e->type_of_operation, op_intrinsic_call);
      continue;
    }
    ASSERT_EQ(e->type_of_operation, op_interval);
    // The ends come back unnormalised, as the flag says, and are normalised one by one before
    // their text is compared.
    alg_normalize_expr(alg_cell(e->left_slot()), alg_context_default);
    alg_normalize_expr(alg_cell(e->right_slot()), alg_context_default);
    EXPECT_EQ(print(e->left.node()), r.lo);
    EXPECT_EQ(print(e->right.node()), r.hi);
  }
}

}  // namespace
}  // namespace lor::test
