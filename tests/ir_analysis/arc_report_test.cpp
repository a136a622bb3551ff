// Arc explanation: message 140201 on both ends of each arc still to be explained, named by the
// user variable behind a compiler-generated one, and nothing for a temporary of its own.
#include "ir_analysis/arc_report.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dependence/dependence_items.hpp"
#include "dependence/dependence_arcs.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class ArcReport : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
  void TearDown() override { dep_release_arcs(); }
};

TEST_F(ArcReport, ArcsAreExplainedOnBothEndsByTheirVariable) {
  test::ir_unit u = test::build_unit("@s1 x = 1\n@s2 y = x\n@s3 z = a(x)\n@s4 w = 1");
  const int32_t x = u.symbol("x");
  const int32_t a = u.symbol("a");
  auto generated = [](int32_t origin) {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_variable;
    r->flags |= flag_generated;
    r->origin = origin;
    sym_put(r);
    return r->number;
  };
  const int32_t copy_of_a = generated(a);
  const int32_t temp = generated(0);
  const int32_t copy_of_temp = generated(temp);

  expression_node* on_x = expr_make_symref(x, op_ref_use);
  expression_node* on_copy_of_a =
      expr_make_op(expr_make_symref(copy_of_a, op_ref_use), op_subscript, expr_make_int_constant(1));
  expression_node* on_temp = expr_make_symref(temp, op_ref_use);
  expression_node* on_copy_of_temp = expr_make_symref(copy_of_temp, op_ref_use);
  test::fixture_graph g(u.unit_block, {u["s1"], u["s2"], u["s3"], u["s4"]});
  // Each list holds its newest arc first: item 3's arcs are made last to first.
  g.arc(3, 4, dep_kind_flow, 2, on_x);                                     // sink after the source item
  g.arc(3, 1, dep_kind_flow, 2, on_x)->kind_state |= 0x01u << 16;         // already explained
  g.arc(3, 1, dep_kind_flow, 2, on_copy_of_temp);  // on a copy of that temporary: nothing
  g.arc(3, 3, dep_kind_flow, 2, on_temp);          // on a temporary: nothing
  g.arc(3, 2, dep_kind_flow, 2, on_copy_of_a);     // on a copy of a: reported as a
  g.arc(2, 1, dep_kind_flow, 2, on_x);             // on x

  dep_arcs_in_range(1, 4, nullptr);
  struct expected {
    const statement_record* stmt;
    int32_t symbol;
  };
  const std::vector<expected> want = {{u["s2"], x}, {u["s1"], x}, {u["s3"], a}, {u["s2"], a}};
  ASSERT_EQ(notation_stored_count(), static_cast<int32_t>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    const message_record* m = notation_stored(static_cast<int32_t>(i) + 1);
    EXPECT_EQ(m->message_class, 14);
    EXPECT_EQ(m->identifier, 201);
    EXPECT_EQ(m->param1_length, -want[i].symbol) << i;
    EXPECT_EQ(notation_occurrence_statement(static_cast<int32_t>(i) + 1), stmt_ptr_to_num(want[i].stmt, false))
        << i;
  }
  // A range that leaves the sinks out explains nothing.
  dep_arcs_in_range(3, 4, nullptr);
  EXPECT_EQ(notation_stored_count(), static_cast<int32_t>(want.size()));
}

}  // namespace
}  // namespace lor
