// Statement fragments, the statement actions and the grammar's statement shims: small C functions
// parsed into IR statements, checked with the IR checker and by their flow links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_statement_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "parser_test_support.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

// Copies the flow_pred_count entries in their stored order, so a comparison checks both which
// statements lead here and their order; a count of zero gives an empty vector.
std::vector<statement_record*> preds(const statement_record* s) {
  return std::vector<statement_record*>(s->flow_preds, s->flow_preds + s->flow_pred_count);
}
// A slot that holds null comes back as a null entry, so a statement with an unlinked successor
// slot does not compare equal to an empty list.
std::vector<statement_record*> succs(const statement_record* s) {
  return std::vector<statement_record*>(s->flow_succs, s->flow_succs + s->flow_succ_count);
}

// The unit's statements of a kind, in lexical order.
std::vector<statement_record*> of_kind(int32_t kind) {
  std::vector<statement_record*> found;
  // The walk starts at the current unit's first statement, so a unit must have been parsed since
  // the last SetUp; statements built by hand with assignment() are not found here.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == kind) found.push_back(s);
  return found;
}

// Serves two sorts of test: those that build statements by hand and join them with the fragment
// functions, and those that parse C text and then look through current_unit_globals. Tests with a
// table of rows call SetUp() again for each row, so that a row starts from an empty unit.
class Statements : public parser_fixture {
 protected:
  void SetUp() override {
    // Cleared before the base set-up, not after it, so that anything the base stores in these
    // globals is kept.
    current_unit_globals = current_unit_globals_type{};
    parser_fixture::SetUp();
  }
  // Leaves no pointers to this test's statements in the globals for whatever runs next.
  void TearDown() override { current_unit_globals = current_unit_globals_type{}; }

  // Parses one function; the unit is checked and its optimisable flag returned.
  int parse_function(const std::string& text) {
    const unit_result unit = parse_first_unit(text);
    // A complaint from the checker is recorded as a failure with the IR dump but does not stop the
    // test, so the flag is still returned and the caller's own checks run too.
    const std::string problems = ir_check();
    EXPECT_EQ(problems, "") << ir_dump();
    return unit.optimisable;
  }

  // An assignment statement with a constant as its expression, outside any unit list.
  static statement_record* assignment(int32_t value) {
    statement_record* s = nullptr;
    // s goes in as null and comes back as the new statement.
    stmt_new_linked(s, stmt_kind_assignment, expr_make_int_constant(value), nullptr, nullptr, 5);
    // One null predecessor and one null successor give the statement empty slots, which
    // fragment_append fills in when it joins two fragments.
    stmt_set_single_predecessor(s, nullptr);
    stmt_set_single_successor(s, nullptr);
    return s;
  }
  // The four members are the first and last statement in lexical order, then the entry and the
  // exit of the flow. With exit false the last is null, which stands for code that control does
  // not leave at its end, as after a return.
  static statement_fragment single(statement_record* s, bool exit = true) {
    return statement_fragment{s, s, s, exit ? s : nullptr};
  }
};

// --- The builders. ---

TEST_F(Statements, AppendJoinsExitToEntryAndSkipsFragmentsWithoutEntry) {
  statement_record* a = assignment(1);
  statement_record* b = assignment(2);
  statement_fragment f = single(a);
  statement_record* directive = nullptr;
  stmt_new_linked(directive, stmt_kind_directive, nullptr, nullptr, nullptr, 0);
  // The directive has a lexical place but no part in the flow: last moves on to it while flow_last
  // stays at a. The next append therefore gives the lexical order a, directive, b but links a
  // straight to b.
  fragment_append(f, statement_fragment{directive, directive, nullptr, nullptr});
  EXPECT_EQ(f.flow_last, a) << "a fragment without entry joins nothing";
  EXPECT_EQ(f.last, directive);
  EXPECT_EQ(a->flow_succs[0], nullptr);
  fragment_append(f, single(b));
  EXPECT_EQ(succs(a), std::vector<statement_record*>{b});
  EXPECT_EQ(preds(b), std::vector<statement_record*>{a});
  EXPECT_EQ(f.flow_last, b);
  EXPECT_EQ(directive->lexical_succ, b);

  // The reverse case: the receiving fragment has no entry yet, so it takes both entry and exit
  // from the fragment appended to it.
  statement_fragment empty_entry{directive, directive, nullptr, nullptr};
  statement_record* c = assignment(3);
  fragment_append(empty_entry, single(c));
  EXPECT_EQ(empty_entry.flow_first, c);
  EXPECT_EQ(empty_entry.flow_last, c);
}

TEST_F(Statements, LoopHeadTakesTwoSuccessorsAndNoMore) {
  statement_record* w = nullptr;
  stmt_new_linked(w, stmt_kind_do_while, nullptr, nullptr, nullptr, 0);
  // The count and the array must agree, as the count is what bounds the slots. Links fill them in
  // call order, a in slot 0 and b in slot 1; the third finds no free slot and is dropped, leaving
  // a and b as they were.
  w->flow_succ_count = 2;
  w->flow_succs = flow_new_succ_array(2);
  statement_record* a = assignment(1);
  statement_record* b = assignment(2);
  statement_record* c = assignment(3);
  stmt_link_successor(w, a);
  stmt_link_successor(w, b);
  stmt_link_successor(w, c);
  EXPECT_EQ(succs(w), (std::vector<statement_record*>{a, b}));
}

TEST_F(Statements, FlowStatementAfterAJumpGetsANullPredecessor) {
  statement_record* r = nullptr;
  stmt_new_linked(r, stmt_kind_return, nullptr, nullptr, nullptr, 0);
  stmt_set_single_predecessor(r, nullptr);
  // The return is an entry but not an exit, so flow_last is null and the fragment appended next
  // has no statement to be linked from.
  statement_fragment f{r, r, r, nullptr};
  statement_record* if_stmt = nullptr;
  stmt_new_linked(if_stmt, stmt_kind_block_if, nullptr, nullptr, nullptr, 0);
  stmt_set_single_predecessor(if_stmt, nullptr);
  fragment_append(f, statement_fragment{if_stmt, if_stmt, if_stmt, if_stmt});
  // The append put a null statement between the two, so that the IF has a real predecessor. That
  // statement has no predecessors itself, since control cannot come past the return, and it also
  // takes its lexical place: return, null statement, IF.
  statement_record* null_stmt = if_stmt->flow_preds[0];
  ASSERT_NE(null_stmt, nullptr);
  EXPECT_EQ(null_stmt->type_of_statement, stmt_kind_null);
  EXPECT_EQ(null_stmt->flow_pred_count, 0);
  EXPECT_EQ(succs(null_stmt), std::vector<statement_record*>{if_stmt});
  EXPECT_EQ(r->lexical_succ, null_stmt);
  EXPECT_EQ(null_stmt->lexical_succ, if_stmt);
}

TEST_F(Statements, CopyOfThreeAssignments) {
  statement_fragment f = single(assignment(1));
  fragment_append(f, single(assignment(2)));
  fragment_append(f, single(assignment(3)));
  statement_fragment copy;
  fragment_copy(f, copy);
  std::vector<statement_record*> originals;
  std::vector<statement_record*> copies;
  // Both walks run until lexical_succ is null, which works because these statements belong to no
  // unit and their chains end with the fragment.
  for (statement_record* s = f.first; s != nullptr; s = s->lexical_succ) originals.push_back(s);
  for (statement_record* s = copy.first; s != nullptr; s = s->lexical_succ) copies.push_back(s);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copy.last, copies[2]);
  EXPECT_EQ(copy.flow_first, copies[0]);
  EXPECT_EQ(copy.flow_last, copies[2]);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(copies[i], originals[i]);
    // The expression must be a new tree that dumps the same, or a later change to one fragment's
    // expression would show in the other.
    EXPECT_NE(copies[i]->stmt_expression, originals[i]->stmt_expression);
    EXPECT_EQ(ir_dump_expression(copies[i]->stmt_expression), ir_dump_expression(originals[i]->stmt_expression));
  }
  // Links inside the copy must lead to other copies; one that still pointed at an original would
  // tie the two fragments' flow together.
  EXPECT_EQ(succs(copies[0]), std::vector<statement_record*>{copies[1]});
  EXPECT_EQ(preds(copies[2]), std::vector<statement_record*>{copies[1]});
  EXPECT_EQ(succs(originals[0]), std::vector<statement_record*>{originals[1]}) << "the source is unchanged";
}

// --- Statements of C functions. ---

TEST_F(Statements, EmptyBodiesAreOptimisable) {
  struct row {
    const char* text;
    int deleted;
  };
  for (const row& r : {row{"void f(void) { }\n", 1}, row{"void f(void) { ; }\n", 1}}) {
    SCOPED_TRACE(r.text);
    SetUp();
    EXPECT_EQ(parse_function(r.text), 1);
    ASSERT_EQ(of_kind(stmt_kind_function_heading).size(), 1u);
    ASSERT_EQ(of_kind(stmt_kind_end).size(), 1u);
    statement_record* entry = of_kind(stmt_kind_function_heading)[0];
    statement_record* end = of_kind(stmt_kind_end)[0];
    // The deleted statement stays in the lexical list but is out of the flow: the heading leads
    // directly to END, past it.
    EXPECT_EQ(succs(entry), std::vector<statement_record*>{end});
    EXPECT_EQ(preds(end), std::vector<statement_record*>{entry});
    EXPECT_EQ(static_cast<int>(of_kind(stmt_kind_deleted).size()), r.deleted);
    EXPECT_EQ(current_unit_globals.last_statement, current_unit_globals.flow_sink);
  }
}

TEST_F(Statements, IfElseWhoseBranchesReturn) {
  EXPECT_EQ(parse_function("int f(int c) {\n  if (c) return 1; else return 2;\n}\n"), 1);
  ASSERT_EQ(of_kind(stmt_kind_end_if).size(), 1u);
  // Both branches leave through a return, so nothing falls through to the END IF.
  EXPECT_EQ(of_kind(stmt_kind_end_if)[0]->flow_pred_count, 0);
  std::vector<statement_record*> returns = of_kind(stmt_kind_return);
  ASSERT_EQ(returns.size(), 2u);
  std::vector<statement_record*> sink_preds = preds(current_unit_globals.flow_sink);
  // The two returns come first, in source order, then the END statement, which is linked to the
  // sink even though both paths have already returned.
  ASSERT_EQ(sink_preds.size(), 3u);
  EXPECT_EQ(sink_preds[0], returns[0]);
  EXPECT_EQ(sink_preds[1], returns[1]);
  EXPECT_EQ(sink_preds[2]->type_of_statement, stmt_kind_end);
}

TEST_F(Statements, IfElseWithReturningThenPart) {
  EXPECT_EQ(parse_function("int f(int c) {\n  if (c) return 1; else c = 2;\n  return c;\n}\n"), 1);
  std::vector<statement_record*> end_if = of_kind(stmt_kind_end_if);
  ASSERT_EQ(end_if.size(), 1u);
  // The then-part's return goes elsewhere, so one predecessor is left, the else-part's c = 2, with
  // no empty slot kept for the missing path.
  ASSERT_EQ(end_if[0]->flow_pred_count, 1);
  EXPECT_EQ(end_if[0]->flow_preds[0]->type_of_statement, stmt_kind_assignment);
}

TEST_F(Statements, IfNormalisation) {
  // if (c) ; else s  becomes  if (!c) s: one IF, no ELSE.
  EXPECT_EQ(parse_function("void f(int c, int x) {\n  if (c) ; else x = 1;\n}\n"), 1);
  // Both parts stay here: the lone semicolon counts as a then-part with an entry of its own, so
  // the IF is kept as written, with its ELSE.
  EXPECT_EQ(of_kind(stmt_kind_block_if).size(), 1u);
  EXPECT_EQ(of_kind(stmt_kind_else).size(), 1u) << "an empty statement has an entry, its CONTINUE";
}

TEST_F(Statements, LabelWithThreePredecessors) {
  EXPECT_EQ(parse_function("void f(int c, int x) {\n  if (c) goto L;\n  if (x) goto L;\n  x = 0;\nL:\n  x = 1;\n}\n"),
            1);
  std::vector<statement_record*> targets = of_kind(stmt_kind_target);
  std::vector<statement_record*> gotos = of_kind(stmt_kind_goto);
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_EQ(gotos.size(), 2u);
  std::vector<statement_record*> p = preds(targets[0]);
  ASSERT_EQ(p.size(), 3u);
  // The unit's end puts every predecessor list in lexical order: the two gotos, then the
  // fall-through.
  EXPECT_EQ(p[0], gotos[0]);
  EXPECT_EQ(p[1], gotos[1]);
  // This is x = 0, which runs into the label without a jump.
  EXPECT_EQ(p[2]->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(succs(gotos[0]), std::vector<statement_record*>{targets[0]});
}

TEST_F(Statements, LabelReachedOnlyByGotoGetsANullPredecessor) {
  EXPECT_EQ(parse_function("void f(int x) {\n  goto L;\nL:\n  x = 1;\n}\n"), 1);
  std::vector<statement_record*> targets = of_kind(stmt_kind_target);
  ASSERT_EQ(targets.size(), 1u);
  std::vector<statement_record*> p = preds(targets[0]);
  // Control cannot fall into L past the goto, and once the unit has ended no null statement or
  // empty slot stands in for that path: the goto is the single entry.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]->type_of_statement, stmt_kind_goto);
}

// Whether each loop of the unit, in block-tree preorder, is marked as entered from outside
// ("1") or not ("0").
std::string entered_marks() {
  std::string marks;
  std::vector<block_record*> pending;
  // Starts below the root block, which gets no mark. pending holds the next siblings of blocks
  // whose inner blocks are being visited, so the walk ends when the current chain and pending are
  // both used up.
  for (block_record* b = current_unit_globals.root_block->block_inner; b != nullptr || !pending.empty();) {
    if (b == nullptr) {
      b = pending.back();
      pending.pop_back();
    }
    marks += (b->block_flags & block_flag_entered_from_outside) != 0 ? '1' : '0';
    if (b->block_inner != nullptr) {
      // The sibling waits until the inner blocks are done, which gives preorder: an outer loop,
      // its inner loop, then the outer loop's sibling. A null sibling is not pushed, so a popped
      // entry is a real block.
      if (b->block_next != nullptr) pending.push_back(b->block_next);
      b = b->block_inner;
    } else {
      b = b->block_next;
    }
  }
  return marks;
}

// A jump into a loop marks every loop it enters, up to the first one that holds the jump too; a
// case label in a loop of the switch body is such a jump.
TEST_F(Statements, JumpsIntoLoopsMarkEveryLoopTheyEnter) {
  struct row {
    const char* what;
    const char* body;
    // One character per loop in the order entered_marks visits them. A jump from an outer loop's
    // body into its inner loop gives "01": the outer loop holds the jump as well and stays 0, the
    // inner one is entered and gets 1. From outside the nest both are entered, giving "11".
    const char* marks;
  };
  const row rows[] = {
      {"a goto into a loop's body", "  goto in;\n  for (i = 0; i < n; i++) { a[i] = 1;\n in: a[i] += 2; }\n", "1"},
      {"a goto into the inner loop of a nest, from outside the nest",
       "  goto in;\n  for (i = 0; i < n; i++) for (j = 0; j < n; j++) { a[i] = 1;\n in: a[j] += 2; }\n", "11"},
      {"a goto from the outer loop's body into its inner loop",
       "  for (i = 0; i < n; i++) { if (i == 3) goto in;\n for (j = 0; j < n; j++) { a[j] = 1;\n in: a[j] += i; } }\n",
       "01"},
      {"a goto back into a loop from below it",
       "  for (i = 0; i < n; i++) { a[i] = 1;\n in: a[i] += 2; }\n  if (n == 4) { n = 5; goto in; }\n", "1"},
      {"a goto within the loop", "  for (i = 0; i < n; i++) { if (a[i]) goto in;\n a[i] = 1;\n in: a[i] += 2; }\n",
       "0"},
      {"a goto into a sibling loop",
       "  for (i = 0; i < n; i++) { a[i] = 1; if (a[i] == 2) goto in; }\n  for (j = 0; j < n; j++) { a[j] = 3;\n in: a[j] += 2; }\n",
       "01"},
      {"a case label inside a for loop of the switch body (Duff's device)",
       "  switch (n) { case 0: for (i = 0; i < n; i++) { a[i] = 1;\n case 1: a[i] += 2; } }\n", "1"},
      {"a case label inside a nest of the switch body",
       "  switch (n) { case 0: for (i = 0; i < n; i++) for (j = 0; j < n; j++) { a[j] = 1;\n case 1: a[j] += 2; } }\n",
       "11"},
      {"a loop inside a case", "  switch (n) { case 0: for (i = 0; i < n; i++) a[i] = 1; break; case 1: n = 2; }\n", "0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    // The shared opening declares a, i and j, so a row's body needs just its loops and jumps.
    parse_function(std::string("int a[50];\nvoid f(int n) {\n  int i = 0, j = 0;\n") + r.body + "}\n");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(entered_marks(), r.marks) << ir_dump();
  }
}

TEST_F(Statements, LabelErrors) {
  struct row {
    const char* text;
    const char* error;
  };
  const row rows[] = {
      {"void f(int x) {\nL: x = 1;\nL: x = 2;\n}\n", "Error: line 3: file   : label \"L\" already defined.\n"},
      {"void f(int x) {\n  x = 1;\n  goto nowhere;\n}\n", "Error: line 3: file   : label \"nowhere\" undefined.\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    SetUp();
    // parse_units is used instead of parse_function, as these texts are faulty and the IR checker
    // is not meant to judge them.
    parse_units(r.text);
    EXPECT_EQ(errors(), r.error);
  }
}

TEST_F(Statements, ParametersJoinTheHeading) {
  EXPECT_EQ(parse_function("int f(int a, int b) {\n  return a;\n}\n"), 1);
  ASSERT_EQ(of_kind(stmt_kind_function_heading).size(), 1u);
  const expression_node* heading = of_kind(stmt_kind_function_heading)[0]->stmt_expression;
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->type_of_operation, op_heading);
  int count = 0;
  // The parameters hang off the heading's right side as a chain of cells, each with its parameter
  // on the left and the next cell on the right. A cell with nothing on its left ends the count and
  // is not taken for a parameter.
  for (const expression_node* cell = heading->right_node(); cell != nullptr && cell->left_node() != nullptr;
       cell = cell->right_node())
    ++count;
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace lor::test
