// The flow-link editing kit: slots and holes, duplicate edges, bypassing and splicing, the jump
// following and lexical walks, and predecessor ordering.
#include "ir/adjust_flow_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/program_units.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor {
namespace {

using test::flow_pred_numbers;
using test::flow_succ_numbers;

using ids = std::vector<int32_t>;
int32_t num(const statement_record* s) { return stmt_ptr_to_num(s, true); }
// Reads the first n slots of a bare array, holes included. The array carries no length of its own,
// so the caller must know that n slots exist.
ids entries(const flow_link_array a, int32_t n) {
  ids v;
  for (int32_t i = 0; i < n; ++i) v.push_back(num(a[i]));
  return v;
}

// Replaces only the successor side of the edges. The predecessor arrays of the listed statements
// stay as they were, so a test that needs both sides to agree has to write those itself.
void set_succs(statement_record* s, std::vector<statement_record*> list) {
  s->flow_succs = flow_new_succ_array(static_cast<int32_t>(list.size()));
  s->flow_succ_count = static_cast<int32_t>(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) s->flow_succs[i] = list[i];
}

class AdjustFlowLinks : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

TEST_F(AdjustFlowLinks, AnEdgeAddedAfterARemovalKeepingSlotsTakesTheFreedPosition) {
  test::ir_unit u = test::build_unit(R"(
    @if if (c) then
      @x x = 1
    endif
    @y y = 2
  )");
  statement_record* i = u["if"];
  flow_link_array before = i->flow_succs;
  // With true the removed entry becomes a null slot: the count stays 2 and the other successor
  // keeps index 1.
  flow_remove_edge(i, u["x"], true);
  // The second number is read back from the statement itself, so the check is that slot 0 reads 0
  // and that there are still two slots.
  EXPECT_EQ(flow_succ_numbers(i), (ids{0, num(i->flow_succs[1])}));
  flow_add_edge(i, u["y"]);
  // The same array pointer shows that the new edge filled the hole and nothing was reallocated.
  EXPECT_EQ(i->flow_succs, before);
  EXPECT_EQ(flow_succ_numbers(i)[0], num(u["y"]));
  EXPECT_EQ(i->flow_succ_count, 2);
}

TEST_F(AdjustFlowLinks, DuplicateEdgeKindsLoseOneEntryOthersAll) {
  // The list holds l twice, so whatever is left can only be l, statement 3. Kind 83 gives up one
  // entry per removal and keeps {3}, while kind 9 gives up both and ends empty.
  struct {
    int32_t kind;
    ids left;
  } cases[] = {{83, ids{3}}, {9, ids{}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    test::start_ir();
    test::ir_unit u = test::build_unit("@r kind 5\n@l l = 1");
    statement_record* r = u["r"];
    r->type_of_statement = c.kind;
    set_succs(r, {u["l"], u["l"]});
    flow_remove_succ(r, u["l"], false);
    EXPECT_EQ(flow_succ_numbers(r), c.left);
  }
}

TEST_F(AdjustFlowLinks, ADoStatementKeepsItsPredecessorPositions) {
  test::ir_unit u = test::build_unit(R"(
    @w w = 0
    @do do i = 1, n
      x = 1
    enddo
  )");
  // Slot 0 of a DO header holds the entry from above and slot 1 the ENDDO. The removal below
  // passes false, which compacts other statements' arrays, yet here the ENDDO must stay in slot 1
  // behind a hole.
  statement_record* end = u["do"]->flow_preds[1];
  flow_remove_pred(u["do"], u["w"], false);
  EXPECT_EQ(flow_pred_numbers(u["do"]), (ids{0, num(end)}));
}

TEST_F(AdjustFlowLinks, AFullArrayGrowsByOneSlot) {
  test::ir_unit u = test::build_unit("@a a = 1\n@b b = 2\n@c c = 3");
  statement_record* arr[3] = {u["a"], u["b"], u["c"]};
  flow_link_array a = flow_new_pred_array(3);
  for (int32_t i = 0; i < 3; ++i) a[i] = arr[i];
  flow_link_array old = a;
  int32_t count = 3;
  // Both arguments are updated in place: with no hole among the three entries, a becomes a new
  // array, count goes from 3 to 4, and the returned slot is the empty one at index 3. A caller
  // holding the earlier pointer, as old does here, has to switch to the new one.
  statement_record** slot = flow_pred_slot(a, count);
  EXPECT_EQ(count, 4);
  EXPECT_NE(a, old);
  EXPECT_EQ(slot, &a[3]);
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(entries(a, 3), (ids{num(u["a"]), num(u["b"]), num(u["c"])}));
}

TEST_F(AdjustFlowLinks, BypassingAStatementJoinsItsNeighbours) {
  test::ir_unit u = test::build_unit("@a a = 1\n@s s = 2\n@b b = 3");
  flow_bypass_range(u["a"], u["s"], u["s"], u["b"]);
  EXPECT_EQ(flow_succ_numbers(u["a"]), ids{num(u["b"])});
  EXPECT_EQ(flow_pred_numbers(u["b"]), ids{num(u["a"])});
  EXPECT_EQ(flow_succ_numbers(u["s"]), ids{});
  EXPECT_EQ(flow_pred_numbers(u["s"]), ids{});
  // Without A, S leaves B's predecessors and the array is compacted.
  test::start_ir();
  u = test::build_unit("@if if (c) then\n@s s = 2\nendif\n@b b = 3");
  // The endif has no name in the text, so it is reached through the only successor of s.
  statement_record* endif = u["s"]->flow_succs[0];
  flow_bypass_range(nullptr, u["s"], u["s"], endif);
  EXPECT_EQ(flow_pred_numbers(endif), ids{num(u["if"])});
  EXPECT_EQ(flow_succ_numbers(u["s"]), ids{});
}

TEST_F(AdjustFlowLinks, BypassingKeepsEqualEdgeCountsOnBothSides) {
  test::ir_unit u = test::build_unit("@a kind 83\n@s s = 2\n@b b = 3");
  statement_record* a = u["a"];
  statement_record* s = u["s"];
  statement_record* b = u["b"];
  // A reaches S twice; B already lists A once besides S.
  set_succs(a, {s, s, b});
  // The builder linked a straight line, so the predecessor side is written by hand to match: S
  // lists A for both of its edges, and B lists S and A.
  s->flow_preds = flow_new_pred_array(2);
  s->flow_preds[0] = s->flow_preds[1] = a;
  s->flow_pred_count = 2;
  b->flow_preds = flow_new_pred_array(2);
  b->flow_preds[0] = s;
  b->flow_preds[1] = a;
  b->flow_pred_count = 2;
  flow_bypass_range(a, s, s, b);
  // A names B three times, B names A twice: A keeps as many as B.
  EXPECT_EQ(flow_succ_numbers(a), (ids{num(b), num(b)}));
  EXPECT_EQ(flow_pred_numbers(b), (ids{num(a), num(a)}));
  EXPECT_IR_CONSISTENT(test::ir_check_options{false, false});
}

TEST_F(AdjustFlowLinks, FollowingJumpsStopsAtThirtyStatements) {
  test::ir_unit u = test::build_unit("@c continue\ngoto 10\n10:\n@x x = 1");
  EXPECT_EQ(flow_follow_jumps(u["c"]), u["x"]);
  // The statement the walk starts from counts too. With 29 CONTINUEs x is the 30th statement
  // looked at and is found; with 30 it would be the 31st, and the walk gives null.
  for (int32_t n : {29, 30}) {
    SCOPED_TRACE(n);
    test::start_ir();
    std::string text;
    for (int32_t i = 0; i < n; ++i) text += "continue\n";
    u = test::build_unit(text + "@x x = 1");
    // The first statement of a unit is its source statement, so the walk starts one further on, at
    // the first CONTINUE.
    EXPECT_EQ(flow_follow_jumps(current_unit_globals.first_statement->lexical_succ), n == 29 ? u["x"] : nullptr);
  }
}

TEST_F(AdjustFlowLinks, FollowingJumpsPassesAnElsePartToTheEndIf) {
  test::ir_unit u = test::build_unit(R"(
    if (c) then
      x = 1
      @n null
    else
      y = 2
    endif
    @z z = 3
  )");
  // The null statement ends the THEN part, so what follows it lexically is the ELSE. The walk has
  // to go over y = 2 to the endif and then past the endif as well.
  EXPECT_EQ(flow_follow_jumps(u["n"]), u["z"]);
}

TEST_F(AdjustFlowLinks, LexicalWalksMatchIfsAndSkipElseParts) {
  test::ir_unit u = test::build_unit(R"(
    @if if (c) then
      if (d) x = 1
      @w w = 1
      @n null
    @else else
      y = 2
    @endif endif
    @z z = 3
  )");
  // The one-line if (d) has no endif of its own. If it counted as a nesting level, the endif here
  // would be taken for its partner.
  EXPECT_EQ(flow_matching_end_if(u["if"], false), u["endif"]);
  EXPECT_EQ(flow_matching_if(u["endif"]), u["if"]);
  // Both calls jump over y = 2, but this one stops at the endif while flow_skip_to_executable goes
  // past it to z.
  EXPECT_EQ(flow_next_lexical_executable(u["else"], false), u["endif"]);
  EXPECT_EQ(flow_skip_to_executable(u["else"]), u["z"]);
  EXPECT_EQ(flow_previous_lexical_executable(u["n"]), u["w"]);
  // With true a failed search returns null; the same search with false is an internal error, as
  // the next check shows.
  EXPECT_EQ(flow_matching_end_if(u["endif"], true), nullptr);
  test::expect_internal_error_in_ir("no matching endif", [&] { flow_matching_end_if(u["endif"], false); });
  test::expect_internal_error_in_ir("no matching if", [&] { flow_matching_if(u["if"]); });
  test::expect_internal_error_in_ir("no lexical executable",
                                    [&] { flow_next_lexical_executable(u.sink->lexical_succ, false); });
}

TEST_F(AdjustFlowLinks, OrderingPutsPredecessorsInLexicalOrder) {
  test::ir_unit u = test::build_unit(R"(
    @if if (c) then
      @x x = 1
    @endif endif
    @do do i = 1, n
      y = 2
    enddo
  )");
  statement_record* e = u["endif"];
  // The builder's order is if, then x; swapping the two gives the ordering something to put right.
  std::swap(e->flow_preds[0], e->flow_preds[1]);
  u["do"]->flow_preds[0] = nullptr;  // a DO header that lost its entry
  flow_order_preds();
  EXPECT_EQ(flow_pred_numbers(e), (ids{num(u["if"]), num(u["x"])}));
  // The hole in slot 0 is filled by a null statement placed directly before the DO, with the DO as
  // its only successor. The endif above is not used for it.
  statement_record* entry = u["do"]->flow_preds[0];
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->type_of_statement, stmt_kind_null);
  EXPECT_EQ(entry->lexical_succ, u["do"]);
  EXPECT_EQ(flow_succ_numbers(entry), ids{num(u["do"])});
}

TEST_F(AdjustFlowLinks, AGotoTakesOverEveryPredecessorOfItsStatement) {
  test::ir_unit u = test::build_unit(R"(
    @g if (c) goto 10
    @w w = 1
    @t 10 continue
    @x x = 2
  )");
  // The one-line IF is built as two statements, and the branch to 10 belongs to the second, the
  // GOTO right after it.
  statement_record* jump = u["g"]->lexical_succ;
  // The first argument is where the new GOTO leads and the second the statement it is placed
  // before. Both edges into t, from the jump and from w, move to the GOTO, which leaves t without
  // predecessors.
  statement_record* g = flow_insert_goto(u["x"], u["t"], 7);
  EXPECT_EQ(g->lexical_succ, u["t"]);
  EXPECT_EQ(flow_pred_numbers(g), (ids{num(jump), num(u["w"])}));
  EXPECT_EQ(flow_succ_numbers(jump), ids{num(g)});
  EXPECT_EQ(flow_succ_numbers(u["w"]), ids{num(g)});
  EXPECT_EQ(flow_succ_numbers(g), ids{num(u["x"])});
  EXPECT_EQ(flow_pred_numbers(u["t"]), ids{});
  EXPECT_IR_CONSISTENT();
}

TEST_F(AdjustFlowLinks, ABranchToWhereControlGoesAnywayIsReplacedByItsTarget) {
  test::ir_unit u = test::build_unit(R"(
    @w w = 1
    @g goto 10
    10 continue
    @x x = 2
  )");
  statement_record* t = nullptr;
  // The target is handed back through t, which the relinking below needs as the new successor for
  // w.
  ASSERT_TRUE(flow_if_falls_to_target(u["g"], t));
  EXPECT_EQ(t, u["g"]->lexical_succ);
  flow_remove_statement_relink(u["g"], t);
  EXPECT_EQ(test::ir_kinds(), "source assign continue assign sink");
  EXPECT_EQ(flow_succ_numbers(u["w"]), ids{num(t)});
  EXPECT_IR_CONSISTENT();
}

TEST_F(AdjustFlowLinks, EmptyPredecessorChains) {
  test::ir_unit u = test::build_unit(R"(
    goto 10
    @c continue
    @n null
    @x 10 x = 1
    @d continue
  )");
  // The GOTO jumps over c, so n has c as its only predecessor and c has none.
  EXPECT_TRUE(flow_all_preds_empty(u["n"]));   // back to a CONTINUE that nothing reaches
  EXPECT_FALSE(flow_all_preds_empty(u["d"]));  // reached from an assignment
}

}  // namespace
}  // namespace lor
