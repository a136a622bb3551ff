// Per-record scratch words: a filler reaches every record of its registry, free ones included.
#include "ir/stmtinit.hpp"

#include <gtest/gtest.h>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

TEST(Stmtinit, FillersReachFreeRecordsAndNewRecordsStartZeroed) {
  test::start_ir();
  test::ir_unit u = test::build_unit("@x x = 1\n@y y = 2\ndo i = 1, n\nenddo");
  delete_statement(u["x"]);  // freed: on the free list
  ASSERT_EQ(current_unit_globals.statement_free_list, u["x"]);
  stmt_fill_scratch3(-1);
  stmt_fill_scratch1(7);
  block_fill_scratch2(9);
  for (int32_t n = 1; n <= current_unit_globals.statement_count; ++n) {
    EXPECT_EQ(stmt_num_to_ptr(n, false)->scratch3, -1) << n;
    EXPECT_EQ(stmt_num_to_ptr(n, false)->scratch1, 7) << n;
  }
  EXPECT_EQ(u.unit_block->scratch2, 9);
  EXPECT_EQ(u.unit_block->scratch1, 0);
  EXPECT_EQ(u.unit_block->block_inner->scratch2, 9);
  EXPECT_EQ(stmt_new_record()->scratch3, 0);
  origloop_new_record();
  origloop_fill_scratch1(4);
  EXPECT_EQ(current_unit_globals.current_origloop->scratch1, 4);
  // Expression nodes: the assignment's tree, and a node back on the free list.
  expression_node* spare = expr_new_node(true);
  expr_free_node(spare);
  expr_fill_scratch1(-1);
  expr_fill_scratch2(3);
  for (int32_t n = 1; n <= expr_node_count(); ++n) {
    EXPECT_EQ(expr_num_to_ptr(n, false)->scratch0.value(), -1) << n;
    EXPECT_EQ(expr_num_to_ptr(n, false)->scratch1.value(), 3) << n;
  }
  EXPECT_EQ(u["y"]->stmt_expression->scratch0.value(), -1);
}

TEST(Stmtinit, ARegistryWithoutRecordsIsLeftAlone) {
  test::start_ir();
  stmtinit_module_init();
  EXPECT_TRUE(stmtinit_initialised());
  EXPECT_EQ(stmtinit_debug_flag(), 0);
  stmt_fill_scratch1(1);
  block_fill_scratch1(1);
  origloop_fill_scratch1(1);
  EXPECT_EQ(stmt_new_record()->scratch1, 0);
}

}  // namespace
}  // namespace lor
