// Range queries over assertions: the range table's entries, reduce, compare, sign class and
// simplify with the ranges substituted.
#include <random>
#include <string>

#include "symbolic/algebra_query_fixture.hpp"

namespace lor::test {
namespace {

class AlgqueryRanges : public algquery_fixture {
 protected:
  void assert_text(const std::string& text) { assertdb_assert_relation(term(text), root, 0, 0); }
  // The entries a build from the query leaves for each named symbol, a line per symbol.
  template <std::size_t N>
  std::string entries_text(const char* const (&names)[N], const char* query) {
    std::string out;
    algquery_build_ranges(inner, false, true, term(query), nullptr, nullptr, nullptr);
    for (const char* n : names) {
      out += std::string(n) + ":";
      for (const range_entry* e = algquery_first_entry(var(n)); e != nullptr; e = e->entry_next)
        out += " [" + print(e->range_expr) + "]";
      out += "\n";
    }
    algquery_release_ranges();
    return out;
  }
};

TEST_F(AlgqueryRanges, EntriesFromTheAssertions) {
  var("i"), var("k"), var("n"), var("m"), var("x"), var("y"), var("z");
  assert_text("i .LT. 10");
  assert_text("k .GT. n");
  assert_text("x .EQ. y + 2");
  assert_text("m .GE. 3");
  assert_text("m .GE. 5");
  assert_text("2*n .LE. z");
  algquery_build_ranges(inner, false, true, term("i + k + x + m + z"), nullptr, nullptr, nullptr);
  const expression_node* ei = algquery_find_entries(var("i"));
  ASSERT_NE(ei, nullptr);
  ASSERT_EQ(ei->type_of_operation, op_interval);
  ASSERT_EQ(ei->left.node()->type_of_operation, op_infinity);
  int32_t v = 0;
  EXPECT_TRUE(alg_get_integer_constant(ei->right.node(), v));
  EXPECT_EQ(v, 9);
  const expression_node* ex = algquery_find_entries(var("x"));
  ASSERT_NE(ex, nullptr);
  EXPECT_NE(ex->type_of_operation, op_interval);  // the single expression y + 2
  const expression_node* em = algquery_find_entries(var("m"));
  ASSERT_NE(em, nullptr);
  EXPECT_TRUE(alg_get_integer_constant(em->left.node(), v));
  EXPECT_EQ(v, 5);
  const expression_node* ez = algquery_find_entries(var("z"));
  ASSERT_NE(ez, nullptr);
  ASSERT_EQ(ez->type_of_operation, op_interval);  // (2*n : +inf): z isolates, n would not
  EXPECT_EQ(ez->right.node()->type_of_operation, op_infinity);
  EXPECT_NE(algquery_find_entries(var("n")), nullptr);  // met through k's range
  // A nested build reuses the table; only the outer release frees it.
  algquery_build_ranges(inner, false, true, term("y"), nullptr, nullptr, nullptr);
  algquery_release_ranges();
  EXPECT_NE(algquery_find_entries(var("i")), nullptr);
  algquery_release_ranges();
  EXPECT_EQ(algquery_find_entries(var("i")), nullptr);
}

// Only a symbol's first entry is ever read: a later equality that solves for it plainly makes no
// entry of its own, yet the symbols it names still get theirs.
TEST_F(AlgqueryRanges, ALaterPlainEqualityLeadsToItsSymbolsWithoutAnEntry) {
  var("x"), var("y"), var("z");
  assert_text("x .EQ. y + 1");
  assert_text("x .EQ. z - 2");
  assert_text("z .LE. 5");
  algquery_build_ranges(inner, false, true, term("x"), nullptr, nullptr, nullptr);
  const range_entry* first = algquery_first_entry(var("x"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->entry_next, nullptr);
  EXPECT_NE(algquery_find_entries(var("y")), nullptr);
  EXPECT_NE(algquery_find_entries(var("z")), nullptr);
  algquery_release_ranges();
}

// A build stops a symbol's walk at its first entry and works out the rest when the table is read:
// the chain holds the later entries of relations before the stop and after it (a bound from both
// sides, an equality that is not plain), a later plain equality still leads to its symbol, and
// the table is the same whichever of its symbols the build started from. The walk meets the
// newest assertion first.
TEST_F(AlgqueryRanges, AWalkStoppedAtTheFirstEntryResumesToTheWholeChain) {
  const char* names[] = {"x", "y", "z", "w"};
  for (const char* n : names) var(n);
  for (const char* text : {"x .EQ. z - 3", "x .EQ. 2*w", "x .GE. 0", "x .EQ. y + 1", "x .LE. 7"})
    assert_text(text);
  auto entries = [&](const char* query) { return entries_text(names, query); };
  const std::string from_x = entries("x");
  EXPECT_EQ(from_x, "x: [y+1] [2*w] [0:7]\ny: [x+(-1)]\nz: [x+3]\nw: [inf]\n");
  EXPECT_EQ(entries("w + z + y + x"), from_x);
  EXPECT_EQ(entries("z"), from_x);
}

// With the isolation memo on, the table holds the entries it holds without it, on the build that
// fills the memo and on the builds that take from it (solved relations, relations that do not
// isolate, and a symbol isolated from several relations).
TEST_F(AlgqueryRanges, TheIsolationMemoGivesTheEntriesOfTheNormaliser) {
  const char* names[] = {"i", "k", "n", "m", "x", "y", "z"};
  for (const char* n : names) var(n);
  for (const char* text : {"i .LT. 10", "k .GT. n", "x .EQ. y + 2", "m .GE. 3", "2*n .LE. z", "y - x .LE. k",
                           "3*m .EQ. n", "i + 1 .GE. m"})
    assert_text(text);
  auto entries = [&] { return entries_text(names, "i + k + x + m + z + y + n"); };
  const std::string plain = entries();
  EXPECT_NE(plain.find("y: ["), std::string::npos) << plain;
  algquery_isolation_memo_begin();
  algquery_isolation_memo_begin();
  EXPECT_EQ(entries(), plain);
  algquery_isolation_memo_end();
  EXPECT_EQ(entries(), plain);
  algquery_isolation_memo_end();
  EXPECT_EQ(entries(), plain);
}

TEST_F(AlgqueryRanges, QueriesOverEqualitiesAndBounds) {
  var("x"), var("y"), var("i"), var("n");
  assert_text("x .EQ. y + 1");
  assert_text("i .GE. 1");
  assert_text("i .LE. n");
  expression_node* e = term("x - y");
  algquery_reduce_expr(e, inner, alg_context_default, false);
  EXPECT_EQ(print(e), "1");
  int32_t one = 0;
  EXPECT_TRUE(algquery_reduce_to_constant(term("x - y"), inner, alg_context_default, false, one));
  EXPECT_EQ(one, 1);
  EXPECT_EQ(algquery_compare_exprs(term("x"), inner, term("y"), inner, alg_context_default, false), 1);
  EXPECT_EQ(algquery_sign_class(term("i"), inner, alg_context_default, false), 1);
  EXPECT_EQ(algquery_compare_exprs(term("i"), inner, term("0"), inner, alg_context_default, false), 1);
  expression_node* s = term("i + 1");
  algquery_simplify_expr(s, inner, alg_context_default, false);
  ASSERT_EQ(s->type_of_operation, op_interval);
  EXPECT_EQ(print(s->left.node()), "2");
  // The filter passes over loop indexes only; x and y are none.
  EXPECT_EQ(algquery_compare_exprs(term("x"), inner, term("y"), inner, alg_context_default, true), 1);
  switch_block.assertions_on = 0;
  EXPECT_EQ(algquery_compare_exprs(term("x"), inner, term("y"), inner, alg_context_default, false), 7);
  switch_block.assertions_on = 1;
  switch_block.scalar_algebra_switch = 1;
  EXPECT_EQ(algquery_compare_exprs(term("x"), inner, term("y"), inner, alg_context_default, false), 1);
  expression_node* only = term("i + 1");
  algquery_simplify_expr(only, inner, alg_context_default, false);
  EXPECT_NE(only->type_of_operation, op_interval);
  switch_block.scalar_algebra_switch = 0;
}

TEST_F(AlgqueryRanges, MutualBoundsEndAndSubstituteOnce) {
  var("a"), var("b");
  assert_text("a .LE. b");
  assert_text("b .LE. a + 1");
  EXPECT_EQ(algquery_compare_exprs(term("a"), inner, term("b + 1"), inner, alg_context_default, false) == 0, false);
  expression_node* e = term("a + b");
  algquery_simplify_expr(e, inner, alg_context_default, false);
  EXPECT_NE(e, nullptr);
}

// Random constant and pair assertions: simplify's range holds the value at every assignment
// meeting them, and decided comparisons are right there.
TEST_F(AlgqueryRanges, SimplifiedRangesHoldTheValue) {
  std::mt19937 rng(static_cast<uint32_t>(property_test_seed(5150)));
  const char* names[] = {"a", "b", "c"};
  int32_t syms[3];
  for (int k = 0; k < 3; ++k) syms[k] = var(names[k]);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  for (int round = 0; round < 50; ++round) {
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    struct fact {
      int x, rel, y, c;
      bool pair;
    };
    std::vector<fact> facts;
    for (int f = 0, nf = 1 + pick(4); f < nf; ++f) {
      fact ft{pick(3), op_lt + pick(6), pick(3), pick(7) - 3, pick(2) == 0};
      if (ft.rel == op_ne || ft.rel == op_eq || (ft.pair && ft.x == ft.y)) continue;
      if (ft.pair)
        assertdb_add_pair_relation(syms[ft.x], ft.rel, syms[ft.y], root);
      else
        assertdb_add_const_relation(syms[ft.x], ft.rel, ft.c, root);
      facts.push_back(ft);
    }
    const std::string shapes[] = {"a + 1", "a - b", "2*a + b", "a*b", "c - a + 2", "b"};
    const std::string text = shapes[pick(6)];
    expression_node* e = term(text);
    algquery_simplify_expr(e, inner, alg_context_default, false);
    const expression_node* lo = (e->type_of_operation == op_interval) ? e->left.node() : e;
    const expression_node* hi = (e->type_of_operation == op_interval) ? e->right.node() : e;
    const sign_class_code c = algquery_compare_exprs(term(text), inner, term("1"), inner, alg_context_default, false);
    for (int64_t code = 0; code < 343; ++code) {
      int64_t v[3], rest = code;
      for (int k = 0; k < 3; ++k) v[k] = rest % 7 - 3, rest /= 7;
      bool meets = true;
      for (const fact& f : facts) meets = meets && rel_holds(v[f.x], f.rel, f.pair ? v[f.y] : f.c);
      if (!meets) continue;
      int_eval_values values;
      for (int k = 0; k < 3; ++k) values.symbols[syms[k]] = v[k];
      const int64_t x = ir_int_evaluate(term(text), values).value;
      const int_eval_result l = ir_int_evaluate(lo, values), h = ir_int_evaluate(hi, values);
      if (l.ok) { EXPECT_LE(l.value, x) << text << " -> " << print(e); }
      if (h.ok) { EXPECT_GE(h.value, x) << text << " -> " << print(e); }
      bool truth = false;
      for (int32_t rel = op_lt; rel <= op_ge; ++rel)
        if (algquery_decide_by_class(c, rel, truth)) { EXPECT_EQ(truth, rel_holds(x, rel, 1)) << text << " rel " << rel; }
    }
  }
}

}  // namespace
}  // namespace lor::test
