// The range table's map and levels, the bound sets, single substitution passes and bounds, the
// filter over loop indexes, and divisibility and reduced differences.
#include <pthread.h>

#include "foundation/sparse_assoc.hpp"
#include "ir/loop_control.hpp"
#include "symbolic/algebra_query_fixture.hpp"

namespace lor::test {
namespace {

class AlgqueryLevels : public algquery_fixture {
 protected:
  void assert_text(const std::string& text) { assertdb_assert_relation(term(text), root, 0, 0); }
  int32_t level_of(const std::string& name) {
    const range_entry* e = algquery_first_entry(var(name));
    EXPECT_NE(e, nullptr) << name;
    return e != nullptr ? e->entry_level : 1;
  }
  std::string normal(expression_node* e) {
    alg_normalize_expr(alg_cell(e), alg_context_default);
    return print(e);
  }
  // The texts of a symbol's entries in chain order.
  std::vector<std::string> chain_of(const std::string& name) {
    std::vector<std::string> out;
    for (const range_entry* e = algquery_first_entry(var(name)); e != nullptr; e = e->entry_next)
      out.push_back(print(e->range_expr));
    return out;
  }
};

TEST_F(AlgqueryLevels, TableIsTheSparseMapByNumber) {
  range_table_record& t = algquery_range_table();
  ASSERT_NE(t.map, nullptr);
  EXPECT_EQ(t.map->name.trimmed_length(), 11);  // "range_table"
  EXPECT_EQ(t.range_table_state, 0);
  const int32_t n = var("n");
  assert_text("n .GE. 1");
  algquery_build_ranges(inner, false, true, term("n"), nullptr, nullptr, nullptr);
  EXPECT_EQ(t.range_table_depth, 1);
  std::intptr_t value = 0;
  ASSERT_TRUE(sparse_assoc_find(n, t.map, value));
  EXPECT_EQ(reinterpret_cast<range_entry*>(value), algquery_first_entry(n));
  algquery_release_ranges();
  EXPECT_EQ(t.map->count, 0);
  EXPECT_EQ(t.range_table_depth, 0);
  algquery_destroy_range_table(t);
  EXPECT_EQ(t.map, nullptr);
  EXPECT_EQ(t.range_table_state, -1);
  EXPECT_EQ(t.range_table_depth, 0);
  EXPECT_EQ(algquery_first_entry(n), nullptr);
  // A query after the table went away gets a new one rather than a nil map.
  EXPECT_EQ(algquery_sign_class(term("n"), inner, alg_context_default, false), 1);
  EXPECT_NE(t.map, nullptr);
}

TEST_F(AlgqueryLevels, ChainsKeepCreationOrder) {
  var("n"), var("m");
  assert_text("n .GE. 1");
  assert_text("n .LE. 100");
  assert_text("n .LE. m");
  algquery_build_ranges(inner, false, true, term("n"), nullptr, nullptr, nullptr);
  const std::vector<std::string> n_chain = chain_of("n");
  ASSERT_EQ(n_chain.size(), 2u);
  EXPECT_NE(n_chain[0].find("m"), std::string::npos) << n_chain[0];   // (1 : m) first
  EXPECT_NE(n_chain[1].find("100"), std::string::npos) << n_chain[1];  // then (1 : 100)
  EXPECT_FALSE(chain_of("m").empty());
  algquery_release_ranges();
}

// Levels follow the components: symbols reached from one component sit one below its lowest
// level, so siblings share a level; fixed ranges come last.
TEST_F(AlgqueryLevels, LevelsByComponent) {
  var("x"), var("y"), var("z"), var("w"), var("i");
  assert_text("x .EQ. y + z");
  assert_text("y .EQ. w + 1");
  assert_text("z .EQ. w + 2");
  assert_text("i .LT. 10");
  algquery_build_ranges(inner, false, false, term("x + i"), nullptr, nullptr, nullptr);
  EXPECT_EQ(level_of("x"), -1);
  EXPECT_EQ(level_of("y"), -2);
  EXPECT_EQ(level_of("z"), -2);
  EXPECT_EQ(level_of("w"), -3);
  EXPECT_EQ(level_of("i"), -4);  // (-inf : 9) is fixed
  algquery_release_ranges();
  expression_node* e = term("x - 2*w");
  algquery_reduce_expr(e, inner, alg_context_default, false);
  EXPECT_EQ(print(e), "3");
}

TEST_F(AlgqueryLevels, MutualBoundsFormOneComponent) {
  var("a"), var("b");
  assert_text("a .LE. b");
  assert_text("b .LE. a + 1");
  algquery_build_ranges(inner, false, true, term("a"), nullptr, nullptr, nullptr);
  EXPECT_EQ(chain_of("a").size(), 1u);
  EXPECT_EQ(chain_of("b").size(), 1u);
  EXPECT_EQ(algquery_first_entry(var("a"))->lowlink, algquery_first_entry(var("b"))->lowlink);
  EXPECT_EQ(level_of("a"), -1);
  EXPECT_EQ(level_of("b"), -2);
  algquery_release_ranges();
}

// A chain of bounds c0 >= c1 >= ... runs the build and the level walks 20,000 entries deep: on a
// 512 KiB stack, where a walk that recursed along the chain would overflow.
TEST_F(AlgqueryLevels, LongChainsBuildWithoutRecursion) {
  constexpr int n = 20000;
  struct work {
    algquery_fixture* self;
    std::vector<int32_t> s;
    expression_node* query;
    block_record* block;
    int32_t last_level = 0, middle_level = 0;
    bool released = false;
  };
  work w{this, std::vector<int32_t>(n), nullptr, inner};
  for (int k = 0; k < n; ++k) w.s[k] = var("c" + std::to_string(k));
  for (int k = 0; k + 1 < n; ++k) assertdb_add_pair_relation(w.s[k], op_ge, w.s[k + 1], root);
  w.query = term("c0");
  auto run = [](void* p) -> void* {
    work& w = *static_cast<work*>(p);
    algquery_build_ranges(w.block, false, true, w.query, nullptr, nullptr, nullptr);
    const range_entry* last = algquery_first_entry(w.s[n - 1]);
    const range_entry* middle = algquery_first_entry(w.s[n / 2]);
    w.last_level = last != nullptr ? last->entry_level : 0;
    w.middle_level = middle != nullptr ? middle->entry_level : 0;
    algquery_release_ranges();
    w.released = algquery_first_entry(w.s[0]) == nullptr;
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run, &w), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_LT(w.last_level, w.middle_level);
  EXPECT_LT(w.middle_level, 0);
  EXPECT_TRUE(w.released);
}

// Along a chain c0 .LE. c1 ... the passes go down the levels one link at a time until the
// difference of the chain's ends is decided.
TEST_F(AlgqueryLevels, ChainEndsCompareThroughTheLevels) {
  constexpr int n = 300;
  std::vector<int32_t> s(n);
  for (int k = 0; k < n; ++k) s[k] = var("c" + std::to_string(k));
  for (int k = 0; k + 1 < n; ++k) assertdb_add_pair_relation(s[k], op_le, s[k + 1], root);
  EXPECT_EQ(algquery_compare_exprs(term("c0"), root, term("c299"), root, alg_context_default, false), 6);
  EXPECT_EQ(algquery_compare_exprs(term("c299"), root, term("c0"), root, alg_context_default, false), 3);
}

TEST_F(AlgqueryLevels, BoundSets) {
  var("p"), var("q"), var("r");
  struct step {
    const char* bound;
    bool first;
  };
  struct row {
    bool lower;
    std::vector<step> steps;
    const char* constant;  // slot 0, "" when empty
    std::vector<const char*> symbolic;
  };
  const row rows[] = {
      {true, {{"3", false}, {"5", false}, {"4", false}}, "5", {}},
      {false, {{"7", false}, {"4", false}, {"6", false}}, "4", {}},
      {true, {{"p", false}, {"q", false}, {"p", false}}, "", {"p", "q"}},
      {true, {{"p", false}, {"q", false}, {"r", true}}, "", {"r", "q", "p"}},
      {true, {{"p", false}, {"q", false}, {"q", true}}, "", {"q", "p"}},
  };
  for (const row& r : rows) {
    bound_set set;
    for (const step& s : r.steps) algquery_add_bound(set, term(s.bound), r.lower, s.first);
    EXPECT_EQ(set.slots[0] != nullptr ? print(set.slots[0]) : "", r.constant);
    std::vector<std::string> got;
    for (int k = 1; k <= 10 && set.slots[k] != nullptr; ++k) got.push_back(print(set.slots[k]));
    EXPECT_EQ(got, std::vector<std::string>(r.symbolic.begin(), r.symbolic.end())) << r.steps.back().bound;
  }
  bound_set full;
  for (int k = 0; k < 12; ++k) algquery_add_bound(full, term("p + " + std::to_string(k + 1)), false, false);
  EXPECT_EQ(print(full.slots[10]), print(term("p + 10")));
  EXPECT_EQ(full.slots[0], nullptr);
}

TEST_F(AlgqueryLevels, OnePassAndOneBound) {
  const int32_t i = var("i");
  var("n");
  assert_text("i .GE. 1");
  assert_text("i .LE. n");
  algquery_build_ranges(inner, false, true, term("i"), nullptr, nullptr, nullptr);
  expression_node* e = term("i + 1");
  bool normalised = false;
  int32_t level = -1;
  exclusion_cell* excluded = nullptr;
  // Mode 2 substitutes single expressions only; mode 6 also two-sided ranges.
  EXPECT_FALSE(algquery_substitution_pass(e, normalised, level, 2, inner, alg_context_default, false, excluded));
  EXPECT_EQ(excluded, nullptr);
  EXPECT_TRUE(algquery_substitution_pass(e, normalised, level, 6, inner, alg_context_default, false, excluded));
  ASSERT_NE(excluded, nullptr);
  EXPECT_EQ(excluded->symbol, i);
  EXPECT_EQ(level, -1);
  ASSERT_EQ(e->type_of_operation, op_interval);
  EXPECT_EQ(normal(e->left.node()), "2");
  EXPECT_EQ(normal(e->right.node()), normal(term("n + 1")));
  // i is not substituted again in the same series.
  expression_node* again = term("i");
  EXPECT_FALSE(algquery_substitution_pass(again, normalised, level, 6, inner, alg_context_default, false, excluded));
  algquery_free_exclusions(excluded);
  EXPECT_EQ(excluded, nullptr);

  range_entry* entry = algquery_first_entry(i);
  ASSERT_NE(entry, nullptr);
  bool changed = false;
  normalised = true;
  expression_node* b = term("2*i + 1");
  algquery_substitute_bound(changed, b, normalised, i, *entry, inner, alg_context_default, false, false, false);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(normalised);
  ASSERT_EQ(b->type_of_operation, op_interval);
  EXPECT_EQ(normal(b->left.node()), "3");
  EXPECT_EQ(normal(b->right.node()), normal(term("2*n + 1")));
  EXPECT_EQ(entry->nesting_count, 0);
  // i*i asks the range comparer for its difference 2*i + 1, a query nested inside the bounding
  // that meets i's entry again and settles for plain monotonicity there.
  expression_node* square = term("i*i");
  normalised = false;
  algquery_substitute_bound(changed, square, normalised, i, *entry, inner, alg_context_default, false, false, false);
  EXPECT_TRUE(changed);
  ASSERT_EQ(square->type_of_operation, op_interval);
  EXPECT_EQ(normal(square->left.node()), "1");
  EXPECT_EQ(entry->nesting_count, 0);
  EXPECT_EQ(algquery_range_table().range_table_depth, 1);
  expression_node* other = term("n + 1");
  algquery_substitute_bound(changed, other, normalised, i, *entry, inner, alg_context_default, false, false, false);
  EXPECT_FALSE(changed);
  EXPECT_EQ(print(other), print(term("n + 1")));
  algquery_release_ranges();
}

// With the filter, the assertions that mention the index of a loop around the block are passed
// over (no pair under test: every loop up to the unit); the others are used.
TEST_F(AlgqueryLevels, FilterSkipsOnlyEnclosingLoopIndexes) {
  // The fixture's blocks are the loops themselves: inner the j loop, outer the i loop.
  for (block_record* b : {inner, outer}) {
    int32_t index = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(b->block_first, index, initial, limit, step);
    EXPECT_EQ(index, var(b == inner ? "j" : "i"));
  }
  var("x"), var("y"), var("n"), var("m");
  assert_text("x .EQ. y + 1");
  assert_text("i .GE. 1");
  assert_text("j .LE. 5");
  assert_text("k .GE. 2");
  assert_text("n .GE. j");
  assert_text("m .GE. 4");
  algquery_build_ranges(inner, true, false, term("x + i + j + k + n + m"), nullptr, nullptr, nullptr);
  EXPECT_NE(algquery_find_entries(var("x")), nullptr);
  EXPECT_NE(algquery_find_entries(var("m")), nullptr);
  EXPECT_NE(algquery_find_entries(var("k")), nullptr);  // the sibling loop's index
  EXPECT_EQ(algquery_find_entries(var("i")), nullptr);
  EXPECT_EQ(algquery_find_entries(var("j")), nullptr);
  EXPECT_EQ(algquery_find_entries(var("n")), nullptr);  // n .GE. j mentions an index
  algquery_release_ranges();
  // From the outer loop's body only i's loop is around.
  algquery_build_ranges(outer, true, false, term("i + j"), nullptr, nullptr, nullptr);
  EXPECT_EQ(algquery_find_entries(var("i")), nullptr);
  EXPECT_NE(algquery_find_entries(var("j")), nullptr);
  algquery_release_ranges();
  EXPECT_EQ(algquery_compare_exprs(term("x"), inner, term("y"), inner, alg_context_default, true), 1);
  // Simplify turns i into its range only without the filter.
  for (bool filter : {true, false}) {
    expression_node* e = term("i + 1");
    algquery_simplify_expr(e, inner, alg_context_default, filter);
    EXPECT_EQ(e->type_of_operation == op_interval, !filter);
  }
}

TEST_F(AlgqueryLevels, Divisibility) {
  var("n"), var("m"), var("x");
  assert_text("x .EQ. 12");
  struct row {
    const char* e;
    int32_t d;
    int32_t expected;
  };
  const row rows[] = {
      {"6", 3, 2}, {"7", 3, 1}, {"-9", -3, 2}, {"x", 4, 2}, {"x", 5, 1}, {"2*n + 4", 2, 2},
      {"2*n + 3", 2, 1}, {"n*n + n", 2, 2}, {"n*n", 2, 3}, {"n", 3, 3}, {"6*n*m + 3*m", 3, 2},
      {"6*n*m + 3*m + 1", 3, 1}, {"n", 0, 3}, {"n", 1, 2}, {"n*n*n - n", 6, 2},
  };
  for (const row& r : rows) {
    const int32_t got = algquery_divisibility(term(r.e), r.d, inner, alg_context_default, false);
    EXPECT_EQ(got, r.expected) << r.e << " by " << r.d;
    if (got == 3 || r.d == 0) continue;
    // A decided answer holds at every value tried.
    for (int64_t vn = -6; vn <= 6; ++vn)
      for (int64_t vm = -3; vm <= 3; ++vm) {
        int_eval_values values;
        values.symbols[var("n")] = vn;
        values.symbols[var("m")] = vm;
        values.symbols[var("x")] = 12;
        const int_eval_result v = ir_int_evaluate(term(r.e), values);
        ASSERT_TRUE(v.ok);
        EXPECT_EQ(v.value % r.d == 0, got == 2) << r.e << " at n=" << vn << " m=" << vm;
      }
  }
}

TEST_F(AlgqueryLevels, ReducedDifference) {
  const int32_t n = var("n");
  var("k");
  assert_text("k .EQ. 3");
  expression_node* d = algquery_reduced_difference(term("n*k + 1"), n, inner, alg_context_default, false);
  EXPECT_EQ(print(d), "3");
  expression_node* sq = algquery_reduced_difference(term("n*n"), n, inner, alg_context_default, false);
  EXPECT_EQ(print(sq), normal(term("2*n + 1")));
  expression_node* none = algquery_reduced_difference(term("k + 1"), n, inner, alg_context_default, false);
  EXPECT_EQ(print(none), "0");
}

}  // namespace
}  // namespace lor::test
