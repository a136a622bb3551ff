// Empty-statement and label clean-up: which CONTINUE, null and target statements go, and that the
// unit stays consistent after each removal.
#include "restructure/cleanup.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

// Each test builds a unit, runs the clean-up from the root block and compares the statement kinds
// that are left. A test that builds a second unit calls start_ir() first.
class cleanup_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    cleanup_module_init();
  }
  void build(const std::string& text) { unit_ = build_unit(text); }
  void clean() {
    cleanup_empty_statements(current_unit_globals.root_block);
    EXPECT_IR_CONSISTENT();
  }
  // The flag lives in the label's symbol record, not in the target statement, so the record is
  // fetched, changed and stored back with sym_put.
  void mark_label_used(const std::string& label) {
    symbol_record* r = sym_fetch(unit_.label(label));
    r->flags |= flag_label_used;
    sym_put(r);
  }
  ir_unit unit_;
};

TEST_F(cleanup_test, AGotoToTheNextStatementGoesWithItsTarget) {
  build("@a x = 1\n@g goto 10\n@t 10:\n@b y = 2\n");
  clean();
  EXPECT_EQ(ir_kinds(), "source assign assign sink");
  // Two removals in a row: without the GO TO nothing jumps to the target, and without the target
  // the flow from a must lead straight to b.
  EXPECT_EQ(unit_["a"]->flow_succs[0], unit_["b"]);
}

TEST_F(cleanup_test, ATargetWhoseLabelIsUsedStays) {
  build("@a x = 1\n@g goto 10\n@t 10:\n@b y = 2\n");
  mark_label_used("10");
  // The use flag on the label keeps the target, and the GO TO before it stays as well. The
  // statement a has no label and so answers false.
  EXPECT_TRUE(cleanup_label_is_used(unit_["t"]));
  EXPECT_FALSE(cleanup_label_is_used(unit_["a"]));
  clean();
  EXPECT_EQ(ir_kinds(), "source assign goto target assign sink");
}

TEST_F(cleanup_test, ATargetReachedOnlyByFallThrough) {
  build("@a x = 1\n@t 10:\n@b y = 2\n");
  clean();
  EXPECT_EQ(ir_kinds(), "source assign assign sink");
  // With its label used it stays.
  start_ir();
  build("@a x = 1\n@t 10:\n@b y = 2\n");
  mark_label_used("10");
  clean();
  EXPECT_EQ(ir_kinds(), "source assign target assign sink");
}

TEST_F(cleanup_test, ATargetLabellingTheEndOfALoopStays) {
  build("@d do i = 1, n\n@b x = 1\n@t 10:\n@e enddo\n@z y = 1\n");
  // Gives the ENDDO the target's own label. The target was otherwise reached by fall-through
  // alone, which is not enough to keep it.
  unit_["e"]->label = unit_["t"]->label;
  clean();
  EXPECT_EQ(ir_kinds(), "source do assign target enddo assign sink");
}

TEST_F(cleanup_test, ATargetAfterALoopThatExitsToItGoes) {
  build("@d do i = 1, n\n@b x = 1\n@e enddo\n@t 10:\n@z y = 1\n");
  // The answer is true just for the pair of a loop's end and the statement its loop exits to: b
  // ends no loop, and z lies one statement past the exit.
  EXPECT_TRUE(cleanup_ends_loop_exiting_to(unit_["e"], unit_["t"]));
  EXPECT_FALSE(cleanup_ends_loop_exiting_to(unit_["b"], unit_["t"]));
  EXPECT_FALSE(cleanup_ends_loop_exiting_to(unit_["e"], unit_["z"]));
  clean();
  EXPECT_EQ(ir_kinds(), "source do assign enddo assign sink");
  // The loop's exit edge is the second successor of the DO. It pointed at the target, so removing
  // the target has to move it on to z.
  EXPECT_EQ(unit_["d"]->flow_succs[1], unit_["z"]);
}

TEST_F(cleanup_test, ATargetAfterAnotherStatementThanItsPredecessorStays) {
  // Asked with the GO TO as its predecessor, a target whose lexical predecessor is another
  // statement stays.
  build("@g goto 10\n@a x = 1\n@t 10:\n@b y = 2\n");
  cleanup_remove_target(unit_["t"], unit_["g"]);
  EXPECT_EQ(ir_kinds(), "source goto assign target assign sink");
}

TEST_F(cleanup_test, ContinueStatements) {
  build("@a x = 1\n@c continue\n@b y = 2\n");
  clean();
  EXPECT_EQ(ir_kinds(), "source assign assign sink");
  // The controlled statement of a logical IF stays.
  start_ir();
  build("@i if (x > 0) y = 1\n@b z = 2\n");
  // The builder places the controlled statement right after the logical IF. The next two lines
  // turn it into a CONTINUE by hand; removing it would leave the IF with nothing to govern.
  statement_record* controlled = unit_["i"]->lexical_succ;
  controlled->type_of_statement = stmt_kind_continue;
  controlled->stmt_expression = nullptr;
  clean();
  EXPECT_EQ(ir_kinds(), "source logical-if continue end-logical-if assign sink");
}

TEST_F(cleanup_test, NullStatements) {
  // One row for each reason that decides whether a null goes or stays.
  struct null_case {
    const char* what;
    bool two_predecessors;
    bool protect;
    const char* kinds;
  };
  const null_case cases[] = {
      {"one predecessor, one successor", false, false, "source assign assign sink"},
      {"protected by bit 20", false, true, "source assign null assign sink"},
      {"two predecessors", true, false, "source goto assign null assign sink"},
  };
  for (const null_case& c : cases) {
    SCOPED_TRACE(c.what);
    start_ir();
    // In the first text n is reached by the GO TO and by fall-through from a, which makes two
    // predecessors; in the second text by fall-through alone.
    build(c.two_predecessors ? "@g goto 10\n@a x = 1\n@n 10 continue\n@b y = 2\n" : "@a x = 1\n@n continue\n@b y = 2\n");
    statement_record* n = unit_["n"];
    // The null is made from a CONTINUE, and its label is cleared so that the label cannot be what
    // keeps it.
    n->type_of_statement = stmt_kind_null;
    n->label = 0;
    if (c.protect) n->stmt_flags |= stmt_flag_protected;
    clean();
    EXPECT_EQ(ir_kinds(), c.kinds);
  }
}

TEST_F(cleanup_test, TheInitialiserSetsTheFlag) {
  // The flag is cleared first, or the check after the initialiser could pass on what SetUp left
  // behind.
  cleanup_module_reset();
  EXPECT_FALSE(cleanup_initialised());
  cleanup_module_init();
  EXPECT_TRUE(cleanup_initialised());
}

}  // namespace
}  // namespace lor::test
