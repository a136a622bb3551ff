// The single-index and two-index tests over the loop records of parsed C loops: the relations of
// the loop-bounds test (constants, one symbol with its count, the oracle's answers), the
// loop-bounds test itself, the separate-index range test and the coupled test's preconditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/single_index_tests.hpp"
#include "dependence/two_index_tests.hpp"
#include "foundation/switch_block.hpp"
#include "ir/operator_tables.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/named_cases.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

// Checks how the dependence tests narrow the possible directions between two array subscripts,
// using loops parsed from small C texts. The fixture parses the text, prepares the loop records
// and starts the assertion database; the tests then assert facts about symbols, describe
// subscripts by hand and compare the answers. Directions travel as a bit mask changed in place: 7
// is the full set, bit 1 is "<", bit 2 is "=" and 0 means no dependence. The assertions are shared
// module state, so build comes first and table rows that assert something start the database
// again.
class SubscriptTestsC : public c_graph_fixture {
 protected:
  // The loops of the text with the graph of the first built, the assertion database started.
  std::vector<block_record*> build(const std::string& text) {
    std::vector<block_record*> loops = parse_loops(text);
    EXPECT_FALSE(loops.empty());
    // EXPECT_FALSE only records the failure and carries on, so this return keeps loops[0] below
    // from being read in an empty vector.
    if (loops.empty()) return loops;
    EXPECT_TRUE(build_loop_graph(loops[0], false, true));
    // The graph covers the first loop alone, but bound records are made for the whole list,
    // because the separate-index test also hands over loops[1] and loops[2].
    for (block_record* l : loops) dep_make_loop_bound_record(l, 1);
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    switch_block.assertions_on = 1;
    single_index_tests_module_init();
    return loops;
  }
  // The entry stands for constant + count * symbol without a loop index: value(10, 1, n) is n +
  // 10, and the defaults leave a plain constant.
  static subscript_forms_entry value(int32_t constant, int32_t count = 0, int32_t symbol = 0) {
    subscript_forms_entry e;
    e.constant = constant;
    e.symbol_count = count;
    e.symbol = symbol;
    return e;
  }
  // A level entry: coefficient 1 times the loop's index (the term only needs to be present).
  static subscript_forms_entry index_term(int32_t coefficient = 1) {
    subscript_forms_entry e;
    e.term = indexexpr_folded_marker();
    // Beside a term the constant is the coefficient, not an added offset as in value, so the
    // offset of a subscript such as i + 10 is passed as a separate entry.
    e.constant = coefficient;
    return e;
  }
};

constexpr const char* one_loop = "int a[100];\nvoid f(int k, int n, int m)\n{\n    int i;\n"
                                 "    for (i = 1; i <= 10; i++)\n        a[i] = a[k];\n}\n";

TEST_F(SubscriptTestsC, RelationsOfConstantsAndOneSymbol) {
  build(one_loop);
  const int32_t n = newest_symbol_named("n");
  const int32_t m = newest_symbol_named("m");
  struct row {
    int32_t a, k1, s1, b, k2, s2;
    // How a + k1 * s1 compares with b + k2 * s2; 0 stands for no known relation.
    int32_t relation;
  };
  const row rows[] = {
      {1, 0, 0, 2, 0, 0, op_lt}, {2, 0, 0, 2, 0, 0, op_eq}, {3, 0, 0, 2, 0, 0, op_gt},
      {5, 2, n, 5, 2, n, op_eq},  // the same multiple of one symbol cancels
      {1, 1, n, 2, 1, n, op_lt},
      {0, 1, n, 0, 2, n, 0},  // different counts: nothing known
      {0, 1, n, 0, 1, m, 0},  // nothing known of n against m
  };
  for (const row& r : rows)
    EXPECT_EQ(bounds_relation(r.a, r.k1, r.s1, r.b, r.k2, r.s2), r.relation)
        << r.a << "+" << r.k1 << "*s" << r.s1 << " against " << r.b << "+" << r.k2 << "*s" << r.s2;
}

TEST_F(SubscriptTestsC, ScaledRelationsAskTheOracleAtBothNeighbours) {
  std::vector<block_record*> loops = build(one_loop);
  const int32_t n = newest_symbol_named("n");
  struct row {
    int32_t relation, constant;  // the assertion on n
    int32_t k, d;
    int32_t answer;  // of k*n against d
  };
  // 2n against 7 turns on n against 3.5, so both 3 and 4 matter: n < 3 lies below both and settles
  // it, while n == 3 equals one and not the other. C++ truncates -7 / 2 to -3 rather than -4,
  // which the negative rows cover, and a negative factor turns the relation round. Only 8 / 2 is
  // exact, so only that row can claim equality.
  const row rows[] = {
      {op_lt, 3, 2, 7, op_lt},   // n < 3 and n < 4: 2n < 7
      {op_eq, 3, 2, 7, 0},       // n == 3 against 3 and 4 differ: 2n == 7 is not claimed
      {op_gt, 4, 2, 7, op_gt},   // n > 4: 2n > 7
      {op_eq, -3, 2, -7, 0},     // -7 / 2 lies between -4 and -3: 2n = -6 is not -7
      {op_lt, -4, 2, -7, op_lt},
      {op_lt, 3, -2, 7, 0},      // n < 3 gives -2n > -6: nothing against 7
      {op_gt, 4, -2, 7, op_lt},  // n > 4: -2n < -8 < 7
      {op_eq, 4, 2, 8, op_eq},
  };
  for (const row& r : rows) {
    // Without a fresh database, n < 3 from one row would still stand beside n == 3 from the next.
    assertdb_module_init();
    assertdb_unit_start();
    assertdb_add_const_relation(n, r.relation, r.constant, loops[0]);
    // bounds_scaled_relation takes no block, so the loop for its queries has to be set beforehand.
    single_index_tests_set_query_block(loops[0]);
    EXPECT_EQ(bounds_scaled_relation(n, r.k, r.d), r.answer) << "n rel " << r.constant << ", " << r.k << "*n vs " << r.d;
  }
  single_index_tests_set_query_block(nullptr);
}

TEST_F(SubscriptTestsC, TheLoopBoundsTestPlacesAnInvariantSubscript) {
  std::vector<block_record*> loops = build(one_loop);
  const int32_t k = newest_symbol_named("k");
  struct row {
    const char* name;
    int32_t relation, constant;  // the assertion on k
    // Tells which reference holds the loop index. With k == 1 and a[i] second, a[i] meets the
    // element only in the first iteration; no iteration comes earlier, so "<" goes and 7 becomes
    // 6.
    bool varying_is_second;
    std::uint32_t before, after;
  };
  const row rows[] = {
      {"k below the first value: no dependence", op_lt, 1, true, 7, 0},
      {"k above the last value: no dependence", op_gt, 10, false, 7, 0},
      {"k at the first value, A(i) second: no \"<\"", op_eq, 1, true, 7, 6},
      {"k at the first value, A(i) second, no \"=\": nothing", op_eq, 1, true, 5, 0},
      {"k at the first value, A(i) first: unchanged", op_eq, 1, false, 7, 7},
      {"k at the last value, A(i) first, no \"=\": nothing", op_eq, 10, false, 5, 0},
      {"k inside: unchanged", op_eq, 5, true, 7, 7},
  };
  for (const row& r : rows) {
    assertdb_module_init();
    assertdb_unit_start();
    assertdb_add_const_relation(k, r.relation, r.constant, loops[0]);
    std::uint32_t d = r.before;
    // The subscript k is value(0, 1, k); the subscript i is split into the invariant part value(0)
    // and index_term().
    dep_bounds_test(value(0, 1, k), value(0), index_term(), d, loops[0], r.varying_is_second);
    EXPECT_EQ(d, r.after) << r.name;
  }
}

// A bound with a term that is not linear (a division, a remainder) keeps only its other parts in
// the loop facts: the loop-bounds test must not read n / 4 * 4 - 1 as -1, nor n / 4 as 0.
struct division_bound_case {
  const char* header;
  int32_t fixed;  // the invariant subscript
};
// The fixed subscripts are ones the loop can reach: with n = 8, n / 4 * 4 - 1 is 7 and i passes 2,
// though a bound misread as -1 would exclude it. With n = -4 the lower bound n / 4 is -1, which a
// bound misread as 0 would exclude.
const division_bound_case division_bound_cases[] = {
    {"for (i = 0; i <= n / 4 * 4 - 1; i++)", 2},
    {"for (i = 0; i <= n / 2 * 2 - 1; i++)", 2},
    {"for (i = 0; i < (n + 3) / 4; i++)", 2},
    {"for (i = 0; i <= n % 4; i++)", 2},
    {"for (i = 0; i <= n / 4 * 4 - 1; i += 2)", 2},
    {"for (i = n / 4; i <= 10; i++)", -1},
    {"for (i = n / 4 - 8; i <= 10; i++)", -1},
};

class SubscriptTestsDivisionBound : public SubscriptTestsC,
                                    public ::testing::WithParamInterface<division_bound_case> {};

TEST_P(SubscriptTestsDivisionBound, TheLoopBoundsTestLeavesTheBoundAlone) {
  const division_bound_case& c = GetParam();
  // Both subscripts are shifted by 2 so that the fixed value -1 is written as a[1]; the shift
  // cancels, so the call below uses the unshifted values.
  std::vector<block_record*> loops = build(std::string("int a[100];\nvoid f(int n)\n{\n    int i;\n    ") +
                                           c.header + "\n        a[i + 2] = a[" + std::to_string(c.fixed + 2) +
                                           "] + 1;\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  for (bool varying_is_second : {false, true}) {
    std::uint32_t d = 7;
    dep_bounds_test(value(c.fixed), value(0), index_term(), d, loops[0], varying_is_second);
    EXPECT_EQ(d, 7u) << (varying_is_second ? "a[i] second" : "a[i] first");
  }
}

INSTANTIATE_TEST_SUITE_P(cases, SubscriptTestsDivisionBound, ::testing::ValuesIn(division_bound_cases),
                         [](const ::testing::TestParamInfo<division_bound_case>& info) {
                           // The headers hold spaces and operators, which googletest does not
                           // accept in parameter names.
                           return case_test_name(info.param.header);
                         });

TEST_F(SubscriptTestsC, SeparateIndicesWhoseRangesDoNotMeet) {
  std::vector<block_record*> loops = build(
      "int a[100];\nvoid f(int n, int m)\n{\n    int i, j, l;\n    for (j = 1; j <= 5; j++) {\n"
      "        for (i = 1; i <= 5; i++)\n            a[i] = a[j];\n        for (l = 1; l <= 9; l += 2)\n"
      "            a[l] = 0;\n    }\n}\n");
  // loops[0] is the outer j loop, loops[1] the i loop and loops[2] the l loop with step 2.
  ASSERT_EQ(loops.size(), 3u);
  const int32_t n = newest_symbol_named("n");
  const int32_t m = newest_symbol_named("m");
  struct row {
    const char* name;
    subscript_forms_entry inv1, inv2;
    block_record* loop2;
    std::uint32_t after;
  };
  // The ranges are the offset plus the loop's values: 1 + [1, 5] is [2, 6] and 10 + [1, 5] is [11,
  // 15]. Offset 4 gives [5, 9], which shares 5 and 6, so the masks must stay.
  const row rows[] = {
      {"[2, 6] against [11, 15]", value(1), value(10), loops[1], 0},
      {"n + 1 against n + 10: the symbols cancel", value(1, 1, n), value(10, 1, n), loops[1], 0},
      {"n + 1 against m + 10: not applied", value(1, 1, n), value(10, 1, m), loops[1], 7},
      {"[2, 6] against [5, 9]: they meet", value(1), value(4), loops[1], 7},
      {"a step of 2 still applies: [2, 6] against [11, 19]", value(1), value(10), loops[2], 0},
  };
  for (const row& r : rows) {
    // The two indices belong to different loops, so there is a mask for each, and disjoint ranges
    // must clear both.
    std::uint32_t d1 = 7;
    std::uint32_t d2 = 7;
    dep_two_index_test(r.inv1, r.inv2, index_term(), index_term(), d1, d2, loops[0], r.loop2);
    EXPECT_EQ(d1, r.after) << r.name;
    EXPECT_EQ(d2, r.after) << r.name;
  }
  // A loop written with its normalised counter is not tested.
  subscript_forms_entry counter = index_term();
  counter.flags |= subscript_forms_entry_counter;
  std::uint32_t d1 = 7;
  std::uint32_t d2 = 7;
  // These ranges are those of the first row, which clears the masks, so only the counter flag can
  // account for the 7 that stays.
  dep_two_index_test(value(1), value(10), counter, index_term(), d1, d2, loops[0], loops[1]);
  EXPECT_EQ(d1, 7u);
}

TEST_F(SubscriptTestsC, IndexArraysThatArePermutations) {
  struct row {
    const char* name;
    const char* statement;
    bool permutation;
    std::uint32_t after;
  };
  const row rows[] = {
      {"X(A(i)) against X(A(i)), A a permutation: \"=\" only", "x[ia[i]] = x[ia[i]] + 1;", true, 2},
      {"the same without the assertion: unchanged", "x[ia[i]] = x[ia[i]] + 1;", false, 7},
      {"the same with A written in the loop: unchanged", "{ ia[i] = 0; x[ia[i]] = x[ia[i]] + 1; }", true, 7},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // build runs once per row here, so the graph of the row before is released first.
    dep_free_graph();
    std::vector<block_record*> loops = build(std::string("int x[100], ia[100];\nvoid f(void)\n{\n    int i;\n"
                                                         "    for (i = 0; i < 10; i++)\n        ") +
                                             r.statement + "\n}\n");
    ASSERT_FALSE(loops.empty());
    const int32_t ia = newest_symbol_named("ia");
    // This must follow build, which starts the database afresh.
    if (r.permutation) assertdb_add_property(ia, assertdb_prop_permutation, nullptr);
    // The loop's last assignment (the element of x).
    const statement_record* s = nullptr;
    // The last match wins: in the third row the store to ia[i] comes before the store to x that is
    // wanted.
    for (const statement_record* t = loops[0]->block_first; t != loops[0]->block_last; t = t->lexical_succ)
      if (t->type_of_statement == stmt_kind_assignment && t->stmt_expression != nullptr) s = t;
    ASSERT_NE(s, nullptr);
    const expression_node* target = s->stmt_expression->left_node();
    while (target != nullptr && target->type_of_operation == op_assign) target = target->left_node();
    subscript_forms_entry element = index_term();
    // Here the marker gives way to the real term, since the test has to recognise the index array
    // ia in it.
    element.term = indexexpr_of_subscript(target);
    int32_t array = 0;
    ASSERT_TRUE(indexarray_of_term(element.term, array));
    EXPECT_EQ(array, ia);
    std::uint32_t d = 7;
    // Both sides are the same ia[i]. Under a permutation two different iterations cannot give
    // equal values, so only "=" (2) is left; otherwise they may, and 7 stays.
    dep_single_index_test(value(0), value(0), element, element, loops[0], 1, d);
    EXPECT_EQ(d, r.after);
  }
}

}  // namespace
}  // namespace lor::test
