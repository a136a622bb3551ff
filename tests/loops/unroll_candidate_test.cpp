// The unroll candidate record: initialisation keeps only the loop.
#include "loops/unroll_candidate.hpp"

#include <gtest/gtest.h>

#include "ir/blocks.hpp"

namespace lor::test {
namespace {

TEST(UnrollCandidate, InitSetsTheLoopAndClearsEveryOtherField) {
  block_record loop;
  block_record other;
  // The test only compares these pointers with nullptr and reads nothing through them, so the
  // address of a block serves as a non-null expression pointer.
  expression_node* bound = reinterpret_cast<expression_node*>(&other);
  unroll_candidate record;
  // Each field gets a value different from the one expected after the call. A field that
  // unroll_candidate_init left alone would keep its old value and fail below, and loop starts at
  // another block so that the new pointer is seen to replace it.
  record.loop = &other;
  record.amount = 4;
  record.method = unroll_method_interleaved;
  record.index_symbol = 7;
  record.lower_bound = bound;
  record.upper_bound = bound;
  record.lower_is_one = record.lower_known = record.upper_known = record.trip_known = true;
  record.lower_value = 1;
  record.upper_value = 9;
  record.trip_count = 9;
  record.complete = record.caller_flag = true;

  unroll_candidate_init(record, &loop);
  EXPECT_EQ(record.loop, &loop);
  EXPECT_EQ(record.amount, 0);
  EXPECT_EQ(record.method, unroll_method_none);
  EXPECT_EQ(record.index_symbol, 0);
  EXPECT_EQ(record.lower_bound, nullptr);
  EXPECT_EQ(record.upper_bound, nullptr);
  EXPECT_FALSE(record.lower_is_one || record.lower_known || record.upper_known || record.trip_known);
  EXPECT_EQ(record.lower_value, 0);
  EXPECT_EQ(record.upper_value, 0);
  EXPECT_EQ(record.trip_count, 0);
  EXPECT_FALSE(record.complete);
  EXPECT_FALSE(record.caller_flag);
}

}  // namespace
}  // namespace lor::test
