// Statement queries and IF-construct linking: lexical and flow queries, block forms of logical
// IF and WHERE, symbols registered with an enclosing expansion, clause removal, and the END IF
// predecessors rebuilt for every shape of IF construct.
#include "ir/stmt_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Builds small IR units from text in which @tags name statements, applies one query or rewrite,
// and compares the links, kinds and flags that result. The tagged statements come back through
// u["tag"], so a test can hold on to a record while its surroundings change. Results are read
// partly from current_unit_globals, which outlives a single test, so start_ir has to run before
// every unit is built: SetUp does it once, and the loop over shapes repeats it.
class StmtQueries : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

// Copies the counted array into a vector so that tests can iterate and search it. The copy is a
// snapshot: it does not follow later relinking.
std::vector<const statement_record*> preds(const statement_record* s) {
  return std::vector<const statement_record*>(s->flow_preds, s->flow_preds + s->flow_pred_count);
}

TEST_F(StmtQueries, LexicalAndFlowQueries) {
  test::ir_unit u = test::build_unit("@a x = 1\n@b do i = 1, 2\n@c y = 2\nenddo");
  // The lexical query is inclusive: a statement reaches itself.
  EXPECT_TRUE(stmt_reaches_lexically(u["a"], u["a"]));
  EXPECT_TRUE(stmt_reaches_lexically(u["a"], u["c"]));
  EXPECT_FALSE(stmt_reaches_lexically(u["c"], u["a"]));
  // A null target counts as lying past the end of the list, so it is reached from any statement
  // asked about here.
  EXPECT_TRUE(stmt_reaches_lexically(u["c"], nullptr));
  // The argument order is successor first, then the statement it follows: b comes after a, and the
  // swapped call is false.
  EXPECT_TRUE(stmt_is_flow_successor(u["b"], u["a"]));
  EXPECT_FALSE(stmt_is_flow_successor(u["a"], u["b"]));
  EXPECT_FALSE(stmt_is_flow_successor(u["a"], nullptr));
  // The outer block goes first. The chain leads down from the unit block to the loop's block,
  // never upwards.
  EXPECT_TRUE(block_on_first_child_chain(u.unit_block, u["b"]->block));
  EXPECT_FALSE(block_on_first_child_chain(u["b"]->block, u.unit_block));
}

TEST_F(StmtQueries, LogicalIfAndWhereTakeBlockForm) {
  test::ir_unit u =
      test::build_unit("@if if (c) x = 1\n@w kind 21\ny = 2\n@we kind 22\n@o kind 26\nz = 1\n@oc kind 26");
  // The closer of a one-line IF has no text of its own and so no tag. It is reached through the
  // false edge, successor 1, and fetched before the rewrite.
  statement_record* closer = u["if"]->flow_succs[1];
  stmt_if_to_block_form(u["if"]);
  EXPECT_EQ(u["if"]->type_of_statement, stmt_kind_block_if);
  EXPECT_EQ(closer->type_of_statement, stmt_kind_end_if);
  EXPECT_NE(closer->stmt_flags & stmt_flag_restructured, 0u);
  // The closer is found although y = 2 stands between it and the opener.
  stmt_if_to_block_form(u["w"]);
  EXPECT_EQ(u["w"]->type_of_statement, stmt_kind_where_block);
  EXPECT_EQ(u["we"]->type_of_statement, stmt_kind_end_where);
  EXPECT_NE(u["we"]->stmt_flags & stmt_flag_restructured, 0u);
  // Other kinds only get the marks.
  stmt_if_to_block_form(u["o"]);
  EXPECT_EQ(u["o"]->type_of_statement, stmt_kind_call);
  EXPECT_EQ(u["oc"]->type_of_statement, stmt_kind_call);
  EXPECT_NE(u["oc"]->stmt_flags & stmt_flag_restructured, 0u);
}

// Kind 186 opens an expansion and kind 187 closes one. x stands inside both, y only inside the
// outer one, z after both are closed.
TEST_F(StmtQueries, SymbolsGoToTheOutermostOpenExpansion) {
  test::ir_unit u = test::build_unit(R"(
    @outer kind 186
    @inner kind 186
    @x x = 1
    kind 187
    @y y = 1
    kind 187
    @z z = 1
  )");
  stmt_add_to_enclosing_expansion(u.symbol("x"), u["x"]);
  stmt_add_to_enclosing_expansion(u.symbol("y"), u["y"]);
  stmt_add_to_enclosing_expansion(u.symbol("z"), u["z"]);  // none open: nothing
  const expression_node* cell = u["outer"]->stmt_expression;
  ASSERT_NE(cell, nullptr);
  // Each cell holds a reference on its left and the next cell on its right. New symbols go to the
  // front: x was added first and y second, so the list reads y, x.
  EXPECT_EQ(cell->type_of_operation, op_list);
  EXPECT_EQ(cell->left_node()->type_of_operation, op_ref_list);
  EXPECT_EQ(cell->left_node()->right_value(), u.symbol("y"));
  const expression_node* second = cell->right_node();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->left_node()->right_value(), u.symbol("x"));
  EXPECT_EQ(second->right_node(), nullptr);
  // x was nearest to the inner expansion, yet nothing is recorded there.
  EXPECT_EQ(u["inner"]->stmt_expression, nullptr);
}

TEST_F(StmtQueries, DirectiveClausesAreDroppedAnywhereInTheChain) {
  test::ir_unit u = test::build_unit("@d kind 173");
  // Makes one chain cell: the clause code sits in a pair on the left, the rest of the chain on the
  // right.
  auto clause = [](int32_t code, expression_node* next) {
    expression_node* c = expr_new_node(true);
    c->type_of_operation = op_decl_list;
    c->set_left_node(expr_make_pair(code, nullptr));
    c->set_right_node(next);
    return c;
  };
  // The chain ends in a node of another operation, which must survive every removal.
  expression_node* tail = expr_new_node(true);
  tail->type_of_operation = op_decl_group;
  expression_node* chain = clause(5, clause(7, clause(9, tail)));
  u["d"]->stmt_expression = chain;
  // The three numbers are the codes to drop. The chain 5, 7, 9, tail becomes 5, 9, tail; the zeros
  // match no cell here.
  stmt_drop_clauses(u["d"], 7, 0, 0);
  EXPECT_NE(u["d"]->stmt_flags & stmt_flag_clauses_dropped, 0u);
  // Asserted before its left node is read, because an overlong removal would leave the tail here
  // instead of a clause.
  ASSERT_EQ(chain->right_node()->type_of_operation, op_decl_list);
  EXPECT_EQ(chain->right_node()->left_node()->left_value(), 9);
  // The first cell can go too: the statement's chain starts after it.
  u["d"]->stmt_flags = 0;
  // The match is now the second code, so its position among the three does not matter.
  stmt_drop_clauses(u["d"], 1, 5, 2);
  ASSERT_NE(u["d"]->stmt_expression, nullptr);
  EXPECT_EQ(u["d"]->stmt_expression->left_node()->left_value(), 9);
  EXPECT_EQ(u["d"]->stmt_expression->right_node(), tail);
  EXPECT_NE(u["d"]->stmt_flags & stmt_flag_clauses_dropped, 0u);
  u["d"]->stmt_flags = 0;
  // Only 9 is left and none of these codes matches it, so the mark has to stay clear.
  stmt_drop_clauses(u["d"], 3, 4, 6);
  EXPECT_EQ(u["d"]->stmt_flags & stmt_flag_clauses_dropped, 0u);
}

// The END IF of each shape gets one entry per path into it, all of them statements that lead to it.
TEST_F(StmtQueries, EndIfPredecessorsForEveryShapeOfConstruct) {
  struct shape {
    const char* name;
    const char* text;
    // Expected length of the END IF's predecessor array.
    int32_t preds;
    int32_t nulls;  // new null statements
  };
  // A part that ends in a jump never falls into the END IF, so a null statement takes its place.
  // For two ELSE IFs without ELSE, the four entries are x = 1, the null for the goto part, y = 1
  // and the false branch of the last ELSE IF.
  const shape shapes[] = {
      {"if endif", "@if if (c) then\n@t x = 1\n@e endif", 2, 0},
      {"then ends in a jump", "@if if (c) then\n@t goto 10\n@e endif\n10:", 2, 1},
      {"if else, then jumps", "@if if (c) then\ngoto 10\nelse\ny = 1\n@e endif\n10:", 2, 1},
      {"elseif without else", "@if if (c) then\ngoto 10\n@ei elseif (d) then\ny = 1\n@e endif\n10:", 3, 1},
      {"two elseifs without else",
       "@if if (c) then\nx = 1\nelseif (d) then\ngoto 10\n@ei elseif (f) then\ny = 1\n@e endif\n10:", 4, 1},
      {"elseif and else", "@if if (c) then\ngoto 10\nelseif (d) then\ny = 1\nelse\nz = 1\n@e endif\n10:", 3, 1},
  };
  for (const shape& s : shapes) {
    test::start_ir();
    test::ir_unit u = test::build_unit(s.text);
    // Taken after building, so the difference below counts only the records that linking creates.
    const int32_t before = current_unit_globals.statement_count;
    stmt_link_if_constructs(nullptr, nullptr);
    statement_record* e = u["e"];
    ASSERT_EQ(e->flow_pred_count, s.preds) << s.name;
    for (const statement_record* p : preds(e)) {
      ASSERT_NE(p, nullptr) << s.name;
      EXPECT_TRUE(stmt_is_flow_successor(e, p)) << s.name;
    }
    EXPECT_EQ(current_unit_globals.statement_count - before, s.nulls) << s.name;
    if (s.nulls > 0) {
      // The null statement stands before the part whose path it stands for.
      const statement_record* n = nullptr;
      for (const statement_record* p : preds(e))
        if (p->type_of_statement == stmt_kind_null) n = p;
      ASSERT_NE(n, nullptr) << s.name;
      // With two ELSE IFs the jump ends the middle part, so the null stands just before the second
      // ELSE IF. In the shape without ELSE parts it stands before the END IF.
      const int32_t k = n->lexical_succ->type_of_statement;
      EXPECT_TRUE(k == stmt_kind_else || k == stmt_kind_else_if || k == stmt_kind_end_if) << s.name;
    }
    // The shape with an ELSE leaves its ELSE IF untagged, since there the false branch goes to the
    // ELSE.
    if (u.tags.count("ei") != 0) {
      // Without an ELSE, the last ELSE IF's false branch is one of the paths.
      const std::vector<const statement_record*> p = preds(e);
      EXPECT_NE(std::find(p.begin(), p.end(), u["ei"]), p.end()) << s.name;
    }
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(StmtQueries, NestedConstructsAreLinkedInnermostFirstAndCompleteOnesAreKept) {
  test::ir_unit u = test::build_unit(R"(
    @o if (c) then
      @i if (d) then
        goto 10
      @ie endif
    @oe endif
    10:
  )");
  // Keeps the array itself, not its contents, so that the comparison after linking also catches a
  // rebuilt array with equal entries.
  flow_link_array outer_preds = u["oe"]->flow_preds;
  ASSERT_EQ(u["oe"]->flow_pred_count, 2);  // already complete
  stmt_link_if_constructs(nullptr, nullptr);
  EXPECT_EQ(u["oe"]->flow_preds, outer_preds);
  ASSERT_EQ(u["ie"]->flow_pred_count, 2);
  // The IF's false edge comes first, then the null standing for the path cut off by goto 10.
  EXPECT_EQ(u["ie"]->flow_preds[0], u["i"]);
  EXPECT_EQ(u["ie"]->flow_preds[1]->type_of_statement, stmt_kind_null);
  EXPECT_IR_CONSISTENT();
}

}  // namespace
}  // namespace lor
