// Dead-code removal: which statements go, which messages they leave, and that the unit stays
// consistent (every executable statement keeps a predecessor).
#include "restructure/dead_code.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_control.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_int_evaluator.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

class dead_code_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    temp_pool_init();  // the loops' counts are made on demand
    temputil_module_init();
    dead_code_module_init();
  }
  void build(const std::string& text, std::uint32_t features = feature_scalaropt_1) {
    builder_options o;
    o.feature_flags = features;
    unit_ = build_unit(text, o);
    current_unit_globals.root_block = unit_.unit_block;
  }
  void run() {
    dead_code_phase();
    EXPECT_IR_CONSISTENT();
    expect_every_statement_has_a_predecessor();
  }
  static void expect_every_statement_has_a_predecessor() {
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (k >= stmt_kind_first_nonexecutable || k == stmt_kind_none || k == stmt_kind_end || k == stmt_kind_null ||
          k == stmt_kind_flow_source || k == stmt_kind_flow_sink ||
          (k >= stmt_kind_entry_heading && k < stmt_kind_first_nonexecutable)) continue;
      int32_t live = 0;
      for (int32_t i = 0; i < s->flow_pred_count; ++i) live += s->flow_preds[i] != nullptr ? 1 : 0;
      EXPECT_GT(live, 0) << "line " << s->line << " kind " << k << "\n" << ir_dump();
    }
  }
  // The messages queued, "line:number" in order.
  static std::string messages() {
    std::string out;
    for (int32_t k = 1; k <= notation_stored_count(); ++k) {
      const message_record* m = notation_stored(k);
      if (!out.empty()) out += " ";
      out += std::to_string(m->line) + ":" + std::to_string(m->message_class * 10000 + m->identifier);
    }
    return out;
  }
  ir_unit unit_;
};

struct phase_case {
  friend void PrintTo(const phase_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* text;
  const char* kinds;     // after the phase
  const char* messages;  // line:number
  bool changed;
};

const phase_case phase_cases[] = {
    {"a statement after RETURN goes", "x = 1\nreturn\ny = 2\n", "source assign return sink", "3:160119", false},
    {"IF (1 .EQ. 2) THEN x = 1 END IF goes in the first pass", "if (1 == 2) then\nx = 1\nendif\ny = 2\n",
     "source assign sink", "1:160320 2:160119", true},
    {"a true IF keeps its THEN part and loses its ELSE part",
     "if (.TRUE.) then\nx = 1\nelse\ny = 2\nendif\nz = 3\n", "source assign assign sink", "1:160320 4:160119", true},
    {"a false IF keeps its ELSE part", "if (.FALSE.) then\nx = 1\nelse\ny = 2\nendif\nz = 3\n",
     "source assign assign sink", "1:160320 2:160119", true},
    {"a false logical IF goes with its statement", "if (0) x = 1\ny = 2\n", "source assign sink",
     "1:160320 1:160119", true},
    {"an IF of the same condition inside the THEN part is settled true",
     "if (a < b) then\nif (a < b) then\nx = 1\nendif\nendif\n", "source if assign endif sink", "2:160320", true},
    {"an IF of the same condition inside the ELSE part is settled false",
     "if (a < b) then\ny = 2\nelse\nif (a < b) then\nx = 1\nendif\nendif\n",
     "source if assign endif sink", "4:160320 5:160119", true},
    {"an IF whose condition calls a function is not settled by its enclosing IF",
     "function f\nif (f(a) < b) then\nif (f(a) < b) then\nx = 1\nendif\nendif\n",
     "source if if assign endif endif sink", "", false},
    {"a GO TO to the next statement goes", "x = 1\ngoto 10\n10 continue\ny = 2\n", "source assign assign sink", "",
     true},
    {"a CONTINUE after an assignment goes", "x = 1\ncontinue\ny = 2\n", "source assign assign sink", "", true},
    {"a CONTINUE after a target statement stays", "if (a < b) then\ngoto 10\nendif\nx = 1\n10:\ncontinue\ny = 2\n",
     "source if goto endif assign target continue assign sink", "", false},
    {"a CONTINUE joined by two paths stays", "if (a < b) then\ngoto 10\nendif\nx = 1\n10 continue\ny = 2\n",
     "source if goto endif assign continue assign sink", "", false},
    {"an empty THEN part goes, and its IF", "if (a < b) then\nendif\ny = 2\n", "source assign sink", "", true},
    {"an empty THEN part keeps a condition with side effects",
     "function f\nif (f(a) < b) then\nendif\ny = 2\n", "source assign assign sink", "", true},
    {"a three-way IF with a constant selector becomes a GO TO",
     "if (-3) 10, 20, 30\n10 x = 1\ngoto 30\n20 y = 2\n30 z = 3\n", "source assign assign sink", "1:160320 4:160119",
     true},
    {"an IF entered only inside its THEN part goes, keeping that part",
     "goto 10\nif (a < b) then\n10 x = 1\nelse\ny = 2\nendif\nz = 3\n", "source assign assign sink",
     "2:160119 5:160119", true},
    {"an IF entered inside both parts keeps them apart with a jump",
     "if (c < d) then\ngoto 10\nendif\ngoto 20\nif (a < b) then\n10 x = 1\nelse\n20 y = 2\nendif\nz = 3\n",
     "source if goto endif goto assign goto assign target assign sink", "5:160119", true},
    {"a unit without optimization bits stays", "return\ny = 2\n", "source return assign sink", "", false},
    {"an ASSIGN whose label nobody needs goes", "assign 10 to k\n10 x = 1\n", "source assign sink", "", true},
    {"an ASSIGN of a FORMAT label stays", "assign 10 to k\n10 format\nx = 1\n", "source kind 2 format assign sink",
     "", false},
    {"every ASSIGN stays with an assigned GO TO", "assign 10 to k\nif (a < b) then\nassigned goto k\nendif\n10 x = 1\n",
     "source kind 2 if kind 10 endif assign sink", "", false},
};

class phase_table : public dead_code_test, public ::testing::WithParamInterface<phase_case> {};

TEST_P(phase_table, Removes) {
  const phase_case& c = GetParam();
  const bool optimize = std::string(c.name) != "a unit without optimization bits stays";
  build(c.text, optimize ? feature_scalaropt_1 : 0);
  dead_code_phase();
  EXPECT_IR_CONSISTENT();
  if (optimize) expect_every_statement_has_a_predecessor();
  EXPECT_EQ(ir_kinds(), c.kinds);
  EXPECT_EQ(messages(), c.messages);
  EXPECT_EQ(dead_code_changed(), c.changed);
}

INSTANTIATE_TEST_SUITE_P(cases, phase_table, ::testing::ValuesIn(phase_cases),
                         [](const ::testing::TestParamInfo<phase_case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p != '\0'; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

// DO loops: the statements after the phase, its messages, and the final value of the index.
struct loop_case {
  const char* name;
  const char* text;
  const char* kinds;
  const char* messages;
  int64_t final_index;  // the value the first assignment to i after the phase gives; -1 none
  friend void PrintTo(const loop_case& c, std::ostream* os) { *os << c.name; }
};

const loop_case loop_cases[] = {
    {"an empty loop leaves the final value of its index", "do i = 1, 10\nenddo\nx = i\n", "source assign assign sink",
     "1:160325", 11},
    {"an empty loop with a step", "do i = 1, 10, 3\ncontinue\nenddo\nx = i\n", "source assign assign sink",
     "1:160325 2:160324", 13},
    {"a one-trip loop becomes its body", "do i = 1, 1\nx = i\nenddo\ny = i\n",
     "source assign assign assign assign sink", "", 1},
    {"a loop of unknown trips stays", "do i = 1, n\nx = i\nenddo\n", "source do assign enddo sink", "", -1},
    {"a loop after RETURN goes", "return\ndo i = 1, n\nx = i\nenddo\n", "source return sink", "2:160119 3:160119",
     -1},
};

class loop_table : public dead_code_test, public ::testing::WithParamInterface<loop_case> {};

TEST_P(loop_table, Flattens) {
  const loop_case& c = GetParam();
  build(c.text);
  run();
  EXPECT_EQ(ir_kinds(), c.kinds);
  EXPECT_EQ(messages(), c.messages);
  if (c.final_index < 0) return;
  const statement_record* a = current_unit_globals.first_statement->lexical_succ;
  ASSERT_EQ(a->type_of_statement, stmt_kind_assignment);
  const int_eval_result r = ir_int_evaluate(a->stmt_expression->right_node(), {});
  ASSERT_TRUE(r.ok) << r.why << "\n" << ir_dump();
  EXPECT_EQ(r.value, c.final_index);
}

INSTANTIATE_TEST_SUITE_P(cases, loop_table, ::testing::ValuesIn(loop_cases),
                         [](const ::testing::TestParamInfo<loop_case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p != '\0'; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

// A loop inside a concurrent loop that goes (empty, or flattened as a one-trip loop) leaves its
// index a scalar the body assigns: the concurrent loop lists it as its own, as it did the index.
TEST_F(dead_code_test, AnInnerIndexLeftBehindIsLocalToTheConcurrentLoop) {
  const char* const texts[] = {"@d do i = 1, n\ndo j = 1, 1\na(i) = j\nenddo\nenddo\n",
                               "@d do i = 1, n\ndo j = 1, 10\nenddo\na(i) = j\nenddo\n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    start_ir();
    build(text);
    block_record* outer = unit_.loops.at("d");
    block_convert_to_doall(outer);
    run();
    ASSERT_EQ(outer->block_inner, nullptr) << ir_dump();
    std::vector<int32_t> listed;
    ASSERT_TRUE(looplist_listed_symbols(outer, listed)) << ir_dump();
    EXPECT_NE(std::find(listed.begin(), listed.end(), unit_.variables.at("j")), listed.end()) << ir_dump();
  }
}

// Without the loop's count its final value cannot be written: the empty loop stays, and no count
// placeholder is left behind.
TEST_F(dead_code_test, AnEmptyLoopWithoutItsCountStays) {
  ir_hooks.bounds_normalise_loop = nullptr;
  build("do i = 1, n\nenddo\nx = i\n");
  run();
  EXPECT_EQ(ir_kinds(), "source do enddo assign sink");
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(ir_dump().find("176"), std::string::npos) << ir_dump();
}

// A computed GO TO (kind 9) over the fall-through and the statements labelled 10 and 20.
TEST_F(dead_code_test, AComputedGotoWithAConstantIndex) {
  struct row {
    int32_t index;
    const char* kinds;
    int32_t first_line;  // of the statement control reaches first
  };
  // Index 0 and an index past the labels fall through; 2 goes to the statement labelled 20.
  const row rows[] = {{0, "source assign return sink", 2}, {5, "source assign return sink", 2}, {2, "source assign sink", 6}};
  for (const row& r : rows) {
    start_ir();
    build("@g kind 9\n@f x = 1\nreturn\n10 y = 2\nreturn\n20 z = 3\n");
    statement_record* g = unit_["g"];
    flow_add_edge(g, unit_.at_line(4));
    flow_add_edge(g, unit_.at_line(6));
    g->stmt_expression = expr_make_int_constant(r.index);
    run();
    EXPECT_EQ(ir_kinds(), r.kinds) << r.index;
    EXPECT_EQ(current_unit_globals.first_statement->lexical_succ->line, r.first_line) << r.index;
  }
}

TEST_F(dead_code_test, AnAssignWithoutALabelStopsTheRun) {
  build("@a kind 2\nx = 1\n");
  expect_internal_error_in_ir("label assign", [this] { dead_code_delete_label_assign(unit_["a"]); });
}

TEST_F(dead_code_test, AConstantIfMetInALaterPassIsNotDecided) {
  // A phase run leaves the pass counter past the first pass; a pass run on its own then meets the
  // IF as a later pass does.
  build("x = 1\n");
  dead_code_phase();
  start_ir();
  build("if (1 == 2) then\nx = 1\nendif\n");
  dead_code_collect_assigns();
  dead_code_pass();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), "source if assign endif sink");
  EXPECT_EQ(messages(), "");
}

TEST_F(dead_code_test, AnIfWhoseElsePartIsEnteredFromBeforeIsKept) {
  build("goto 10\n@i if (a < b) then\nx = 1\nelse\n10 y = 2\nendif\n");
  statement_record* next = nullptr;
  EXPECT_FALSE(dead_code_remove_if_test(unit_["i"], next, true));
  EXPECT_NE(unit_["i"]->stmt_flags & dead_code_flag_keep, 0u);
  EXPECT_IR_CONSISTENT();
}

TEST_F(dead_code_test, ResolvingWithTheThenPartKeptDropsIfAndEndIf) {
  build("@i if (a < b) then\nx = 1\nendif\ny = 2\n");
  statement_record* next = nullptr;
  EXPECT_TRUE(dead_code_remove_if_test(unit_["i"], next, true));
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), "source assign assign sink");
}

TEST_F(dead_code_test, APassStopsAtABlockJumpedInto) {
  build("x = 1\n@d do i = 1, n\ny = 1\nenddo\nreturn\nz = 2\n");
  unit_["d"]->block->block_flags |= block_flag_entered_from_outside;
  run();
  // The statement after RETURN stays, with a null statement before it as its predecessor.
  EXPECT_EQ(ir_kinds(), "source assign do assign enddo return null assign sink");
}

// What a pass gets to: every statement up to a block jumped into, none from its first statement on;
// nothing in a unit whose root block lacks the optimization bits.
TEST_F(dead_code_test, WhatAPassReaches) {
  const char* const text = "x = 1\n@d do i = 1, n\ny = 1\nenddo\n@z z = 2\n";
  build(text);
  EXPECT_TRUE(dead_code_pass_reaches(unit_.at_line(1)));
  EXPECT_TRUE(dead_code_pass_reaches(unit_["z"]));
  unit_["d"]->block->block_flags |= block_flag_entered_from_outside;
  EXPECT_TRUE(dead_code_pass_reaches(unit_.at_line(1)));
  EXPECT_FALSE(dead_code_pass_reaches(unit_["d"]));
  EXPECT_FALSE(dead_code_pass_reaches(unit_["z"]));
  build(text, 0);
  EXPECT_FALSE(dead_code_pass_reaches(unit_.at_line(1)));
}

// A jump over the loop's top into its body leaves the header's entry unreached: the null
// statement in that slot stays, so the back edge keeps its own slot.
TEST_F(dead_code_test, ALoopJumpedIntoKeepsItsEntrySlot) {
  build("goto 10\n@d do i = 1, n\nx = 1\n10 y = i\nenddo\nz = 2\n");
  unit_["d"]->block->block_flags |= block_flag_entered_from_outside;
  // As the C front end leaves it: the header's entry is a null statement that nothing reaches,
  // its back edge the second predecessor.
  statement_record* header = unit_["d"];
  statement_record* end = header->flow_preds[0];
  header->flow_preds = flow_new_pred_array(2);
  header->flow_preds[1] = end;
  header->flow_pred_count = 2;
  flow_null_pred_before(header);
  const statement_record* entry = header->flow_preds[0];
  ASSERT_EQ(entry->type_of_statement, stmt_kind_null) << ir_dump();
  dead_code_phase();
  EXPECT_IR_CONSISTENT();
  ASSERT_EQ(header->flow_pred_count, 2) << ir_dump();
  EXPECT_EQ(header->flow_preds[0], entry) << ir_dump();
  EXPECT_EQ(header->flow_preds[1]->type_of_statement, stmt_kind_enddo) << ir_dump();
}

// A GO TO to the null statement right after it (as block-IF rewriting leaves one in front of a
// part that starts with a null statement): both go, and the flow runs from before the GO TO to
// what follows the null statement.
TEST_F(dead_code_test, AGotoToTheNullStatementAfterItGoesWithIt) {
  build("x = 1\n@g goto 10\n10 y = 2\nz = 3\n");
  statement_record* go = unit_["g"];
  statement_record* y = unit_.at_line(3);
  ASSERT_EQ(go->flow_succs[0], y) << ir_dump();
  flow_null_pred_before(y);
  statement_record* null_stmt = y->flow_preds[0];
  null_stmt->flow_preds = flow_new_pred_array(1);
  null_stmt->flow_preds[0] = go;
  null_stmt->flow_pred_count = 1;
  go->flow_succs[0] = null_stmt;
  ASSERT_EQ(ir_check(), "") << ir_dump();
  run();
  EXPECT_EQ(ir_kinds(), "source assign assign assign sink");
  EXPECT_EQ(y->flow_preds[0], unit_.at_line(1)) << ir_dump();
}

TEST_F(dead_code_test, AnAssignedLabelSurvivesAsAContinue) {
  build("assign 10 to k\nassigned goto k\nreturn\n10 x = 1\n");
  dead_code_collect_assigns();
  dead_code_remove_statement(unit_.at_line(4), nullptr, nullptr);
  // The nearest statement before it with both neighbours is the assigned GO TO.
  EXPECT_EQ(ir_kinds(), "source kind 2 target continue kind 10 return sink");
  const statement_record* target = current_unit_globals.first_statement->lexical_succ->lexical_succ;
  EXPECT_EQ(target->label, unit_.label("10"));
  EXPECT_EQ(target->lexical_succ->label, unit_.label("10"));
  EXPECT_IR_CONSISTENT();
  dead_code_free_assign_list();
}

TEST_F(dead_code_test, StatementsTheCompilerMadeGoWithoutAMessage) {
  build("return\n@y y = 2\nz = 3\n");
  unit_["y"]->stmt_marks |= stmt_mark_inserted;
  run();
  EXPECT_EQ(ir_kinds(), "source return sink");
  EXPECT_EQ(messages(), "3:160119");
}

// Expanded routines that became empty go: the plain pair at once, the reversible one back through
// its CALL, which goes too.
TEST_F(dead_code_test, EmptyExpandedRoutinesGoUnderTheirSwitches) {
  switch_block.inline_ipa_mode = 1;
  build("x = 1\nkind 184\nkind 185\nz = 3\n");
  run();
  EXPECT_EQ(ir_kinds(), "source assign assign sink");
  start_ir();
  switch_block.ipa_mode = 1;
  build("@x x = 1\nkind 186\n@c ipacall f(x)\nkind 187\n@z z = 3\n");
  unit_["c"]->stmt_expression->type_of_operation = op_subroutine_call;
  run();
  EXPECT_EQ(ir_kinds(), "source assign assign sink");
  EXPECT_EQ(unit_["x"]->flow_succs[0], unit_["z"]);
}

TEST_F(dead_code_test, TheCopyToScratchIsBounded) {
  const std::string long_text(200, 'a');
  EXPECT_EQ(std::string(str_copy_to_scratch(long_text.data(), 200)), std::string(63, 'a'));
  EXPECT_EQ(std::string(str_copy_to_scratch("abc", 2)), "ab");
  EXPECT_EQ(std::string(str_copy_to_scratch("abc", -1)), "");
}

TEST_F(dead_code_test, SideEffectsOfADroppedCondition) {
  build("function f\n@i if (f(a) < b) x = 1\n@j if (a < b) x = 1\n");
  EXPECT_TRUE(dead_code_may_have_side_effects(unit_["i"]->stmt_expression));
  EXPECT_FALSE(dead_code_may_have_side_effects(unit_["j"]->stmt_expression));
  EXPECT_TRUE(dead_code_keep_condition_side_effects(unit_["i"], unit_["i"]->stmt_expression));
  EXPECT_TRUE(dead_code_keep_condition_side_effects(unit_["j"], unit_["j"]->stmt_expression));
  // One temporary assignment, before the first IF.
  EXPECT_EQ(ir_kinds(), "source assign logical-if assign end-logical-if logical-if assign end-logical-if sink");
  EXPECT_IR_CONSISTENT();
}

TEST_F(dead_code_test, LexicalWalks) {
  build("@a x = 1\n@n null\n@b y = 2\n");
  // A null statement with a successor counts; one without is passed.
  EXPECT_EQ(dead_code_next_lexical_executable(unit_["a"], nullptr), unit_["n"]);
  EXPECT_EQ(dead_code_previous_lexical_executable(unit_["b"]), unit_["n"]);
  flow_isolate(unit_["n"], false);
  EXPECT_EQ(dead_code_next_lexical_executable(unit_["a"], nullptr), unit_["b"]);
  EXPECT_EQ(dead_code_previous_lexical_executable(unit_["b"]), unit_["a"]);
  expect_internal_error_in_ir("no previous lexical executable",
                              [] { dead_code_previous_lexical_executable(current_unit_globals.first_statement); });
  expect_internal_error_in_ir("no next lexical executable",
                              [] { dead_code_next_lexical_executable(current_unit_globals.flow_sink, nullptr); });
}

TEST_F(dead_code_test, ADeepUnitIsWalkedWithoutDeepRecursion) {
  // Each IF's ELSE leads to the next IF: a walk that recursed on second successors would nest
  // once per IF.
  constexpr int depth = 20000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "if (a < " + std::to_string(i) + ") then\nx = 1\nelse\n";
  text += "return\ny = 2\n";
  for (int i = 0; i < depth; ++i) text += "endif\n";
  build(text);
  run();
  EXPECT_EQ(messages(), std::to_string(3 * depth + 2) + ":160119");
}

}  // namespace
}  // namespace lor::test
