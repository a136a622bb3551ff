// The nest-level window over built and parsed nests, and the size screen.
#include "dependence/nest_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir/program_units.hpp"
#include "support/ir_builder.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// n nested DO loops tagged @l1..@ln around one assignment (in an IF at the innermost level when
// asked).
std::string nest_text(int32_t n, bool if_inside = false) {
  std::string text;
  for (int32_t k = 1; k <= n; ++k) text += "@l" + std::to_string(k) + " do i" + std::to_string(k) + " = 1, n\n";
  text += if_inside ? "@if if (c) then\nx = 1\nendif\n" : "x = 1\n";
  for (int32_t k = 1; k <= n; ++k) text += "enddo\n";
  return text;
}

std::vector<int32_t> depths(const ir_unit& u, int32_t n) {
  std::vector<int32_t> out;
  for (int32_t k = 1; k <= n; ++k) out.push_back(u["l" + std::to_string(k)]->block->block_depth);
  return out;
}

class NestWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    nest_window_module_init();
  }
};

TEST_F(NestWindow, ARangeThatFitsIsLeftAlone) {
  ir_unit u = build_unit(nest_text(10));
  block_record* top = u["l1"]->block;
  nest_window_nest_exceeds_window(top, top);
  EXPECT_EQ(nest_window().max_leaf_depth, 10);
  EXPECT_FALSE(nest_window().exceeds);
  const std::vector<int32_t> before = depths(u, 10);
  nest_window_levels_shift_down(top, nullptr);
  EXPECT_EQ(depths(u, 10), before);
  nest_window_levels_shift_up(top, nullptr);
  EXPECT_EQ(depths(u, 10), before);
}

// A block at depth 3 with its deepest leaf at 12: shift 2, the block goes to 1, its enclosing
// blocks drop by 2 but not below 0, and shifting up restores the block and renumbers around it.
TEST_F(NestWindow, ShiftingADeepRangeAndBack) {
  ir_unit u = build_unit(nest_text(12, true));
  block_record* third = u["l3"]->block;
  ASSERT_EQ(third->block_depth, 3);
  const std::vector<int32_t> before = depths(u, 12);
  nest_window_nest_exceeds_window(third, third);
  EXPECT_EQ(nest_window().max_leaf_depth, 12);
  EXPECT_FALSE(nest_window().exceeds);  // 12 - 3 < 10
  nest_window_levels_shift_down(third, nullptr);
  EXPECT_EQ(nest_window().shift, 2);
  std::vector<int32_t> shifted = depths(u, 12);
  EXPECT_EQ(shifted, (std::vector<int32_t>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The IF block inside the innermost loop keeps its parent's depth.
  EXPECT_EQ(u["if"]->block->block_depth, 10);
  EXPECT_EQ(u.unit_block->block_depth, 0);
  nest_window_levels_shift_up(third, nullptr);
  EXPECT_EQ(depths(u, 12), before);
  EXPECT_EQ(u["if"]->block->block_depth, 12);
  EXPECT_GE(current_unit_globals.max_loop_depth, 12);
}

TEST_F(NestWindow, ARangeTenLevelsAboveItsLeafExceedsTheWindow) {
  ir_unit u = build_unit(nest_text(11));
  nest_window_nest_exceeds_window(u["l1"]->block, u["l1"]->block);
  EXPECT_EQ(nest_window().max_leaf_depth, 11);
  EXPECT_TRUE(nest_window().exceeds);
  nest_window_nest_exceeds_window(u["l2"]->block, nullptr);
  EXPECT_FALSE(nest_window().exceeds);
}

// A range of two sibling nests inside an outer loop: both are shifted by the deeper one's amount.
TEST_F(NestWindow, SiblingRanges) {
  ir_unit u = build_unit("@o do k = 1, n\n@a do i = 1, n\n" + nest_text(9) + "enddo\n@b do j = 1, n\ny = 1\nenddo\nenddo");
  block_record* o = u["o"]->block;
  block_record* a = u["a"]->block;
  block_record* b = u["b"]->block;
  nest_window_nest_exceeds_window(a, b);
  EXPECT_EQ(nest_window().max_leaf_depth, 11);
  EXPECT_FALSE(nest_window().exceeds);
  nest_window_levels_shift_down(a, b);
  EXPECT_EQ(o->block_depth, 0);
  EXPECT_EQ(a->block_depth, 1);
  EXPECT_EQ(b->block_depth, 1);
  EXPECT_EQ(u["l9"]->block->block_depth, 10);
  nest_window_levels_shift_up(a, b);
  EXPECT_EQ(o->block_depth, 1);
  EXPECT_EQ(a->block_depth, 2);
  EXPECT_EQ(b->block_depth, 2);
  EXPECT_EQ(u["l9"]->block->block_depth, 11);
  EXPECT_EQ(u.unit_block->block_depth, 0);
}

// The size screen, which no phase calls: too many statements, and too many loop orderings.
TEST_F(NestWindow, TheSizeScreen) {
  start_messages();
  start_ir();
  builder_options o;
  o.loop_block_kind = block_kind_wrapped_loop;
  std::string big = "@l do i = 1, n\n";
  for (int k = 0; k < 120; ++k) big += "x = " + std::to_string(k) + "\n";
  big += "enddo\n";
  ir_unit u = build_unit(big + nest_text(5), o);
  block_record* l = u["l"]->block;
  EXPECT_TRUE(nest_window_block_too_large(l, false));
  EXPECT_EQ(queued_messages(), std::vector<int32_t>{90430});
  EXPECT_EQ(l->orig_loop->concurrent_reason, 25);
  notation_reset();
  block_record* deep = u["l1"]->block;  // 2 x 3 x 4 x 5 orderings under it: over 50
  EXPECT_TRUE(nest_window_block_too_large(deep, false));
  EXPECT_EQ(queued_messages(), std::vector<int32_t>{90431});
  EXPECT_EQ(deep->orig_loop->vector_reason, 26);
  EXPECT_FALSE(nest_window_block_too_large(u["l4"]->block, false));  // one inner loop: 2 orderings
}

// A parsed 12-deep C nest: the window fits it into ten levels and puts it back.
class NestWindowParsed : public parser_fixture {};

TEST_F(NestWindowParsed, ATwelveDeepParsedNest) {
  std::string c = "int a[2];\nvoid f(int n) {\n  int i1";
  for (int k = 2; k <= 12; ++k) c += ", i" + std::to_string(k);
  c += ";\n";
  for (int k = 1; k <= 12; ++k)
    c += "  for (i" + std::to_string(k) + " = 0; i" + std::to_string(k) + " < n; i" + std::to_string(k) + "++)\n";
  c += "    a[1] = i12;\n}\n";
  const unit_result r = parse_first_unit(c);
  ASSERT_EQ(r.syntax_errors, 0) << errors();
  std::vector<block_record*> nest;
  for (block_record* b = current_unit_globals.root_block->block_inner; b != nullptr; b = b->block_inner) {
    while (b != nullptr && b->block_kind != block_kind_wrapped_loop && b->block_kind != block_kind_doall) b = b->block_next;
    if (b == nullptr) break;
    nest.push_back(b);
  }
  ASSERT_EQ(nest.size(), 12u);
  for (std::size_t k = 0; k < nest.size(); ++k) EXPECT_EQ(nest[k]->block_depth, static_cast<int32_t>(k) + 1);
  nest_window_module_init();
  nest_window_nest_exceeds_window(nest[0], nest[0]);
  EXPECT_EQ(nest_window().max_leaf_depth, 12);
  EXPECT_TRUE(nest_window().exceeds);  // the whole nest cannot be analysed in one window
  nest_window_nest_exceeds_window(nest[2], nest[2]);
  EXPECT_FALSE(nest_window().exceeds);
  nest_window_levels_shift_down(nest[2], nullptr);
  EXPECT_EQ(nest[2]->block_depth, 1);
  EXPECT_EQ(nest[11]->block_depth, 10);
  nest_window_levels_shift_up(nest[2], nullptr);
  for (std::size_t k = 0; k < nest.size(); ++k) EXPECT_EQ(nest[k]->block_depth, static_cast<int32_t>(k) + 1);
}

// The ordering over parsed subscripts: equal trees compare 0 in both orders, and the order of two
// different subscripts is the same both ways round.
TEST_F(NestWindowParsed, OrderingOfParsedSubscripts) {
  const unit_result r = parse_first_unit(
      "int a[100], b[100];\nvoid f(int n) {\n  int i;\n  for (i = 1; i < n; i++) {\n"
      "    a[i + 1] = a[i + 1] + b[i];\n    b[i] = a[i - 1];\n  }\n}\n");
  ASSERT_EQ(r.syntax_errors, 0) << errors();
  std::vector<const expression_node*> assignments;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression != nullptr &&
        s->stmt_expression->type_of_operation == op_assign)
      assignments.push_back(s->stmt_expression);
  ASSERT_GE(assignments.size(), 2u);
  const expression_node* first = assignments[assignments.size() - 2];
  const expression_node* second = assignments[assignments.size() - 1];
  const expression_node* target = first->left_node();          // a[i + 1]
  const expression_node* read = first->right_node()->left_node();  // a[i + 1]
  EXPECT_EQ(expr_order_compare(target, read, {.op2_as_op1 = true}), 0);
  const expression_node* other = second->right_node();  // a[i - 1]
  const int32_t ab = expr_order_compare(target, other);
  const int32_t ba = expr_order_compare(other, target);
  EXPECT_NE(ab, 0);
  EXPECT_EQ(ab + ba, 3);
}

}  // namespace
}  // namespace lor::test
