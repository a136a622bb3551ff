// Program units: clearing the unit's cells, saving, queueing with the scope-order check, and
// restoring with or without discarding the current unit.
#include "ir/program_units.hpp"

#include <gtest/gtest.h>

#include "ir/blocks.hpp"
#include "ir/definition.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor {
namespace {

// Checks how the current unit's cells in current_unit_globals are cleared, saved into a record,
// queued and brought back. A test saves the unit, enqueues the record and restores from the queue,
// which overwrites the cells. Whether the unit was just saved matters: a restore then keeps its
// statements and blocks, and otherwise frees them first. SetUp builds one unit with an assignment
// and a loop for the tests to follow through this.
class ProgramUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    u = test::build_unit("@x x = 1\ndo i = 1, n\ny = 2\nenddo");
  }
  test::ir_unit u;
};

TEST_F(ProgramUnits, RestoringFromAnEmptyQueueChangesNothing) {
  program_units_queue q;
  EXPECT_FALSE(program_units_restore(q));
  EXPECT_EQ(current_unit_globals.first_statement, u.source);
  EXPECT_IR_CONSISTENT();
}

TEST_F(ProgramUnits, AJustSavedUnitComesBackWithItsStatements) {
  EXPECT_FALSE(definition_initialised());
  // Saving also marks the unit as just saved; the mark stays until a restore clears it.
  pgm_unit_record* r = program_units_save();
  EXPECT_TRUE(program_units_just_saved());
  EXPECT_EQ(r->unit_definition_state, nullptr);  // the declaration module was not set up
  EXPECT_EQ(r->unit_scope, current_scope());
  program_units_queue q;
  program_units_enqueue(r, q, false);
  EXPECT_EQ(q.head, r);
  EXPECT_EQ(q.tail, r);
  // Another unit takes the cells meanwhile.
  unit_globals_init();
  EXPECT_EQ(current_unit_globals.first_statement, nullptr);
  ASSERT_TRUE(program_units_restore(q));
  // Taking the only record must reset the tail too, or a later enqueue would link to a record no
  // longer in the queue.
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_FALSE(program_units_just_saved());
  EXPECT_FALSE(definition_initialised());
  EXPECT_EQ(current_unit_globals.first_statement, u.source);
  EXPECT_EQ(current_unit_globals.flow_sink, u.sink);
  EXPECT_EQ(current_unit_globals.root_block, u.unit_block);
  EXPECT_EQ(u["x"]->type_of_statement, stmt_kind_assignment);
  EXPECT_IR_CONSISTENT();
}

TEST_F(ProgramUnits, RestoringAnotherUnitDiscardsTheCurrentOne) {
  program_units_queue q;
  // The same unit is saved twice, so both records hold the same cells. The first restore clears
  // the just-saved mark, which makes the second one discard the unit.
  program_units_enqueue(program_units_save(), q, false);
  program_units_enqueue(program_units_save(), q, false);
  ASSERT_TRUE(program_units_restore(q));  // just saved: kept
  EXPECT_EQ(u["x"]->type_of_statement, stmt_kind_assignment);
  ASSERT_TRUE(program_units_restore(q));  // the current unit goes
  EXPECT_EQ(u["x"]->type_of_statement, stmt_kind_null);
  EXPECT_EQ(u.unit_block->block_kind, block_kind_none);
  // The freed statements go onto the free list, which now starts with the unit's source statement.
  EXPECT_EQ(current_unit_globals.statement_free_list, u.source);
}

TEST_F(ProgramUnits, AUnitMayStandNextToADeeperOneOnlyAsItsParent) {
  scope_record outer, inner, deeper, stranger;
  inner.level = 1;
  inner.parent = &outer;
  deeper.level = 2;
  deeper.parent = &inner;
  stranger.level = 2;
  stranger.parent = &outer;
  // Saves the current unit but replaces its scope, so the order check sees only the levels and
  // parents set up above.
  auto unit_in = [](scope_record* s) {
    pgm_unit_record* r = program_units_save();
    r->unit_scope = s;
    return r;
  };
  program_units_queue q;
  program_units_enqueue(unit_in(&inner), q, false);
  program_units_enqueue(unit_in(&deeper), q, false);
  program_units_enqueue(unit_in(&inner), q, true);
  // Two inner units now precede the deeper one, which is allowed because inner is the parent of
  // deeper.
  EXPECT_EQ(q.head->unit_next->unit_scope, &inner);
  EXPECT_EQ(q.tail->unit_prev->unit_scope, &inner);
  // Beside the tail's sibling scope at the same depth is fine; deeper only below the tail's own.
  program_units_enqueue(unit_in(&stranger), q, false);
  program_units_queue q1;
  program_units_enqueue(unit_in(&inner), q1, false);
  // The stranger has level 2 against the tail's level 1, but its parent is outer and not inner, so
  // it is refused.
  test::expect_internal_error_in_ir("Bad queueing order", [&] { program_units_enqueue(unit_in(&stranger), q1, false); });
  program_units_queue q2;
  program_units_enqueue(unit_in(&deeper), q2, false);
  // The same rule holds with the option set: outer is not the parent of deeper, so it may not
  // stand next to it.
  test::expect_internal_error_in_ir("Bad queueing order", [&] { program_units_enqueue(unit_in(&outer), q2, true); });
}

TEST_F(ProgramUnits, ClearingTheCellsKeepsTheCounts) {
  const int32_t statements = current_unit_globals.statement_count;
  const int32_t blocks = current_unit_globals.block_count;
  // A nonzero value makes the later check for 0 show that the word was really cleared.
  current_unit_globals.unit_spare_word = 5;
  unit_globals_init();
  EXPECT_EQ(current_unit_globals.first_statement, nullptr);
  EXPECT_EQ(current_unit_globals.flow_source, nullptr);
  EXPECT_EQ(current_unit_globals.root_block, nullptr);
  EXPECT_EQ(current_unit_globals.current_statement, nullptr);
  EXPECT_EQ(current_unit_globals.unit_spare_word, 0);
  EXPECT_EQ(current_unit_globals.statement_count, statements);
  EXPECT_EQ(current_unit_globals.block_count, blocks);
}

}  // namespace
}  // namespace lor
