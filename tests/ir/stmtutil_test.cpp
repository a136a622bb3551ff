// Statements and flow links: creation with default flow splicing, insertion and blocks, deletion
// and placeholders, IF enclosing and removal, directives, the unit reset, number conversions and
// the internal errors of inconsistent placements.
#include "ir/stmtutil.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor {
namespace {

using test::flow_pred_numbers;
using test::flow_succ_numbers;

using test::build_unit;
using test::ir_kinds;

// Creates, moves and deletes statements in small units built from text and checks the lexical
// list, the flow edges in both directions and the block bounds. Flow edges are compared as lists
// of statement numbers, the lexical order as the string from ir_kinds, and ir_check verifies that
// both views agree. Most creations go through create_after and create_before, which name a single
// anchor and leave the splicing of edges to stmt_create. Units live in current_unit_globals, so
// start_ir must run before each build, also inside loops. Cases that provoke an internal error
// come last or rebuild their unit, as they may leave it damaged.
int32_t statement_number(const statement_record* s) { return stmt_ptr_to_num(s, true); }
using ids = std::vector<int32_t>;

// The seventh argument of stmt_create is the statement to follow. The line number 50 is arbitrary,
// and the false selects placement with flow edges rather than raw placement.
statement_record* create_after(statement_record* a, int32_t kind = stmt_kind_assignment) {
  statement_record* s = nullptr;
  return stmt_create(s, kind, nullptr, 50, 0, nullptr, a, false, nullptr, nullptr);
}
// Same call with the anchor in the sixth argument, the statement to stand in front of.
statement_record* create_before(statement_record* b, int32_t kind = stmt_kind_assignment) {
  statement_record* s = nullptr;
  return stmt_create(s, kind, nullptr, 50, 0, b, nullptr, false, nullptr, nullptr);
}

class Stmtutil : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

TEST_F(Stmtutil, AStatementWithoutPlacementStaysOutOfListAndGraph) {
  test::ir_unit u = build_unit("@x x = 1");
  statement_record* s = nullptr;
  // All four anchors are null, so the record is created and becomes the current statement but is
  // linked nowhere.
  stmt_create(s, stmt_kind_assignment, nullptr, 5, 0, nullptr, nullptr, false, nullptr, nullptr);
  EXPECT_EQ(current_unit_globals.current_statement, s);
  EXPECT_EQ(s->lexical_pred, nullptr);
  EXPECT_EQ(s->lexical_succ, nullptr);
  EXPECT_EQ(s->flow_pred_count + s->flow_succ_count, 0);
  EXPECT_EQ(s->stmt_marks, stmt_mark_inserted);
  // The unit's own list is unchanged: the new assignment does not show up.
  EXPECT_EQ(ir_kinds(), "source assign sink");
  EXPECT_IR_CONSISTENT();
  // A lexical place alone gives no flow placement.
  test::expect_internal_error_in_ir("no loc specified", [&] {
    // Here the last argument names a lexical neighbour while the raw flag is false. Flow edges
    // would have to be spliced, and no flow anchor says where.
    stmt_create(s, stmt_kind_assignment, nullptr, 5, 0, nullptr, nullptr, false, nullptr, u["x"]);
  });
}

TEST_F(Stmtutil, AfterAUnitHeaderTheStatementGoesAfterTheDeclarations) {
  test::ir_unit u = build_unit(R"(
    @h subroutine f
    kind 138
    kind 139
    kind 173
    @decl kind 150
    kind 144
    @x x = 1
  )");
  statement_record* s = create_after(u["h"]);
  // DATA (139), FORMAT (144) and directives (173) do not move the point: the statement stands
  // after the last other declaration and before the FORMAT.
  EXPECT_EQ(s->lexical_pred, u["decl"]);
  EXPECT_EQ(ir_kinds(), "source subroutine kind 138 data directive kind 150 assign format assign sink");
  // Declarations take no part in flow, so the header's edge leads straight to the new statement
  // and on to x, although several statements stand between them in the list.
  EXPECT_EQ(flow_succ_numbers(u["h"]), ids{statement_number(s)});
  EXPECT_EQ(flow_succ_numbers(s), ids{statement_number(u["x"])});
  EXPECT_IR_CONSISTENT();
  // Placed raw, it goes right after the header.
  statement_record* raw = nullptr;
  // The raw flag is true and the last argument is the lexical predecessor, so the search past the
  // declarations is skipped.
  stmt_create(raw, stmt_kind_common, nullptr, 1, 0, nullptr, nullptr, true, nullptr, u["h"]);
  EXPECT_EQ(u["h"]->lexical_succ, raw);
  EXPECT_IR_CONSISTENT();
}

TEST_F(Stmtutil, PlacementsAtBlockEndsAndAfterLoopEnds) {
  test::ir_unit u = build_unit(R"(
    @do do i = 1, n
      @body x = 1
    @end enddo
    @y y = 2
  )");
  block_record* loop = u["do"]->block;
  // After the loop end: lexically after the loop, on its exit edge, in the enclosing block.
  statement_record* after_loop = create_after(u["end"]);
  // The new statement must not be drawn into the loop: the loop's block still ends at its ENDDO.
  EXPECT_EQ(u["end"]->lexical_succ, after_loop);
  EXPECT_EQ(after_loop->block, u.unit_block);
  EXPECT_EQ(loop->block_last, u["end"]);
  // A DO has its body as successor 0 and its exit as successor 1. The exit used to lead to y and
  // now leads to the new statement.
  EXPECT_EQ(flow_succ_numbers(u["do"]), (ids{statement_number(u["body"]), statement_number(after_loop)}));
  // The predecessor is the DO, not the ENDDO, because a loop is left through its header.
  EXPECT_EQ(flow_pred_numbers(after_loop), ids{statement_number(u["do"])});
  EXPECT_EQ(flow_pred_numbers(u["y"]), ids{statement_number(after_loop)});
  EXPECT_IR_CONSISTENT();
  // Inside the body it joins the loop.
  EXPECT_EQ(create_after(u["body"])->block, loop);
  EXPECT_IR_CONSISTENT();
  // Before the first statement of the unit it becomes the first statement of that block.
  statement_record* first = nullptr;
  // The ninth argument is the lexical successor. Placing something before the source changes the
  // head of the list as well as the first statement of the unit's block, and both must move
  // together.
  stmt_create(first, stmt_kind_common, nullptr, 1, 0, nullptr, nullptr, true, u.source, nullptr);
  EXPECT_EQ(current_unit_globals.first_statement, first);
  EXPECT_EQ(first->block, u.unit_block);
  EXPECT_EQ(u.unit_block->block_first, first);
  EXPECT_IR_CONSISTENT();
}

TEST_F(Stmtutil, BeforeALabelTheStatementTakesTheFallThroughPath) {
  test::ir_unit u = build_unit(R"(
    @g if (c) goto 10
    @y y = 1
    @t 10:
    z = 2
  )");
  // The goto inside the one-line IF has no tag, so it is reached as the next statement in the
  // list.
  statement_record* jump = u["g"]->lexical_succ;
  statement_record* s = create_before(u["t"]);
  EXPECT_EQ(flow_pred_numbers(s), ids{statement_number(u["y"])});
  // Only the edge from y is rerouted. The goto keeps its entry and still lands on the label, so
  // the new statement does not run on the jump path.
  EXPECT_EQ(flow_pred_numbers(u["t"]), (ids{statement_number(jump), statement_number(s)}));
  EXPECT_IR_CONSISTENT();
}

TEST_F(Stmtutil, AnElseAfterAnEmptyBlockIfTakesTheFalseEdge) {
  test::ir_unit u = build_unit(R"(
    @if if (c) then
    @endif endif
  )");
  // Both edges of an empty block IF lead to its ENDIF. A new statement after an IF would normally
  // go on the true edge, but an ELSE belongs on the false one.
  statement_record* e = create_after(u["if"], stmt_kind_else);
  // Successor 0, the true edge, still goes to the ENDIF, while successor 1 now goes to the ELSE,
  // which falls into the ENDIF itself.
  EXPECT_EQ(flow_succ_numbers(u["if"]), (ids{statement_number(u["endif"]), statement_number(e)}));
  EXPECT_EQ(flow_pred_numbers(u["endif"]), (ids{statement_number(u["if"]), statement_number(e)}));
  EXPECT_EQ(ir_kinds(), "source if else endif sink");
  EXPECT_IR_CONSISTENT();
}

TEST_F(Stmtutil, BeforeAnEndIfAfterALoopTheStatementTakesTheLoopExit) {
  test::ir_unit u = build_unit(R"(
    if (c) then
      @do do i = 1, n
        x = 1
      enddo
    @endif endif
  )");
  // The ENDDO stands directly before the ENDIF in the list, but the edge into the ENDIF comes from
  // the DO's exit. The new statement has to take over that edge.
  statement_record* s = create_before(u["endif"]);
  EXPECT_EQ(flow_pred_numbers(s), ids{statement_number(u["do"])});
  EXPECT_EQ(u["do"]->flow_succs[1], s);
  EXPECT_IR_CONSISTENT();
}

TEST_F(Stmtutil, ASecondStatementInALogicalIfMakesItABlockIf) {
  // A one-line IF can hold a single statement, so an insertion on either side of its body forces
  // the block form.
  for (bool after_body : {true, false}) {
    SCOPED_TRACE(after_body ? "after the body" : "before the body");
    test::start_ir();
    test::ir_unit u = build_unit(R"(
      @if if (c) x = 1
      y = 2
    )");
    // Neither the body nor the closer can carry a tag here, so both are found by walking the list.
    statement_record* body = u["if"]->lexical_succ;
    statement_record* closer = body->lexical_succ;
    // Set so that the check below can show that the body ends up with the restructured mark alone.
    body->stmt_flags = stmt_flags_source;
    statement_record* s = after_body ? create_after(body) : create_before(body);
    EXPECT_EQ(u["if"]->type_of_statement, stmt_kind_block_if);
    EXPECT_EQ(closer->type_of_statement, stmt_kind_end_if);
    EXPECT_EQ(u["if"]->stmt_flags & stmt_flag_restructured, stmt_flag_restructured);
    EXPECT_EQ(closer->stmt_flags & stmt_flag_restructured, stmt_flag_restructured);
    EXPECT_EQ(body->stmt_flags, stmt_flag_restructured);
    EXPECT_EQ(s->stmt_flags, stmt_flag_restructured);
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(Stmtutil, DeletingFreesOrLeavesADeletedPlaceholder) {
  // A placeholder stays only for a source statement that is to be kept and is not forced out. The
  // other three rows free the record.
  struct {
    std::uint32_t flags;
    bool inserted;
    bool placeholder;
  } cases[] = {
      {stmt_flag_keep, false, true},                          // from the source, to be kept
      {0, false, false},                                      // from the source
      {stmt_flag_keep | stmt_flag_force_free, false, false},  // forced
      {stmt_flag_keep, true, false},                          // made by stmt_create
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " inserted " << c.inserted);
    test::start_ir();
    // The inserted case leaves x out of the text and creates it after w, so every row starts from
    // w, x, y.
    test::ir_unit u = build_unit(c.inserted ? "@w w = 0\n@y y = 2" : "@w w = 0\n@x x = 1\n@y y = 2");
    statement_record* x = c.inserted ? create_after(u["w"]) : u["x"];
    // The extra flag and the label are there to be cleared: a placeholder must come out with the
    // keep flag alone and label 0.
    x->stmt_flags = c.flags | stmt_flag_unconditional_def;
    x->label = 7;
    // Taken before the deletion, to recognise the record when it is reused.
    const int32_t number = statement_number(x);
    delete_statement(x);
    if (c.placeholder) {
      EXPECT_EQ(x->type_of_statement, stmt_kind_deleted);
      EXPECT_EQ(x->stmt_flags, stmt_flag_keep);
      EXPECT_EQ(ir_kinds(), "source assign deleted assign sink");
    } else {
      EXPECT_EQ(x->type_of_statement, stmt_kind_none);
      // The freed record is the head of the free list, which is why the next new record gets it
      // back.
      EXPECT_EQ(current_unit_globals.statement_free_list, x);
      EXPECT_EQ(ir_kinds(), "source assign assign sink");
      // The freed record comes back first, with its number.
      EXPECT_EQ(statement_number(stmt_new_record()), number);
    }
    EXPECT_EQ(x->label, 0);
    EXPECT_EQ(x->flow_pred_count + x->flow_succ_count, 0);
    // Whether x was freed or left as a placeholder, w now leads directly to y, so a placeholder is
    // in the list but not in the flow.
    EXPECT_EQ(flow_succ_numbers(u["w"]), ids{statement_number(u["y"])});
    EXPECT_EQ(flow_pred_numbers(u["y"]), ids{statement_number(u["w"])});
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(Stmtutil, DeletingAStatementWithTwoPredecessorsStops) {
  test::ir_unit u = build_unit(R"(
    if (c) goto 10
    @l 10 continue
  )");
  // The label is reached both by the goto and by the path on which the condition is false. Removal
  // joins one predecessor to one successor, so it stops here and names the statement by number.
  const std::string out = test::expect_internal_error_in_ir("delete_statement", [&] { delete_statement(u["l"]); });
  EXPECT_NE(out.find("\ncan't remove statement " + std::to_string(statement_number(u["l"])) +
                     " since it has >1 flow predecessors or successors\n"),
            std::string::npos)
      << out;
}

TEST_F(Stmtutil, DefaultSuccessors) {
  test::ir_unit u = build_unit(R"(
    @g goto 10
    @do do i = 1, n
      @body x = 1
    @end enddo
    @t 10:
    @y y = 2
    @decl kind 150
  )");
  // The question is whether b is where control goes from a without an explicit jump.
  struct {
    statement_record* a;
    statement_record* b;
    bool expected;
  } cases[] = {
      {u["g"], u["t"], false},      // a jump has no fall-through
      {u["do"], u["body"], true},   // a DO header falls into its body
      {u["do"], u["t"], true},      // ... and to its exit
      {u["end"], u["t"], true},     // a loop end falls to the loop exit
      {u["end"], u["do"], false},   // not to its header
      {u["t"], u["y"], true},
      {u["y"], u["do"], false},
      {u["y"], u["decl"], false},   // a non-executable statement is nobody's successor
  };
  for (const auto& c : cases) EXPECT_EQ(flow_is_default_succ(c.a, c.b), c.expected) << statement_number(c.a) << "->" << statement_number(c.b);
  // Comes last because overwriting the kind damages the unit.
  test::expect_internal_error_in_ir("unknown stmt type", [&] {
    u["y"]->type_of_statement = 250;
    flow_is_default_succ(u["y"], u.sink);
  });
}

TEST_F(Stmtutil, InconsistentPlacementsAreInternalErrors) {
  // One unit supplies the anchors for all rows. The label t2 follows goto 20 directly, so only
  // that jump reaches it and there is no fall-through edge for a new statement to take.
  const char* text = R"(
    @h subroutine f
    @decl kind 150
    @if if (c) then
      @x x = 1
    @elif elseif (d) then
      @g goto 10
    @else else
      @r return
    @endif endif
    @t 10:
    @g2 goto 20
    @t2 20:
    @do do i = 1, n
      @body z = 1
    enddo
  )";
  struct placement {
    // Text expected in the error output, which tells the failing checks apart.
    const char* error;
    std::function<void(test::ir_unit&)> act;
  };
  const placement cases[] = {
      {"after/GOTO", [](test::ir_unit& u) { create_after(u["g"]); }},
      {"after/STOP", [](test::ir_unit& u) { create_after(u["r"]); }},
      {"after/source/sink", [](test::ir_unit& u) { create_after(u.source); }},
      {"after/no succs", [](test::ir_unit& u) { create_after(u["decl"]); }},
      {"after/unknown",
       [](test::ir_unit& u) {
         // 250 is a kind that the placement code does not know, so it ends in the unknown branch.
         u["x"]->type_of_statement = 250;
         create_after(u["x"]);
       }},
      {"non-flow after",
       [](test::ir_unit& u) {
         // This kind is known but has no part in flow, which is reported separately from an
         // unknown kind.
         u["x"]->type_of_statement = stmt_kind_structure;
         create_after(u["x"]);
       }},
      {"No preds", [](test::ir_unit& u) { create_before(u["decl"]); }},
      {"before/else", [](test::ir_unit& u) { create_before(u["else"]); }},
      {"before/elseif", [](test::ir_unit& u) { create_before(u["elif"]); }},
      {"before/header", [](test::ir_unit& u) { create_before(u["h"]); }},
      {"before/source/sink", [](test::ir_unit& u) { create_before(u.sink); }},
      {"before/target", [](test::ir_unit& u) { create_before(u["t2"]); }},
      {"before/unknown",
       [](test::ir_unit& u) {
         u["x"]->type_of_statement = 250;
         create_before(u["x"]);
       }},
      {"non-flow before",
       [](test::ir_unit& u) {
         u["x"]->type_of_statement = stmt_kind_structure;
         create_before(u["x"]);
       }},
      {"before/ENDIF",
       [](test::ir_unit& u) {
         // Puts x, from the THEN part, in the last predecessor slot, although x does not stand in
         // the part just above the ENDIF.
         u["endif"]->flow_preds[u["endif"]->flow_pred_count - 1] = u["x"];
         create_before(u["endif"]);
       }},
      {"DO, no pred",
       [](test::ir_unit& u) {
         // A DO has an entry edge and an edge back from its loop end. Cutting the count to one
         // breaks that pair.
         u["do"]->flow_pred_count = 1;
         create_before(u["do"]);
       }},
      {"pm/duplicate",
       [](test::ir_unit& u) {
         // Lists the DO twice as predecessor. Splicing replaces one matching entry, and with two
         // equal ones the choice is ambiguous.
         statement_record* b = u["body"];
         b->flow_preds = flow_new_pred_array(2);
         b->flow_preds[0] = b->flow_preds[1] = u["do"];
         b->flow_pred_count = 2;
         create_before(b);
       }},
      {"pm/sequencing",
       [](test::ir_unit& u) {
         // The DO still names the body as successor, but the body no longer names the DO as
         // predecessor, so the entry to be replaced cannot be found.
         u["body"]->flow_preds[0] = u["x"];
         create_after(u["do"]);
       }},
      {"sm/duplicate",
       [](test::ir_unit& u) {
         // The same ambiguity on the successor side: x lists the ENDIF twice.
         statement_record* x = u["x"];
         x->flow_succs = flow_new_succ_array(2);
         x->flow_succs[0] = x->flow_succs[1] = u["endif"];
         x->flow_succ_count = 2;
         // Keeps an entry for x on the ENDIF's side, so that the duplicate is the inconsistency
         // that gets reported.
         u["endif"]->flow_preds[0] = x;
         create_after(x);
       }},
      {"sm/sequencing",
       [](test::ir_unit& u) {
         // The reverse one-sided edge: the body names the DO, but the DO no longer names the body.
         u["do"]->flow_succs[0] = u["x"];
         create_before(u["body"]);
       }},
      {"iflow/find IF",
       [](test::ir_unit& u) {
         // Gives the ENDIF the kind that closes a one-line IF while its opener is still a block
         // IF, so the two no longer match.
         u["endif"]->type_of_statement = stmt_kind_end_logical_if;
         create_after(u["x"]);
       }},
      {"succsr# <= 0", [](test::ir_unit&) { flow_new_succ_array(0); }},
      {"predsr# <= 0", [](test::ir_unit&) { flow_new_pred_array(-1); }},
      {"stmt_ptr_to_num",
       [](test::ir_unit&) {
         // A record on the stack belongs to no pool and therefore has no number.
         statement_record elsewhere;
         stmt_ptr_to_num(&elsewhere, false);
       }},
      {"stmt_num_to_ptr",
       [](test::ir_unit&) { stmt_num_to_ptr(current_unit_globals.statement_count + 1, false); }},
      {"Error in Remove_IF", [](test::ir_unit& u) { stmt_remove_if_and_closer(u["if"]); }},
  };
  for (const placement& c : cases) {
    SCOPED_TRACE(c.error);
    // Every row needs a fresh unit, since most of them damage the one they are given.
    test::start_ir();
    test::ir_unit u = build_unit(text);
    // Proves that the unit is sound before the row acts, so the error can only come from the
    // action.
    ASSERT_TRUE(test::ir_check().empty()) << test::ir_check();
    test::expect_internal_error_in_ir(c.error, [&] { c.act(u); });
  }
}

TEST_F(Stmtutil, NumberConversions) {
  test::ir_unit u = build_unit("@x x = 1");
  const int32_t n = statement_number(u["x"]);
  EXPECT_EQ(stmt_num_to_ptr(n, false), u["x"]);
  EXPECT_EQ(stmt_ptr_to_num(u["x"], false), n);
  statement_record elsewhere;
  // With true as second argument a foreign record gives -1. With false the same call is an
  // internal error, as the table of placements shows.
  EXPECT_EQ(stmt_ptr_to_num(&elsewhere, true), -1);
  // Null and 0 stand for each other in both directions and are accepted even by the strict form.
  EXPECT_EQ(stmt_ptr_to_num(nullptr, false), 0);
  EXPECT_EQ(stmt_num_to_ptr(0, false), nullptr);
  // Valid numbers run from 1 to statement_count. One past the end or a negative number gives null
  // in the lenient form.
  EXPECT_EQ(stmt_num_to_ptr(current_unit_globals.statement_count + 1, true), nullptr);
  EXPECT_EQ(stmt_num_to_ptr(-3, true), nullptr);
}

TEST_F(Stmtutil, EnclosingInAnIf) {
  // A range of one assignment becomes a one-line IF, a longer range a block IF. A range that ends
  // at a DO header takes in the whole loop: the endif of the last row stands after enddo, not
  // after do.
  struct {
    const char* first;
    const char* last;
    const char* kinds;
  } cases[] = {
      {"x", "x", "source kind 150 logical-if assign end-logical-if assign do assign enddo assign sink"},
      {"x", "y", "source kind 150 if assign assign endif do assign enddo assign sink"},
      {"decl", "y", "source if kind 150 assign assign endif do assign enddo assign sink"},
      {"y", "do", "source kind 150 assign if assign do assign enddo endif assign sink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ".." + c.last);
    test::start_ir();
    test::ir_unit u = build_unit(R"(
      @decl kind 150
      @x x = 1
      @y y = 2
      @do do i = 1, n
        z = 3
      enddo
      @w w = 4
    )");
    statement_record* if_stmt = nullptr;
    // if_stmt is an output: it receives the new IF, from which the closer is then found.
    stmt_enclose_in_if(u[c.first], u[c.last], test::build_expression(u, "c > 0"), 9, if_stmt);
    EXPECT_EQ(ir_kinds(), c.kinds);
    // Without an ELSE the false edge leads to the closer.
    statement_record* closer = if_stmt->flow_succs[1];
    EXPECT_EQ(flow_pred_numbers(closer)[0], statement_number(if_stmt));
    // Flow after the construct goes on with the next statement in the list, so the surrounding
    // path is not broken.
    EXPECT_EQ(closer->flow_succs[0], closer->lexical_succ);
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(Stmtutil, EnclosingInAnIfWithAnElse) {
  test::ir_unit u = build_unit(R"(
    @x x = 1
    @y y = 2
    @z z = 3
    @w w = 4
  )");
  statement_record* if_stmt = nullptr;
  statement_record* end_if = nullptr;
  // The range is x to z, and y is the last statement of the THEN part, so the ELSE goes in right
  // after it. if_stmt and end_if are both outputs.
  stmt_enclose_in_if_else(u["x"], u["z"], test::build_expression(u, "c"), 9, if_stmt, u["y"], end_if);
  EXPECT_EQ(ir_kinds(), "source if assign assign else assign endif assign sink");
  statement_record* else_stmt = u["y"]->lexical_succ;
  // The false edge leads to the ELSE, not to the END IF.
  EXPECT_EQ(flow_succ_numbers(if_stmt), (ids{statement_number(u["x"]), statement_number(else_stmt)}));
  // y used to fall into z. It must now skip the ELSE part, or both parts would run.
  EXPECT_EQ(flow_succ_numbers(u["y"]), ids{statement_number(end_if)});
  EXPECT_EQ(flow_pred_numbers(else_stmt), ids{statement_number(if_stmt)});
  EXPECT_EQ(flow_succ_numbers(else_stmt), ids{statement_number(u["z"])});
  // One entry for the end of each part. The IF is not among them, because its false edge ends at
  // the ELSE.
  EXPECT_EQ(flow_pred_numbers(end_if), (ids{statement_number(u["y"]), statement_number(u["z"])}));
  EXPECT_IR_CONSISTENT();
}

TEST_F(Stmtutil, RemovingAnIfJoinsItsBodyToItsNeighbours) {
  // The block form and the one-line form have to give the same result.
  for (const char* text :
       {"@w w = 0\n@if if (c) then\n@x x = 1\nendif\n@y y = 2", "@w w = 0\n@if if (c) x = 1\n@y y = 2"}) {
    SCOPED_TRACE(text);
    test::start_ir();
    test::ir_unit u = build_unit(text);
    // The one-line body has no tag, so both forms reach it as the statement after the IF.
    statement_record* x = u["if"]->lexical_succ;
    stmt_remove_if_and_closer(u["if"]);
    EXPECT_EQ(ir_kinds(), "source assign assign assign sink");
    // The edges around the IF close up: w leads to the body and the body to y, with no trace of
    // the false edge.
    EXPECT_EQ(flow_succ_numbers(u["w"]), ids{statement_number(x)});
    EXPECT_EQ(flow_succ_numbers(x), ids{statement_number(u["y"])});
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(Stmtutil, CreatingBeforeDirectivesKeepsThemWithTheirStatement) {
  {
    test::ir_unit u = build_unit(R"(
      @x x = 1
      kind 173
      kind 173
      @s y = 2
    )");
    statement_record* s = nullptr;
    // The anchor is y = 2, but the new statement must stand before the first of the two
    // directives. Between them and the anchor it would become the statement they apply to.
    stmt_create_before_directives(s, stmt_kind_assignment, nullptr, 40, 0, u["s"]);
    EXPECT_EQ(u["x"]->lexical_succ, s);
    EXPECT_EQ(ir_kinds(), "source assign assign directive directive assign sink");
    // Directives are not part of the flow, so the edge passes over them.
    EXPECT_EQ(flow_succ_numbers(s), ids{statement_number(u["s"])});
    EXPECT_EQ(s->line, 40);
    EXPECT_IR_CONSISTENT();
  }
  {
    // A target statement behind the directives moves in front of them with a new CONTINUE.
    test::start_ir();
    // A label stands between the directive and its statement. The new statement must come before
    // the directive but after the label, or a jump to 10 would miss it.
    test::ir_unit u = build_unit(R"(
      @x x = 1
      kind 173
      @t 10:
      @s y = 2
    )");
    statement_record* s = nullptr;
    stmt_create_before_directives(s, stmt_kind_assignment, nullptr, u["s"]->line, 0, u["s"]);
    EXPECT_EQ(ir_kinds(), "source assign target continue assign directive assign sink");
    statement_record* cont = u["t"]->lexical_succ;
    // The CONTINUE carries the label of the target statement, so the two stay a pair after the
    // move.
    EXPECT_EQ(cont->label, u["t"]->label);
    // The path is label, CONTINUE, new statement, anchor. The directive, now directly before the
    // anchor, is not on it.
    EXPECT_EQ(flow_succ_numbers(u["t"]), ids{statement_number(cont)});
    EXPECT_EQ(flow_succ_numbers(cont), ids{statement_number(s)});
    EXPECT_EQ(flow_succ_numbers(s), ids{statement_number(u["s"])});
    EXPECT_EQ(s->line, cont->line);  // the anchor's line stands in for S's
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(Stmtutil, ResettingTheUnitFreesEveryStatementAndBlock) {
  test::ir_unit u = build_unit(R"(
    do i = 1, n
      x = 1
    enddo
  )");
  // Kept to show that the reset frees each record once and loses none.
  const int32_t count = current_unit_globals.statement_count;
  stmt_reset_all_null();
  EXPECT_EQ(current_unit_globals.root_block, nullptr);
  EXPECT_EQ(current_unit_globals.statement_free_list, u.source);
  int32_t freed = 0;
  // The freed records stay chained through lexical_succ in their old order, so the free list can
  // be walked like the statement list.
  for (statement_record* s = u.source; s != nullptr; s = s->lexical_succ, ++freed) {
    EXPECT_EQ(s->type_of_statement, stmt_kind_null);
    EXPECT_EQ(s->stmt_expression, nullptr);
    EXPECT_EQ(s->flow_pred_count + s->flow_succ_count, 0);
  }
  EXPECT_EQ(freed, count);
  EXPECT_EQ(stmt_new_record(), u.source);
  // New records come from the free list, so the total does not grow.
  EXPECT_EQ(current_unit_globals.statement_count, count);
}

TEST_F(Stmtutil, ThePerUnitResetStartsNumberingAgain) {
  build_unit("x = 1\ny = 2");
  // Makes sure that the counters are above zero first, otherwise the zeros checked below would
  // prove nothing.
  EXPECT_GT(current_unit_globals.flow_pred_slots, 0);
  EXPECT_GT(current_unit_globals.block_count, 0);
  // Unlike stmt_reset_all_null, which keeps the records for reuse, this sets the counts back to
  // zero, so the next new record is number 1.
  stmtutil_pools_reset();
  EXPECT_EQ(current_unit_globals.first_statement, nullptr);
  EXPECT_EQ(current_unit_globals.statement_count, 0);
  EXPECT_EQ(current_unit_globals.flow_pred_slots + current_unit_globals.flow_succ_slots, 0);
  EXPECT_EQ(current_unit_globals.block_count, 0);
  EXPECT_EQ(current_unit_globals.root_block, nullptr);
  EXPECT_EQ(statement_number(stmt_new_record()), 1);
}

}  // namespace
}  // namespace lor
