// The after-DO repair's pieces: the flow-link edits, continue targets with a CONTINUE after them,
// expanded routines around a region, the guard chains, the deep nests the walks must survive.
#include "restructure/afterdo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "parallel/full_engine.hpp"
#include "restructure/ifreform.hpp"
#include "restructure/loopstmts.hpp"
#include "restructure/reconnectifs.hpp"
#include "restructure/removebranches.hpp"
#include "restructure/unitfinish.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/message_setup.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {

// Tests build a unit from text, lay regions over a loop with a region_layout, and let finish()
// lower the layout and check the IR. Statements are reached through the @ tags of the text.
class afterdo_test : public ::testing::Test {
 protected:
  // Also called by hand inside a test that builds a new unit for each of its cases.
  void SetUp() override {
    start_messages();
    start_ir();
    notation_reset();
  }
  // switch_block is global and two of the tests set this switch to 1, so it is put back here;
  // otherwise a later test in the same process would lower its regions under it.
  void TearDown() override { switch_block.expanded_region_switch = 0; }
  // Loops get the wrapped-loop block kind here. A test that needs the builder's default options
  // calls build_unit itself.
  void build(const std::string& text) {
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    unit_ = build_unit(text, o);
  }
  // Lowers the layout from its root and first region and checks the whole IR afterwards, so each
  // test that calls it also tests consistency.
  block_record* finish(region_layout& layout) {
    block_record* out = nullptr;
    unit_finish_lowered(layout.root(), layout.first(), out, false);
    EXPECT_IR_CONSISTENT();
    return out;
  }
  ir_unit unit_;
};

TEST_F(afterdo_test, UnlinkBypassJoinsTheNeighboursAroundTheStatement) {
  build("@a x = 1\n@b y = 2\n@c z = 3\n");
  statement_record* a = unit_["a"];
  statement_record* b = unit_["b"];
  statement_record* c = unit_["c"];
  // The statements a and c are the neighbours to be joined, and b is the one that drops out. Both
  // chains must change: the lexical link and the flow edge, the latter at its two ends.
  stmt_unlink_bypass(a, c, b, b, b);
  EXPECT_EQ(a->lexical_succ, c);
  EXPECT_EQ(a->flow_succs[0], c);
  EXPECT_EQ(c->flow_preds[0], a);
  EXPECT_IR_CONSISTENT();
}

TEST_F(afterdo_test, ARegionEndingInAGotoTakesTheNullStatementBeforeTheLoopEnd) {
  build("@i do i = 1, n\n  @a a(i) = i\n  @g goto 10\n  @n null\nenddo\n@t 10:\n");
  region_layout layout(unit_.loops.at("i"));
  // The region ends at the GO TO, so the null that stands between it and the ENDDO is outside at
  // first; the call moves last_stmt from g to n.
  fullmake_region_record* r = layout.add(layout.root(), unit_["a"], unit_["g"]);
  afterdo_take_trailing_null(r);
  EXPECT_EQ(r->last_stmt, unit_["n"]);
}

TEST_F(afterdo_test, InsertBeforeTakesTheFirstIncomingEdge) {
  build("@a x = 1\n@c z = 3\n");
  statement_record* x = nullptr;
  stmt_create(x, stmt_kind_continue, nullptr, 1, 0, nullptr, nullptr, true, nullptr, nullptr);
  // The new statement starts without flow links. It gets one slot for each direction before the
  // insertion, which then has a place for the edge from a and the edge to c.
  x->flow_preds = flow_new_pred_array(1);
  x->flow_succs = flow_new_succ_array(1);
  x->flow_pred_count = x->flow_succ_count = 1;
  loopstmts_insert_before(x, unit_["c"]);
  EXPECT_EQ(ir_kinds(), "source assign continue assign sink");
  // The old edge from a to c is split: a leads to x, and x takes a's place as the first
  // predecessor of c.
  EXPECT_EQ(unit_["a"]->flow_succs[0], x);
  EXPECT_EQ(unit_["c"]->flow_preds[0], x);
  EXPECT_IR_CONSISTENT();
}

TEST_F(afterdo_test, BlockReferencesFollowTheNewBlock) {
  build("@i do i = 1, n\n  @a a(i) = ci#i + 1\nenddo\n");
  block_record* from = unit_.loops.at("i");
  block_record* to = block_new_record();
  expression_node* e = unit_["a"]->stmt_expression;
  loopstmts_replace_block_refs(e, from, to);
  // The path follows the tree of ci#i + 1: the right side of the assignment is the sum, its left
  // operand is the ci node, and that node's left side holds the block.
  EXPECT_EQ(e->right_node()->left_node()->left_block(), to);
}

TEST_F(afterdo_test, WithoutADependenceGraphNoHeaderClauseIsPruned) {
  build("@i do i = 1, n\n  @a a(i) = i\nenddo\n");
  // Starts as true, so the false expected below must have been written by the call.
  bool pruned = true;
  // The copy is taken first because a rewrite in place would change the original too, and
  // comparing it with itself would prove nothing.
  expression_node* before = expr_copy(unit_["i"]->stmt_expression);
  expression_node* after = loopstmts_prune_header_clauses(unit_["i"]->stmt_expression, pruned);
  EXPECT_FALSE(pruned);
  EXPECT_EQ(expr_match(before, after, false, false, false, false, false, false), 0);
  EXPECT_EQ(full_dropped_clauses(), nullptr);
}

TEST_F(afterdo_test, AContinueAfterTheTargetGoesBackWithIt) {
  build("@i do i = 1, n\n  @a a(i) = i\n  @t 10:\n  @c continue\n@e enddo\n");
  // The ENDDO shares label 10 with the target, which ties the target to the end of the loop.
  unit_["e"]->label = unit_.label("10");
  region_layout layout(unit_.loops.at("i"));
  lay_serial(layout);
  fullmake_region_record* r = layout.first();
  // As laid out, the region still reaches over the target to the CONTINUE after it.
  EXPECT_EQ(r->last_stmt, unit_["c"]);
  finish(layout);
  // One flag records the target taken out of the region, the other the CONTINUE that went with it.
  EXPECT_EQ(r->flags & (region_flag_target_out | region_flag_continue_out),
            region_flag_target_out | region_flag_continue_out);
  EXPECT_EQ(ir_kinds(), "source do assign target continue enddo sink");
  // The CONTINUE is back before the ENDDO, so the region's last statement is now the ENDDO itself.
  EXPECT_EQ(unit_["c"]->lexical_succ, r->last_stmt);
}

TEST_F(afterdo_test, AStatementAfterTheLoopSharingTheTargetsLabelLosesIt) {
  build("@i do i = 1, n\n  @k do k = 1, n\n    @a a(k) = k\n    @t 10:\n  enddo\n  @w 10 y = 1\nenddo\n");
  // Three statements now carry one label: the target in the inner loop, the inner ENDDO and the
  // assignment w after that loop. Only one place may keep it, and the checks below expect the
  // target to win.
  unit_["t"]->label = unit_["w"]->label;
  unit_["k"]->block->block_last->label = unit_["w"]->label;
  region_layout layout(unit_.loops.at("i"));
  lay_serial(layout);
  finish(layout);
  EXPECT_EQ(unit_["w"]->label, 0);
  // Bit 6 of the marks records that w lost its label.
  EXPECT_NE(unit_["w"]->stmt_marks & (1u << 6), 0u);
  EXPECT_NE(unit_["t"]->label, 0);
  EXPECT_EQ(ir_kinds(), "source do do assign target enddo assign enddo sink");
}

// A loop whose body is one in-line expanded routine (begin 186, end 187).
const char* const expanded_loop = "@i do i = 1, n\n  @s kind 186\n  @a a(i) = i\n  @z kind 187\nenddo\n@y y = 1\n";

// Flags just the tagged statements as part of an expanded routine. The begin and end markers must
// be named as well if they are to count as inside.
void mark_expanded(ir_unit& unit, std::initializer_list<const char*> tags) {
  for (const char* t : tags) unit[t]->stmt_flags |= stmt_flag_expanded;
}

TEST_F(afterdo_test, UnderTheSwitchTheLoopStaysOutsideTheExpandedRoutine) {
  build(expanded_loop);
  mark_expanded(unit_, {"s", "a", "z"});
  switch_block.expanded_region_switch = 1;
  region_layout layout(unit_.loops.at("i"));
  // The region holds the assignment alone, without the two markers around it. In the expected
  // order the DO still comes before kind 186 and the ENDDO after kind 187.
  layout.add(layout.root(), unit_["a"], unit_["a"]);
  finish(layout);
  EXPECT_EQ(ir_kinds(), "source do kind 186 assign kind 187 enddo assign sink");
}

TEST_F(afterdo_test, InconsistentExpandedRoutineMarkersStopTheRun) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      // The walk back leaves the routines while one is still open.
      {"FIND 2", "FIND 2"},
      // The walk back reaches the first statement without finding the routine's start.
      {"FIND 1", "FIND 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh IR for each case, since the flags set by one case must not reach the next.
    SetUp();
    build("@i do i = 1, n\n  @s x = 2\n  @a a(i) = i\nenddo\n");
    // The expected error also selects the set-up. For FIND 2 just the assignment a is flagged, so
    // the statement before it is already outside; for FIND 1 the flag goes on everything from the
    // first statement up to a.
    const bool all = std::string(c.error) == "FIND 1";
    expect_internal_error_in_ir(c.error, [&] {
      unit_["a"]->stmt_flags |= stmt_flag_expanded;
      // The loop stops before a, which has its flag already.
      if (all)
        for (statement_record* s = current_unit_globals.first_statement; s != unit_["a"]; s = s->lexical_succ)
          s->stmt_flags |= stmt_flag_expanded;
      switch_block.expanded_region_switch = 1;
      region_layout layout(unit_.loops.at("i"));
      layout.add(layout.root(), unit_["a"], unit_["a"]);
      block_record* out = nullptr;
      unit_finish_lowered(layout.root(), layout.first(), out, false);
    });
  }
}

TEST_F(afterdo_test, GuardCopiesHoldOnlyTheCells) {
  build("@a x = 1\n");
  statement_record* a = unit_["a"];
  // A guard cell is put on top of the statement's expression: its left side is the condition and
  // its right side the assignment it guards.
  expression_node* cell = expr_new_node(true);
  cell->type_of_operation = op_guard_cell;
  cell->set_left_node(build_expression(unit_, "c > 0"));
  cell->set_right_node(a->stmt_expression);
  a->stmt_expression = cell;
  expression_node* copy = reconnectifs_copy_guards(a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type_of_operation, op_guard_cell);
  // The copy has its own cell with an equal condition, but its right side is empty, so the guarded
  // assignment is not shared with or repeated in the copy.
  EXPECT_EQ(copy->right_node(), nullptr);
  EXPECT_EQ(expr_match(copy->left_node(), cell->left_node(), false, false, false, false, false, false), 0);
  // The mode comes off the statement and leaves its own expression.
  expression_node* mode = reconnectifs_take_mode(a);
  EXPECT_EQ(mode, cell);
  EXPECT_EQ(a->stmt_expression->type_of_operation, op_assign);
}

TEST_F(afterdo_test, OnlyAnIfAndMarkersLeftIsRecognised) {
  build("@f if (c > 0) then\n  @n null\n  @t 10:\n@e endif\n@a x = 1\n");
  // From f to t there are just the IF, a null and a target. Stretching the range to a brings in
  // the ENDIF and a real assignment, and the answer turns to false.
  EXPECT_TRUE(reconnectifs_only_if_left(unit_["f"], unit_["f"], unit_["t"]));
  EXPECT_FALSE(reconnectifs_only_if_left(unit_["f"], unit_["f"], unit_["a"]));
  // The search that starts after the null stops at the target instead of going on to its limit a,
  // so a target counts as a statement to stop at.
  EXPECT_EQ(removebranches_next_executable(unit_["n"], unit_["a"]), unit_["t"]);
}

TEST_F(afterdo_test, ADisjunctionKeepsAMissingSideOut) {
  build("@a x = 1\n");
  expression_node* c = build_expression(unit_, "c > 0");
  // With one side null the other is returned as the same node, without an OR around it. Callers
  // can therefore start from null and add conditions one at a time.
  EXPECT_EQ(removebranches_disjunction(nullptr, c), c);
  EXPECT_EQ(removebranches_disjunction(c, nullptr), c);
  expression_node* both = removebranches_disjunction(c, build_expression(unit_, "d > 0"));
  EXPECT_EQ(both->type_of_operation, op_or);
}

TEST_F(afterdo_test, DeeplyNestedSplitIfsGrowTheirStacks) {
  // Sixty nested IFs, all left open by the first piece: past the collecting walk's 50.
  std::string text = "@i do i = 1, n\n";
  // The tag goes on the outermost IF alone, because the first region has to begin there.
  for (int k = 0; k < 60; ++k) text += (k == 0 ? "@f " : "") + std::string("if (c > 0) then\n");
  text += "@a a(i) = i\n";
  for (int k = 0; k < 60; ++k) text += "endif\n";
  text += "@b b(i) = i\nenddo\n";
  build(text);
  region_layout layout(unit_.loops.at("i"));
  // The first region ends at the innermost assignment and the second holds just b. The sixty
  // ENDIFs lie between them, so no IF opened in the first region is closed in it.
  layout.add(layout.root(), unit_["f"], unit_["a"]);
  layout.add(layout.root(), unit_["b"], unit_["b"]);
  finish(layout);
  int32_t ifs = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_block_if || s->type_of_statement == stmt_kind_logical_if) ++ifs;
  // Fifty-nine conditions went into temporaries (the innermost IF governs one statement), each
  // stored under the ones outside it: the saved runs pile up far past 26, one new IF a level.
  EXPECT_EQ(ifs, 59) << ir_kinds();
}

TEST_F(afterdo_test, SixtyEmptyNestedIfsAreDroppedByTheCleanUp) {
  // The GO TO jumps over the whole nest to label 10, so no flow reaches the sixty IFs.
  std::string text = "@f x = 1\ngoto 10\n";
  for (int k = 0; k < 60; ++k) text += "if (c > 0) then\n";
  for (int k = 0; k < 60; ++k) text += "endif\n";
  text += "10:\n@l z = 1\n";
  unit_ = build_unit(text);
  statement_record* f = unit_["f"];
  statement_record* l = unit_["l"];
  ::testing::internal::CaptureStdout();
  removebranches_region(f, l);
  ::testing::internal::GetCapturedStdout();
  EXPECT_IR_CONSISTENT(ir_check_options{true, false});
  // The spaces on both sides let this match the kind name of a block IF, but not endif or
  // logical-if.
  EXPECT_EQ(ir_kinds().find(" if "), std::string::npos) << ir_kinds();
}

}  // namespace
}  // namespace lor::test
