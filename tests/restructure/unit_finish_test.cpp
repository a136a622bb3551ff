// Unit finishing of laid-out loop nests: region trees laid over IR-built nests by the region
// fixture (serial regions, a split loop, an interchange, the parallel kinds, empty regions), the
// repaired statements and blocks, the notes, and the stops.
#include "restructure/unitfinish.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "restructure/afterdo.hpp"
#include "restructure/loopstmts.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/message_setup.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {


// The classes of the notes on a statement (its class marks), among those unit finishing leaves.
std::vector<int32_t> notes(const statement_record* s) {
  std::vector<int32_t> out;
  // The classes are tried in ascending order, so expected lists must be sorted: bits 29 and 10
  // give {10, 29}. Marks outside these five are ignored.
  for (int32_t c : {6, 10, 11, 26, 29})
    if ((s->stmt_marks & (1u << c)) != 0) out.push_back(c);
  return out;
}

// The kinds with the parallel headers and ends named.
std::string finished_kinds() {
  std::string out;
  // Follows the lexical chain, not the flow, so the string shows where statements stand in the
  // unit, from its source marker to its sink.
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (!out.empty()) out += " ";
    switch (s->type_of_statement) {
      case stmt_kind_forall2: out += "forall"; break;
      case stmt_kind_end_forall: out += "endforall"; break;
      case stmt_kind_doall: out += "doall"; break;
      case stmt_kind_end_doall: out += "enddoall"; break;
      case stmt_kind_do_reduction: out += "doreduce"; break;
      case stmt_kind_end_do_reduction: out += "endreduce"; break;
      case stmt_kind_do_recurrence: out += "dorecur"; break;
      case stmt_kind_end_do_recurrence: out += "endrecur"; break;
      case stmt_kind_start_temporaries: out += "starttemps"; break;
      case stmt_kind_stop_temporaries: out += "stoptemps"; break;
      default: out += ir_kind_name(s->type_of_statement); break;
    }
  }
  return out;
}

// The tests build a unit from text, lay regions over a tagged loop, finish it and then look at the
// same tagged statements and blocks again. Comparing those pointers before and after is how a test
// tells a reused block or statement from a new one.
class unit_finish_test : public ::testing::Test {
 protected:
  // Messages, IR and notation are global state and must start fresh for each unit. The test over
  // the region kinds therefore calls this again for every row.
  void SetUp() override {
    start_messages();
    start_ir();
    notation_reset();
  }
  void build(const std::string& text) {
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    unit_ = build_unit(text, o);
  }
  // A tag that the text does not define makes at() throw, so a misspelt tag fails the test and
  // yields no null block.
  block_record* loop(const std::string& tag) { return unit_.loops.at(tag); }
  // Finishes the nest and checks the unit.
  block_record* finish(region_layout& layout) {
    // Starts as null, so a test can see that finishing gave no block, as happens when every region
    // is empty.
    block_record* out = nullptr;
    unit_finish_lowered(layout.root(), layout.first(), out, false);
    EXPECT_IR_CONSISTENT();
    return out;
  }
  ir_unit unit_;
};

// The assignment to x stands between the two headers, so the outer region holds a statement of its
// own besides its child region.
const char* const two_nest =
    "@i do i = 1, n\n"
    "  @a x = i\n"
    "  @j do j = 1, m\n"
    "    @b a(i, j) = x + j\n"
    "  enddo\n"
    "enddo\n";

TEST_F(unit_finish_test, SerialRegionsRebuildTheNestInPlace) {
  build(two_nest);
  // Taken before the layout, because serial regions must give back exactly this sequence of
  // statements.
  const std::string before = finished_kinds();
  region_layout layout(loop("i"));
  lay_serial(layout);
  block_record* out = finish(layout);
  EXPECT_EQ(finished_kinds(), before);
  fullmake_region_record* outer = layout.first();
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(outer->first_child, nullptr);
  // Each region re-uses its source block and now spans its header and end.
  EXPECT_EQ(out, loop("i"));
  EXPECT_EQ(outer->new_block, loop("i"));
  EXPECT_EQ(outer->first_child->new_block, loop("j"));
  EXPECT_NE(outer->flags & region_flag_reuses_source, 0u);
  EXPECT_EQ(outer->first_stmt, unit_["i"]);
  EXPECT_EQ(outer->first_child->first_stmt, unit_["j"]);
  EXPECT_EQ(loop("j")->block_outer, loop("i"));
  // The links outward and the depths must agree: a block lies one level deeper than the block
  // around it.
  EXPECT_EQ(loop("j")->block_depth, loop("i")->block_depth + 1);
  EXPECT_EQ(unit_["b"]->block, loop("j"));
  EXPECT_EQ(unit_["a"]->block, loop("i"));
  // Each loop's values are seen from the loop itself.
  EXPECT_EQ(loop("i")->related_block, loop("i"));
  EXPECT_EQ(loop("j")->related_block, loop("j"));
  // Only DO loops were opened: the last closed block is marked.
  EXPECT_NE(loop("i")->block_flags & block_flag_inherited_exclusion, 0u);
  EXPECT_EQ(queued_messages(), std::vector<int32_t>{});
}

TEST_F(unit_finish_test, ASplitLoopGetsANewBlockAndBothPiecesAreNoted) {
  build("@i do i = 1, n\n  @a a(i) = i\n  @b b(i) = a(i)\nenddo\n@z y = 1\n");
  region_layout layout(loop("i"));
  // Ends the first piece at @a, which leaves @b for the second.
  lay_split(layout, unit_["a"]);
  block_record* out = finish(layout);
  // Both pieces in one box, which is the result.
  EXPECT_EQ(finished_kinds(), "source box do assign enddo do assign enddo endbox assign sink");
  // The two pieces are siblings in the region list, so the second is reached through next and not
  // as a child.
  fullmake_region_record* one = layout.first();
  fullmake_region_record* two = one->next;
  ASSERT_NE(two, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->block_kind, block_kind_box);
  EXPECT_EQ(loop("i")->block_outer, out);
  EXPECT_EQ(one->new_block, loop("i"));
  ASSERT_NE(two->new_block, nullptr);
  EXPECT_NE(two->new_block, loop("i"));
  // The new block must be linked in both directions beside the reused one, in the order of the
  // pieces.
  EXPECT_EQ(one->new_block->block_next, two->new_block);
  EXPECT_EQ(two->new_block->block_prev, one->new_block);
  EXPECT_NE(one->flags & region_flag_distributed, 0u);
  EXPECT_NE(two->flags & region_flag_distributed, 0u);
  // The first loop's exit is the second loop's header, whose exit is the statement after.
  EXPECT_EQ(one->first_stmt->flow_succs[1], two->first_stmt);
  // Successor 1 of a DO header is its exit. The second loop leaves through the endbox statement,
  // and only that one leads on to @z.
  EXPECT_EQ(two->first_stmt->flow_succs[1], out->block_last);
  EXPECT_EQ(out->block_last->flow_succs[0], unit_["z"]);
  // One message is queued for each piece, so a split in two gives the same number twice.
  EXPECT_EQ(queued_messages(), (std::vector<int32_t>{100165, 100165}));
  EXPECT_EQ(notes(one->first_stmt), std::vector<int32_t>{10});
  // Class 10 is on both headers, class 29 only on the later piece.
  EXPECT_EQ(notes(two->first_stmt), (std::vector<int32_t>{10, 29}));
}

TEST_F(unit_finish_test, AnInterchangeReusesBothSourceBlocksAtNewLevels) {
  build("@i do i = 1, n\n  @j do j = 1, m\n    @b a(i, j) = j\n  enddo\nenddo\n");
  region_layout layout(loop("i"));
  lay_interchange(layout);
  block_record* out = finish(layout);
  EXPECT_EQ(finished_kinds(), "source do do assign enddo enddo sink");
  // The result is the block that is outermost after finishing, which is now the former inner loop.
  EXPECT_EQ(out, loop("j"));
  // The header statements themselves change places: @j follows the source marker and @i follows
  // @j. No new headers are made, so the tags stay valid.
  EXPECT_EQ(current_unit_globals.first_statement->lexical_succ, unit_["j"]);
  EXPECT_EQ(unit_["j"]->lexical_succ, unit_["i"]);
  EXPECT_EQ(loop("i")->block_outer, loop("j"));
  EXPECT_NE(loop("i")->block_flags & block_flag_inherited_exclusion, 0u);
  EXPECT_NE(loop("j")->block_flags & block_flag_inherited_exclusion, 0u);
  EXPECT_EQ(notes(unit_["i"]), std::vector<int32_t>{10});
  EXPECT_EQ(notes(unit_["j"]), std::vector<int32_t>{10});
}

// One region kind with the statement sequence it must produce. end_leads_back tells the loops
// whose end returns to the header from those whose end goes straight on to the next statement.
struct kind_case {
  int32_t kind;
  const char* kinds;
  bool end_leads_back;
  std::vector<int32_t> notes;  // on the header
};

TEST_F(unit_finish_test, EachRegionKindGetsItsHeaderEndAndNotes) {
  const kind_case cases[] = {
      {block_kind_wrapped_loop, "source do assign enddo assign sink", true, {}},
      {block_kind_forall, "source forall assign endforall assign sink", false, {11}},
      {block_kind_doall, "source doall assign enddoall assign sink", false, {26}},
      {block_kind_doall_group, "source doall assign enddoall assign sink", false, {11, 26}},
      {block_kind_reduction, "source doreduce assign endreduce assign sink", true, {11}},
      {block_kind_recurrence, "source dorecur assign endrecur assign sink", true, {11}},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Drops the unit of the row before, since finishing has already changed its loop and queued
    // its messages.
    SetUp();
    build("@i do i = 1, n\n  @a a(i) = i\nenddo\n@z y = 1\n");
    region_layout layout(loop("i"));
    // The source is the same serial loop in each row; only the kind asked of the region differs.
    lay_serial(layout, c.kind);
    finish(layout);
    EXPECT_EQ(finished_kinds(), c.kinds);
    const fullmake_region_record* r = layout.first();
    const statement_record* h = r->first_stmt;
    const statement_record* e = r->last_stmt;
    // A header whose loop is closed by a back edge needs two successors, body and exit. For the
    // forall and doall kinds the header leads only into the body, and the end statement carries
    // the way out to @z.
    EXPECT_EQ(h->flow_succ_count, c.end_leads_back ? 2 : 1);
    EXPECT_EQ(e->flow_succs[0], c.end_leads_back ? h : unit_["z"]);
    // The source block is reused here too, so its kind must change to that of the region.
    EXPECT_EQ(loop("i")->block_kind, c.kind);
    EXPECT_EQ(notes(h), c.notes);
  }
}

TEST_F(unit_finish_test, WithEveryRegionEmptyTheNextBlockTakesTheNestsPlace) {
  build("@i do i = 1, n\n  continue\nenddo\n@k do k = 1, n\n  @c c(k) = k\nenddo\n");
  block_record* next = loop("k");
  region_layout layout(loop("i"));
  // The only region of the nest is an empty one, so no loop is to be built from the source block.
  layout.add_empty(loop("i"));
  block_record* out = finish(layout);
  EXPECT_EQ(out, nullptr);
  // With the nest's block gone, @k must become the unit's first inner block, and the check after
  // this one makes sure that it keeps no link back to the removed block.
  EXPECT_EQ(unit_.unit_block->block_inner, next);
  EXPECT_EQ(next->block_prev, nullptr);
  // Only the header and end of the first loop disappear; its continue stays and now runs in
  // straight line.
  EXPECT_EQ(finished_kinds(), "source continue do assign enddo sink");
  // No loop statement is left between the markers: no block is marked.
  EXPECT_EQ(next->block_flags & block_flag_inherited_exclusion, 0u);
}

TEST_F(unit_finish_test, ARegionLeftWithOnlyMarkersIsMarkedEmpty) {
  build("@i do i = 1, n\n  @a a(i) = i\n  @c continue\nenddo\n");
  region_layout layout(loop("i"));
  // Two regions come from one source loop: the first holds the assignment, the second nothing but
  // the continue.
  fullmake_region_record* r = layout.add(loop("i"), unit_["a"], unit_["a"]);
  layout.add(loop("i"), unit_["c"], unit_["c"]);
  finish(layout);
  // The empty flag is set by finishing on the second region alone. That region gets no DO and
  // ENDDO, so its continue follows the first loop.
  EXPECT_EQ(r->flags & region_flag_empty, 0u);
  EXPECT_NE(r->next->flags & region_flag_empty, 0u);
  EXPECT_EQ(finished_kinds(), "source do assign enddo continue sink");
}

TEST_F(unit_finish_test, ALoopLeftWithoutStatementsIsDeletedWithANote) {
  build("@i do i = 1, n\n  @a a(i) = i\n  @k do k = 1, n\n    10:\n  @e enddo\n  @b b(i) = i\nenddo\n");
  // The enddo is given the label that the target in front of it carries, which links the target to
  // this loop's end.
  unit_["e"]->label = unit_.label("10");
  region_layout layout(loop("i"));
  // The region runs from @a to @b and so takes in the whole inner loop, although that loop has no
  // region of its own.
  layout.add(loop("i"), unit_["a"], unit_["b"]);
  finish(layout);
  // The inner DO and ENDDO are gone, but the target statement stays between the two assignments.
  EXPECT_EQ(finished_kinds(), "source do assign target assign enddo sink");
  EXPECT_EQ(queued_messages(), std::vector<int32_t>{70161});
}

TEST_F(unit_finish_test, AFallThroughContinueTargetIsPutBackBeforeTheNewEnd) {
  build("@i do i = 1, n\n  @a a(i) = i\n  @t 10:\n@e enddo\n");
  unit_["e"]->label = unit_.label("10");
  region_layout layout(loop("i"));
  lay_serial(layout);
  fullmake_region_record* r = layout.first();
  // The layout already ends the region before the target, because the target is reached only by
  // falling through from @a. Finishing has to put it back.
  EXPECT_EQ(r->last_stmt, unit_["a"]);
  finish(layout);
  EXPECT_NE(r->flags & region_flag_target_out, 0u);
  EXPECT_EQ(r->after_do_target, unit_["t"]);
  EXPECT_EQ(finished_kinds(), "source do assign target enddo sink");
  // By now last_stmt is the new enddo, no longer @a. Lexical order and flow must both run @a, @t,
  // enddo.
  EXPECT_EQ(unit_["t"]->lexical_succ, r->last_stmt);
  EXPECT_EQ(r->last_stmt->flow_preds[0], unit_["t"]);
  EXPECT_EQ(unit_["t"]->flow_preds[0], unit_["a"]);
}

TEST_F(unit_finish_test, ATargetReachedByAGotoStaysWhereItIs) {
  // The goto gives the target a second way in, so unlike in the test before it cannot be taken out
  // of the body.
  build("@i do i = 1, n\n  if (x > 0) then\n    goto 10\n  endif\n  @a a(i) = i\n  @t 10:\n@e enddo\n");
  unit_["e"]->label = unit_.label("10");
  region_layout layout(loop("i"));
  lay_serial(layout);
  // The region includes the target from the start, so there is nothing to put back and the
  // target_out flag must stay clear.
  EXPECT_EQ(layout.first()->last_stmt, unit_["t"]);
  finish(layout);
  EXPECT_EQ(layout.first()->flags & region_flag_target_out, 0u);
  EXPECT_EQ(unit_["t"]->lexical_succ, layout.first()->last_stmt);
  EXPECT_EQ(finished_kinds(), "source do null if goto null endif assign target enddo sink");
}

TEST_F(unit_finish_test, ARegionWithoutAFirstStatementStopsTheRun) {
  build("@i do i = 1, n\n  @a a(i) = i\nenddo\n");
  // The second region is added without a first statement, which finishing answers with an internal
  // error. The routine is called directly and not through finish(), so no consistency check
  // follows the stop.
  const std::string out = expect_internal_error_in_ir("MODIFY-AFTER_DO_STMT", [&] {
    region_layout layout(loop("i"));
    fullmake_region_record* r = layout.add(loop("i"), unit_["a"], unit_["a"]);
    layout.add(loop("i"), nullptr, unit_["a"], r);
    block_record* out = nullptr;
    unit_finish_lowered(layout.root(), layout.first(), out, false);
  });
  // Searches for the text within the output, so other lines around the message do no harm.
  EXPECT_NE(out.find("after do stmt nonexistent from lsp = 2 do at line 1\n"), std::string::npos) << out;
}

TEST_F(unit_finish_test, ARegionStartingWithABlockIfGetsANullStatementInFront) {
  build("@i do i = 1, n\n  @f if (x > 0) then\n    @a a(i) = i\n  endif\nenddo\n");
  region_layout layout(loop("i"));
  lay_serial(layout);
  finish(layout);
  EXPECT_EQ(finished_kinds(), "source do null if assign endif enddo sink");
  // Successor 0 of the header is the way into the body, so the null statement must be linked into
  // the flow as well as into the lexical order.
  EXPECT_EQ(unit_["i"]->flow_succs[0]->type_of_statement, stmt_kind_null);
}

}  // namespace
}  // namespace lor::test
