// Trip-count multiples over the forms of parsed linearised subscripts, with the loop facts given
// by hand (the graph's loop facts answer none until the pair nest builds them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/pair_nest_facts.hpp"
#include "dependence/trip_multiples.hpp"
#include "ir/symutil.hpp"
#include "support/index_forms_fixture.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

class trip_multiples_test : public index_forms_fixture {
 protected:
  // The level terms (deepest first) of the first subscript of the region's first assignment.
  std::vector<Index_Expression*> terms_of(const std::string& nest) {
    std::vector<expression_node*> refs =
        build("int a[100000];\nvoid g(int n, int w)\n{\n    int i, j;\n    " + nest + "\n}\n");
    std::vector<Index_Expression*> terms;
    if (refs.empty()) {
      ADD_FAILURE() << ir_dump();
      return terms;
    }
    Index_Expression* rest = indexexpr_of_subscript(refs[0]);
    while (rest != nullptr) {
      int32_t level = 0;
      terms.push_back(subscript_forms_split_top_term(rest, level));
    }
    return terms;
  }
};

loop_bound_record unit_step_facts() {
  loop_bound_record f;
  f.step.entries[0].constant = 1;
  f.step.lowest = f.step.highest = 0;
  return f;
}

TEST_F(trip_multiples_test, WithoutLoopFactsNothingIsAMultiple) {
  tripmult_module_init();
  std::vector<Index_Expression*> t =
      terms_of("for (j = 0; j < n; j++) for (i = 0; i < n; i++) a[2 * i + 2 * n * j] = 0;");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(tripmult_prepare(loops_[1], t[0], t[0]));
  const Index_Expression* n_ref = t[1]->left_node()->right_node();
  EXPECT_FALSE(tripmult_is_multiple_simple(2, n_ref));
  EXPECT_FALSE(tripmult_coefficient_is_multiple(t[1]));
}

TEST_F(trip_multiples_test, SymbolicTripCount) {
  tripmult_module_init();
  // i = 0 .. n - 1 with the trip count n in the facts; the j term 2 * n * j.
  std::vector<Index_Expression*> t =
      terms_of("for (j = 0; j < n; j++) for (i = 0; i < n; i++) a[2 * i + 2 * n * j + w] = 0;");
  ASSERT_GE(t.size(), 2u);
  const Index_Expression* i_term = t[0];  // the inner loop's term is on top
  const Index_Expression* j_term = t[1];
  ASSERT_EQ(j_term->type_of_operation, op_multiply);
  const Index_Expression* n_ref = j_term->left_node()->right_node();
  ASSERT_TRUE(n_ref != nullptr && n_ref->type_of_operation == op_ref_use);
  loop_bound_record facts = unit_step_facts();
  facts.trip.flags = subscript_forms_fresh & ~subscript_forms_no_symbolic;
  facts.trip.entries[0].symbol_count = 1;
  facts.trip.entries[0].symbol = n_ref->right_value();
  ASSERT_TRUE(tripmult_prepare_with(&facts, loops_[1], i_term, i_term));
  int64_t q = 0;
  bool exact = false;
  EXPECT_TRUE(tripmult_is_multiple(2, n_ref, q, exact));
  EXPECT_EQ(q, 1);
  EXPECT_TRUE(exact);
  EXPECT_TRUE(tripmult_is_multiple(6, n_ref, q, exact));
  EXPECT_EQ(q, 3);
  EXPECT_FALSE(tripmult_is_multiple(3, n_ref, q, exact)) << "3 is no multiple of the coefficient 2";
  EXPECT_FALSE(tripmult_is_multiple(2, nullptr, q, exact)) << "without n among the factors";
  EXPECT_TRUE(tripmult_coefficient_is_multiple(j_term));
  EXPECT_FALSE(tripmult_coefficient_is_multiple(i_term));
  // Terms of different coefficients, or of another loop, do not prepare.
  EXPECT_FALSE(tripmult_prepare_with(&facts, loops_[1], i_term, j_term));
}

TEST_F(trip_multiples_test, UnusableStepsGiveNoTripCount) {
  tripmult_module_init();
  std::vector<Index_Expression*> t = terms_of("for (i = 0; i < 10; i++) a[i + 12] = 0;");
  ASSERT_EQ(t.size(), 2u);
  for (int32_t step : {0, 2}) {
    SCOPED_TRACE(step);
    loop_bound_record facts = unit_step_facts();
    facts.trip.flags = 0;  // no simple count: it comes from the bounds
    facts.step.entries[0].constant = step;
    facts.upper.entries[0].constant = 9;
    ASSERT_TRUE(tripmult_prepare_with(&facts, loops_[0], t[0], t[0]));
    EXPECT_FALSE(tripmult_beyond_one_trip(t[1], nullptr));
  }
  // A unit step: the count 10 from the bounds 0 and 9.
  loop_bound_record facts = unit_step_facts();
  facts.trip.flags = 0;
  facts.upper.entries[0].constant = 9;
  ASSERT_TRUE(tripmult_prepare_with(&facts, loops_[0], t[0], t[0]));
  EXPECT_TRUE(tripmult_beyond_one_trip(t[1], nullptr));
}

TEST_F(trip_multiples_test, ABoundWithATermAtAnOuterLevelGivesNoConstantCount) {
  tripmult_module_init();
  std::vector<Index_Expression*> t = terms_of("for (i = 0; i < 10; i++) a[i + 12] = 0;");
  ASSERT_EQ(t.size(), 2u);
  // The upper bound 9 + n with n varying at level 1: the count is 10 + n, not 10, so the terms
  // 12 and 0 may meet.
  loop_bound_record facts = unit_step_facts();
  facts.trip.flags = 0;
  facts.upper.flags = subscript_forms_fresh & ~subscript_forms_no_symbolic;
  facts.upper.entries[0].constant = 9;
  facts.upper.entries[1].symbol_count = 1;
  facts.upper.entries[1].symbol = 1;
  facts.upper.lowest = facts.upper.highest = 1;
  ASSERT_TRUE(tripmult_prepare_with(&facts, loops_[0], t[0], t[0]));
  EXPECT_FALSE(tripmult_beyond_one_trip(t[1], nullptr));
}

TEST_F(trip_multiples_test, BeyondOneTrip) {
  struct beyond_case {
    const char* subscript1;
    const char* subscript2;
    int32_t trip;
    bool beyond;
  };
  const beyond_case cases[] = {
      {"i + 12", "i + 2", 10, true},
      {"i + 2", "i + 12", 10, true},   // either sign
      {"i + 11", "i + 2", 10, false},  // nine apart: they meet within ten iterations
      {"i + 5", "i + 5", 10, false},   // identical invariant parts meet at "="
      {"3 * i + 32", "3 * i + 2", 10, true},
      {"3 * i + 20", "3 * i + 2", 10, false},  // 18 is less than the coefficient times the trip count
  };
  for (const beyond_case& c : cases) {
    SCOPED_TRACE(std::string(c.subscript1) + " against " + c.subscript2);
    tripmult_module_init();
    const std::string nest = std::string("for (i = 0; i < 10; i++) a[") + c.subscript1 + "] = a[" + c.subscript2 + "];";
    std::vector<expression_node*> refs = build("int a[100000];\nvoid g(void)\n{\n    int i;\n    " + nest + "\n}\n");
    ASSERT_EQ(refs.size(), 2u);
    Index_Expression* e1 = indexexpr_of_subscript(refs[0]);
    Index_Expression* e2 = indexexpr_of_subscript(refs[1]);
    int32_t level = 0;
    Index_Expression* u1 = subscript_forms_split_top_term(e1, level);
    Index_Expression* u2 = subscript_forms_split_top_term(e2, level);
    loop_bound_record facts = unit_step_facts();
    facts.trip.entries[0].constant = c.trip;
    ASSERT_TRUE(tripmult_prepare_with(&facts, loops_[0], u1, u2));
    EXPECT_EQ(tripmult_beyond_one_trip(e1, e2), c.beyond);
  }
}

}  // namespace
}  // namespace lor::test
