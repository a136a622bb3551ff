// The index retyping walk and the index-IF marker on C loops parsed in-process.
#include <gtest/gtest.h>

#include <string>

#include "c_layer/parser_test_support.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/typecasting.hpp"
#include "restructure/index_ifs.hpp"
#include "restructure/unit_flag_walk.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// The tests parse a small C function, run an index pass on its first loop and read the result
// straight from the flow links and expression trees, without printing anything. loop_of supplies
// the loop block and index_of tells which symbol controls it, so a change of index shows as a
// different number before and after the pass.
class doloop_index_walks_test : public parser_fixture {
 protected:
  block_record* loop_of(const std::string& text) {
    // The parser and the flag walk keep state between units, so both are reset before the new text
    // is parsed.
    parser_start_clean();
    unit_flag_walk_reset();
    parse_first_unit(text);
    EXPECT_EQ(errors(), "");
    for (statement_record* q = current_unit_globals.first_statement; q != nullptr; q = q->lexical_succ)
      if (q->type_of_statement == stmt_kind_do) return q->block;
    ADD_FAILURE() << "no DO loop";
    return nullptr;
  }
  static int32_t index_of(const block_record* b) {
    int32_t index = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    // do_loop_control hands back the whole loop control through its reference arguments; only the
    // index symbol matters here.
    do_loop_control(b->block_first, index, initial, limit, step);
    return index;
  }
};

TEST_F(doloop_index_walks_test, AShortIndexGetsANewIndexCopiedAtTheTopAndAFinalValueOnExit) {
  block_record* b = loop_of("void f(int n, int *a)\n{\n    short i;\n    for (i = 0; i < n; i++) a[i] = i;\n}\n");
  const int32_t old = index_of(b);
  // Only the third flag is set, and that is enough to have a short index replaced.
  unit_flag_walk_retype_indices(false, false, true, false, false, false, false, nullptr);
  const int32_t fresh = index_of(b);
  EXPECT_NE(fresh, old);
  statement_record* h = b->block_first;
  // Successor 0 of the DO statement is the top of the body and successor 1 is the way out of the
  // loop. The old index is set from the new one at the top, so body statements that still read it
  // see the right value.
  const statement_record* top = h->flow_succs[0];
  ASSERT_EQ(top->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(ir_dump_expression(top->stmt_expression),
            "(184 #" + std::to_string(old) + "= #" + std::to_string(fresh) + ")");
  const statement_record* exit = h->flow_succs[1];
  ASSERT_EQ(exit->type_of_statement, stmt_kind_assignment);
  EXPECT_NE(ir_dump_expression(exit->stmt_expression).find("176"), std::string::npos)
      << ir_dump_expression(exit->stmt_expression);
  EXPECT_IR_CONSISTENT();
}

TEST_F(doloop_index_walks_test, AnIndexOfTheLoopIndexTypeIsLeftAlone) {
  block_record* b = loop_of("void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) a[i] = i;\n}\n");
  const int32_t old = index_of(b);
  // Six of the flags are on, yet an int index keeps its symbol.
  unit_flag_walk_retype_indices(true, true, true, true, true, true, false, nullptr);
  EXPECT_EQ(index_of(b), old);
}

TEST_F(doloop_index_walks_test, IfsFalseInTheFirstIterationsAreMarked) {
  block_record* b =
      loop_of("void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) { if (i > 1) a[i] = 1; }\n}\n");
  int32_t leading = 0;
  int32_t trailing = 0;
  // The condition i > 1 fails for i = 0 and i = 1 and holds from i = 2 on, which gives two leading
  // iterations and no trailing ones.
  const bool marked = doloop_mark_index_ifs(b, leading, trailing);
  EXPECT_TRUE(marked);
  EXPECT_EQ(leading, 2);
  EXPECT_EQ(trailing, 0);
}

TEST_F(doloop_index_walks_test, IfsSettledNowhereAreNotMarked) {
  block_record* b =
      loop_of("void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) { if (a[i] > 1) a[i] = 1; }\n}\n");
  // Starting both counts at 5 proves that the marker writes zeros even when it returns false. The
  // condition reads a[i], so the index alone can't settle it.
  int32_t leading = 5;
  int32_t trailing = 5;
  EXPECT_FALSE(doloop_mark_index_ifs(b, leading, trailing));
  EXPECT_EQ(leading, 0);
  EXPECT_EQ(trailing, 0);
}

// Renaming in a body retypes the references and the intrinsic calls around them: the generic MAX
// over two short values, one renamed to an int, becomes its int form over int arguments.
TEST(doloop_index_rename, AnEnclosingIntrinsicCallIsRetyped) {
  start_ir();
  ir_unit u = build_unit(
      "@l do i = 1, n\n"
      "  @x x = MAX(k, j) + 1\n"
      "  @y y = k\n"
      "enddo\n");
  if (!typecasting_initialised()) typecasting_module_init();
  ir_typed_variable(u, "k", 13);
  ir_typed_variable(u, "j", 13);
  // Types are worked out while k and j are still short, so the call starts in the state that the
  // renaming has to correct.
  expr_retype_tree(u["x"]->stmt_expression, true, 0, false);
  expression_node* call = u["x"]->stmt_expression->right_node()->left_node();
  ASSERT_EQ(call->type_of_operation, op_intrinsic_call);
  const int32_t generic = call->left_value();
  const int32_t wide = ir_typed_variable(u, "w", 14);
  unit_flag_walk_rename_in_body(u.loops["l"], u.symbol("k"), wide);
  // The call is fetched again from the statement, so the checks read the tree as it stands after
  // the renaming even if nodes were replaced.
  call = u["x"]->stmt_expression->right_node()->left_node();
  ASSERT_EQ(call->type_of_operation, op_intrinsic_call);
  EXPECT_EQ(call->type, 14);
  EXPECT_NE(call->left_value(), generic);  // the specific form for int
  // Arguments form a list through the right links, with each value on the left. j is not renamed,
  // but its argument must come out as type 14 as well.
  for (const expression_node* arg = call->right_node(); arg != nullptr; arg = arg->right_node())
    EXPECT_EQ(arg->left_node()->type, 14);
  EXPECT_EQ(u["y"]->stmt_expression->right_node()->right_value(), wide);
  EXPECT_EQ(u["y"]->stmt_expression->right_node()->type, 14);
  EXPECT_IR_CONSISTENT();
}

}  // namespace
}  // namespace lor::test
