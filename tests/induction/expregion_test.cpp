// The copies of expanded-routine regions: property 64 at every enclosing DO loop for each listed
// copy, property 1 for a copy referenced before a defining position and taken back by a later
// one, the excluded copies, regions outside loops, nesting, the assertions switch and an end
// without a begin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "induction/expregion.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "induction/loop_private_support.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

// Lists the copies on the begin statement, in order.
void er_list(statement_record* begin, const std::vector<int32_t>& copies) {
  expression_node* list = nullptr;
  for (auto it = copies.rbegin(); it != copies.rend(); ++it) list = expr_make_op(expr_make_symref(*it, op_ref_list), op_list, list);
  begin->stmt_expression = list;
}

class expregion_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    unit_ = build_unit(
        "@o do i = 1, n\n"
        "@m do j = 1, n\n"
        "@b kind 186\n"
        "x = r + 1\n"
        "t = 2\n"
        "do d = 1, 3\n"
        "enddo\n"
        "do r = 1, 3\n"
        "enddo\n"
        "y = q\n"
        "@e kind 187\n"
        "z = q + r + t\n"
        "enddo\n"
        "enddo\n",
        o);
    start_assertions();
    switch_block.assertions_on = 1;
  }
  int32_t sym(const char* name) { return unit_.symbol(name); }
  block_record* outer() { return unit_["o"]->block; }
  block_record* inner() { return unit_["m"]->block; }
  ir_unit unit_;
};

struct er_case {
  const char* copy;
  std::uint32_t props;  // at both loops
};

// r: referenced, then an index (1 taken back); t: first an assignment target (a reference);
// d: first an index; q: referenced only after the region's index positions.
TEST_F(expregion_fixture, PropertiesOfTheListedCopies) {
  er_list(unit_["b"], {sym("r"), sym("t"), sym("d"), sym("q")});
  expregion_copy_scan();
  EXPECT_IR_CONSISTENT();
  const er_case cases[] = {{"r", 64}, {"t", 65}, {"d", 64}, {"q", 65}};
  for (const er_case& c : cases) {
    EXPECT_EQ(property_bits_at(sym(c.copy), inner()), c.props) << c.copy;
    EXPECT_EQ(property_bits_at(sym(c.copy), outer()), c.props) << c.copy;
  }
  // Not listed: nothing.
  EXPECT_EQ(property_bits_at(sym("x"), inner()), 0u);
}

TEST_F(expregion_fixture, ExcludedCopiesGetNoRecord) {
  symbol_record* t = sym_fetch(sym("t"));
  t->flags |= flag_equivalenced;
  sym_put(t);
  symbol_record* q = sym_fetch(sym("q"));
  q->type = 26;
  sym_put(q);
  er_list(unit_["b"], {sym("t"), sym("q")});
  expregion_copy_scan();
  EXPECT_EQ(property_bits_at(sym("t"), inner()), 0u);
  EXPECT_EQ(property_bits_at(sym("q"), inner()), 0u);
}

TEST_F(expregion_fixture, WithTheAssertionsSwitchOffNothingIsRecorded) {
  er_list(unit_["b"], {sym("t"), sym("q")});
  switch_block.assertions_on = 0;
  expregion_copy_scan();
  switch_block.assertions_on = 1;
  EXPECT_EQ(property_bits_at(sym("t"), inner()), 0u);
  EXPECT_EQ(property_bits_at(sym("q"), outer()), 0u);
}

// References after the region's end find no record: z = q + r + t follows the end statement, and
// a copy first referenced there stays without property 1.
TEST_F(expregion_fixture, AfterTheEndTheCopiesAreNotLookedUp) {
  statement_record* begin = unit_["b"];
  er_list(begin, {sym("z")});
  expregion_copy_scan();
  EXPECT_EQ(property_bits_at(sym("z"), inner()), 64u);
}

// F17: an end with no open region is passed over, and the regions after it work as before.
TEST_F(expregion_fixture, AnEndWithoutABeginIsPassedOver) {
  statement_record* stray = nullptr;
  stmt_create(stray, stmt_kind_end_expanded_reversible, nullptr, 1, 0, unit_["o"], nullptr, true, nullptr, nullptr);
  er_list(unit_["b"], {sym("q")});
  expregion_copy_scan();
  EXPECT_EQ(property_bits_at(sym("q"), inner()), 65u);
}

TEST(ExpregionRegions, OutsideLoopsAndNested) {
  start_ir();
  builder_options o;
  o.loop_block_kind = block_kind_wrapped_loop;
  ir_unit u = build_unit(
      "@p kind 186\n"
      "x = a\n"
      "@o do i = 1, n\n"
      "@b kind 186\n"
      "@c kind 184\n"
      "y = b + a\n"
      "kind 185\n"
      "w = c\n"
      "kind 187\n"
      "enddo\n"
      "kind 187\n",
      o);
  start_assertions();
  switch_block.assertions_on = 1;
  block_record* loop = u["o"]->block;
  er_list(u["p"], {u.symbol("a")});   // a region in no loop: no records
  er_list(u["b"], {u.symbol("b")});
  er_list(u["c"], {u.symbol("c")});   // the inner region's copy is not seen after its end
  expregion_copy_scan();
  EXPECT_EQ(property_bits_at(u.symbol("a"), loop), 0u);
  EXPECT_EQ(property_bits_at(u.symbol("b"), loop), 65u) << "b is referenced inside the nested region";
  EXPECT_EQ(property_bits_at(u.symbol("c"), loop), 64u) << "c's only reference follows its region";
  EXPECT_EQ(expregion_count_enclosing_loops(u["c"]), 1);
  EXPECT_EQ(expregion_count_enclosing_loops(u["p"]), 0);
}

}  // namespace
}  // namespace lor::test
