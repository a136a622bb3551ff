// Loop trip estimates over parsed C loops: array extents, constant trip counts, bound estimates
// with the extreme values of outer indices, the strip and minimum-vector checks and the step 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "induction/loopblock.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace loopblock_cases {

const char* const arrays = "int a[100], b[50], c[1], e[], m[8][30], s;\n";

struct estimate_case {
  const char* what;
  const char* body;            // the body of f(int n)
  std::vector<int32_t> estimates;  // per DO loop in lexical order
};

const estimate_case cases[] = {
    {"the extent of a's dimension", "for (i = 0; i < n; i++) a[i] = 0;", {100}},
    {"the smaller of two extents", "for (i = 0; i < n; i++) a[i] = b[i + 1];", {50}},
    {"a dimension of one element, or of none, gives no extent",
     "for (i = 0; i < n; i++) c[i] = 0; for (i = 0; i < n; i++) s += e[i];", {-1, -1}},
    {"a scaled index gives no extent", "for (i = 0; i < n; i++) a[2 * i] = 0;", {-1}},
    {"each dimension to its own level", "for (i = 0; i < n; i++) for (j = 0; j < n; j++) m[i][j] = 0;", {8, 30}},
    {"a constant trip count of 7 whatever the arrays say", "for (i = 0; i < 7; i++) a[i] = 0;", {7}},
    {"an inner bound takes the outer limit", "for (i = 1; i <= 10; i++) for (j = 1; j <= i; j++) s += j;",
     {10, 10}},
    {"a downward loop", "for (i = 10; i >= 1; i--) s += i;", {10}},
    {"a downward inner loop from the outer index", "for (i = 1; i <= 10; i++) for (j = i; j >= 1; j--) s += j;",
     {10, 10}},
    {"bounds outside 32 bits give no estimate", "for (i = -2147483647; i < 2147483647; i++) s += i;", {-1}},
    {"an unknown bound and no array", "for (i = 0; i < n; i++) s += i;", {-1}},
};

class loopblock_fixture : public c_loop_fixture {
 protected:
  std::vector<block_record*> loops_of(const std::string& body) {
    return parse_loops(std::string(arrays) + "void f(int n) {\n  int i, j;\n  " + body + "\n}\n");
  }
};

TEST_F(loopblock_fixture, EstimatesFromExtentsTripCountsAndBounds) {
  for (const estimate_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<block_record*> loops = loops_of(c.body);
    ASSERT_EQ(loops.size(), c.estimates.size()) << ir_dump();
    if (std::getenv("LOOPBLOCK_SHOW") != nullptr) std::printf("%s\n", ir_dump().c_str());
    for (block_record* b : loops) {
      b->feature_flags |= feature_scalaropt_2;
      b->block_number_word = 12345;  // reset by the phase
    }
    loopblock_extent_phase();
    for (std::size_t k = 0; k < loops.size(); ++k) EXPECT_EQ(loops[k]->block_number_word, c.estimates[k]) << k;
  }
}

// The inner loops of a loop that does not qualify get no extent, though they would qualify.
TEST_F(loopblock_fixture, ExtentsOnlyInQualifyingNests) {
  std::vector<block_record*> loops = loops_of("for (j = 0; j < n; j++) for (i = 0; i < n; i++) a[i] = j;");
  ASSERT_EQ(loops.size(), 2u);
  loops[0]->feature_flags &= ~(feature_scalaropt_2 | feature_optimize_1);
  loops[1]->feature_flags |= feature_scalaropt_2;
  loopblock_extent_phase();
  EXPECT_EQ(loops[1]->block_number_word, -1);
  loops[0]->feature_flags |= feature_optimize_1;
  loops[0]->block_flags |= block_flag_concurrent_candidate;
  loopblock_extent_phase();
  EXPECT_EQ(loops[1]->block_number_word, 100);
}

TEST_F(loopblock_fixture, StripAndMinimumVectorChecksAndStepZero) {
  struct check_case {
    const char* body;
    int32_t min_vector;
    bool keeps_vector_bit;
  };
  for (const check_case& c : {check_case{"for (i = 0; i < 3; i++) s += i;", 4, false},
                              check_case{"for (i = 0; i < n; i++) s += i;", 4, true},
                              check_case{"for (i = 0; i < 4; i++) s += i;", 4, true}}) {
    SCOPED_TRACE(c.body);
    block_record* loop = loops_of(c.body).at(0);
    loop->block_flags |= block_flag_vector_candidate;
    loop->min_vector_length = c.min_vector;
    loop->strip_length = 3;
    loopblock_extent_phase();
    EXPECT_EQ((loop->block_flags & block_flag_vector_candidate) != 0, c.keeps_vector_bit);
    // A strip value below the estimate is dropped; an unknown estimate keeps it.
    EXPECT_EQ(loop->strip_length, loop->block_number_word > 3 ? 0 : 3);
  }
  // A step of 0 (written into the DO clauses: C loops of step 0 are no DO loops).
  block_record* loop = loops_of("for (i = 0; i < 10; i++) s += i;").at(0);
  expression_node* cell = loop->block_first->stmt_expression;
  while (cell->type_of_operation != op_do_limit) cell = cell->right_node();
  expression_node* step = expr_new_node(true);
  step->type_of_operation = op_do_step;
  step->set_left_node(expr_make_int_constant(0));
  cell->set_right_node(step);
  loopblock_extent_phase();
  EXPECT_NE(loop->block_flags2 & block_flag2_not_optimized, 0u);
  EXPECT_EQ(loop->block_number_word, -1);
}

}  // namespace loopblock_cases
}  // namespace lor::test

namespace lor::test {
namespace loopblock_cases {

// A subscript nested deeper than the level walk goes gives no extent.
TEST_F(loopblock_fixture, DeepSubscriptsGiveNoExtent) {
  std::string subscript = "i";
  for (int k = 0; k < 300; ++k) subscript += " + 0";
  std::vector<block_record*> loops = loops_of("for (i = 0; i < n; i++) s += a[" + subscript + "];");
  ASSERT_EQ(loops.size(), 1u);
  loops[0]->feature_flags |= feature_scalaropt_2;
  loopblock_extent_phase();
  EXPECT_EQ(loops[0]->block_number_word, -1);
}

}  // namespace loopblock_cases
}  // namespace lor::test
