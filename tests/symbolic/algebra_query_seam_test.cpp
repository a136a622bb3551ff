// The seams the range queries and the bridges rely on.
#include <gtest/gtest.h>

#include "dependence/pair_nest_facts.hpp"
#include "ir/exprutil.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// The size of an expression is its weighted work: a, b and 1 are references and a constant, * and
// + arithmetic, all of weight 1.
TEST(AlgquerySeams, NoPairUnderTestAndWeightedWorkAsSize) {
  EXPECT_EQ(dep_pair_stop_block(), nullptr);
  start_ir();
  ir_unit unit = build_unit("x = 1\n");
  ir_variable(unit, "a"), ir_variable(unit, "b");
  int32_t work = -1, calls = -1;
  par_estimate_work(nullptr, work, calls, nullptr, nullptr, build_expression(unit, "a * b + 1"));
  EXPECT_EQ(work, 5);
  EXPECT_EQ(calls, 0);
  par_estimate_work(nullptr, work, calls, nullptr, nullptr, nullptr);
  EXPECT_EQ(work, 0);
}

}  // namespace
}  // namespace lor::test
