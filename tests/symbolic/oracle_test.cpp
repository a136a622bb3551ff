// The oracle: the two pair blocks' answers combined on the safe side, questions recorded for
// undecided answers, fixed answers with the assertions switch off.
#include <gtest/gtest.h>

#include "assertdb_fixture.hpp"
#include "dependence/reference_atoms.hpp"
#include "support/child_process.hpp"
#include "symbolic/oracle.hpp"

namespace lor::test {
namespace {

class Oracle : public facts_fixture {
 protected:
  void SetUp() override {
    facts_fixture::SetUp();
    oracle_module_init();
    questions_begin_nest(1);
    questions_set_direction(7);
  }
  void pair_blocks(block_record* b1, block_record* b2) {
    r1 = reference_atom{nullptr, b1, nullptr};
    r2 = reference_atom{nullptr, b2, nullptr};
    oracle_set_pair_blocks(&r1, &r2);
  }
  // The terms recorded so far (code, first, second), newest first.
  std::vector<std::array<int32_t, 3>> recorded() {
    std::vector<std::array<int32_t, 3>> out;
    for (int32_t g = questions_group_list(); g != 0; g = question_fetch(g)->next)
      for (int32_t t = question_fetch(g)->first; t != 0; t = question_fetch(t)->next)
        out.push_back({question_fetch(t)->code, question_fetch(t)->first, question_fetch(t)->second});
    return out;
  }
  reference_atom r1;
  reference_atom r2;
};

TEST_F(Oracle, TheAssertionsSwitchOffGivesFixedAnswers) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  const int32_t p = array("p");
  assertdb_add_const_relation(x, LT, 0, nullptr);
  assertdb_add_property(x, 4 | 8 | 16 | 32, nullptr);
  switch_block.assertions_on = 0;
  pair_blocks(outer, other);
  EXPECT_TRUE(oracle_canscalar_const(x, GT, 5, inner, true));
  EXPECT_TRUE(oracle_canscalar_pair(x, LT, y, inner, true));
  EXPECT_TRUE(oracle_canarray_repeat(p, inner, true));
  EXPECT_TRUE(oracle_is_scalar_multiple(x, 4, inner, true));
  EXPECT_TRUE(oracle_is_const_multiple(4, x, inner, true));
  EXPECT_TRUE(oracle_is_pair_multiple(x, y, inner, true));
  EXPECT_FALSE(oracle_has_dependence_mark8(x, inner));
  EXPECT_FALSE(oracle_has_dependence_mark16(x, inner));
  EXPECT_FALSE(oracle_has_dependence_mark32(x, inner));
  EXPECT_FALSE(oracle_ignores_dependence(x, inner));
  EXPECT_EQ(oracle_whatrel_pair(x, y, inner), 241);
  EXPECT_EQ(oracle_whatrel_const(x, 3, inner), 241);
  EXPECT_TRUE(recorded().empty());
  // Copies and drops do nothing either.
  oracle_drop_block_assertions(nullptr);
  switch_block.assertions_on = 1;
  EXPECT_EQ(asksym_canscalar_const(x, LT, 0, nullptr), 3);
}

// Queries asked at the two blocks of a pair; a relation may hold unless the facts prove that it
// cannot at one block while the other does not override it.
TEST_F(Oracle, RelationQueriesCombineThePairBlocks) {
  const int32_t x = var("x");
  assertdb_add_const_relation(x, GT, 10, outer);  // x .LT. 5 fails at outer
  struct row {
    block_record* b1;
    block_record* b2;
    block_record* caller;
    bool result;
    bool records;
  };
  const std::vector<row> rows = {
      {nullptr, nullptr, inner, false, false},  // no pair blocks: the caller's block alone
      {inner, inner, other, true, true},        // one block: asked once at the caller's (1)
      {inner, inner, inner, false, false},
      {inner, other, root, true, true},         // 4 at b1, 1 at b2: 1
      {other, inner, root, true, true},
      {inner, outer, root, false, false},       // 4 at both
  };
  for (const row& r : rows) {
    questions_begin_nest(1);
    questions_set_direction(7);
    pair_blocks(r.b1, r.b2);
    EXPECT_EQ(oracle_canscalar_const(x, LT, 5, r.caller, true), r.result);
    EXPECT_EQ(recorded().size(), r.records ? 1u : 0u);
  }
  // References without dependence items leave both blocks nil.
  oracle_set_pair_blocks(nullptr, nullptr);
  EXPECT_EQ(oracle_pair_block1(), nullptr);
  EXPECT_EQ(oracle_pair_block2(), nullptr);
}

TEST_F(Oracle, WhichAnswersRecordAQuestion) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  const int32_t p = array("p");
  pair_blocks(nullptr, nullptr);
  assertdb_add_pair_relation(x, LE, y, outer);
  assertdb_add_const_relation(x, GE, 0, outer);
  // Answer 2: the constant question records, the pair question does not.
  EXPECT_TRUE(oracle_canscalar_pair(x, LT, y, inner, true));
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(oracle_canscalar_const(x, GT, 3, inner, true));
  EXPECT_EQ(recorded(), (std::vector<std::array<int32_t, 3>>{{question_scalar_const, x, 3}}));
  // Answer 0 (a symbol that cannot carry assertions): true, nothing recorded.
  EXPECT_TRUE(oracle_canscalar_const(p, LT, 3, inner, true));
  EXPECT_TRUE(oracle_canscalar_const(x, 30, 3, inner, true));
  EXPECT_EQ(recorded().size(), 1u);
  // Answer 3 decides; the record flag or both recording switches off record nothing.
  EXPECT_TRUE(oracle_canscalar_const(x, GE, -1, inner, true));
  EXPECT_TRUE(oracle_canscalar_pair(x, GT, var("z"), inner, false));
  switch_block.question_switch = 0;
  switch_block.two_version_switch = 0;
  EXPECT_TRUE(oracle_canscalar_pair(x, GT, var("z"), inner, true));
  EXPECT_EQ(recorded().size(), 1u);
  switch_block.two_version_switch = 1;
  EXPECT_TRUE(oracle_canscalar_pair(x, GT, var("z"), inner, true));
  EXPECT_EQ(recorded().size(), 2u);
  // The divisibility questions always get 1: recorded whenever allowed, always true.
  questions_set_direction(7);
  EXPECT_TRUE(oracle_is_scalar_multiple(x, 4, inner, true));
  EXPECT_TRUE(oracle_is_const_multiple(8, x, inner, true));
  EXPECT_TRUE(oracle_is_pair_multiple(x, y, inner, true));
  EXPECT_TRUE(oracle_canarray_repeat(p, inner, true));
  EXPECT_EQ(recorded(), (std::vector<std::array<int32_t, 3>>{{question_permutation, p, 0},
                                                              {question_pair_multiple, x, y},
                                                              {question_const_multiple, x, 8},
                                                              {question_scalar_multiple, x, 4},
                                                              {question_scalar_pair, x, var("z")},
                                                              {question_scalar_const, x, 3}}));
  // A permutation fact answers the index-array question.
  assertdb_add_property(p, 2, nullptr);
  EXPECT_FALSE(oracle_canarray_repeat(p, inner, true));
}

TEST_F(Oracle, PropertyQueriesNeedTheBitAtBothBlocks) {
  const int32_t s = var("s");
  assertdb_add_property(s, 8, outer);
  assertdb_add_property(s, 16 | 32 | 4, nullptr);
  pair_blocks(nullptr, nullptr);
  EXPECT_TRUE(oracle_has_dependence_mark8(s, inner));
  EXPECT_FALSE(oracle_has_dependence_mark8(s, other));
  pair_blocks(inner, other);
  EXPECT_FALSE(oracle_has_dependence_mark8(s, root));
  EXPECT_TRUE(oracle_has_dependence_mark16(s, root));
  EXPECT_TRUE(oracle_has_dependence_mark32(s, root));
  EXPECT_TRUE(oracle_ignores_dependence(s, root));
  pair_blocks(inner, inner);
  EXPECT_TRUE(oracle_has_dependence_mark8(s, inner));
}

TEST_F(Oracle, LookupsCopiesAndDrops) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  assertdb_add_pair_relation(x, LT, y, outer);
  assertdb_add_const_relation(x, LT, 0, outer);
  pair_blocks(other, other);  // ignored by the lookups
  EXPECT_EQ(oracle_whatrel_pair(x, y, inner), LT);
  EXPECT_EQ(oracle_whatrel_const(x, 0, inner), LT);
  oracle_copy_block_assertions(outer, other);
  EXPECT_EQ(oracle_whatrel_pair(x, y, other), LT);
  oracle_drop_block_assertions(outer);
  EXPECT_EQ(oracle_whatrel_pair(x, y, inner), 0);
  EXPECT_TRUE(oracle_initialised());
}

}  // namespace
}  // namespace lor::test
