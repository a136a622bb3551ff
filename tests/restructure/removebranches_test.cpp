// Branch removal in FORALL regions: branches become guards, runs of equal guards block IFs, and
// the limits of the context stack.
#include "restructure/removebranches.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "restructure/unitfinish.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/message_setup.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {

class removebranches_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    notation_reset();
  }
  void TearDown() override { switch_block.branch_removal_switch = 0; }
  // The conversion over the statements tagged @f to @l; what it wrote on unit 6.
  std::string convert(const std::string& text) {
    unit_ = build_unit(text);
    statement_record* f = unit_["f"];
    statement_record* l = unit_["l"];
    ::testing::internal::CaptureStdout();
    removebranches_region(f, l);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_IR_CONSISTENT(ir_check_options{true, false});
    first_ = f;
    last_ = l;
    return out;
  }
  ir_unit unit_;
  statement_record* first_ = nullptr;
  statement_record* last_ = nullptr;
};

TEST_F(removebranches_test, ARegionWithoutBranchesIsLeftAsItWas) {
  convert("@f x = 1\nif (c > 0) then\n  y = 2\nendif\n@l z = 3\n");
  EXPECT_EQ(ir_kinds(), "source assign if assign endif assign sink");
  EXPECT_EQ(first_, unit_["f"]);
  EXPECT_EQ(last_, unit_["l"]);
}

TEST_F(removebranches_test, AConditionalGotoGuardsTheStatementsItSkips) {
  unit_ = build_unit("@f x = 1\n@c if (c > 0) y = 1\n@a a = 1\n@b b = 2\n@t 10:\n@l z = 3\n");
  // The logical IF's statement becomes GO TO 10.
  statement_record* g = unit_["c"]->lexical_succ;
  statement_record* end = g->lexical_succ;
  flow_remove_edge(g, end, false);
  flow_add_edge(g, unit_["t"]);
  g->type_of_statement = stmt_kind_goto;
  g->stmt_expression = nullptr;
  statement_record* f = unit_["f"];
  statement_record* l = unit_["l"];
  removebranches_region(f, l);
  EXPECT_IR_CONSISTENT(ir_check_options{true, false});
  EXPECT_EQ(ir_kinds(),
            "source null assign if assign assign endif target if assign null endif sink");
  // The two skipped statements run under .NOT. (c > 0).
  const statement_record* made = unit_["a"]->lexical_pred;
  ASSERT_EQ(made->type_of_statement, stmt_kind_block_if);
  EXPECT_EQ(made->stmt_expression->type_of_operation, op_not);
  EXPECT_NE(f, unit_["f"]);
  EXPECT_EQ(f->type_of_statement, stmt_kind_null);
}

TEST_F(removebranches_test, TwoWayAndArithmeticIfsGuardTheirTargets) {
  const struct {
    const char* text;
    const char* kinds;
  } cases[] = {
      {"@f x = 1\nif14 (c > 0) 10, 20\n10:\n@a a = 1\ngoto 30\n20:\n@b b = 2\n30:\n@l z = 3\n",
       "source null assign target logical-if assign end-logical-if target logical-if assign end-logical-if target "
       "if assign null endif sink"},
      // Every path reaches 30: its guard c < 0 || c == 0 || c > 0 simplifies to true.
      {"@f x = 1\nif (c) 10, 20, 30\n10:\n@a a = 1\n20:\n@b b = 2\n30:\n@l z = 3\n",
       "source null assign target logical-if assign end-logical-if target logical-if assign end-logical-if target "
       "assign null sink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    convert(c.text);
    EXPECT_EQ(ir_kinds(), c.kinds);
  }
}

TEST_F(removebranches_test, ElevenNestedBlockIfsOverflowTheContextStackOnce) {
  std::string text = "@f x = 1\n";
  for (int i = 0; i < 11; ++i) text += "if (c" + std::to_string(i) + " > 0) then\n";
  text += "goto 10\n";
  for (int i = 0; i < 11; ++i) text += "endif\n";
  text += "10:\n@l z = 1\n";
  const std::string out = convert(text);
  EXPECT_EQ(out, " Stack over flow \n");
}

TEST_F(removebranches_test, UnderTheSwitchFinishingRemovesTheBranchesOfForallRegions) {
  builder_options o;
  o.loop_block_kind = block_kind_wrapped_loop;
  unit_ = build_unit("@i do i = 1, n\n  if14 (c > 0) 10, 20\n  10:\n  @a a(i) = 1\n  20:\n  @b b(i) = 2\nenddo\n", o);
  switch_block.branch_removal_switch = 1;
  region_layout layout(unit_.loops.at("i"));
  lay_serial(layout, block_kind_forall);
  block_record* out = nullptr;
  unit_finish_lowered(layout.root(), layout.first(), out, false);
  EXPECT_IR_CONSISTENT();
  // The last run takes in the region's closing null statement, so its END IF falls after the
  // region's last statement and the IF reconnection splits it off again through a temporary; the
  // IF over that per-iteration temporary becomes a block WHERE (23 .. 25).
  EXPECT_EQ(ir_kinds(),
            "source kind 104 kind 43 null target logical-if assign end-logical-if target assign kind 23 assign null "
            "kind 25 kind 44 kind 105 sink");
}

}  // namespace
}  // namespace lor::test
