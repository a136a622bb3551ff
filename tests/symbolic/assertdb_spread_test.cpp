// Assertion spreading over block trees: a block's facts copied into new loop blocks, and the
// boxes that only bracket temporaries dropped with their facts.
#include <gtest/gtest.h>

#include "assertdb_fixture.hpp"
#include "ir/exprutil.hpp"
#include "support/ir_checker.hpp"
#include "symbolic/assert_spread.hpp"

namespace lor::test {
namespace {

class AssertSpread : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    unit = build_unit(
        "@dir kind 173\n"
        "@box box\n"
        "  do i = 1, n\n"
        "    do j = 1, n\n"
        "@inner x = 1\n"
        "    enddo\n"
        "@loop y = 1\n"
        "  enddo\n"
        "@endbox endbox\n"
        "do k = 1, n\n"
        "@other z = 1\n"
        "enddo\n");
    box = unit["box"]->block;
    loop = unit["loop"]->block;
    inner = unit["inner"]->block;
    other = unit["other"]->block;
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    x = ir_variable(unit, "x");
  }
  bool knows(block_record* b) { return asksym_canscalar_const(x, op_lt, 5, b) == 3; }
  // The number of the block's own records.
  std::size_t kinds_at(block_record* b) {
    std::size_t n = 0;
    assertdb_iterator it;
    for (bool end = assertdb_first(it, 3, 0, b, assertdb_walk_records_only); !end; end = assertdb_next(it)) ++n;
    return n;
  }

  ir_unit unit;
  block_record* box = nullptr;
  block_record* loop = nullptr;
  block_record* inner = nullptr;
  block_record* other = nullptr;
  int32_t x = 0;
};

TEST_F(AssertSpread, FactsGoIntoTheLoopBlocksBelowButNotIntoTheSource) {
  assert_spread_module_init();
  EXPECT_TRUE(assert_spread_initialised());
  ASSERT_EQ(box->block_kind, block_kind_box);
  ASSERT_EQ(loop->block_outer, box);
  assertdb_add_const_relation(x, op_lt, 3, other);
  assertdb_spread_to_blocks(other, unit.unit_block);
  // Every loop block got a copy; the unit block (kind 10) and the box (kind 8) got none, and the
  // source holds its one fact only.
  EXPECT_EQ(kinds_at(loop), 1u);
  EXPECT_EQ(kinds_at(inner), 1u);
  EXPECT_EQ(kinds_at(box), 0u);
  EXPECT_EQ(kinds_at(unit.unit_block), 0u);
  EXPECT_EQ(kinds_at(other), 1u);
  EXPECT_TRUE(knows(inner));
  // From a block inside the tree: only that block's subtree.
  assertdb_clear_all();
  assertdb_add_const_relation(x, op_lt, 3, other);
  assertdb_spread_to_blocks(other, inner);
  EXPECT_EQ(kinds_at(inner), 1u);
  EXPECT_EQ(kinds_at(loop), 0u);
  // With the assertions switch off nothing is copied.
  switch_block.assertions_on = 0;
  assertdb_spread_to_blocks(other, loop);
  switch_block.assertions_on = 1;
  EXPECT_EQ(kinds_at(loop), 0u);
}

TEST_F(AssertSpread, ABoxOfTemporariesAfterItsDirectiveIsDroppedAndDissolved) {
  unit["box"]->type_of_statement = stmt_kind_begin_using_temporary;
  unit["endbox"]->type_of_statement = stmt_kind_end_using_temporary;
  assertdb_add_const_relation(x, op_lt, 3, box);
  assertdb_add_const_relation(x, op_lt, 3, loop);
  // Not preceded by the directive cell with code 342: it stays, with its facts.
  assertdb_drop_guarded_blocks(unit.unit_block);
  EXPECT_EQ(loop->block_outer, box);
  EXPECT_EQ(kinds_at(box), 1u);
  unit["dir"]->stmt_expression = expr_make_pair(342, nullptr);
  assertdb_drop_guarded_blocks(unit.unit_block);
  EXPECT_EQ(loop->block_outer, unit.unit_block);
  EXPECT_EQ(unit["inner"]->block, inner);
  EXPECT_EQ(kinds_at(loop), 1u);
  EXPECT_EQ(ir_check(), "");
}

}  // namespace
}  // namespace lor::test
