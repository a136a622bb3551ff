// Loops and switch statements parsed into the IR: WHILE and DO loops, do ... while, switch with its
// case targets, break, continue and the for loop's DO form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "c_layer/c_for_loops.hpp"
#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include <regex>

#include "foundation/kernel_option_values.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "parser_test_support.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

class loops_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    c_statement_fragments_module_init();
    notation_reset();
  }
  // Parses one function and returns the unit's dump; the IR checker must pass.
  std::string parse_function(const std::string& text) {
    parse_first_unit(text);
    const std::string check = ir_check();
    EXPECT_EQ(check, "") << text;
    return ir_dump();
  }
};

struct for_row {
  const char* loop;  // the for statement inside f(int n, unsigned long u, int *p)
  bool do_loop;      // a DO loop; otherwise a WHILE loop with message 90453
};

// The statement kinds the dump names for the loop heads.
bool has_line_with(const std::string& dump, const std::string& text) { return dump.find(text) != std::string::npos; }


// The unit's statements in lexical order, without the bracket pairs (kinds 188 and 189) that
// enclose the statements of a side-effect list.
std::vector<statement_record*> lexical_statements() {
  std::vector<statement_record*> out;
  int32_t steps = 0;
  for (statement_record* s = current_unit_globals.first_statement;
       s != nullptr && steps <= current_unit_globals.statement_count; s = s->lexical_succ, ++steps)
    if (s->type_of_statement != stmt_kind_bracket_open &&
        s->type_of_statement != stmt_kind_bracket_close) out.push_back(s);
  return out;
}

std::string kind_of(const statement_record* s) {
  switch (s->type_of_statement) {
    case stmt_kind_do_while: return "while";
    case stmt_kind_end_do: return "endwhile";
    case stmt_kind_switch: return s->stmt_expression != nullptr ? "switch" : "endswitch";
    default: return ir_kind_name(s->type_of_statement);
  }
}

// The kinds from the first statement of kind `from` to the next one of kind `to`, space-separated.
std::string kinds_from(int32_t from, int32_t to) {
  std::string out;
  bool inside = false;
  for (const statement_record* s : lexical_statements()) {
    if (!inside && s->type_of_statement != from) continue;
    out += (inside ? " " : "") + kind_of(s);
    if (inside && s->type_of_statement == to) break;
    inside = true;
  }
  return out;
}

statement_record* nth_of_kind(int32_t kind, int n = 0) {
  for (statement_record* s : lexical_statements())
    if (s->type_of_statement == kind && n-- == 0) return s;
  return nullptr;
}

// The statement after s in lexical order (bracket pairs skipped).
statement_record* next_of(const statement_record* s) {
  const std::vector<statement_record*> all = lexical_statements();
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    if (all[i] == s) return all[i + 1];
  return nullptr;
}

std::vector<const statement_record*> succs_of(const statement_record* s) {
  std::vector<const statement_record*> out;
  for (int32_t i = 0; i < s->flow_succ_count; ++i) out.push_back(s->flow_succs[i]);
  return out;
}
std::vector<const statement_record*> preds_of(const statement_record* s) {
  std::vector<const statement_record*> out;
  for (int32_t i = 0; i < s->flow_pred_count; ++i) out.push_back(s->flow_preds[i]);
  return out;
}

// The queued listing messages of the unit as (number, statement number) pairs.
std::vector<std::pair<int32_t, int32_t>> queued_messages() {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t k = 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    out.emplace_back(m->message_class * 10000 + m->identifier, notation_occurrence_statement(k));
  }
  return out;
}

TEST_F(loops_test, ForLoopsBecomeDoLoopsOnlyInTheirCountedForms) {
  const for_row rows[] = {
      {"for (i = 0; i < n; i++) a[i] = 0;", true},
      {"for (i = n; i > 0; i -= 2) a[i] = 0;", true},
      {"for (i = n; i; i--) a[i] = 0;", true},
      {"for (i = 0; i < n; i--) a[i] = 0;", false},
      {"for (i = 0; i != n; i++) a[i] = 0;", false},
      {"for (;;) a[0] = 0;", false},
      {"for (i = 0; i < n; i++) { if (a[i]) break; }", false},
      {"for (i = 0; i < n; i = j + 1) a[i] = 0;", false},
      {"for (i = 0; i < *p; i++) a[i] = 0;", false},
      {"for (; i < n; i++) a[i] = 0;", true},
      {"for (i = 0, j = 0; i < n; i++) a[i] = 0;", true},
      {"for (i = 0; i < n; i++) return;", true},
      // An unsigned strict test whose bound is not a single operand: X - 1 may wrap.
      {"for (k = 0; k < u - 1; k++) a[0] = 0;", false},
      {"for (k = 0; k < u; k++) a[0] = 0;", true},
      {"for (i = 0; i < g(n); i++) a[i] = 0;", false},
      {"for (i = 0; i < n; i++, j += 2) a[i] = 0;", true},
      {"for (i = 0; i < n; i++, a[i] = 0) j = 1;", false},
      {"for (x = 0.0; x < 1.0; x += 0.1) a[0] = 0;", false},
      // A break of a switch in the body belongs to the switch.
      {"for (i = 0; i < n; i++) switch (a[i]) { case 1: j = 1; break; }", true},
      {"for (i = 0; i < n; i++) { if (a[i]) continue; j = i; }", true},
      {"for (i = 0; i < n; i++) { if (a[i]) goto out; } out: ;", true},
  };
  for (const for_row& row : rows) {
    SCOPED_TRACE(row.loop);
    parser_start_clean();
    SetUp();
    const std::string dump = parse_function(
        std::string("int a[10]; int j; int g(int); void f(int n, unsigned long u, int *p) { int i; unsigned long k; "
                    "double x; ") +
        row.loop + " }\n");
    EXPECT_EQ(has_line_with(dump, " do line"), row.do_loop) << dump;
    EXPECT_EQ(has_line_with(dump, " enddo line"), row.do_loop) << dump;
    // A loop left as a WHILE loop carries 90453 on its head, and only there; a DO loop carries none.
    std::vector<std::pair<int32_t, int32_t>> expected;
    if (!row.do_loop) {
      const statement_record* head = nth_of_kind(stmt_kind_do_while);
      ASSERT_NE(head, nullptr) << dump;
      expected.emplace_back(c_for_loops_message_not_do, stmt_ptr_to_num(head, true));
    }
    EXPECT_EQ(queued_messages(), expected) << dump;
  }
}

struct error_row {
  const char* text;    // a unit whose switch is on line 2
  const char* errors;  // what the diagnostics write
};

TEST_F(loops_test, CaseLabelsThatAreNotConstantOrRepeatedAreReported) {
  const error_row rows[] = {
      // A case expression that is not constant: on the label's line.
      {"void f(int x, int n) {\n  switch (x) {\n  case n: n = 1;\n  }\n}\n",
       "Error: line 3: file   : non-constant case expression.\n"},
      // One with side effects is refused by the constant-expression rule as well.
      {"void f(int x, int n) {\n  switch (x) {\n  case x++: n = 1;\n  }\n}\n",
       "Error: line 3: file   : x++ is not a valid constant expression.\n"
       "Error: line 3: file   : non-constant case expression.\n"},
      // Repeated values and a second default: on the line of the switch expression.
      {"void f(int x, int n) {\n  switch (x) {\n  case 1: n = 1;\n  case 1: n = 2;\n  }\n}\n",
       "Error: line 2: file   : duplicate case labels.\n"},
      {"void f(int x, int n) {\n  switch (x) {\n  case 2 - 1: n = 1;\n  case 3:\n  case 1: n = 2;\n  }\n}\n",
       "Error: line 2: file   : duplicate case labels.\n"},
      {"void f(int x, int n) {\n  switch (x) {\n  case 'a': n = 1;\n  case 97: n = 2;\n  }\n}\n",
       "Error: line 2: file   : duplicate case labels.\n"},
      {"void f(int x, int n) {\n  switch (x) {\n  default: n = 1;\n  case 1:\n  default: n = 2;\n  }\n}\n",
       "Error: line 2: file   : duplicate case labels.\n"},
      // A real value equal to the unknown-value marker is still known, and so compared.
      {"void f(int x, int n) {\n  switch (x) {\n  case -5678: n = 1;\n  case -5678: n = 2;\n  }\n}\n",
       "Error: line 2: file   : duplicate case labels.\n"},
      // Distinct values, and equal values in different switches, are fine.
      {"void f(int x, int n) {\n  switch (x) {\n  case 1: n = 1;\n  case -1: n = 2;\n  default: n = 3;\n  }\n}\n", ""},
      {"void f(int x, int n) {\n  switch (x) {\n  case 1: switch (n) { case 1: n = 2; }\n  default: n = 3;\n  }\n}\n",
       ""},
  };
  for (const error_row& row : rows) {
    SCOPED_TRACE(row.text);
    parser_start_clean();
    SetUp();
    parse_function(row.text);
    EXPECT_EQ(errors(), row.errors);
  }
}

TEST_F(loops_test, SwitchSuccessorsAreTheCaseTargetsInSourceOrderThenTheEnd) {
  parse_function(
      "void f(int x, int n) {\n"
      "  switch (x) {\n"
      "  case 3: n = 1;\n"
      "  default: n = 2; break;\n"
      "  case 2 * 3: n = 3;\n"
      "  }\n"
      "  n = 4;\n"
      "}\n");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(kinds_from(stmt_kind_switch, stmt_kind_assignment), "switch target assign");
  statement_record* sw = nth_of_kind(stmt_kind_switch);
  ASSERT_NE(sw, nullptr);
  statement_record* case3 = nth_of_kind(stmt_kind_target, 0);
  statement_record* dflt = nth_of_kind(stmt_kind_target, 1);
  statement_record* case6 = nth_of_kind(stmt_kind_target, 2);
  statement_record* brk = nth_of_kind(stmt_kind_target, 3);
  statement_record* end = nth_of_kind(stmt_kind_switch, 1);
  ASSERT_NE(brk, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->stmt_expression, nullptr);
  EXPECT_EQ(succs_of(sw), (std::vector<const statement_record*>{case3, dflt, case6, end}));
  // The case expressions: a constant stays as written, a constant expression becomes the constant
  // of its value; default has none.
  EXPECT_EQ(ir_dump_expression(case3->stmt_expression).substr(0, 1), "#");
  EXPECT_EQ(dflt->stmt_expression, nullptr);
  EXPECT_EQ(ir_dump_expression(case6->stmt_expression), "6");
  // Fall-through from n = 1 into default; the break ends the default's code, so case 6 is
  // reached from the SWITCH only.
  statement_record* n1 = next_of(case3);
  statement_record* n3 = next_of(case6);
  EXPECT_EQ(preds_of(case3), (std::vector<const statement_record*>{sw}));
  EXPECT_EQ(preds_of(dflt), (std::vector<const statement_record*>{sw, n1}));
  EXPECT_EQ(preds_of(case6), (std::vector<const statement_record*>{sw}));
  EXPECT_EQ(preds_of(end), (std::vector<const statement_record*>{sw, n3}));
  // The break target follows the end and joins the break with the end.
  EXPECT_EQ(next_of(end), brk);
  const statement_record* go = nth_of_kind(stmt_kind_goto);
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(succs_of(go), (std::vector<const statement_record*>{brk}));
  EXPECT_EQ(preds_of(brk), (std::vector<const statement_record*>{go, end}));
  EXPECT_EQ(succs_of(brk), (std::vector<const statement_record*>{next_of(brk)}));
}

TEST_F(loops_test, SwitchCodeBeforeTheFirstLabelAndSwitchExpressionSideEffects) {
  // Code before the first label is reached by nothing: a null statement without predecessor leads to it.
  parse_function("void f(int x, int n) {\n  switch (x) {\n  n = 0;\n  case 1: n = 1;\n  }\n}\n");
  EXPECT_EQ(kinds_from(stmt_kind_switch, stmt_kind_switch), "switch null assign target assign endswitch");
  const statement_record* null_stmt = nth_of_kind(stmt_kind_null);
  ASSERT_NE(null_stmt, nullptr);
  EXPECT_EQ(preds_of(null_stmt), std::vector<const statement_record*>{});
  EXPECT_EQ(succs_of(null_stmt), (std::vector<const statement_record*>{next_of(null_stmt)}));
  EXPECT_EQ(succs_of(nth_of_kind(stmt_kind_switch)),
            (std::vector<const statement_record*>{nth_of_kind(stmt_kind_target), nth_of_kind(stmt_kind_switch, 1)}));

  // The side effects of the switch expression run before the SWITCH.
  parser_start_clean();
  SetUp();
  const std::string dump = parse_function("void f(int i, int n) {\n  switch (i++) { case 1: n = 1; }\n}\n");
  EXPECT_EQ(kinds_from(stmt_kind_assignment, stmt_kind_target), "assign switch target") << dump;
  statement_record* sw = nth_of_kind(stmt_kind_switch);
  ASSERT_NE(sw, nullptr) << dump;
  EXPECT_EQ(preds_of(sw), (std::vector<const statement_record*>{nth_of_kind(stmt_kind_assignment)})) << dump;
}

TEST_F(loops_test, ContinueAndBreakInASwitchInALoopBelongToTheLoopAndTheSwitch) {
  parse_function(
      "void f(int x, int n) {\n"
      "  while (x) {\n"
      "    switch (x) { case 1: continue; case 2: break; }\n"
      "    n = 1;\n"
      "  }\n"
      "}\n");
  const statement_record* cont = nth_of_kind(stmt_kind_goto, 0);
  const statement_record* brk = nth_of_kind(stmt_kind_goto, 1);
  const statement_record* end_switch = nth_of_kind(stmt_kind_switch, 1);
  const statement_record* end_while = nth_of_kind(stmt_kind_end_do);
  ASSERT_NE(brk, nullptr);
  ASSERT_NE(end_switch, nullptr);
  ASSERT_NE(end_while, nullptr);
  // The break leads to the target right after the switch; the continue to the one at the end of the body.
  ASSERT_EQ(brk->flow_succ_count, 1);
  EXPECT_EQ(brk->flow_succs[0], next_of(end_switch));
  ASSERT_EQ(cont->flow_succ_count, 1);
  EXPECT_EQ(next_of(cont->flow_succs[0]), end_while);
  EXPECT_EQ(cont->flow_succs[0]->type_of_statement, stmt_kind_target);
}

TEST_F(loops_test, AContinueEndingAThenPartTurnsTheRestOfTheBodyIntoTheElsePart) {
  parse_function(
      "void f(int x, int c, int s, int t) {\n"
      "  while (x) {\n"
      "    if (c) { s = 1; continue; }\n"
      "    t = 2;\n"
      "  }\n"
      "}\n");
  EXPECT_EQ(kinds_from(stmt_kind_do_while, stmt_kind_end_do), "while if assign else assign endif endwhile");
  const statement_record* if_stmt = nth_of_kind(stmt_kind_block_if);
  const statement_record* else_stmt = nth_of_kind(stmt_kind_else);
  const statement_record* end_if = nth_of_kind(stmt_kind_end_if);
  ASSERT_NE(if_stmt, nullptr);
  ASSERT_NE(else_stmt, nullptr);
  ASSERT_NE(end_if, nullptr);
  const statement_record* s1 = next_of(if_stmt);
  const statement_record* t2 = next_of(else_stmt);
  EXPECT_EQ(succs_of(if_stmt), (std::vector<const statement_record*>{s1, else_stmt}));
  EXPECT_EQ(preds_of(else_stmt), (std::vector<const statement_record*>{if_stmt}));
  EXPECT_EQ(succs_of(s1), (std::vector<const statement_record*>{end_if}));
  EXPECT_EQ(preds_of(end_if), (std::vector<const statement_record*>{s1, t2}));
  EXPECT_EQ(preds_of(nth_of_kind(stmt_kind_end_do)), (std::vector<const statement_record*>{end_if}));
}

TEST_F(loops_test, ContinuesThatCannotBecomeAnElseLeadToATargetAtTheEndOfTheBody) {
  const char* const bodies[] = {
      // The then-part holds only the continue.
      "if (c) continue; t = 2;",
      // The IF is the last statement of the body.
      "t = 2; if (c) { s = 1; continue; }",
      // The IF already has an else part.
      "if (c) { s = 1; continue; } else t = 3; t = 2;",
      // The rest of the body holds a case target of a switch.
      "if (c) { s = 1; continue; } t = 2; switch (x) { case 1: t = 3; }",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    parser_start_clean();
    SetUp();
    const std::string dump = parse_function(std::string("void f(int x, int c, int s, int t) {\n  while (x) { ") +
                                            body + " }\n}\n");
    const statement_record* go = nth_of_kind(stmt_kind_goto);
    const statement_record* end_while = nth_of_kind(stmt_kind_end_do);
    ASSERT_NE(go, nullptr) << dump;
    ASSERT_NE(end_while, nullptr) << dump;
    ASSERT_EQ(go->flow_succ_count, 1) << dump;
    const statement_record* target = go->flow_succs[0];
    ASSERT_NE(target, nullptr) << dump;
    EXPECT_EQ(target->type_of_statement, stmt_kind_target) << dump;
    EXPECT_EQ(next_of(target), end_while) << dump;
    EXPECT_EQ(preds_of(end_while), (std::vector<const statement_record*>{target})) << dump;
  }
}

TEST_F(loops_test, DoWhileLoopsJumpBackFromABlockIf) {
  parse_function("void f(int c, int t) {\n  do { t = 1; } while (c);\n  t = 2;\n}\n");
  EXPECT_EQ(kinds_from(stmt_kind_target, stmt_kind_end_if), "target assign if goto endif");
  statement_record* top = nth_of_kind(stmt_kind_target);
  const statement_record* body = next_of(top);
  const statement_record* if_stmt = nth_of_kind(stmt_kind_block_if);
  const statement_record* go = nth_of_kind(stmt_kind_goto);
  const statement_record* end_if = nth_of_kind(stmt_kind_end_if);
  ASSERT_NE(end_if, nullptr);
  EXPECT_NE(top->label, 0);
  ASSERT_EQ(top->flow_pred_count, 2);
  EXPECT_EQ(top->flow_preds[1], go);
  EXPECT_EQ(succs_of(top), (std::vector<const statement_record*>{body}));
  EXPECT_EQ(preds_of(if_stmt), (std::vector<const statement_record*>{body}));
  EXPECT_EQ(succs_of(if_stmt), (std::vector<const statement_record*>{go, end_if}));
  EXPECT_EQ(succs_of(go), (std::vector<const statement_record*>{top}));
  EXPECT_EQ(preds_of(end_if), (std::vector<const statement_record*>{if_stmt}));
  EXPECT_EQ(succs_of(end_if), (std::vector<const statement_record*>{next_of(end_if)}));
  // No loop block: the statements stay in the unit's block.
  EXPECT_EQ(top->block, current_unit_globals.root_block);
  EXPECT_EQ(go->block, current_unit_globals.root_block);
}

TEST_F(loops_test, DoWhileLoopsWithEmptyBodiesContinuesAndConditionSideEffects) {
  // The empty compound statement is one empty statement.
  parse_function("void f(int c) {\n  do {} while (c);\n}\n");
  EXPECT_EQ(kinds_from(stmt_kind_target, stmt_kind_end_if), "target continue if goto endif");

  // A continue jumps to a target in front of the test.
  parser_start_clean();
  SetUp();
  parse_function("void f(int c, int t) {\n  do { if (t) continue; t = 1; } while (c);\n}\n");
  EXPECT_EQ(kinds_from(stmt_kind_block_if, stmt_kind_end_if), "if goto endif");
  const statement_record* cont = nth_of_kind(stmt_kind_goto, 0);
  const statement_record* back = nth_of_kind(stmt_kind_goto, 1);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(cont->flow_succ_count, 1);
  const statement_record* target = cont->flow_succs[0];
  EXPECT_EQ(target->type_of_statement, stmt_kind_target);
  EXPECT_EQ(next_of(target), nth_of_kind(stmt_kind_block_if, 1));
  EXPECT_EQ(succs_of(back), (std::vector<const statement_record*>{nth_of_kind(stmt_kind_target, 0)}));

  // The side effects of the condition run between the body and the test.
  parser_start_clean();
  SetUp();
  parse_function("void f(int i, int t) {\n  do t = 1; while (i++);\n}\n");
  EXPECT_EQ(kinds_from(stmt_kind_target, stmt_kind_end_if), "target assign assign if goto endif");
  const statement_record* inc = next_of(next_of(nth_of_kind(stmt_kind_target)));
  EXPECT_EQ(succs_of(inc), (std::vector<const statement_record*>{nth_of_kind(stmt_kind_block_if)}));
}

// A while loop whose condition has side effects runs them before the first test and again at the
// end of every pass: the statements in front of the WHILE are copied to the end of the body.
TEST_F(loops_test, WhileConditionSideEffectsRunBeforeEveryTest) {
  struct row {
    const char* condition;
    const char* body;
  };
  const row rows[] = {
      {"g(i++)", "t = 1;"},
      {"(i = i - 1)", "t = 1;"},
      {"(t = g(i)) > 0", "i = i + 1;"},
      // A continue must reach the copy too.
      {"g(i++)", "{ if (t) continue; t = 1; }"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.condition);
    SCOPED_TRACE(r.body);
    parser_start_clean();
    SetUp();
    const std::string dump = parse_function(std::string("int g(int); void f(int i, int t) {\n  while (") +
                                            r.condition + ") " + r.body + "\n}\n");
    const std::vector<statement_record*> all = lexical_statements();
    statement_record* head = nth_of_kind(stmt_kind_do_while);
    statement_record* end = nth_of_kind(stmt_kind_end_do);
    ASSERT_NE(head, nullptr) << dump;
    ASSERT_NE(end, nullptr) << dump;
    // The assignments in front of the head, after the unit's entry statement.
    std::vector<std::string> before;
    std::size_t i = 0;
    while (i < all.size() && all[i] != head) ++i;
    std::size_t j = i;
    while (j > 0 && all[j - 1]->type_of_statement == stmt_kind_assignment) {
      --j;
      before.insert(before.begin(), ir_dump_expression(all[j]->stmt_expression));
    }
    ASSERT_FALSE(before.empty()) << dump;
    ASSERT_EQ(head->flow_pred_count, 2) << dump;
    EXPECT_EQ(head->flow_preds[0], all[i - 1]) << dump;
    // The same assignments right before the END WHILE.
    std::size_t k = i;
    while (k < all.size() && all[k] != end) ++k;
    ASSERT_GE(k, before.size()) << dump;
    std::vector<std::string> again;
    for (std::size_t m = k - before.size(); m < k; ++m) again.push_back(ir_dump_expression(all[m]->stmt_expression));
    EXPECT_EQ(again, before) << dump;
    EXPECT_EQ(preds_of(end), (std::vector<const statement_record*>{all[k - 1]})) << dump;
    // The copy is reached from the end of the body (here the continue target when there is one).
    const statement_record* copy_first = all[k - before.size()];
    ASSERT_EQ(copy_first->flow_pred_count, 1) << dump;
    const statement_record* into_copy = copy_first->flow_preds[0];
    EXPECT_EQ(into_copy, all[k - before.size() - 1]) << dump;
    if (nth_of_kind(stmt_kind_goto) != nullptr) {
      EXPECT_EQ(into_copy->type_of_statement, stmt_kind_target) << dump;
      EXPECT_EQ(nth_of_kind(stmt_kind_goto)->flow_succs[0], into_copy) << dump;
    }
  }
}

TEST(loop_upper_bound_relation, FollowsTheAscendingFlag) {
  block_record up;
  up.block_flags = block_flag_ascending;
  block_record down;
  EXPECT_EQ(c_for_loops_continuation_relation(&up), 19);
  EXPECT_EQ(c_for_loops_continuation_relation(&down), 23);
}

TEST(loop_schedule, PacksTheThreeSettings) {
  EXPECT_EQ(loop_schedule_pack(0, 0, 0), 0);
  EXPECT_EQ(loop_schedule_pack(255, 5, 1000000), 255 * (1 << 23) + 5 * (1 << 20) + 1000000);
  EXPECT_EQ(loop_schedule_pack(0, 0, 7), 7);
}

// Loop blocks carry the kernel options in force for them, folded as for the unit's root block:
// the scalar-optimization level 2 mark is on every loop's block of a unit parsed at that level.
TEST_F(loops_test, LoopBlocksCarryTheOptionWordsOfTheRootBlock) {
  opt_values_init();
  for (int32_t& m : kernel_option_values.maximum) m = 9999999;
  kernel_option_values.unit_scope_entered = true;
  opt_set_value(72, 2, 1, false);
  parse_function("int f(int n) { int i, s = 0; for (i = 0; i < n; i++) s += i; while (s > 9) s--; return s; }\n");
  int loops = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement != stmt_kind_do && s->type_of_statement != stmt_kind_do_while) continue;
    ++loops;
    ASSERT_NE(s->block, nullptr);
    EXPECT_NE(s->block, current_unit_globals.root_block);
    EXPECT_EQ(s->block->feature_flags, current_unit_globals.root_block->feature_flags);
    EXPECT_NE(s->block->feature_flags & feature_scalaropt_2, 0u);
  }
  EXPECT_EQ(loops, 2);
}

// The DO's lower bound copies the init value only when no later init statement assigns what it
// reads: with `i = j, j = 0` the copy would read the new j.
TEST_F(loops_test, LowerBoundReadingALaterInitTargetIsNotCopied) {
  const std::string later = parse_function("int a[10]; int j; void f(int n) { int i; for (i = j, j = 0; i < n; i++) a[i] = 0; }\n");
  const std::string plain = parse_function("int a[10]; int j; void f(int n) { int i; for (i = j; i < n; i++) a[i] = 0; }\n");
  ASSERT_TRUE(has_line_with(later, " do line")) << later;
  ASSERT_TRUE(has_line_with(plain, " do line")) << plain;
  // The DO clause "(165 #i= (166 #lower ...": with the later assignment of j the lower bound is
  // the index itself (its value from the kept init statements); otherwise j's copy.
  const std::regex index_is_lower(R"(\(165 #([0-9]+)= \(166 #\1 )");
  EXPECT_TRUE(std::regex_search(later, index_is_lower)) << later;
  EXPECT_FALSE(std::regex_search(plain, index_is_lower)) << plain;
  EXPECT_TRUE(has_line_with(later, "assign")) << later;
}

}  // namespace
}  // namespace lor::test
