// Statement range copy: a table of shapes copied into a flow edge (loops into their exit edge,
// ranges before a statement, RETURN, jumps out of and inside the range, labels reached from
// outside), each checked by the IR consistency checker; the copied blocks and their references;
// the scratch options and the internal errors.
#include "ir/stmt_copy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor {
namespace {

class StmtCopy : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

int32_t count_of(const flow_link_array a, int32_t n, const statement_record* s) {
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i)
    if (a[i] == s) ++k;
  return k;
}
int32_t preds_equal(const statement_record* s, const statement_record* p) {
  return count_of(s->flow_preds, s->flow_pred_count, p);
}
int32_t succs_equal(const statement_record* s, const statement_record* t) {
  return count_of(s->flow_succs, s->flow_succ_count, t);
}

TEST_F(StmtCopy, ShapesSplicedIntoOneEdgeStayConsistent) {
  struct shape {
    const char* name;
    const char* text;
    const char* after;  // "" for placement before
    const char* before;
    const char* anchor;
    const char* kinds;
  };
  const shape shapes[] = {
      {"loop into its exit edge", "@first do i = 1, n\ny = i\n@last enddo\n@exit z = 1", "last", "", "exit",
       "source do assign enddo do assign enddo assign sink"},
      {"nested loops", "@first do i = 1, n\ndo j = 1, n\ny = j\nenddo\n@last enddo\n@exit z = 1", "last", "", "exit",
       "source do do assign enddo enddo do do assign enddo enddo assign sink"},
      {"straight line before a statement", "x = 0\n@first a = 1\n@last b = 2\n@y c = 3", "", "y", "last",
       "source assign assign assign assign assign assign sink"},
      {"return inside", "@first if (c) return\n@last x = 1\n@y y = 2", "", "y", "last",
       "source logical-if return end-logical-if assign logical-if return end-logical-if assign assign sink"},
      {"jump out of the range", "@first x = 1\nif (c) goto 10\n@last y = 1\n@y z = 2\n10:", "", "y", "last",
       "source assign logical-if goto end-logical-if assign assign logical-if goto end-logical-if assign assign "
       "target sink"},
      {"jump inside the range", "@first goto 10\nx = 1\n10:\n@last y = 1\n@y z = 1", "", "y", "last",
       "source goto assign target assign goto assign target assign assign sink"},
      {"label reached from outside", "if (c) goto 10\n@first 10:\n@last x = 1\n@y y = 1", "", "y", "last",
       "source logical-if goto end-logical-if target assign target assign assign sink"},
      {"a range ending in a jump", "@first x = 1\n@last goto 10\n@y 10:\nz = 1", "", "y", "last",
       "source assign goto assign goto target assign sink"},
  };
  for (const shape& s : shapes) {
    test::start_ir();
    test::ir_unit u = test::build_unit(s.text);
    statement_record* after = *s.after != 0 ? u[s.after] : nullptr;
    statement_record* before = *s.before != 0 ? u[s.before] : nullptr;
    statement_record* result = nullptr;
    statement_record* first_copy =
        stmt_range_copy(u["first"], u["last"], after, before, u[s.anchor], result, false, false);
    ASSERT_NE(first_copy, nullptr) << s.name;
    EXPECT_EQ(result, first_copy) << s.name;
    EXPECT_EQ(test::ir_kinds(), s.kinds) << s.name;
    EXPECT_IR_CONSISTENT();
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "in shape: " << s.name;
      return;
    }
  }
}

TEST_F(StmtCopy, ACopiedLoopRunsAfterTheOriginalWithBlocksOfItsOwn) {
  test::ir_unit u = test::build_unit(R"(
    @do do i = 1, n
      @in do j = 1, n
        @use y = j
      enddo
    @end enddo
    @exit z = 1
  )");
  block_record* outer = u["do"]->block;
  block_record* inner = u["in"]->block;
  block_record* unrelated = u.unit_block;
  outer->related_block = outer;
  inner->related_block = outer;
  outer->block_flags = block_flag_ascending | block_flag_early_exit;
  outer->bound_expressions[0] = 5;
  // y = tc(inner) + tc(unit)
  auto placeholder = [](block_record* b) {
    expression_node* p = expr_new_node(true);
    p->type_of_operation = op_tripcount;
    p->set_left_block(b);
    return p;
  };
  u["use"]->stmt_expression->set_right_node(expr_make_op(placeholder(inner), op_add, placeholder(unrelated)));

  statement_record* result = nullptr;
  statement_record* c = stmt_range_copy(u["do"], u["end"], u["end"], nullptr, u["exit"], result, false, true);
  ASSERT_NE(c, nullptr);
  EXPECT_IR_CONSISTENT();
  // Flow: the original's exit leads into the copy, the copy's exit to the old exit.
  EXPECT_EQ(u["do"]->flow_succs[1], c);
  EXPECT_EQ(succs_equal(u["do"], u["exit"]), 0);
  EXPECT_EQ(c->flow_succs[1], u["exit"]);
  EXPECT_EQ(preds_equal(u["exit"], c), 1);
  EXPECT_EQ(preds_equal(u["exit"], u["do"]), 0);
  EXPECT_EQ(c->flow_preds[0], u["do"]);
  // Blocks: a new outer loop under the unit and a new inner loop under it.
  block_record* nb = c->block;
  ASSERT_NE(nb, outer);
  EXPECT_EQ(nb->block_first, c);
  EXPECT_EQ(nb->block_outer, u.unit_block);
  EXPECT_EQ(nb->block_depth, 1);
  EXPECT_EQ(nb->block_kind, outer->block_kind);
  EXPECT_EQ(nb->block_flags, block_flag_ascending | block_flag_early_exit);
  EXPECT_EQ(nb->bound_expressions[0], 0);
  EXPECT_EQ(nb->related_block, outer);  // not copied before it: the block itself
  block_record* ni = nb->block_inner;
  ASSERT_NE(ni, nullptr);
  EXPECT_EQ(ni->block_depth, 2);
  EXPECT_EQ(ni->related_block, nb);  // its related block was copied earlier
  // The copied placeholder of the inner loop names the inner copy; the other keeps its block.
  statement_record* use_copy = reinterpret_cast<statement_record*>(u["use"]->scratch1);
  ASSERT_NE(use_copy, nullptr);
  EXPECT_EQ(reinterpret_cast<statement_record*>(use_copy->scratch1), u["use"]);
  EXPECT_EQ(use_copy->block, ni);
  const expression_node* value = use_copy->stmt_expression->right_node();
  EXPECT_EQ(value->left_node()->left_block(), ni);
  EXPECT_EQ(value->right_node()->left_block(), unrelated);
  EXPECT_EQ(u["use"]->stmt_expression->right_node()->left_node()->left_block(), inner);
}

TEST_F(StmtCopy, CopiedTargetsGetNewLabelsAndScratchWordsFollowTheOption) {
  test::ir_unit u = test::build_unit("@t 10:\n@x x = 1\n@y y = 1");
  u["t"]->scratch2 = 7;
  u["x"]->scratch3 = 9;
  statement_record* result = nullptr;
  statement_record* c = stmt_range_copy(u["t"], u["x"], nullptr, u["y"], u["x"], result, true, false);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->label, 0);
  EXPECT_NE(c->label, u["t"]->label);
  EXPECT_EQ(c->scratch2, 7);
  EXPECT_EQ(c->lexical_succ->scratch3, 9);
  EXPECT_NE(c->stmt_marks & stmt_mark_inserted, 0u);
  EXPECT_IR_CONSISTENT();
}

// Linking the originals: a deleted statement of the range is not copied and links to nothing,
// whatever an earlier phase left in its scratch word (invariant-IF versioning read such a word as
// the copy of a CALL that an expansion had deleted).
TEST_F(StmtCopy, OriginalsLinkToTheirCopiesAndSkippedOnesToNone) {
  test::ir_unit u = test::build_unit("@x x = 1\n@d kind 193\n@w w = 2\n@y y = 1");
  u["d"]->scratch1 = 50;
  statement_record* result = nullptr;
  statement_record* c = stmt_range_copy(u["x"], u["w"], nullptr, u["y"], u["w"], result, false, true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(u["x"]->scratch1, reinterpret_cast<std::intptr_t>(c));
  EXPECT_EQ(c->scratch1, reinterpret_cast<std::intptr_t>(u["x"]));
  EXPECT_EQ(u["d"]->scratch1, 0);
  EXPECT_EQ(u["w"]->scratch1, reinterpret_cast<std::intptr_t>(c->lexical_succ));
  EXPECT_IR_CONSISTENT();
}

TEST_F(StmtCopy, RangesWithNothingToCopyAndBadArguments) {
  test::ir_unit u = test::build_unit("@a kind 139\nkind 144\n@b kind 193\n@y x = 1\n@z z = 1");
  const std::string kinds = test::ir_kinds();
  statement_record* result = u["y"];
  EXPECT_EQ(stmt_range_copy(u["a"], u["b"], nullptr, u["y"], u["y"]->flow_preds[0], result, false, false), nullptr);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(test::ir_kinds(), kinds);
  EXPECT_IR_CONSISTENT();
  test::expect_internal_error_in_ir("Only one option makes sense", [&] {
    stmt_range_copy(u["y"], u["y"], nullptr, u["z"], u["y"], result, true, true);
  });
  test::expect_internal_error_in_ir("stmt out of range", [&] {
    stmt_range_copy(u["z"], u["y"], nullptr, u["y"], u["y"]->flow_preds[0], result, false, false);
  });
}

}  // namespace
}  // namespace lor
