// DO-loop control: clause chains, trip counts, "runs at least once", trip-count placeholders,
// DO and DOALL forms, bounds moved into temporaries and the constant trip-count check (230953).
#include "ir/loop_control.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "messages/notation.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor {
namespace {

// Checks the DO-loop helpers on small units built from source text, where u["name"] finds the
// statement tagged @name. Tests either read a header's index and bounds into a control and pass
// them on to the trip-count code, or change a loop's block and then check its statements, flow
// edges, flags and bound words. The IR is global state, so SetUp restarts it before a test builds
// its unit. Tests that change the flow run the consistency checker afterwards.
class LoopControl : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

// The defaults act as markers: do_loop_control writes through references, so an index still at -1
// means the call left its outputs alone, while 0 means it cleared them.
struct control {
  int32_t index = -1;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
};
// Starts from a fresh control on each call, so bounds read from an earlier loop cannot show up in
// the result.
control control_of(const statement_record* s) {
  control c;
  do_loop_control(s, c.index, c.initial, c.limit, c.step);
  return c;
}

TEST_F(LoopControl, TripCountsOfConstantBounds) {
  struct row {
    const char* header;
    bool known;
    int32_t count;
  };
  // The expected counts follow (limit - initial + step) / step: 1, 10, 3 gives 12 / 3 = 4, and 10,
  // 1, -3 gives -12 / -3 = 4. The result is not raised to zero, so 5, -5 gives -9. A zero step or
  // a symbolic limit has no known count.
  for (const row r : {row{"do i = 1, 10", true, 10}, row{"do i = 10, 1, -1", true, 10}, row{"do i = 1, 0", true, 0},
                      row{"do i = 1, 10, 3", true, 4}, row{"do i = 10, 1, -3", true, 4},
                      row{"do i = 1, 10, 0", false, 0}, row{"do i = 1, n", false, 0}, row{"do i = 5, -5", true, -9}}) {
    // Every row tags its header @h and builds its own unit, so the IR is restarted within the loop
    // as well as in SetUp.
    test::start_ir();
    test::ir_unit u = test::build_unit(std::string("@h ") + r.header + "\nenddo");
    // Negative literals as the front end gives them: constants, not negations.
    for (expression_node* cell = u["h"]->stmt_expression; cell != nullptr; cell = cell->right_node()) {
      expression_node* b = cell->left_node();
      // A negation keeps its operand on the right, so -1 arrives as a negate over the constant 1
      // and is replaced by the single constant -1. Only the cell's left operand changes, which
      // leaves the chain through the right operands intact for the walk.
      if (b->type_of_operation == op_negate)
        cell->set_left_node(expr_make_int_constant(-b->right_node()->left_value()));
    }
    const control c = control_of(u["h"]);
    // No row expects -99, so a call that reports a known count without storing it fails the
    // comparison below.
    int32_t count = -99;
    EXPECT_EQ(do_trip_count(c.initial, c.limit, c.step, count), r.known) << r.header;
    if (r.known) {
      EXPECT_EQ(count, r.count) << r.header;
    }
  }
}

TEST_F(LoopControl, ClauseChainsAndSubstitutedBounds) {
  test::ir_unit u = test::build_unit("@h do i = 2, 9\nenddo\n@x x = 1");
  control c = control_of(u["h"]);
  EXPECT_EQ(c.index, u.symbol("i"));
  EXPECT_EQ(c.step, nullptr);  // no 168 cell
  // A statement that is no DO header gives an empty control; nil leaves the variables alone.
  c = control_of(u["x"]);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(c.initial, nullptr);
  EXPECT_EQ(c.limit, nullptr);
  // Puts the -1 marker back; the call above left 0 there, which would hide whether the nil call
  // writes anything.
  c = control{};
  do_loop_control(nullptr, c.index, c.initial, c.limit, c.step);
  EXPECT_EQ(c.index, -1);
  // A bound wrapped in a substitution marker counts with the substituted value.
  c = control_of(u["h"]);
  // The marker holds the original bound on the left and the substituted value on the right. The
  // left side is the symbol n, so a count can be known only if the right side is read.
  expression_node* marker = expr_new_node(true);
  marker->type_of_operation = op_substituted_pair;
  marker->set_left_node(test::build_expression(u, "n"));
  marker->set_right_node(expr_make_int_constant(20));
  int32_t count = 0;
  // The initial value is 2, the substituted limit 20 and the missing step counts as 1, so the
  // count is 20 - 2 + 1 = 19.
  ASSERT_TRUE(do_trip_count(c.initial, marker, nullptr, count));
  EXPECT_EQ(count, 19);
}

TEST_F(LoopControl, RunsAtLeastOnceOnlyWhenTheLoopAsksForTheTest) {
  test::ir_unit u = test::build_unit("@empty do i = 1, 0\nenddo\n@full do j = 1, 3\nenddo\n@b box\nendbox");
  block_record* empty = u["empty"]->block;
  block_record* full = u["full"]->block;
  block_record* box = u["b"]->block;
  EXPECT_TRUE(do_loop_runs_once_or_more(empty));  // no 0x20000: counts as running
  // With the flag set on all three blocks, the answers depend on the blocks themselves: 1, 0
  // counts to 0 and fails, 1, 3 counts to 3 and passes.
  empty->block_flags2 |= block_flag2_zero_trip;
  full->block_flags2 |= block_flag2_zero_trip;
  box->block_flags2 |= block_flag2_zero_trip;
  EXPECT_FALSE(do_loop_runs_once_or_more(empty));
  EXPECT_TRUE(do_loop_runs_once_or_more(full));
  EXPECT_FALSE(do_loop_runs_once_or_more(box));  // not a DO loop
}

TEST_F(LoopControl, DoAndDoallFormsKeepTheFlowConsistent) {
  test::ir_unit u = test::build_unit(R"(
    @h continue
    x = 1
    @t continue
    @exit y = 2
  )");
  // The block starts as a FORALL around two plain CONTINUE statements, so the DO and ENDDO kinds
  // checked below come from stmt_form_do_pair.
  block_record* loop = add_block(block_kind_forall, u["h"], u["t"]);
  stmt_form_do_pair(loop);
  EXPECT_EQ(loop->block_kind, block_kind_wrapped_loop);
  EXPECT_EQ(u["h"]->type_of_statement, stmt_kind_do);
  EXPECT_EQ(u["t"]->type_of_statement, stmt_kind_enddo);
  // In DO form the header's second successor is the loop exit, and the end statement leads back to
  // the header.
  EXPECT_EQ(u["h"]->flow_succs[1], u["exit"]);
  EXPECT_EQ(u["exit"]->flow_preds[0], u["h"]);
  EXPECT_EQ(u["t"]->flow_succs[0], u["h"]);
  // Message 290001 marks the header (class 29, never listed).
  EXPECT_NE(u["h"]->stmt_marks & (1u << 29), 0u);
  EXPECT_IR_CONSISTENT();

  block_convert_to_doall(loop);
  EXPECT_EQ(loop->block_kind, block_kind_doall);
  EXPECT_EQ(u["h"]->type_of_statement, stmt_kind_doall);
  EXPECT_EQ(u["t"]->type_of_statement, stmt_kind_end_doall);
  // DOALL form has no back edge: the exit is now reached from the end statement, and the header
  // keeps one predecessor and one successor.
  ASSERT_EQ(u["t"]->flow_succ_count, 1);
  EXPECT_EQ(u["t"]->flow_succs[0], u["exit"]);
  EXPECT_EQ(u["exit"]->flow_preds[0], u["t"]);
  EXPECT_EQ(u["h"]->flow_pred_count, 1);
  EXPECT_EQ(u["h"]->flow_succ_count, 1);
  EXPECT_IR_CONSISTENT();

  // And back to DO form.
  stmt_form_do_pair(loop);
  // Converting back must restore both edges in their places: the exit as the header's second
  // successor and the back edge as its second predecessor, after the entry edge.
  EXPECT_EQ(u["h"]->flow_succs[1], u["exit"]);
  EXPECT_EQ(u["h"]->flow_preds[1], u["t"]);
  EXPECT_IR_CONSISTENT();
}

TEST_F(LoopControl, BoundsThatReadTheIndexMoveIntoTemporaries) {
  test::ir_unit u = test::build_unit(R"(
    @h do i = 1, i + n
      x = i
    enddo
    @g do j = 1, n
    enddo
  )");
  // The bounds 1 and n do not read j, so there is nothing to move and the call returns false.
  EXPECT_FALSE(do_bounds_detach_index(u["g"]->block));
  ASSERT_TRUE(do_bounds_detach_index(u["h"]->block));
  // The limit i + n reads the index, so its value is computed by a new assignment placed right
  // before the header, and the header then uses only the temporary.
  statement_record* assign = u["h"]->lexical_pred;
  ASSERT_EQ(assign->type_of_statement, stmt_kind_assignment);
  const control c = control_of(u["h"]);
  ASSERT_EQ(c.limit->type_of_operation, op_ref_use);
  const int32_t temp = c.limit->right_value();
  EXPECT_NE(temp, u.symbol("n"));
  EXPECT_NE(sym_fetch(temp)->flags & flag_generated, 0u);
  EXPECT_EQ(assign->stmt_expression->left_node()->type_of_operation, op_ref_def);
  EXPECT_EQ(assign->stmt_expression->left_node()->right_value(), temp);
  EXPECT_EQ(assign->stmt_expression->right_node()->type_of_operation, op_add);
  EXPECT_EQ(assign->line, u["h"]->line);
  EXPECT_EQ(u["h"]->flow_preds[0], assign);  // on the entry edge, not the back edge
  EXPECT_IR_CONSISTENT();
  // A loop excluded by the trip-count check is left alone.
  test::ir_unit v = test::build_unit("@h do i = i, 5\nenddo");
  // The initial value reads the index here, so the refusal is due to the flag and not to the
  // bounds.
  v["h"]->block->block_flags2 |= block_flag2_not_optimized;
  EXPECT_FALSE(do_bounds_detach_index(v["h"]->block));
}

TEST_F(LoopControl, TripCountPlaceholdersExpandToTheLoopsCount) {
  temp_pool_init();  // counts not yet known are computed on demand
  test::ir_unit u = test::build_unit(R"(
    @h do i = 1, n
    enddo
    @o do j = 1, n
    enddo
    @x x = 1
    @y y = 1
    @z z = 1
  )");
  block_record* loop = u["h"]->block;
  block_record* other = u["o"]->block;
  // Builds a placeholder of the given operator whose left operand is a block rather than an
  // expression; that block decides which loop's count replaces it.
  auto placeholder = [](int32_t op, block_record* b) {
    expression_node* p = expr_new_node(true);
    p->type_of_operation = op;
    p->set_left_block(b);
    return p;
  };
  expression_node* count = test::build_expression(u, "n - 1");
  // A bound word is a symbol number when positive, a negated expression number when negative, and
  // 0 when there is none.
  loop->bound_expressions[0] = -expr_ptr_to_num(count, false);
  loop->bound_expressions[1] = 0;
  u["x"]->stmt_expression->set_right_node(expr_make_op(placeholder(176, loop), op_add, placeholder(176, other)));
  u["y"]->stmt_expression->set_right_node(placeholder(181, loop));  // its own count is computed
  block_expand_tripcount_refs(loop);
  const expression_node* x = u["x"]->stmt_expression->right_node();
  EXPECT_EQ(x->left_node()->type_of_operation, op_subtract);
  // The placeholder gets a copy of the count. Sharing the node would leave x pointing at a freed
  // expression once the bounds are disposed of below.
  EXPECT_NE(x->left_node(), count);
  EXPECT_EQ(x->right_node()->type_of_operation, op_tripcount);  // another block's placeholder stays
  EXPECT_EQ(u["y"]->stmt_expression->right_node()->type_of_operation, op_ref_use);  // the count's temporary

  // A symbol count; a loop without one gets its count computed, and the operand is never left empty.
  loop->bound_expressions[0] = u.symbol("n");
  u["z"]->stmt_expression->set_right_node(placeholder(176, loop));
  expression_node* e = u["z"]->stmt_expression;
  expr_expand_tripcount_ref(e, loop);
  EXPECT_EQ(u["z"]->stmt_expression->right_node()->right_value(), u.symbol("n"));
  expression_node* alone = placeholder(176, other);
  // Here the placeholder is the whole expression, so the call has to replace the caller's own
  // pointer and not an operand of some parent node.
  expr_expand_tripcount_ref(alone, other);
  EXPECT_NE(alone, nullptr);

  // Disposing the bounds frees the owned expression and clears the words.
  loop->bound_expressions[0] = -expr_ptr_to_num(count, false);
  other->bound_expressions[2] = -expr_ptr_to_num(test::build_expression(u, "n"), false);
  block_dispose_bounds(loop, true);
  // A freed node is recognised by its operator being reset to op_none.
  EXPECT_EQ(count->type_of_operation, op_none);
  EXPECT_EQ(loop->bound_expressions[0], 0);
  EXPECT_NE(other->bound_expressions[2], 0);
  // Starting from the unit block with false, the call reaches the loops below it and clears the
  // word that the previous call left in place.
  block_dispose_bounds(u.unit_block, false);
  EXPECT_EQ(other->bound_expressions[2], 0);
}

TEST_F(LoopControl, LoopsWhoseConstantTripCountCannotBeEvaluatedAreReportedOnce) {
  test::ir_unit u = test::build_unit(R"(
    @ok do i = 1, 10
    enddo
    @sym do j = m, n
    enddo
    @bad do k = 1, 10, 0
      @inner do l = 1, 10, 0
      enddo
    enddo
  )");
  block_record* bad = u["bad"]->block;
  // The candidate flags are set first, so the check below shows that the pass removes them from a
  // loop it excludes.
  bad->block_flags |= block_flags_parallel_candidates;
  block_check_constant_tripcounts(current_unit_globals.root_block);
  EXPECT_EQ(bad->block_flags & block_flags_parallel_candidates, 0u);
  EXPECT_NE(bad->block_flags2 & block_flag2_not_optimized, 0u);
  EXPECT_EQ(u["ok"]->block->block_flags2 & block_flag2_not_optimized, 0u);
  EXPECT_EQ(u["sym"]->block->block_flags2 & block_flag2_not_optimized, 0u);
  // The inner loop is checked too: both get 230953 on their headers.
  ASSERT_EQ(notation_stored_count(), 2);
  // Message 230953 is stored in two parts, class 23 and identifier 953: 23 * 10000 + 953.
  EXPECT_EQ(notation_stored(1)->message_class, 23);
  EXPECT_EQ(notation_stored(1)->identifier, 953);
  // Occurrences are numbered from 1 and the outer loop is reported before the one nested in it.
  EXPECT_EQ(notation_occurrence_statement(1), stmt_ptr_to_num(u["bad"], false));
  EXPECT_EQ(notation_occurrence_statement(2), stmt_ptr_to_num(u["inner"], false));
  // A marked loop is skipped with its subtree.
  block_check_constant_tripcounts(current_unit_globals.root_block);
  EXPECT_EQ(notation_stored_count(), 2);
}

TEST_F(LoopControl, RelatedBlocksArePointedAtTheNewBlockThroughTheTree) {
  test::ir_unit u = test::build_unit("@a do i = 1, 2\n@b do j = 1, 2\nenddo\nenddo\n@c do k = 1, 2\nenddo");
  block_record* a = u["a"]->block;
  block_record* b = u["b"]->block;
  block_record* c = u["c"]->block;
  // All three blocks start out related to a. Loop b is nested in a, while c stands beside it and
  // is also the replacement, so c ends up related to itself.
  a->related_block = b->related_block = c->related_block = a;
  block_replace_parent_ref(a, c, a);
  EXPECT_EQ(a->related_block, c);
  EXPECT_EQ(b->related_block, c);
  EXPECT_EQ(c->related_block, c);
}

}  // namespace
}  // namespace lor
