// IF-TO-BLOCK-IF over parsed C functions and built units: the groups selected, the statements and
// flow the rewriting leaves, the messages, and the cases that leave a unit as preparation and
// restoration make it.
#include "restructure/iftoblockif.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/parser_test_support.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "restructure/blockifrewrite.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_int_evaluator.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {


// Every block of the unit gets (or loses) the optimization bit 0 of flag word D.
void set_optimized(bool on) {
  // Blocks are reached from their statements and followed outward, so a shared block is visited
  // many times; setting or clearing the same bits again changes nothing.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) {
      // Turning off clears feature_scalaropt_1 as well, while turning on sets only
      // feature_optimize_1.
      if (on) b->feature_flags |= feature_optimize_1;
      else b->feature_flags &= ~(feature_optimize_1 | feature_scalaropt_1);
    }
}

// Searches in lexical order and gives null if the kind does not occur, which tests also use to
// show that a kind has gone.
statement_record* first_of_kind(int32_t kind) {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == kind) return s;
  return nullptr;
}

// Parses one C function, sets the optimization bits on its blocks and keeps the statement kinds as
// they were, so that a test can run the phase and compare.
class iftoblockif_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    c_statement_fragments_module_init();
    notation_reset();
    // With -1 the nested groups of these tests are converted. The switch is global, so TearDown
    // puts it back after a test that lowers it.
    switch_block.if_block_nesting_limit = -1;
  }
  void TearDown() override { switch_block.if_block_nesting_limit = -1; }

  // A failed ASSERT here returns from this helper only, so the test body would still go on. The
  // kinds are recorded after the parse and before the phase runs.
  void parse(const std::string& text, bool optimized = true) {
    parse_first_unit(text);
    ASSERT_EQ(errors(), "");
    set_optimized(optimized);
    before_ = ir_kinds();
  }
  std::string before_;
};

struct iftoblockif_case {
  const char* name;
  const char* c_text;
  const char* kinds;  // the statement kinds after the phase
  // Message numbers in queue order, compared exactly. Each converted group adds its own 70128, so
  // two nested groups expect it twice, and an empty list means nothing was queued.
  std::vector<int32_t> messages;
};

class iftoblockif_cases : public iftoblockif_test, public ::testing::WithParamInterface<iftoblockif_case> {};

// The kinds show only the lexical result, so the IR check comes as well to catch flow links that
// do not fit it.
TEST_P(iftoblockif_cases, Converts) {
  const iftoblockif_case& c = GetParam();
  parse(c.c_text);
  iftoblockif_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), c.kinds) << "before: " << before_;
  EXPECT_EQ(queued_messages(), c.messages);
}

// The size of a part decides the form: one statement gives a logical IF, two or more give a block
// IF with an END IF. In NestedSameJoin the inner part holds only y = 2 and becomes a logical IF,
// while the outer holds x = 1 and that IF and becomes a block IF. In OutOfLoopStays the jump
// leaves the loop, so the IF keeps its GOTO. The target statement stays even when no GOTO is left.
INSTANTIATE_TEST_SUITE_P(
    Groups, iftoblockif_cases,
    ::testing::Values(
        iftoblockif_case{"OverOne", "int x; void f(int c) { if (c > 0) goto l; x = 1; l: x = x + 2; }\n",
                   "source kind 129 logical-if assign end-logical-if target assign kind 32 sink", {70128}},
        iftoblockif_case{"OverSeveral", "int x, y; void f(int c) { if (c > 0) goto l; x = 1; y = 2; l: x = x + 2; }\n",
                   "source kind 129 if assign assign endif target assign kind 32 sink",
                   {70128}},
        iftoblockif_case{"WithElse",
                   "int x; void f(int c) { if (c > 0) goto l; x = 1; goto m; l: x = 2; m: x = x + 3; }\n",
                   "source kind 129 if assign else target assign endif target assign kind 32 sink",
                   {70128}},
        iftoblockif_case{"NestedSameJoin",
                   "int x, y; void f(int a, int b) { if (a > 0) goto l; x = 1; if (b > 0) goto l; y = 2; l: x = x + 1; }\n",
                   "source kind 129 if assign logical-if assign end-logical-if endif target assign kind 32 sink",
                   {70128, 70128}},
        iftoblockif_case{"OutOfLoopStays",
                   "int x; void f(int n) { int i; for (i = 0; i < n; i++) { if (x > 3) goto l; x = x + i; } l: x = 0; }\n",
                   "source kind 129 do if goto endif assign enddo target assign kind 32 sink", {}},
        // The ELSE becomes the END IF; its note 70001 has no text and is only counted.
        iftoblockif_case{"ElseAfterReturnDropped",
                   "int x, y; void f(int c) { if (c > 0) { y = 1; return; } else { x = 1; } y = 2; }\n",
                   "source kind 129 if assign return endif assign assign kind 32 sink", {}}),
    [](const ::testing::TestParamInfo<iftoblockif_case>& info) { return std::string(info.param.name); });

// The jump went round x = 1 when c > 0, so the logical IF must run the assignment when c <= 0.
TEST_F(iftoblockif_test, OverOneStatementBecomesALogicalIfWithTheNegatedCondition) {
  parse("int x; void f(int c) { if (c > 0) goto l; x = 1; l: x = x + 2; }\n");
  iftoblockif_phase();
  EXPECT_IR_CONSISTENT();
  statement_record* s = first_of_kind(stmt_kind_logical_if);
  ASSERT_NE(s, nullptr);
  // Successor 0 is taken when the condition holds and successor 1 when it does not, so swapping
  // them would reverse the meaning of the IF.
  ASSERT_EQ(s->flow_succ_count, 2);
  EXPECT_EQ(s->flow_succs[0]->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(s->flow_succs[1]->type_of_statement, stmt_kind_end_logical_if);
  EXPECT_EQ(s->stmt_expression->type_of_operation, op_le);  // c <= 0
  EXPECT_EQ(first_of_kind(stmt_kind_goto), nullptr);
}

// The inner part has two statements here, so both groups become block IFs and each has an END IF.
TEST_F(iftoblockif_test, NestedGroupsWithOneJoinChainTheirEndIfs) {
  parse("int x, y; void f(int a, int b) { if (a > 0) goto l; x = 1; if (b > 0) goto l; y = 2; y = 3; l: x = x + 1; }\n");
  iftoblockif_phase();
  EXPECT_IR_CONSISTENT();
  std::vector<statement_record*> ends;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_end_if) ends.push_back(s);
  ASSERT_EQ(ends.size(), 2u);
  // The inner END IF comes first lexically. It must flow to the outer END IF and not straight to
  // the shared join.
  ASSERT_EQ(ends[0]->flow_succ_count, 1);
  EXPECT_EQ(ends[0]->flow_succs[0], ends[1]);
}

TEST_F(iftoblockif_test, TheDroppedElseIsNoted) {
  parse("int x, y; void f(int c) { if (c > 0) { y = 1; return; } else { x = 1; } y = 2; }\n");
  // The count is compared as a difference, so notes counted before the phase do not matter.
  const int32_t before = msg_class_count(7);
  iftoblockif_phase();
  EXPECT_EQ(msg_class_count(7), before + 1);
}

// The text is one that is converted when the bits are set, so only the missing bits can account
// for the unchanged unit.
TEST_F(iftoblockif_test, NoOptimizationBitsLeaveTheUnit) {
  parse("int x; void f(int c) { if (c > 0) goto l; x = 1; l: x = x + 2; }\n", false);
  iftoblockif_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), before_);
  EXPECT_EQ(queued_messages(), std::vector<int32_t>{});
}

// The two groups nest two deep against a limit of 1. The outer group alone would fit, yet it is
// left as well, and a single 230647 is queued for the unit.
TEST_F(iftoblockif_test, DeeperThanTheLimitRewritesNothing) {
  switch_block.if_block_nesting_limit = 1;
  parse("int x, y; void f(int a, int b) { if (a > 0) goto l; x = 1; if (b > 0) goto l; y = 2; l: x = x + 1; }\n");
  iftoblockif_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), before_);
  EXPECT_EQ(queued_messages(), std::vector<int32_t>{230647});
}

// The jump to m reaches x = 1 without passing the second IF, so that IF does not dominate the
// statement it would have to enclose.
TEST_F(iftoblockif_test, EnteredFromOutsideIsNoCandidate) {
  parse("int x; void f(int c) { if (x > 0) goto m; if (c > 0) goto l; m: x = 1; l: x = x + 2; }\n");
  iftoblockif_phase();
  EXPECT_IR_CONSISTENT();
  // The second IF's THEN part is entered by the first IF's jump.
  EXPECT_NE(first_of_kind(stmt_kind_goto), nullptr);
}

// Units come from the line notation here, so preparation, restoration and the helpers can be
// called one by one on exact statement shapes.
class iftoblockif_built : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    notation_reset();
  }
};

// After the RETURN nothing flows out of the THEN part, so x = 1 can stand behind the END IF
// without an ELSE. Preparation makes this change, and restoration must not undo it.
TEST_F(iftoblockif_built, AnElseAfterReturnIsDropped) {
  ir_unit u = build_unit(
      "if (c) then\n"
      "  return\n"
      "else\n"
      "  x = 1\n"
      "endif\n"
      "y = 2\n");
  iftoblockif_prepare();
  iftoblockif_restore();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), "source if return endif assign assign sink");
  // Lines count from 1, so this is the record built for the ELSE.
  EXPECT_NE(u.lines[3]->stmt_flags & stmt_flag_restructured, 0u);
}

// For selection, preparation reduces a block IF holding only a GOTO to a logical IF. As no group
// is converted here, restoration has to bring back the block form.
TEST_F(iftoblockif_built, AGotoOnlyBlockIfIsDemotedAndRestored) {
  ir_unit u = build_unit(
      "if (c) then\n"
      "  goto 10\n"
      "endif\n"
      "x = 1\n"
      "10 continue\n");
  iftoblockif_prepare();
  EXPECT_EQ(u.lines[1]->type_of_statement, stmt_kind_logical_if);
  // 3 is the line of the END IF; it is kept in the IF so that the restored END IF can have it
  // again, as the last check shows.
  EXPECT_EQ(u.lines[1]->scratch4, 3);
  iftoblockif_restore();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(u.lines[1]->type_of_statement, stmt_kind_block_if);
  ASSERT_EQ(u.lines[1]->flow_succ_count, 2);
  EXPECT_EQ(u.lines[1]->flow_succs[1]->type_of_statement, stmt_kind_end_if);
  EXPECT_EQ(u.lines[1]->flow_succs[1]->line, 3);
}

// The range from the GOTO to the CONTINUE holds both the DO and its ENDDO. The range ending at x =
// 1 opens the DO without closing it, so it is not balanced.
TEST_F(iftoblockif_built, BalancedRanges) {
  ir_unit u = build_unit(
      "@a goto 10\n"
      "do i = 1, n\n"
      "  @b x = 1\n"
      "enddo\n"
      "10 continue\n");
  EXPECT_TRUE(iftoblockif_range_balanced(u["a"], u.at_line(5)));
  EXPECT_FALSE(iftoblockif_range_balanced(u["a"], u["b"]));
}

// The link from an ENDDO to the statement behind the loop belongs to the loop, so the cut must
// stop the run instead of removing it.
TEST_F(iftoblockif_built, CuttingAnEnddoIsAnInternalError) {
  ir_unit u = build_unit(
      "do i = 1, n\n"
      "  x = 1\n"
      "enddo\n"
      "y = 2\n");
  statement_record* end = u.at_line(3);
  statement_record* after = u.at_line(4);
  expect_internal_error_in_ir(" Cannot remove link of enddo.", [&] { blockifrewrite_cut(end, after); });
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// Comparisons, their .AND., a LOGICAL variable and a parenthesized comparison are accepted. A
// plain numeric variable or a sum has no truth value to negate and is refused.
TEST(iftoblockif_conditions, WhichConditionsMayHeadACandidate) {
  start_ir();
  ir_unit u = build_unit("logical p\n");
  EXPECT_TRUE(iftoblockif_condition_usable(build_expression(u, "a < b")));
  EXPECT_TRUE(iftoblockif_condition_usable(build_expression(u, "a < b .AND. c > d")));
  EXPECT_TRUE(iftoblockif_condition_usable(build_expression(u, "p")));
  EXPECT_TRUE(iftoblockif_condition_usable(build_expression(u, "(a == b)")));
  EXPECT_FALSE(iftoblockif_condition_usable(build_expression(u, "a")));
  EXPECT_FALSE(iftoblockif_condition_usable(build_expression(u, "a + 1")));
}

// Five groups more than the limit are recorded, and the surplus must leave the tree as it was.
TEST(iftoblockif_groups, AtMostTwoHundredPartsAreOpen) {
  start_ir();
  build_unit("x = 1\n");
  iftoblockif_module_reset();
  Lqqmrk();
  // Part i spans i to 1000 - i, so 0..1000 holds 1..999, which holds 2..998, and so on. Each group
  // therefore nests in the one before it. The two -1 values mean no ELSE part, and 1001 is a join
  // behind all of them.
  for (int32_t i = 0; i < iftoblockif_max_open_parts + 5; ++i)
    iftoblockif_record_group(current_unit_globals.flow_source, 0, i, 1000 - i, -1, -1, 1001);
  EXPECT_EQ(iftoblockif_open_parts(), iftoblockif_max_open_parts);
  ifgroup_record* g = iftoblockif_root();
  int32_t depth = 0;
  // With one group inside the other, the length of the first_inner chain equals the number of
  // parts that were accepted.
  for (; g != nullptr; g = g->first_inner) ++depth;
  EXPECT_EQ(depth, iftoblockif_max_open_parts);
  heap_release();
  // The module state is reset after the release so that the next user does not start with these
  // parts still open.
  iftoblockif_module_reset();
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// Built units that go through the whole phase or through its single steps, with messages and
// nesting limit reset for each unit.
class iftoblockif_kinds : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    notation_reset();
    switch_block.if_block_nesting_limit = -1;
  }
  // The blocks need the optimization bit, because the phase leaves a unit without it alone.
  ir_unit build(const std::string& text) {
    builder_options options;
    options.feature_flags = feature_optimize_1;
    return build_unit(text, options);
  }
};

struct kinds_case {
  const char* name;
  const char* text;
  const char* kinds;                 // the statement kinds after the phase
  std::vector<int32_t> messages;
  // Entry k + 1 belongs to k, and 1 means that x = 1 runs. An empty list skips the evaluation.
  std::vector<int32_t> x_runs;       // converted: the condition's truth for k = -1, 0, 1
};

// The IFs of kinds 14, 15 (three-way) and 16 over one statement become logical IFs whose condition
// holds exactly where the original went to that statement.
TEST_F(iftoblockif_kinds, JumpIfsOfEveryKindBecomeLogicalIfs) {
  // A three-way IF lists its targets for negative, zero and positive. With targets 20, 20, 10 only
  // k = 1 reaches x = 1, which gives {0, 0, 1}. Kind 16 takes its first target for zero, so 20, 10
  // gives {1, 0, 1}. In the CONTINUE case label 10 falls through to 20, so -1 and 0 both run x =
  // 1. With three equal targets there is nothing to choose, and a side-effect statement inside the
  // part also prevents the conversion.
  const kinds_case cases[] = {
      {"kind 14", "if14 (k < 0) 10, 20\n10 x = 1\n20 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {1, 0, 0}},
      {"kind 16: equal to 0", "if16 (k) 10, 20\n10 x = 1\n20 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {0, 1, 0}},
      {"kind 16, targets later first: complemented", "if16 (k) 20, 10\n10 x = 1\n20 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {1, 0, 1}},
      {"three-way, negative = zero", "if (k) 10, 10, 20\n10 x = 1\n20 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {1, 1, 0}},
      {"three-way, zero = positive", "if (k) 10, 20, 20\n10 x = 1\n20 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {1, 0, 0}},
      {"three-way, negative = positive", "if (k) 10, 20, 10\n10 x = 1\n20 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {1, 0, 1}},
      {"three-way, positive target first: complemented", "if (k) 20, 20, 10\n10 x = 1\n20 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {0, 0, 1}},
      {"three-way, negative through a target and CONTINUE to zero",
       "if (k) 10, 20, 30\n10:\ncontinue\n20 x = 1\n30 y = 2\n",
       "source logical-if assign end-logical-if assign sink", {70128}, {1, 1, 0}},
      {"three-way, one target", "if (k) 10, 10, 10\n10 x = 1\n20 y = 2\n", "source kind 15 assign assign sink", {},
       {}},
      {"known side effects in the part", "if14 (k < 0) 10, 20\n10 x = 1\neffects known\n20 y = 2\n",
       "source kind 14 assign kind 108 assign sink", {}, {}},
      {"unknown side effects in the part", "if14 (k < 0) 10, 20\n10 x = 1\neffects unknown\n20 y = 2\n",
       "source kind 14 assign kind 109 assign sink", {}, {}},
  };
  for (const kinds_case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest calls SetUp once per test, so each case calls it again to get a new IR and an empty
    // message queue.
    SetUp();
    ir_unit u = build(c.text);
    iftoblockif_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(ir_kinds(), c.kinds);
    EXPECT_EQ(queued_messages(), c.messages);
    if (c.x_runs.empty()) continue;
    statement_record* s = first_of_kind(stmt_kind_logical_if);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->flow_succs[0]->type_of_statement, stmt_kind_assignment);
    // Both x = 1 and y = 2 are assignments, so the kind alone would not show that the condition
    // guards the right one.
    EXPECT_EQ(s->flow_succs[0]->stmt_expression->left_node()->right_value(), u.symbol("x"));
    // The values -1, 0 and 1 cover the three signs, which is all that these conditions can tell
    // apart.
    for (int32_t k = -1; k <= 1; ++k) {
      int_eval_values values;
      values.symbols[u.symbol("k")] = k;
      const int_eval_result r = ir_int_evaluate(s->stmt_expression, values);
      ASSERT_TRUE(r.ok) << r.why;
      EXPECT_EQ(r.value, c.x_runs[static_cast<std::size_t>(k + 1)]) << "k = " << k;
    }
  }
}

// The END IF goes before the join, behind the directive statements that close a region and in
// front of other directives; a labelled END IF of an enclosing construct can be the join.
TEST_F(iftoblockif_kinds, EndIfPlacement) {
  // Each converted part has two statements, so a block IF and a new END IF are needed. When the
  // join is itself an END IF, the new one goes in front of it and two follow each other. In the
  // ELSE IF chain the new END IF stays inside the ELSE IF part, before the CONTINUE that was the
  // join.
  const kinds_case cases[] = {
      {"region-closing directive", "if (k > 0) goto 10\nx = 1\ny = 2\ndirective 721\n10 z = 3\n",
       "source if assign assign directive endif assign sink", {70128}, {}},
      {"other directive", "if (k > 0) goto 10\nx = 1\ny = 2\ndirective 999\n10 z = 3\n",
       "source if assign assign endif directive assign sink", {70128}, {}},
      {"labelled END IF as join",
       "if (k > 1) then\n  if (k > 2) goto 10\n  x = 1\n  y = 2\n10 endif\nz = 3\n",
       "source if if assign assign endif endif assign sink", {70128}, {}},
      {"inside an ELSE IF chain",
       "if (k > 1) then\n  x = 1\nelseif (k > 0) then\n  if (j > 0) goto 10\n  x = 2\n  y = 2\n  10 continue\n"
       "else\n  x = 3\nendif\n",
       "source if assign elseif if assign assign endif continue else assign endif sink", {70128}, {}},
  };
  for (const kinds_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    build(c.text);
    iftoblockif_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(ir_kinds(), c.kinds);
    EXPECT_EQ(queued_messages(), c.messages);
  }
}

// Selection makes IF and ELSE parts; a part turned into an ELSE IF part is rewritten as one, and
// every part ends at the END IF.
TEST_F(iftoblockif_kinds, AnElseIfPartOfTheTree) {
  // The steps of the phase are called by hand so that the tree can be changed between selection
  // and rewriting.
  ir_unit u = build("@s if (k > 0) goto 10\n@x x = 1\ngoto 20\n10 y = 2\n20 z = 3\n");
  iftoblockif_module_reset();
  Lqqmrk();
  dataflow_module_init();
  // Preparation may change statements and flow, so it runs before the dominators are computed;
  // selection then works on the prepared unit.
  iftoblockif_prepare();
  ASSERT_TRUE(dataflow_compute_dominators(false));
  int32_t a = 0, b = 0, mode = 0, ts = 0, te = 0, es = 0, ee = 0, j = 0;
  // The first test fills a, b and mode. The second takes a and b and fills the bounds of the THEN
  // part, those of the ELSE part and the join.
  ASSERT_TRUE(iftoblockif_first_test(u["s"], a, b, mode));
  ASSERT_TRUE(iftoblockif_second_test(u["s"], a, b, ts, te, es, ee, j));
  // A negative es would mean that no ELSE part was found, and there would be nothing to turn into
  // an ELSE IF.
  ASSERT_GE(es, 0);
  iftoblockif_record_group(u["s"], mode, ts, te, es, ee, j);
  ifgroup_record* g = iftoblockif_root();
  ASSERT_NE(g->else_part, nullptr);
  // Kind 2 together with a condition makes this an ELSE IF part; the condition has to be set
  // before the rewriting reads it.
  g->else_part->kind = 2;
  g->else_part->condition = build_expression(u, "j > 0");
  iftoblockif_rewrite(g, nullptr);
  iftoblockif_restore();
  // The rewriting has changed the flow, so the computed dominators no longer describe the unit.
  dataflow_clear_initialised();
  heap_release();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), "source if assign elseif assign endif assign sink");
  statement_record* else_if = first_of_kind(stmt_kind_else_if);
  statement_record* end_if = first_of_kind(stmt_kind_end_if);
  ASSERT_NE(else_if, nullptr);
  ASSERT_EQ(else_if->flow_succ_count, 2);
  const statement_record* y = else_if->flow_succs[0];
  EXPECT_EQ(y->stmt_expression->left_node()->right_value(), u.symbol("y"));
  // No ELSE follows, so a false ELSE IF condition goes straight to the END IF.
  EXPECT_EQ(else_if->flow_succs[1], end_if);
  ASSERT_EQ(y->flow_succ_count, 1);
  EXPECT_EQ(y->flow_succs[0], end_if);
  ASSERT_EQ(u["x"]->flow_succ_count, 1);
  // x = 1 used to reach the join through GOTO 20; with that GOTO gone it must flow to the END IF.
  EXPECT_EQ(u["x"]->flow_succs[0], end_if);
  EXPECT_EQ(queued_messages(), std::vector<int32_t>{70128});
}

TEST_F(iftoblockif_kinds, DominatorsThatCannotBeComputedInhibitThePhase) {
  build("if (k > 0) goto 10\nx = 1\ny = 2\n10 z = 3\n");
  const std::string before = ir_kinds();
  block_record* root = current_unit_globals.root_block;
  current_unit_globals.root_block = nullptr;  // no region to number: no basic blocks
  iftoblockif_phase();
  // The root block goes back before the checks, so they see the unit whole again.
  current_unit_globals.root_block = root;
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), before);
  ASSERT_EQ(queued_messages(), std::vector<int32_t>{230402});
  // The only message is stored under number 1. It names the phase, and its second parameter is
  // empty.
  const message_record* m = notation_stored(1);
  EXPECT_TRUE(m->param1.equals(cs("IF-TO-BLOCK-IF")));
  EXPECT_EQ(m->param2_length, 0);
}

// The END IF that takes the place of a dropped ELSE must have one predecessor and one successor.
TEST_F(iftoblockif_kinds, ADroppedElseWhoseEndIfIsAJoinStopsTheRun) {
  build(
      "if (k > 1) then\n"
      "  return\n"
      "else\n"
      "  x = 1\n"
      "  if (k > 2) goto 10\n"
      "  y = 2\n"
      "10 endif\n"
      "z = 3\n");
  expect_internal_error_in_ir("too many predecessors", [] { iftoblockif_prepare(); });
}

// The END IF already flows to y = 2, so the edge added to z = 3 is its second successor.
TEST_F(iftoblockif_kinds, ADroppedElseWhoseEndIfForksStopsTheRun) {
  ir_unit u = build(
      "if (k > 1) then\n"
      "  return\n"
      "else\n"
      "  x = 1\n"
      "endif\n"
      "y = 2\n"
      "@z z = 3\n");
  flow_add_edge(u.at_line(5), u["z"]);  // a corrupt graph: an END IF with two successors
  expect_internal_error_in_ir("too many successors", [] { iftoblockif_prepare(); });
}

// y = 2 stands behind the loop and is not the first statement of its body, so this link of the DO
// must not be cut.
TEST_F(iftoblockif_kinds, CuttingADoLinkOtherThanItsBodyStopsTheRun) {
  ir_unit u = build(
      "@d do i = 1, n\n"
      "  x = 1\n"
      "enddo\n"
      "@y y = 2\n");
  expect_internal_error_in_ir("cannot remove DO link.", [&] { blockifrewrite_cut(u["d"], u["y"]); });
}

}  // namespace
}  // namespace lor::test
