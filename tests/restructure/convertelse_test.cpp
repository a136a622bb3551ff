// ELSE conversion and join preparation over built units: ELSE IF chains into nested block IFs,
// the label of a converted construct, and the join statement's new shape.
#include "restructure/convertelse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/joinprep.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

// Each test gets a fresh IR and builds its own unit, reaching statements by their line in the
// text.
class convertelse_test : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }
};

// The tests rely on these line numbers: 3 is the ELSE IF, 7 the ENDIF and 8 the assignment after
// the construct.
constexpr const char* chain =
    "if (a > 0) then\n"
    "  x = 1\n"
    "elseif (b > 0) then\n"
    "  x = 2\n"
    "else\n"
    "  x = 3\n"
    "endif\n"
    "y = 1\n";

TEST_F(convertelse_test, ConvertAllNestsEveryElseIf) {
  ir_unit u = build_unit(chain);
  // The last argument asks for each ELSE IF to be converted. It becomes an ELSE with a block IF
  // inside, and that IF needs an ENDIF of its own, hence two in a row.
  convertelse_entry(nullptr, nullptr, true);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(),
            "source if assign else if assign else assign endif endif assign sink");
  // The outer END IF is reached from the inner one and leads on.
  statement_record* inner_end = u.at_line(7);
  ASSERT_EQ(inner_end->flow_succ_count, 1);
  EXPECT_EQ(inner_end->flow_succs[0]->type_of_statement, stmt_kind_end_if);
  EXPECT_EQ(inner_end->flow_succs[0]->flow_succs[0], u.at_line(8));
}

TEST_F(convertelse_test, WithoutARequestOrConstantNothingChanges) {
  ir_unit u = build_unit(chain);
  const std::string before = ir_kinds();
  // With no statement named, the flag off and no constant condition in the chain, there is nothing
  // to convert.
  convertelse_entry(nullptr, nullptr, false);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), before);
}

TEST_F(convertelse_test, TheRequestedElseIfIsConverted) {
  ir_unit u = build_unit(chain);
  convertelse_entry(nullptr, u.at_line(3), false);
  EXPECT_IR_CONSISTENT();
  // The ELSE IF statement itself becomes the inner block IF, so pointers to it remain valid.
  EXPECT_EQ(u.at_line(3)->type_of_statement, stmt_kind_block_if);
}

TEST_F(convertelse_test, FindingTheTargetWithoutOneStops) {
  ir_unit u = build_unit(chain);
  statement_record* end = u.at_line(7);
  // The call ends the process, so it runs in a child, and the test reads the child's status and
  // output.
  const child_result r = run_in_child([&] { convertelse_target_predecessor(end); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find(" ***** No RETURN encountered in function: Convertelsf43d5_findtarget4xnce\n"),
            std::string::npos)
      << r.out << r.err;
}

TEST_F(convertelse_test, AJoinWithALabelGetsAContinueHolder) {
  ir_unit u = build_unit(
      "x = 1\n"
      "10 y = 2\n");
  statement_record* join = u.at_line(2);
  // Saved before the call, which clears the label on the join.
  const int32_t label = join->label;
  ASSERT_NE(label, 0);
  flow_prepare_join(join);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(join->label, 0);
  EXPECT_NE(join->stmt_marks & stmt_mark_label_moved, 0u);
  // The label now sits on a CONTINUE placed just before the join, so jumps to it still arrive
  // there.
  statement_record* holder = join->lexical_pred;
  EXPECT_EQ(holder->type_of_statement, stmt_kind_continue);
  EXPECT_EQ(holder->label, label);
}

TEST_F(convertelse_test, AnEndIfJoinGetsASecondPredecessor) {
  ir_unit u = build_unit(
      "if (a > 0) then\n"
      "  return\n"
      "endif\n"
      "y = 1\n");
  statement_record* end = u.at_line(3);
  // The THEN part returns, so the ENDIF is reached just by the false branch of the IF.
  ASSERT_EQ(end->flow_pred_count, 1);
  flow_prepare_join(end);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(end->flow_pred_count, 2);
  EXPECT_EQ(end->lexical_pred->type_of_statement, stmt_kind_null);
}

TEST_F(convertelse_test, AJoinWithSeveralPredecessorsIsAnInternalError) {
  ir_unit u = build_unit(
      "goto 10\n"
      "x = 1\n"
      "10 y = 2\n");
  // The join is reached by the GO TO and by fall-through from x = 1, which is one predecessor too
  // many for the preparation.
  statement_record* join = u.at_line(3);
  expect_internal_error_in_ir("predecessors", [&] { flow_prepare_join(join); });
}

}  // namespace
}  // namespace lor::test
