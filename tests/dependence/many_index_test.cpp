// The steps of the many-index test on expressions of a parsed nest: the constant factor of a
// coefficient, the trip count of a loop written as its bound, and the removal of a trip-count
// factor from a product.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/multi_index.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "support/index_forms_fixture.hpp"
#include "support/named_cases.hpp"
#include "symbolic/algebra_base.hpp"

namespace lor::test {
namespace {

class many_index_test : public index_forms_fixture {
 protected:
  void SetUp() override {
    index_forms_fixture::SetUp();
    build("int a[1000];\nvoid g(int n, int m)\n{\n    int i, j;\n    for (j = 1; j <= m; j++)\n"
          "        for (i = 0; i < n; i++)\n            a[i + n * j] = 0;\n}\n");
    dep_pair_nest_setup(loops_[1], loops_[1]);
  }
  void TearDown() override {
    dep_pair_nest_clear();
    index_forms_fixture::TearDown();
  }
  static expression_node* ref(const char* name) {
    expression_node* e = expr_make_symref(newest_symbol_named(name), op_ref_use);
    alg_hash_expr(e);
    return e;
  }
  static expression_node* times(expression_node* a, expression_node* b) {
    expression_node* e = expr_make_op(a, op_multiply, b);
    alg_hash_expr(e);
    return e;
  }
};

TEST_F(many_index_test, ConstantFactors) {
  // 2 * n reduces to n with magnitude 2; 3 * (n * 2) to n with 6; a constant leaves nothing.
  expression_node* slot = times(alg_make_node(2, 14), ref("n"));
  EXPECT_EQ(multi_index_constant_factor(slot), 2);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->type_of_operation, op_ref_use);
  expr_dispose(slot);
  slot = times(alg_make_node(3, 14), times(ref("n"), alg_make_node(2, 14)));
  EXPECT_EQ(multi_index_constant_factor(slot), 6);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->type_of_operation, op_ref_use);
  expr_dispose(slot);
  slot = alg_make_node(7, 14);
  EXPECT_EQ(multi_index_constant_factor(slot), 7);
  EXPECT_EQ(slot, nullptr);
  slot = ref("m");
  EXPECT_EQ(multi_index_constant_factor(slot), 1);
  expr_dispose(slot);
}

TEST_F(many_index_test, TripCountsAndTheirFactors) {
  block_record* inner = loops_[1];  // i = 0 .. n - 1: n iterations
  block_record* outer = loops_[0];  // j = 1 .. m: m iterations
  expression_node* n = ref("n");
  expression_node* m = ref("m");
  EXPECT_TRUE(multi_index_match_trip_count(n, inner));
  EXPECT_FALSE(multi_index_match_trip_count(m, inner));
  EXPECT_TRUE(multi_index_match_trip_count(m, outer));
  // m * n without the trip count of i is m; a product without it is left.
  expression_node* slot = times(ref("m"), ref("n"));
  EXPECT_TRUE(multi_index_remove_trip_factor(slot, inner));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->type_of_operation, op_ref_use);
  EXPECT_EQ(slot->right_value(), newest_symbol_named("m"));
  EXPECT_FALSE(multi_index_remove_trip_factor(slot, inner));
  expr_dispose(slot);
  slot = times(ref("m"), ref("m"));
  EXPECT_FALSE(multi_index_remove_trip_factor(slot, inner));
  for (expression_node* e : {n, m, slot}) expr_dispose(e);
}

TEST_F(many_index_test, ChainsOfCoefficients) {
  // 1, n, n * m over extents n, m, 4: each the one before times its extent.
  std::vector<expression_node*> coefficients = {times(ref("n"), ref("m")), alg_make_node(1, 14), ref("n")};
  std::vector<expression_node*> extents = {alg_make_node(4, 14), ref("n"), ref("m")};
  EXPECT_TRUE(multi_index_match(coefficients, extents));
  // 1, n, n over n, m, 4: the third has no place.
  expr_dispose(coefficients[0]);
  coefficients[0] = ref("n");
  EXPECT_FALSE(multi_index_match(coefficients, extents));
  // One position alone is no chain, nor is one whose first coefficient is 0. A symbol starts one
  // where the loop bounds show it is not 0 (j runs 1 .. m).
  EXPECT_FALSE(multi_index_match({coefficients[1]}, {extents[1]}));
  std::vector<expression_node*> symbolic = {ref("m"), times(ref("m"), ref("n"))};
  std::vector<expression_node*> spans = {ref("n"), alg_make_node(5, 14)};
  EXPECT_TRUE(multi_index_match(symbolic, spans));
  expr_dispose(symbolic[0]);
  symbolic[0] = alg_make_node(0, 14);
  EXPECT_FALSE(multi_index_match(symbolic, spans));
  for (auto* list : {&coefficients, &extents, &symbolic, &spans})
    for (expression_node*& e : *list) expr_dispose(e);
}

}  // namespace
}  // namespace lor::test
