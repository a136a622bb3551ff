// The DO-loop kit: a DO loop around a range of statements of a parsed function, its flow links,
// messages and block, and the original-loop records that take the block's place in the loop tree.
#include "restructure/doloop_kit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// The tests wrap statements of a parsed function in a new DO loop and then follow the lexical
// links, flow links, blocks and loop records by pointer. doloop_wrap_range builds the loop and its
// block; origloop_record_create then needs that block to place a record in the unit's loop tree.
// The helpers read the current unit afresh on each call, so statement lists taken before a wrap
// still name the original assignments.
class doloop_kit_test : public parser_fixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first, then the statement pools and the message queue are
    // emptied, so that message counts start from zero in each test.
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    c_statement_fragments_module_init();
    notation_reset();
    doloop_kit_module_init();
  }
  void parse(const std::string& text) {
    parse_first_unit(text);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(errors(), "");
    EXPECT_IR_CONSISTENT();
  }
  // The assignments of the unit in lexical order.
  static std::vector<statement_record*> assignments() {
    std::vector<statement_record*> out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_assignment) out.push_back(s);
    return out;
  }
  // Statements come back in lexical order, so an index into the result follows the order of the
  // source text.
  static std::vector<statement_record*> of_kind(int32_t kind) {
    std::vector<statement_record*> out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == kind) out.push_back(s);
    return out;
  }
  // DO i = 1, 3 over the symbol named i.
  static expression_node* control(const char* index) {
    int32_t symbol = 0;
    // The search runs to the end without stopping, so the last symbol of that name is used; with
    // no match the number stays 0.
    for (int32_t n = 1; n <= sym_count(); ++n) {
      std::string buffer(64, '\0');
      int32_t length = 0;
      sym_name(n, buffer.data(), 64, length);
      if (buffer.substr(0, static_cast<std::size_t>(length)) == index) symbol = n;
    }
    // The control is a chain through the right links: index, initial value 1, limit 3. Each value
    // hangs on the left, and the chain ends after the limit with no step node.
    return expr_make_op(expr_make_symref(symbol, op_ref_def), op_do_index,
                        expr_make_op(expr_make_int_constant(1), op_do_initial,
                                     expr_make_op(expr_make_int_constant(3), op_do_limit, nullptr)));
  }
  // The links are copied into a vector of const pointers, which lets a test compare count, order
  // and content at once.
  static std::vector<const statement_record*> succs(const statement_record* s) {
    return std::vector<const statement_record*>(s->flow_succs, s->flow_succs + s->flow_succ_count);
  }
  static std::vector<const statement_record*> preds(const statement_record* s) {
    return std::vector<const statement_record*>(s->flow_preds, s->flow_preds + s->flow_pred_count);
  }
  static std::vector<int32_t> queued_messages() {
    std::vector<int32_t> out;
    for (int32_t k = 1; k <= notation_stored_count(); ++k) {
      const message_record* m = notation_stored(k);
      // Class and identifier are packed into one number: class 18 with identifier 101 reads as
      // 180101. Stored messages are numbered from 1.
      out.push_back(m->message_class * 10000 + m->identifier);
    }
    return out;
  }
};

// The three statements serve as the one before the loop, the body and the exit.
constexpr const char* three_assignments = "int a[4]; void g(int i) { a[0] = 1; a[1] = 2; a[2] = 3; }\n";

TEST_F(doloop_kit_test, AWrappedRangeIsLinkedAsALoop) {
  parse(three_assignments);
  const std::vector<statement_record*> as = assignments();
  ASSERT_EQ(as.size(), 3u);
  statement_record* before = as[0];
  statement_record* exit = as[2];
  // The current statement is set to a known value so that the check after the call can show that
  // wrapping leaves it there.
  current_unit_globals.current_statement = before;
  block_record* loop = doloop_wrap_range(control("i"), as[1], as[1], false, doloop_msg_inserted, false);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(current_unit_globals.current_statement, before);
  ASSERT_NE(loop, nullptr);
  statement_record* head = loop->block_first;
  statement_record* end = loop->block_last;
  EXPECT_EQ(loop->block_kind, block_kind_wrapped_loop);
  EXPECT_EQ(head->type_of_statement, stmt_kind_do);
  EXPECT_EQ(end->type_of_statement, stmt_kind_enddo);
  EXPECT_EQ(head->lexical_pred, before);
  EXPECT_EQ(head->lexical_succ, as[1]);
  EXPECT_EQ(end->lexical_succ, exit);
  // The loop is left from the DO statement, not from the ENDDO, so the exit has the head as its
  // only predecessor.
  EXPECT_EQ(preds(exit), (std::vector<const statement_record*>{head}));
  EXPECT_EQ(succs(head), (std::vector<const statement_record*>{as[1], exit}));
  // The entry comes first and the back edge from the ENDDO second.
  EXPECT_EQ(preds(head), (std::vector<const statement_record*>{before, end}));
  EXPECT_EQ(succs(end), (std::vector<const statement_record*>{head}));
  EXPECT_EQ(as[1]->block, loop);
  EXPECT_EQ(loop->block_depth, 1);
  // The insertion mark (its class bit) and the caller's message.
  EXPECT_NE(head->stmt_marks & (1u << 29), 0u);
  // Exactly one message is queued; the insertion mark on the statement adds none.
  EXPECT_EQ(queued_messages(), (std::vector<int32_t>{180101}));
}

TEST_F(doloop_kit_test, KeepLinksLeavesTheLoopToTheCaller) {
  parse(three_assignments);
  const std::vector<statement_record*> as = assignments();
  // The fourth argument keeps the links as a straight line: a[0], DO, a[1], ENDDO, a[2]. There is
  // neither a back edge nor an exit edge from the head until the caller adds them, so the IR check
  // is not run here.
  block_record* loop = doloop_wrap_range(control("i"), as[1], as[1], true, 70306, false);
  statement_record* head = loop->block_first;
  statement_record* end = loop->block_last;
  EXPECT_EQ(succs(head), (std::vector<const statement_record*>{as[1]}));
  EXPECT_EQ(preds(head), (std::vector<const statement_record*>{as[0]}));
  EXPECT_EQ(succs(end), (std::vector<const statement_record*>{as[2]}));
  EXPECT_EQ(preds(as[2]), (std::vector<const statement_record*>{end}));
}

TEST_F(doloop_kit_test, LexicalPlacementFlowsPastNullStatements) {
  parse(three_assignments);
  const std::vector<statement_record*> as = assignments();
  // The last argument asks for lexical placement, and the range reaches the last assignment of the
  // function. DO and ENDDO must stand directly beside the range.
  block_record* loop = doloop_wrap_range(control("i"), as[1], as[2], false, doloop_msg_inserted, true);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(loop->block_first->lexical_succ, as[1]);
  EXPECT_EQ(as[2]->lexical_succ, loop->block_last);
  EXPECT_EQ(succs(loop->block_first)[0], as[1]);
}

TEST_F(doloop_kit_test, RecordsTakeTheBlocksPlaceInTheLoopTree) {
  parse("int a[4]; void g(int i, int k) { a[0] = 1; for (k = 0; k < 4; k++) { a[1] = 2; a[2] = 3; } a[3] = 4; }\n");
  const std::vector<statement_record*> as = assignments();
  // The for loop's own k = 0 and k++ belong to its DO control, so only the four array stores are
  // counted.
  ASSERT_EQ(as.size(), 4u);
  const std::vector<statement_record*> dos = of_kind(stmt_kind_do);
  ASSERT_EQ(dos.size(), 1u);
  block_record* for_loop = dos[0]->block;
  original_loop_record* for_record = for_loop->orig_loop;
  ASSERT_NE(for_record, nullptr);
  // The parser has already made a record for the for loop, and it heads the unit's tree before
  // anything is wrapped.
  ASSERT_EQ(current_unit_globals.origloop_root, for_record);
  // Inside the for loop: one level deeper, under its record.
  block_record* inner = doloop_wrap_range(control("i"), as[1], as[2], false, doloop_msg_inserted, false);
  origloop_record_create(inner, false, true);
  EXPECT_IR_CONSISTENT();
  original_loop_record* o = inner->orig_loop;
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->origloop_outer, for_record);
  EXPECT_EQ(o->origloop_depth, for_record->origloop_depth + 1);
  EXPECT_EQ(for_record->origloop_inner, o);
  // The unit's greatest depth has to grow with the tree: the for loop is at 1 and the new loop
  // inside it at 2.
  EXPECT_EQ(current_unit_globals.max_loop_depth, 2);
  EXPECT_EQ(o->origloop_header_line, inner->block_first->line);
  // The recorded index is the symbol number held by the reference on the left of the control's
  // index node.
  EXPECT_EQ(o->origloop_index, inner->block_first->stmt_expression->left.node()->right.value());
  // After the for loop at the top: its next sibling; before it: the unit's new head.
  block_record* after = doloop_wrap_range(control("i"), as[3], as[3], false, doloop_msg_inserted, false);
  origloop_record_create(after, false, true);
  EXPECT_EQ(for_record->origloop_next, after->orig_loop);
  EXPECT_EQ(after->orig_loop->origloop_prev, for_record);
  EXPECT_EQ(after->orig_loop->origloop_depth, 1);
  // Wrapping the first assignment puts a loop ahead of all others. The top level then reads first,
  // for loop, after, and the unit's root has to move to the new record.
  block_record* first = doloop_wrap_range(control("i"), as[0], as[0], false, doloop_msg_inserted, false);
  origloop_record_create(first, false, true);
  EXPECT_EQ(current_unit_globals.origloop_root, first->orig_loop);
  EXPECT_EQ(first->orig_loop->origloop_next, for_record);
  EXPECT_EQ(for_record->origloop_prev, first->orig_loop);
  EXPECT_IR_CONSISTENT();
}

TEST_F(doloop_kit_test, ARecordOverAnotherLoopDeepensIt) {
  parse("int a[4]; void g(int i, int k) { a[0] = 1; for (k = 0; k < 4; k++) { a[1] = 2; } a[3] = 4; }\n");
  const std::vector<statement_record*> dos = of_kind(stmt_kind_do);
  ASSERT_EQ(dos.size(), 1u);
  original_loop_record* for_record = dos[0]->block->orig_loop;
  const std::vector<statement_record*> ends = of_kind(stmt_kind_enddo);
  ASSERT_EQ(ends.size(), 1u);
  // The range runs from the for loop's DO to its ENDDO, so the whole loop becomes the body of the
  // new one.
  block_record* outer = doloop_wrap_range(control("i"), dos[0], ends[0], false, doloop_msg_inserted, false);
  origloop_record_create(outer, false, true);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(outer->block_inner, dos[0]->block);
  EXPECT_EQ(outer->orig_loop->origloop_inner, for_record);
  EXPECT_EQ(for_record->origloop_outer, outer->orig_loop);
  // The existing record goes from depth 1 to 2, because a record above it pushes it down.
  EXPECT_EQ(for_record->origloop_depth, 2);
  EXPECT_EQ(current_unit_globals.max_loop_depth, 2);
  // The inner loop's record was the unit's head: the new record takes that place, and the inner
  // one is its child only, not its next sibling too (the loop table's walk would never end).
  EXPECT_EQ(current_unit_globals.origloop_root, outer->orig_loop);
  EXPECT_EQ(outer->orig_loop->origloop_next, nullptr);
  EXPECT_EQ(for_record->origloop_prev, nullptr);
  EXPECT_EQ(for_record->origloop_next, nullptr);
}

// A loop made around loops that stand at different places (one alone, one inside an IF) takes
// both records as its children, in lexical order, and the loop after it stays the next top-level
// record; the records stay a tree for the IR check.
TEST_F(doloop_kit_test, ARecordOverLoopsInsideItTakesThemAllAsChildren) {
  parse("int a[8]; void g(int i, int k, int c) {\n"
        "  for (k = 0; k < 4; k++) { a[0] = 1; }\n"
        "  if (c) { for (k = 0; k < 4; k++) { a[1] = 2; } }\n"
        "  a[2] = 3;\n"
        "  for (k = 0; k < 4; k++) { a[3] = 4; }\n"
        "}\n");
  const std::vector<statement_record*> dos = of_kind(stmt_kind_do);
  ASSERT_EQ(dos.size(), 3u);
  original_loop_record* first = dos[0]->block->orig_loop;
  original_loop_record* in_if = dos[1]->block->orig_loop;
  original_loop_record* last = dos[2]->block->orig_loop;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(in_if, nullptr);
  ASSERT_NE(last, nullptr);
  const std::vector<statement_record*> as = assignments();
  ASSERT_EQ(as.size(), 4u);
  // The range starts at the first loop and ends at a[2] = 3, so it takes in the IF with its loop
  // but not the last loop.
  block_record* outer = doloop_wrap_range(control("i"), dos[0], as[2], false, doloop_msg_inserted, false);
  origloop_record_create(outer, false, true);
  EXPECT_IR_CONSISTENT();
  original_loop_record* o = outer->orig_loop;
  EXPECT_EQ(current_unit_globals.origloop_root, o);
  EXPECT_EQ(o->origloop_inner, first);
  // The two records become siblings although their loops don't share a block.
  EXPECT_EQ(first->origloop_next, in_if);
  EXPECT_EQ(in_if->origloop_prev, first);
  EXPECT_EQ(in_if->origloop_next, nullptr);
  EXPECT_EQ(first->origloop_outer, o);
  EXPECT_EQ(in_if->origloop_outer, o);
  EXPECT_EQ(first->origloop_depth, 2);
  // The IF adds no level of its own: both loops sit one below the new record.
  EXPECT_EQ(in_if->origloop_depth, 2);
  // The last loop was next after the one in the IF and must now follow the new record at depth 1;
  // otherwise it would be lost from the top level or counted as a child.
  EXPECT_EQ(o->origloop_next, last);
  EXPECT_EQ(last->origloop_prev, o);
  EXPECT_EQ(last->origloop_depth, 1);
}

TEST_F(doloop_kit_test, ARecordDisplacedByTheNewOneStaysInTheChain) {
  parse(three_assignments);
  const std::vector<statement_record*> as = assignments();
  block_record* p = doloop_wrap_range(control("i"), as[0], as[0], false, doloop_msg_inserted, false);
  origloop_record_create(p, false, true);
  // A record after P's that no block names (a loop whose block is gone).
  original_loop_record* stray = origloop_new_record();
  p->orig_loop->origloop_next = stray;
  stray->origloop_prev = p->orig_loop;
  // The new record belongs directly after p's, where the stray one stands. All four links between
  // the three records are checked, since missing one would drop the stray record from the chain in
  // one direction.
  block_record* k = doloop_wrap_range(control("i"), as[1], as[1], false, doloop_msg_inserted, false);
  origloop_record_create(k, false, true);
  EXPECT_EQ(p->orig_loop->origloop_next, k->orig_loop);
  EXPECT_EQ(k->orig_loop->origloop_prev, p->orig_loop);
  EXPECT_EQ(k->orig_loop->origloop_next, stray);
  EXPECT_EQ(stray->origloop_prev, k->orig_loop);
}

TEST_F(doloop_kit_test, WithoutFullLinkingTheRecordHeadsTheUnitsChain) {
  parse(three_assignments);
  const std::vector<statement_record*> as = assignments();
  block_record* loop = doloop_wrap_range(control("i"), as[1], as[1], false, doloop_msg_inserted, false);
  // Here the second argument marks a WHILE loop and the third turns full linking off. The record
  // then goes to the head of the unit's chain at depth 1, with no outer record.
  origloop_record_create(loop, true, false);
  EXPECT_EQ(current_unit_globals.origloop_root, loop->orig_loop);
  EXPECT_EQ(loop->orig_loop->origloop_outer, nullptr);
  EXPECT_EQ(loop->orig_loop->origloop_index, 0);  // a WHILE loop names no index
  EXPECT_EQ(loop->orig_loop->origloop_depth, 1);
}

TEST_F(doloop_kit_test, ARangeAcrossABlockBoundaryIsAnInternalError) {
  parse("int a[4]; void g(int i, int k) { a[0] = 1; for (k = 0; k < 4; k++) { a[1] = 2; } }\n");
  const std::vector<statement_record*> as = assignments();
  ASSERT_EQ(as.size(), 2u);
  // The range starts outside the for loop and ends inside it, so no single block could hold it.
  // The call ends the process with code 3; the death test runs it in a child process, and the
  // message is matched against its error output.
  EXPECT_EXIT(doloop_wrap_range(control("i"), as[0], as[1], false, doloop_msg_inserted, false),
              ::testing::ExitedWithCode(3), "bad block nesting");
}

}  // namespace
}  // namespace lor::test
