// Region flow linking and box brackets: expanded routines collapse back into their CALL, and a run
// of blocks is fenced off by begin and end box statements.
#include "restructure/region_flow_links.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Builds small units from text, runs flow_link_regions or block_enclose_in_box on them, and checks
// the statement kinds, flow edges and flags that result. In the text, kind 186 opens an expanded
// region and kind 187 closes it; collapsing leaves either one CALL or nothing between the
// neighbours. Edges are checked by slot as well as by target, because a loop header's successors
// and predecessors are told apart by position. Each test fills unit_ itself, after SetUp has
// started the messages and the IR.
class region_flow_links_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
  }
  ir_unit unit_;
};

struct region_case {
  const char* name;
  const char* text;
  const char* kinds;
};

// In the first row 186, y = 2 and 187 vanish and the CALL stays between x = 1 and z = 3. The
// second row has no CALL, so @a is followed directly by @z. In the third, two CALLs shrink to one
// for the whole nest.
const region_case region_cases[] = {
    {"a call comes back", "@a x = 1\nkind 186\ncall f(x)\ny = 2\nkind 187\n@z z = 3\n", "source assign call assign sink"},
    {"an assignment leaves nothing", "@a x = 1\nkind 186\nr = 4\ny = 2\nkind 187\n@z z = 3\n",
     "source assign assign sink"},
    {"nested expansions collapse as the outer one",
     "@a x = 1\nkind 186\ncall f(x)\nkind 186\ncall g(x)\nkind 187\nkind 187\n@z z = 3\n",
     "source assign call assign sink"},
};

class region_table : public region_flow_links_test, public ::testing::WithParamInterface<region_case> {};

TEST_P(region_table, Collapses) {
  unit_ = build_unit(GetParam().text);
  flow_link_regions();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), GetParam().kinds);
  statement_record* a = unit_["a"];
  statement_record* z = unit_["z"];
  ASSERT_EQ(a->flow_succ_count, 1);
  statement_record* c = a->flow_succs[0];
  // What follows @a decides which outcome is checked: a CALL must lead on to @z, otherwise @a
  // itself must have its edge to @z.
  if (c->type_of_statement == stmt_kind_call) {
    EXPECT_EQ(c->flow_succs[0], z);
    EXPECT_NE(c->stmt_marks & region_call_set_bit, 0u);
    EXPECT_EQ(c->stmt_marks & region_call_clear_bit, 0u);
  } else {
    EXPECT_EQ(c, z);
  }
}

// Cases are named by index because the descriptions contain spaces, which gtest rejects in test
// names.
INSTANTIATE_TEST_SUITE_P(cases, region_table, ::testing::ValuesIn(region_cases),
                         [](const ::testing::TestParamInfo<region_case>& i) { return "case" + std::to_string(i.index); });

TEST_F(region_flow_links_test, ARegionInALoopMarksTheLoopAndSymbolsLoseTheirMark) {
  unit_ = build_unit("@d do i = 1, n\nkind 186\ncall f(i)\nkind 187\nenddo\n");
  const int32_t n = unit_.symbol("n");
  symbol_record* r = sym_fetch(n);
  // The mark has to be set before the pass runs, or its absence afterwards would prove nothing.
  r->flags |= flag_ipa_copy | flag_generated;
  sym_put(r);
  block_record* loop = unit_.loops.count("d") ? unit_.loops["d"] : unit_["d"]->block;
  // The begin lies in the loop's block.
  flow_link_regions();
  EXPECT_IR_CONSISTENT();
  // Comparing with the whole mask demands every bit of it; a test for nonzero would accept just
  // some.
  EXPECT_EQ(loop->block_flags2 & region_collapsed_flags2, region_collapsed_flags2);
  EXPECT_EQ(sym_fetch(n)->flags & flag_generated, 0u);
  EXPECT_EQ(ir_kinds(), "source do call enddo sink");
}

// The region holds no CALL, so it collapses to nothing and the header's exit edge must be moved
// from the region's begin to @z.
TEST_F(region_flow_links_test, ARegionRightAfterALoopIsEnteredFromItsHeader) {
  unit_ = build_unit("@d do i = 1, n\nx = i\n@e enddo\nkind 186\nr = 4\ny = 2\nkind 187\n@z z = 3\n");
  flow_link_regions();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), "source do assign enddo assign sink");
  // The loop exit keeps its slot: the header's second successor.
  ASSERT_EQ(unit_["d"]->flow_succ_count, 2);
  EXPECT_EQ(unit_["d"]->flow_succs[1], unit_["z"]);
}

// The GO TO enters the region at label 10, past its opening statement, so control can get in by
// more than the begin; the pass stops with an internal error.
TEST_F(region_flow_links_test, TooManyEntriesStopTheRun) {
  unit_ = build_unit("if (a < b) then\ngoto 10\nendif\nkind 186\ncall f(x)\n10 y = 2\nkind 187\nz = 3\n");
  expect_internal_error_in_ir("too many preds", [] { flow_link_regions(); });
}

TEST_F(region_flow_links_test, ABoxAroundALoopKeepsTheBackEdgeInside) {
  unit_ = build_unit("@x x = 1\n@d do i = 1, n\ny = i\n@e enddo\n@z z = 2\n");
  block_record* loop = unit_["d"]->block;
  // The same block is given as first and last, so the run to fence off is this one loop.
  block_record* box = block_enclose_in_box(loop, loop);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), "source assign box do assign enddo endbox assign sink");
  EXPECT_EQ(box->block_kind, block_kind_box);
  EXPECT_EQ(box->block_first->flow_preds[0], unit_["x"]);
  EXPECT_EQ(unit_["d"]->flow_preds[0], box->block_first);
  // Entry into the loop now comes through the box's begin in slot 0, while the back edge from the
  // ENDDO keeps slot 1. The loop's exit likewise passes through the box's end before it reaches
  // @z.
  EXPECT_EQ(unit_["d"]->flow_preds[1], unit_["e"]);
  EXPECT_EQ(unit_["d"]->flow_succs[1], box->block_last);
  EXPECT_EQ(box->block_last->flow_succs[0], unit_["z"]);
}

TEST_F(region_flow_links_test, ABoxAroundStatementsOfOtherBlocks) {
  unit_ = build_unit("@x x = 1\nbox\n@y y = 1\nendbox\n@z z = 2\n");
  block_record* inner = unit_["y"]->block;
  block_record* box = block_enclose_in_box(inner, inner);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), "source assign box box assign endbox endbox assign sink");
  // The kinds show two nested boxes but not which one is new; this link proves that the new box is
  // the outer one.
  EXPECT_EQ(box->block_inner, inner);
}

}  // namespace
}  // namespace lor::test
