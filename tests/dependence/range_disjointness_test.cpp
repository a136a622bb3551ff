// The range test: the levels it proves to carry nothing in graphs of parsed C (each graph also
// against the dependence oracle), power subscripts, the classes it caches in the atom piles, its
// comparisons, the loop order search and the vector list with its limit of 32.
#include "dependence/range_disjointness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/atom_piles.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dependence_oracle.hpp"
#include "support/named_cases.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "dependence/direction_words.hpp"

namespace lor::test {
namespace {

// The region flags that ask for the range test, also where the first level allows only "=".
constexpr std::uint32_t range_flags = block_flag2_prefer_serial | block_flag2_prefer_vector;

class range_test_c : public c_graph_fixture {
 protected:
  // The graph of the first loop of f(n) with the body, the region asking for the range test when
  // `wanted`, only the selected pair tests running.
  void build(const std::string& body, std::uint32_t tests = pair_tests_range, bool wanted = true) {
    dep_free_graph();
    loops_ = parse_loops("int x[4000], ia[100];\nvoid f(int n)\n{\n    int i, j;\n" + body + "}\n");
    ASSERT_FALSE(loops_.empty()) << body;
    if (wanted) loops_[0]->block_flags2 |= range_flags;
    run_pointer_analysis();
    dep_pair_tests_select(tests);
    ASSERT_TRUE(build_loop_graph(loops_[0])) << body;
  }
  // Bit L: an arc between array references that is not BROKEN allows "=" at every level before L
  // and "<" at L (the level carries it).
  static std::uint32_t carried_levels() {
    std::uint32_t out = 0;
    for (int32_t n = 1; n <= dep_arcs().arc_count; ++n) {
      const dependence_arc* a = dep_arc_of_number(n);
      if ((a->kind_state & dep_state_broken) != 0 || dep_reference_base_symbol(a->source_ref) == 0) continue;
      for (int32_t l = 1; l <= 3; ++l) {
        if ((a->directions & lt(l)) != 0) out |= 1u << l;
        if ((a->directions & eq(l)) == 0) break;
      }
    }
    return out;
  }
  // "" when the run of f(9) shows no dependence that the graph misses.
  static std::string oracle() {
    interp_inputs inputs;
    inputs.scalars[newest_symbol_named("n")] = 9;
    for (int32_t s = 1; s <= sym_count(); ++s) {
      const symbol_record* r = sym_fetch(s);
      if (r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0) inputs.scalars[s] = r->value;
    }
    for (int64_t e = 0; e < 100; ++e) inputs.arrays[newest_symbol_named("ia")][{e}] = (e * 7) % 13;
    const oracle_run run = dep_oracle_observe(inputs);
    if (run.result.end != interp_end::returned) return "the run did not end: " + run.result.why;
    return dep_oracle_uncovered(run.dependences);
  }
  // The index expressions of the subscripts of the graph's assignments, in walk order.
  static std::vector<expression_node*> subscripts() {
    std::vector<expression_node*> out;
    for (int32_t k = 1; k <= dep_item_count(); ++k) collect(dep_item(k)->item_statement->stmt_expression, out);
    return out;
  }
  static void collect(expression_node* e, std::vector<expression_node*>& out) {
    if (e == nullptr) return;
    if (e->type_of_operation == op_subscript) out.push_back(e);
    if (op_has_left(e->type_of_operation)) collect(e->left_node(), out);
    if (op_has_right(e->type_of_operation)) collect(e->right_node(), out);
  }
  // The index expressions of the subscripts of a one-loop body, with the pair nest of the loop set up
  // and `nest` holding the loop.
  std::vector<const Index_Expression*> one_loop(const std::string& body, rangetest_nest& nest) {
    build(body, pair_tests_all, false);
    dep_pair_nest_setup(loops_[0], loops_[0]);
    nest = rangetest_nest{};
    nest.push(loops_[0]);
    std::vector<const Index_Expression*> out;
    for (expression_node* s : subscripts()) out.push_back(indexexpr_of_subscript(s));
    return out;
  }
  std::vector<block_record*> loops_;
};

struct carried_case {
  const char* name;
  const char* body;
  std::uint32_t carried;  // bit L: level L carries an arc
  std::uint32_t tests = pair_tests_range;
  bool wanted = true;
};

TEST_F(range_test_c, LevelsProvenToCarryNothing) {
  constexpr std::uint32_t l1 = 2, l2 = 4;
  const carried_case cases[] = {
      // Each value lies below the other's value one iteration later: i carries nothing.
      {"i*i against i*i + 1 from 1", "    for (i = 1; i <= n; i++)\n        x[i * i] = x[i * i + 1];\n", 0},
      // From 0 the iterations 0 and 1 meet (0 + 1 = 1 * 1).
      {"i*i against i*i + 1 from 0", "    for (i = 0; i <= n; i++)\n        x[i * i] = x[i * i + 1];\n", l1},
      {"10*i*i + j against + 3",
       "    for (i = 1; i <= n; i++)\n        for (j = 0; j < 5; j++)\n            x[10 * i * i + j] = x[10 * i * i + j + 3];\n",
       l2},
      // Unknown elements: nothing is proven.
      {"an index array", "    for (i = 0; i < n; i++)\n        x[ia[i]] = x[ia[i]] + 1;\n", l1},
      // j moves the subscript within one i; i does not.
      {"j - i", "    for (i = 0; i < 8; i++)\n        for (j = 0; j < 8; j++)\n            x[j - i + 10] = x[j - i + 10] + 1;\n", l1},
      {"a triangle of squares", "    for (i = 0; i < 8; i++)\n        for (j = 0; j < i; j++)\n            x[i * i + j] = x[i * i + j] + 1;\n", 0},
      // Non-decreasing only: neighbouring iterations share an element.
      {"i/2", "    for (i = 0; i < 12; i++)\n        x[i / 2] = x[i / 2] + 1;\n", l1},
      {"a decreasing loop", "    for (i = n; i >= 1; i--)\n        x[i * i] = x[i * i + 1];\n", 0},
      {"a scalar the loop changes", "    j = 0;\n    for (i = 1; i <= n; i++) {\n        j = j + i;\n        x[i * i + j] = x[i * i + j + 1];\n    }\n", l1},
      // Only where the region asks for it.
      {"the region does not ask", "    for (i = 1; i <= n; i++)\n        x[i * i] = x[i * i + 1];\n", l1, pair_tests_all, false},
      {"every test with the range test", "    for (i = 1; i <= n; i++)\n        x[i * i] = x[i * i + 1];\n", 0, pair_tests_all},
  };
  for (const carried_case& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.body, c.tests, c.wanted);
    EXPECT_EQ(carried_levels(), c.carried);
    EXPECT_EQ(oracle(), "");
  }
}

// Power subscripts, written into the index expressions of x[i] = x[i] + 1 (C has no power
// operator): base ** exponent in the write and base ** (exponent + shift) in the read.
struct power_setup {
  int32_t base = 2;
  int32_t shift = 0;
};
power_setup power;

Index_Expression* pool_node(int32_t op, Index_Expression* left, Index_Expression* right, int32_t level) {
  Index_Expression* n = indexexpr_new();
  n->type_of_operation = op;
  n->type = 14;
  n->shape = expr_shape_scalar;
  n->scratch0.set_value(level);
  if (left != nullptr) n->set_left_node(left);
  if (right != nullptr) n->set_right_node(right);
  return n;
}
Index_Expression* pool_constant(int32_t v) {
  Index_Expression* n = pool_node(op_constant, nullptr, nullptr, -1);
  n->set_left_value(v);
  return n;
}

bool power_arcs() {
  std::vector<expression_node*> subs;
  for (int32_t k = 1; k <= dep_item_count(); ++k) {
    std::vector<expression_node*> s;
    struct walk {
      static void go(expression_node* e, std::vector<expression_node*>& out) {
        if (e == nullptr) return;
        if (e->type_of_operation == op_subscript) out.push_back(e);
        if (op_has_left(e->type_of_operation)) go(e->left_node(), out);
        if (op_has_right(e->type_of_operation)) go(e->right_node(), out);
      }
    };
    walk::go(dep_item(k)->item_statement->stmt_expression, subs);
  }
  for (std::size_t k = 0; k < subs.size(); ++k) {
    Index_Expression* index = indexexpr_of_subscript(subs[k]);
    const int32_t level = indexexpr_level(index);
    Index_Expression* exponent = index;
    if (k > 0 && power.shift != 0) exponent = pool_node(op_add, index, pool_constant(power.shift), level);
    indexexpr_hang(subs[k], pool_node(op_power, pool_constant(power.base), exponent, level));
  }
  return dep_build_arcs(dep_arc_request{});
}

TEST_F(range_test_c, PowerSubscriptsCompareTheirExponents) {
  struct power_case {
    const char* name;
    int32_t base, shift;
    bool clear_block_flags;
    std::uint32_t carried;
  };
  const power_case cases[] = {
      {"2**i against 2**i", 2, 0, false, 0},
      // 2 ** i meets 2 ** (i' + 1) one iteration later.
      {"2**i against 2**(i + 1)", 2, 1, false, 2},
      {"3**i against 3**i", 3, 0, false, 0},
      // An exponent that may be negative: the position is skipped.
      {"2**i against 2**(i - 20)", 2, -20, false, 2},
      // 1 ** i is 1 in every iteration.
      {"1**i against 1**i", 1, 0, false, 2},
      // The exponents compare under the algebra's own option mask, not the loop's flag words.
      {"2**i in a loop with cleared flag words", 2, 0, true, 0},
  };
  for (const power_case& c : cases) {
    SCOPED_TRACE(c.name);
    power = power_setup{c.base, c.shift};
    dep_free_graph();
    loops_ = parse_loops("int x[4000];\nvoid f(int n)\n{\n    int i;\n    for (i = 1; i <= n; i++)\n        x[i] = x[i] + 1;\n}\n");
    ASSERT_EQ(loops_.size(), 1u);
    loops_[0]->block_flags2 |= range_flags;
    if (c.clear_block_flags) loops_[0]->block_flags = loops_[0]->feature_flags = 0;
    run_pointer_analysis();
    dep_pair_tests_select(pair_tests_range);
    loops_[0]->arc_limit = -1;
    ASSERT_TRUE(build_graph(loops_[0], &power_arcs));
    EXPECT_EQ(carried_levels(), c.carried);
  }
}

// The classes of subscripts in their loop, cached per index expression and loop.
TEST_F(range_test_c, MonotonicityClassesAreCachedPerIndexExpression) {
  struct class_case {
    const char* subscript;
    const char* loop;
    int32_t mono;
  };
  const class_case cases[] = {
      {"i * i", "for (i = 1; i <= n; i++)", mono_increasing},
      {"n - i", "for (i = 0; i < n; i++)", mono_decreasing},
      {"i * i", "for (i = n; i >= 1; i--)", mono_decreasing},
      {"i / 2", "for (i = 0; i < n; i++)", mono_nondecreasing},
      {"(i - 3) * (i - 3)", "for (i = 0; i < n; i++)", mono_unknown},
      {"ia[i]", "for (i = 0; i < n; i++)", mono_unknown},
      {"7", "for (i = 0; i < n; i++)", mono_invariant},
  };
  for (const class_case& c : cases) {
    SCOPED_TRACE(c.subscript);
    rangetest_nest nest;
    const std::vector<const Index_Expression*> subs =
        one_loop(std::string("    ") + c.loop + "\n        x[" + c.subscript + "] = 0;\n", nest);
    ASSERT_FALSE(subs.empty());
    const Index_Expression* atom = subs[0];
    block_record* loop = loops_[0];
    atompile_module_init();
    EXPECT_EQ(rangetest_cached_monotonicity(atom, loop, nest), c.mono);
    // An undetermined class is kept as 0, and a second lookup reads the pile.
    EXPECT_EQ(atompile_get(atom, loop), c.mono == mono_unknown ? mono_no_step : c.mono);
    dep_free_atom_piles();
    dep_pair_nest_clear();
  }
}

// The value of an expression in iteration form at the iteration numbers of the two loops.
int32_t value_at(const expression_node* e, block_record* outer, int64_t ci, block_record* inner, int64_t cj,
                 bool& known) {
  expression_node* x = alg_copy_rehashed(e);
  for (auto [loop, v] : {std::pair{inner, cj}, std::pair{outer, ci}}) {
    expression_node* var = alg_make_ci_node(loop);
    expression_node* c = alg_make_node(static_cast<int32_t>(v), 14);
    alg_substitute_var(alg_cell(x), var, c);
    expr_dispose(var);
    expr_dispose(c);
  }
  alg_rehash_tree(x);
  alg_normalize_expr(alg_cell(x), range_disjointness_context);
  int32_t v = 0;
  known = alg_get_integer_constant(x, v);
  expr_dispose(x);
  return v;
}

// Over a triangle of iterations: the smallest and largest value over the inner loop bound every
// value of the subscript there, and the class the smallest keeps in the outer loop holds from one
// outer iteration to the next (the inner bounds move with the outer index).
TEST_F(range_test_c, ExtremesHoldOverEveryIteration) {
  const char* shapes[] = {"i - 2 * j + 40", "2 * i + 3 * j", "i * i - j + 40", "j - i + 40", "3 * j - i + 40"};
  const char* inner_loops[] = {"for (j = 0; j <= i; j++)", "for (j = i; j < 8; j++)", "for (j = 0; j < 8 - i; j++)"};
  for (const char* shape : shapes) {
    for (const char* inner : inner_loops) {
      SCOPED_TRACE(std::string(shape) + " in " + inner);
      build(std::string("    for (i = 0; i < 8; i++)\n        ") + inner + "\n            x[" + shape + "] = 0;\n",
            pair_tests_all, false);
      block_record* outer = loops_[0];
      block_record* loop = loops_[1];
      dep_pair_nest_setup(loop, loop);
      const Index_Expression* atom = indexexpr_of_subscript(subscripts()[0]);
      rangetest_nest nest, over;
      nest.push(outer);
      nest.push(loop);
      over.push(loop);
      int32_t mono = mono_unknown;
      expression_node* low = rangetest_minimum(atom, nest, over, nest, outer, &mono);
      expression_node* high = rangetest_maximum(atom, nest, over, nest);
      // The subscript in iteration form, and the inner trip count at each outer iteration.
      expression_node* e = rangetest_rewrite(atom);
      expression_node* trip = rangetest_trip_count(loop);
      std::vector<int64_t> lows;
      for (int64_t ci = 0; ci < 8; ++ci) {
        bool k1 = false, k2 = false, k3 = false;
        const int32_t count = value_at(trip, outer, ci, loop, 0, k3);
        ASSERT_TRUE(k3);
        const int32_t lo = value_at(low, outer, ci, loop, 0, k1), hi = value_at(high, outer, ci, loop, 0, k2);
        for (int64_t cj = 0; cj < count; ++cj) {
          bool known = false;
          const int32_t v = value_at(e, outer, ci, loop, cj, known);
          ASSERT_TRUE(known);
          if (k1) {
            EXPECT_LE(lo, v);
          }
          if (k2) {
            EXPECT_GE(hi, v);
          }
        }
        if (count > 0 && k1) lows.push_back(lo);
      }
      for (std::size_t k = 1; k < lows.size(); ++k) {
        const int64_t a = lows[k - 1], b = lows[k];
        const bool holds = mono == mono_increasing      ? a < b
                           : mono == mono_nondecreasing ? a <= b
                           : mono == mono_decreasing    ? a > b
                           : mono == mono_nonincreasing ? a >= b
                           : mono == mono_invariant     ? a == b
                                                        : true;
        EXPECT_TRUE(holds) << "class " << mono << ": " << a << " then " << b;
      }
      for (expression_node* x : {low, high, e, trip}) expr_dispose(x);
      dep_pair_nest_clear();
    }
  }
}

TEST_F(range_test_c, ComparisonCodes) {
  rangetest_nest nest;
  const std::vector<const Index_Expression*> subs = one_loop("    for (i = 1; i <= n; i++)\n        x[i * i] = x[i + 1];\n", nest);
  ASSERT_EQ(subs.size(), 2u);
  block_record* loop = loops_[0];
  const expression_node* square = subs[0];
  const expression_node* next = subs[1];
  expression_node* three = alg_make_node(3, 14);
  expression_node* five = alg_make_node(5, 14);
  expression_node* high = alg_make_infinity(1);
  expression_node* open = alg_make_infinity(0);
  EXPECT_EQ(rangetest_compare(three, five, loop, nest), range_cmp_less);
  EXPECT_EQ(rangetest_compare(five, three, loop, nest), range_cmp_greater);
  EXPECT_EQ(rangetest_compare(three, three, loop, nest), range_cmp_equal);
  EXPECT_EQ(rangetest_compare(high, five, loop, nest), range_cmp_greater);
  EXPECT_EQ(rangetest_compare(five, high, loop, nest), range_cmp_less);
  EXPECT_EQ(rangetest_compare(open, five, loop, nest), range_cmp_unknown);
  // i + 1 against i*i over i >= 1: i*i - i - 1 is -1 at i = 1 and above 0 from 2 on.
  const int32_t c = rangetest_compare(next, square, loop, nest);
  EXPECT_TRUE(c == range_cmp_unknown || c == (range_cmp_greater | range_cmp_less)) << c;
  EXPECT_EQ(rangetest_compare(next, next, loop, nest), range_cmp_equal);
  for (expression_node* e : {three, five, high, open}) expr_dispose(e);
  dep_pair_nest_clear();
}

// A level that allows only "=" is counted as proven; nothing is proven for an index array.
TEST_F(range_test_c, OrderSearchCountsEqualOnlyLevels) {
  rangetest_nest nest;
  const std::vector<const Index_Expression*> subs = one_loop("    for (i = 0; i < n; i++)\n        x[ia[i]] = x[ia[i]] + 1;\n", nest);
  ASSERT_GE(subs.size(), 3u);
  const Index_Expression* a = subs[0];
  const Index_Expression* b = subs[2];
  std::uint32_t sets[2] = {0, dep_dir_equal};
  EXPECT_EQ(rangetest_order_loops(nest, sets, a, nest, b, nest), 2u);
  sets[1] = 7;
  EXPECT_EQ(rangetest_order_loops(nest, sets, a, nest, b, nest), 0u);
  dep_pair_nest_clear();
}

// Whether some vector of the list allows the directions (one three-bit code per level from 1).
bool allows(const std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& dirs) {
  for (std::uint32_t v : list) {
    bool ok = true;
    for (std::size_t k = 0; k < dirs.size(); ++k)
      if ((dep_level_dirs(v, static_cast<int32_t>(k) + 1) & dirs[k]) == 0) ok = false;
    if (ok) return true;
  }
  return false;
}

TEST(RangeTestVectors, SplittingMergingAndTheLimit) {
  std::uint32_t sets[12] = {};
  // No level proven: the vector alone.
  EXPECT_EQ(rangetest_direction_vectors(1, 2, sets, all(1) | all(2), 0), 1);
  EXPECT_EQ(dep_range_vectors(), std::vector<std::uint32_t>{all(1) | all(2)});
  // Level 2 proven: "<" goes where level 1 is "=", and stays under a "<" at level 1.
  sets[1] = sets[2] = 7;
  const int32_t count = rangetest_direction_vectors(1, 2, sets, lt(1) | eq(1) | all(2), 1u << 2);
  const std::vector<std::uint32_t>& list = dep_range_vectors();
  EXPECT_EQ(static_cast<std::size_t>(count), list.size());
  EXPECT_FALSE(allows(list, {dep_dir_equal, dep_dir_less}));
  EXPECT_TRUE(allows(list, {dep_dir_less, dep_dir_less}));
  EXPECT_TRUE(allows(list, {dep_dir_less, dep_dir_greater}));
  EXPECT_EQ(sets[1], dep_dir_less | dep_dir_equal);
  // Level 1 proven on "<" and "=": only "=" is left, without the same-iteration bit nothing.
  EXPECT_EQ(rangetest_direction_vectors(1, 1, sets, lt(1) | eq(1), 1u << 1), 0);
  EXPECT_EQ(rangetest_direction_vectors(1, 1, sets, lt(1) | eq(1) | dep_dir_same_iteration, 1u << 1), 1);
  EXPECT_EQ(dep_range_vectors()[0], eq(1) | dep_dir_same_iteration);
  // Six unproven levels split into more than 32 vectors: the 33rd is ORed into the 32nd and the
  // splitting stops before level 7, whose proof is then not used; five levels do not reach it.
  std::uint32_t every = 0;
  for (int32_t l = 1; l <= 7; ++l) every |= lt(l) | eq(l);
  rangetest_direction_vectors(1, 7, sets, every, 1u << 7);
  EXPECT_LE(dep_range_vectors().size(), 32u);
  EXPECT_TRUE(allows(dep_range_vectors(), {2, 2, 2, 2, 2, 2, dep_dir_less}));
  rangetest_direction_vectors(1, 6, sets, every, 1u << 6);
  EXPECT_FALSE(allows(dep_range_vectors(), {2, 2, 2, 2, 2, dep_dir_less}));
  EXPECT_TRUE(allows(dep_range_vectors(), {2, 2, 2, 2, dep_dir_less, dep_dir_less}));
}

TEST(RangeTestClasses, WeakeningByTheBoundsMovement) {
  struct weaken_case {
    int32_t own, bound, result;
  };
  const weaken_case cases[] = {
      {mono_increasing, mono_increasing, mono_nondecreasing}, {mono_increasing, mono_invariant, mono_nondecreasing},
      {mono_increasing, mono_decreasing, mono_unknown},       {mono_increasing, mono_unknown, mono_unknown},
      {mono_decreasing, mono_nonincreasing, mono_nonincreasing}, {mono_decreasing, mono_increasing, mono_unknown},
      {mono_invariant, mono_increasing, mono_nondecreasing},  {mono_invariant, mono_decreasing, mono_nonincreasing},
      {mono_invariant, mono_invariant, mono_invariant},       {mono_invariant, mono_no_step, mono_no_step},
      {mono_unknown, mono_increasing, mono_unknown},
  };
  for (const weaken_case& c : cases) EXPECT_EQ(rangetest_weaken_classes(c.own, c.bound), c.result) << c.own << " " << c.bound;
}

TEST(RangeTestVectors, FeasibilityAndMerging) {
  // ">" before any "<" is not a dependence of the ordered pair.
  EXPECT_FALSE(rangetest_vector_feasible(gt(1) | all(2), 1, 2));
  EXPECT_TRUE(rangetest_vector_feasible(lt(1) | gt(2), 1, 2));
  EXPECT_TRUE(rangetest_vector_feasible(eq(1) | gt(1) | eq(2), 1, 2));
  EXPECT_FALSE(rangetest_vector_feasible(eq(1), 1, 2));
  // One level apart: they merge; two: they do not; a ">" added under "=" does not count.
  EXPECT_TRUE(rangetest_vectors_mergeable(lt(1) | eq(2), lt(1) | lt(2), 1, 2));
  EXPECT_FALSE(rangetest_vectors_mergeable(lt(1) | eq(2), eq(1) | lt(2), 1, 2));
  EXPECT_TRUE(rangetest_vectors_mergeable(eq(1) | eq(2), eq(1) | gt(1) | lt(2), 1, 2));
  std::vector<std::uint32_t> list = {lt(1) | eq(2), lt(1) | lt(2)};
  rangetest_merge_vectors(list, 1, 2);
  EXPECT_EQ(list, std::vector<std::uint32_t>{lt(1) | eq(2) | lt(2)});
  // Only "=" without the same-iteration bit: no dependence of the ordered pair.
  list = {eq(1) | eq(2), lt(1) | lt(2)};
  rangetest_merge_vectors(list, 1, 2);
  EXPECT_EQ(list, std::vector<std::uint32_t>{lt(1) | lt(2)});
  list = {eq(1) | eq(2) | dep_dir_same_iteration};
  rangetest_merge_vectors(list, 1, 2);
  EXPECT_EQ(list.size(), 1u);
}

}  // namespace
}  // namespace lor::test
