// Perfect nesting and the nest tests on parsed C nests: each move leaves the IR consistent and runs
// the same iterations in the new loop order; moves in imperfect nests are refused and leave the
// nest as it was; the tests answer what memory management asks.
#include "loops/perfect_nesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "loops/nest_tests.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_interpreter.hpp"

namespace lor::test {
namespace {

class nesting_test : public c_loop_fixture {
 protected:
  // The (i, j, k) values at each run of the innermost assignment.
  std::vector<std::array<int64_t, 3>> visits(const std::array<int32_t, 3>& index) {
    std::vector<std::array<int64_t, 3>> out;
    interp_options options;
    options.on_step = [&](const interp_step& step) {
      if (step.stmt->type_of_statement != stmt_kind_assignment || step.block->block_inner != nullptr) return;
      std::array<int64_t, 3> v{};
      for (int n = 0; n < 3; ++n) {
        auto it = step.scalars->find(index[n]);
        v[n] = it != step.scalars->end() ? it->second : -1;
      }
      out.push_back(v);
    };
    // The front end's constants are symbols with known values.
    interp_inputs in;
    for (int32_t s = 1; s <= sym_count(); ++s)
      if ((sym_fetch(s)->flags & flag_value_known) != 0) in.scalars[s] = sym_fetch(s)->value;
    const interp_result r = ir_interpret(in, options);
    EXPECT_EQ(r.end, interp_end::returned) << r.why << ir_dump();
    return out;
  }
  static int32_t index_of(const block_record* loop) {
    return loop->block_first->stmt_expression->left_node()->right_value();
  }
};

const char* const nest3 =
    "int a[3][4][2];\nvoid f(void) {\n  int i, j, k;\n"
    "  for (i = 0; i < 3; i++)\n    for (j = 0; j < 4; j++)\n      for (k = 0; k < 2; k++)\n"
    "        a[i][j][k] = a[i][j][k] + 1;\n}\n";

TEST_F(nesting_test, MovesRunTheSameIterationsInTheNewOrder) {
  // Loops by depth 0 (i), 1 (j), 2 (k): move L outside or inside M; the new order outside in.
  const struct {
    int l, m;
    bool inside;
    std::array<int, 3> order;
  } cases[] = {
      {2, 0, false, {2, 0, 1}}, {0, 2, true, {1, 2, 0}}, {1, 0, false, {1, 0, 2}},
      {0, 1, true, {1, 0, 2}},  {2, 1, false, {0, 2, 1}}, {1, 2, true, {0, 2, 1}},
  };
  for (bool doall : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.l) + (c.inside ? " inside " : " outside ") + std::to_string(c.m) +
                   (doall ? ", the innermost loop a DOALL" : ""));
      std::vector<block_record*> loops = parse_loops(nest3);
      ASSERT_EQ(loops.size(), 3u);
      if (doall) block_convert_to_doall(loops[2]);
      const std::array<int32_t, 3> index{index_of(loops[0]), index_of(loops[1]), index_of(loops[2])};
      std::vector<std::array<int64_t, 3>> before = visits(index);
      ASSERT_EQ(before.size(), 24u);
      const int32_t depth = loops[0]->block_depth;
      ASSERT_TRUE(nest_move_allowed(loops[c.l], loops[c.m], c.inside));
      EXPECT_TRUE(c.inside ? nest_move_inside(loops[c.l], loops[c.m]) : nest_move_outside(loops[c.l], loops[c.m]));
      EXPECT_IR_CONSISTENT();
      // The DO statements in lexical order, and the depths, follow the new order.
      std::vector<block_record*> now;
      for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
        if (s->type_of_statement == stmt_kind_do || s->type_of_statement == stmt_kind_doall) now.push_back(s->block);
      ASSERT_EQ(now.size(), 3u);
      for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(now[n], loops[c.order[n]]) << ir_dump();
        EXPECT_EQ(now[n]->block_depth, depth + n);
        if (n > 0) {
          EXPECT_EQ(now[n]->block_outer, now[n - 1]);
        }
      }
      // Every iteration once, in the lexicographic order of the new nesting.
      std::vector<std::array<int64_t, 3>> after = visits(index);
      std::vector<std::array<int64_t, 3>> expected = before;
      std::stable_sort(expected.begin(), expected.end(), [&](const auto& x, const auto& y) {
        for (int n = 0; n < 3; ++n)
          if (x[c.order[n]] != y[c.order[n]]) return x[c.order[n]] < y[c.order[n]];
        return false;
      });
      EXPECT_EQ(after, expected) << ir_dump();
    }
}

TEST_F(nesting_test, MovesLeaveTheNestsSiblingsAsTheyWere) {
  // The nest between two loops, at the top and inside an outer loop: a move relinks the nest's
  // top among its siblings, and the siblings (the loop after it above all) keep their depths.
  const char* const texts[] = {
      "int a[3][4][2], x[5];\nvoid f(void) {\n  int i, j, k;\n  for (i = 0; i < 5; i++) x[i] = i;\n"
      "  for (i = 0; i < 3; i++)\n    for (j = 0; j < 4; j++)\n      for (k = 0; k < 2; k++)\n"
      "        a[i][j][k] = a[i][j][k] + 1;\n  for (i = 1; i < 5; i++) x[i] = x[i - 1] + 1;\n}\n",
      "int a[3][4][2], x[5];\nvoid f(void) {\n  int i, j, k, r;\n  for (r = 0; r < 2; r++) {\n"
      "    for (i = 0; i < 5; i++) x[i] = i;\n"
      "    for (i = 0; i < 3; i++)\n      for (j = 0; j < 4; j++)\n        for (k = 0; k < 2; k++)\n"
      "          a[i][j][k] = a[i][j][k] + 1;\n    for (i = 1; i < 5; i++) x[i] = x[i - 1] + 1;\n  }\n}\n",
  };
  const struct {
    int l, m;
    bool inside;
  } cases[] = {{2, 0, false}, {0, 2, true}, {1, 0, false}, {0, 1, true}, {2, 1, false}, {1, 2, true}};
  for (const char* text : texts)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(text) + std::to_string(c.l) + (c.inside ? " inside " : " outside ") +
                   std::to_string(c.m));
      std::vector<block_record*> loops = parse_loops(text);
      const size_t top = loops.size() == 6 ? 1 : 0;  // the outer loop comes first
      ASSERT_EQ(loops.size(), top + 5);
      block_record* before = loops[top];
      block_record* after = loops[top + 4];
      const std::array<block_record*, 3> nest{loops[top + 1], loops[top + 2], loops[top + 3]};
      const int32_t depth = before->block_depth;
      ASSERT_EQ(after->block_depth, depth);
      EXPECT_TRUE(c.inside ? nest_move_inside(nest[c.l], nest[c.m]) : nest_move_outside(nest[c.l], nest[c.m]));
      EXPECT_IR_CONSISTENT();
      EXPECT_EQ(before->block_depth, depth);
      EXPECT_EQ(after->block_depth, depth) << ir_dump();
      block_record* outermost = before->block_next;
      ASSERT_NE(outermost, nullptr);
      EXPECT_EQ(outermost->block_next, after);
      EXPECT_EQ(after->block_prev, outermost);
      EXPECT_EQ(outermost->block_depth, depth);
    }
}

TEST_F(nesting_test, MovesInImperfectNestsAreRefusedAndChangeNothing) {
  std::vector<block_record*> loops = parse_loops(
      "int a[4][4], b[4][4];\nvoid f(void) {\n  int i, j, k;\n  for (i = 0; i < 4; i++) {\n"
      "    for (j = 0; j < 4; j++) a[i][j] = 1;\n    for (k = 0; k < 4; k++) b[i][k] = 2;\n  }\n}\n");
  ASSERT_EQ(loops.size(), 3u);
  const std::string original = ir_dump();
  // The outer loop has two inner loops; the inner ones have siblings and no child.
  EXPECT_FALSE(nest_move_outside(loops[0], loops[1]));
  EXPECT_FALSE(nest_move_inside(loops[0], loops[2]));
  EXPECT_FALSE(nest_move_outside(loops[1], loops[0]));
  EXPECT_EQ(ir_dump(), original);
  EXPECT_TRUE(nest_move_outside(loops[0], loops[0]));
  // The primitives themselves, reached past that test, stop the run: a loop with a sibling and no
  // child, a loop whose child has a sibling, an insertion below a loop with two children.
  EXPECT_DEATH(nest_remove_loop(loops[2]), "Imperfect stuff\\.");
  EXPECT_DEATH(nest_remove_loop(loops[0]), "Non-perfectly nested stuff\\.");
  std::vector<block_record*> other = parse_loops(nest3);
  EXPECT_DEATH(nest_insert_below(other[2], loops[0]), "Non-perfectly nested stuff\\.");
}

TEST_F(nesting_test, ExcludingStatements) {
  std::vector<block_record*> loops = parse_loops(
      "int a[9];\nvoid g(void);\nvoid f(int n) {\n  int i;\n  for (i = 0; i < 9; i++) {\n"
      "    if (a[i] > n) goto out;\n    a[i] = 0;\n  out: ;\n  }\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  block_record* loop = loops[0];
  // The GOTO excludes with the IF or the jump flag only (the IF itself with the IF flag).
  EXPECT_FALSE(nest_has_excluding_statement(loop, false, false, false)) << ir_dump();
  EXPECT_TRUE(nest_has_excluding_statement(loop, false, true, false));
  EXPECT_TRUE(nest_has_excluding_statement(loop, false, false, true));
  // A protected statement excludes whatever its kind; with the record flag it is kept.
  statement_record* assignment = nullptr;
  for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment) assignment = s;
  ASSERT_NE(assignment, nullptr);
  assignment->stmt_flags |= stmt_flag_protected;
  EXPECT_TRUE(nest_has_excluding_statement(loop, true, false, false));
  EXPECT_EQ(block_excluding_statement(assignment->block), assignment);
  assignment->stmt_flags &= ~stmt_flag_protected;
  EXPECT_TRUE(nest_has_excluding_statement(assignment->block, true, false, false)) << "the word answers at once";
  // A call always excludes.
  std::vector<block_record*> call = parse_loops("void g(void);\nvoid f(void) {\n  int i;\n  for (i = 0; i < 9; i++) g();\n}\n");
  EXPECT_TRUE(nest_has_excluding_statement(call[0], false, false, false));
}

TEST_F(nesting_test, TightNestingAndTheIndexTest) {
  const struct {
    const char* body;
    bool tight;
    bool index_ok;
  } cases[] = {
      {"for (i = 0; i < 8; i++) for (j = 0; j < 8; j++) a[i][j] = 0;", true, true},
      {"for (i = 0; i < 8; i++) { s = 0; for (j = 0; j < 8; j++) a[i][j] = s; }", false, true},
      {"for (i = 0; i < 8; i++) { for (j = 0; j < 8; j++) a[i][j] = 0; a[i][0] = 1; }", false, true},
      {"for (i = 0; i < 8; i++) for (j = 0; j < i; j++) a[i][j] = 0;", true, false},
      // The outer loop starts where its index stands (as an unrolled loop's remainder does).
      {"for (; i < 8; i++) for (j = 0; j < 8; j++) a[i][j] = 0;", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<block_record*> loops =
        parse_loops(std::string("int a[8][8];\nvoid f(void) {\n  int i, j, s;\n  ") + c.body + "\n}\n");
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(nest_tightly_nested(loops[1], loops[0], true), c.tight) << ir_dump();
    EXPECT_TRUE(nest_tightly_nested(loops[0], loops[0], false));
    // The inner loop's control is invariant out to the outer loop (as the invariance pass tells).
    loops[1]->related_block = loops[0];
    EXPECT_EQ(nest_index_test(loops[1], loops[0]), c.index_ok);
    loops[1]->related_block = loops[1];
    EXPECT_FALSE(nest_index_test(loops[1], loops[0]));
    EXPECT_EQ(nest_child_on_path(loops[0], loops[1]), loops[1]);
    EXPECT_EQ(nest_child_on_path(loops[1], loops[0]), loops[0]);
  }
}

TEST_F(nesting_test, ExpressionTestsAndMarkedIfs) {
  std::vector<block_record*> loops = parse_loops(
      "int a[8], b[8];\nvoid f(int n) {\n  int i;\n  for (i = 0; i < 8; i++) {\n    if (n > 2) a[i] = b[i];\n  }\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  block_record* loop = loops[0];
  statement_record* if_stmt = nullptr;
  statement_record* assignment = nullptr;
  for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_block_if) if_stmt = s;
    if (s->type_of_statement == stmt_kind_assignment) assignment = s;
  }
  ASSERT_NE(if_stmt, nullptr) << ir_dump();
  ASSERT_NE(assignment, nullptr);
  const int32_t index = loop->block_first->stmt_expression->left_node()->right_value();
  const expression_node* target = assignment->stmt_expression->left_node();
  EXPECT_TRUE(expr_mentions_symbol(target, index, nullptr));
  EXPECT_FALSE(expr_mentions_symbol(target, index + 1000, nullptr));
  EXPECT_TRUE(nest_expr_references_symbol(assignment->stmt_expression, index));
  EXPECT_FALSE(nest_expr_references_symbol(nullptr, index));
  EXPECT_FALSE(expr_references_whole_array(assignment->stmt_expression->right_node()));
  expression_node* whole = target->left_node();  // a, the array itself
  ASSERT_TRUE(op_is_reference(whole->type_of_operation));
  whole->shape = expr_shape_array;
  EXPECT_TRUE(expr_references_whole_array(whole));
  // The marked IF goes, the tight-nesting and excluding tests then see a plain body.
  EXPECT_TRUE(nest_has_excluding_statement(loop, false, true, false));
  if_stmt->stmt_flags |= stmt_flag_if_unconditional;
  EXPECT_FALSE(nest_has_excluding_statement(loop, false, true, false));
  nest_remove_marked_ifs(loop);
  EXPECT_IR_CONSISTENT();
  for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ)
    EXPECT_TRUE(s->type_of_statement != stmt_kind_logical_if && s->type_of_statement != stmt_kind_block_if) << ir_dump();
  // b becomes a inside the loop.
  const int32_t b = assignment->stmt_expression->right_node()->left_node()->right_value();
  const int32_t a = whole->right_value();
  nest_replace_symbol_in_range(loop, b, a, 0);
  EXPECT_FALSE(nest_expr_references_symbol(assignment->stmt_expression, b));
  EXPECT_TRUE(nest_expr_references_symbol(assignment->stmt_expression->right_node(), a));
  perfect_nesting_module_reset();
  nest_tests_module_init();
  EXPECT_TRUE(perfect_nesting_initialised() && nest_tests_initialised());
}

}  // namespace
}  // namespace lor::test
