// The statement simplification pass over a parsed routine: the changed mark 0x2 for every
// simplified statement, message 160001 only for a reportable rewrite (and not for statements the
// phases insert), the target of a simplified assignment as a definition, the statements the pass
// leaves alone, the range, and tree-height reduction of floating sums.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/message_reporter.hpp"
#include "simplifier_fixture.hpp"

namespace lor::test {
namespace {

constexpr std::uint32_t reported_160001 = 1u << 16;

class SimplifyStatements : public simplifier_test {
 protected:
  void parse(const std::string& body) {
    parser_start_clean();
    simplify_module_init();
    const unit_result u = parse_first_unit(std::string(simplifier_declarations()) + "double d2, e2;\nvoid g(void) {\n" +
                                           body + "}\n");
    ASSERT_EQ(u.syntax_errors, 0) << errors();
    assignments.clear();
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s->block != nullptr) s->block->feature_flags = simplify_all_permissions;
      if (s->type_of_statement == stmt_kind_assignment) assignments.push_back(s);
    }
  }
  static std::string right(const statement_record* s) { return text(s->stmt_expression->right_node()); }
  static void run(statement_record* last = nullptr, int32_t report = 1, int32_t tree_height = 0) {
    simplify_statements(current_unit_globals.first_statement, last, report, 0, tree_height);
  }
  std::vector<statement_record*> assignments;
};

TEST_F(SimplifyStatements, ChangedMarksAndReports) {
  parse("i = j + 0;\ni = 5;\ni = j;\nk = i * 2 + i;\n");
  ASSERT_EQ(assignments.size(), 4u);
  run();
  // A rewrite: marked and reported.
  EXPECT_EQ(right(assignments[0]), "j");
  EXPECT_NE(assignments[0]->stmt_flags & stmt_flag_restructured, 0u);
  EXPECT_NE(assignments[0]->stmt_marks & reported_160001, 0u);
  // A constant: the simplifier answers true, so the mark is set, but nothing is reported.
  EXPECT_EQ(right(assignments[1]), "5");
  EXPECT_NE(assignments[1]->stmt_flags & stmt_flag_restructured, 0u);
  EXPECT_EQ(assignments[1]->stmt_marks & reported_160001, 0u);
  // Nothing to do.
  EXPECT_EQ(assignments[2]->stmt_flags & stmt_flag_restructured, 0u);
  EXPECT_EQ(right(assignments[3]), "(i*3)");
  EXPECT_EQ(msg_class_count(16), 2);
}

TEST_F(SimplifyStatements, TheTargetOfASimplifiedAssignmentIsADefinition) {
  parse("i = j + 0;\n");
  expression_node* target = assignments[0]->stmt_expression->left_node();
  target->type_of_operation = op_ref_use;
  run();
  EXPECT_EQ(assignments[0]->stmt_expression->left_node()->type_of_operation, op_ref_def);
}

// Moving the target to the front of a product or sum copies it as a read: the base variable of an
// element or member target must lose the store mark (a read marked as a store made the scalar
// replacement of elements take the element for its own temporary and drop its load).
TEST_F(SimplifyStatements, TheMovedTargetIsARead) {
  parse("a[i] = (i + a[i]) * a[i];\nst.x = j + st.x;\nk = j * k;\n");
  ASSERT_EQ(assignments.size(), 3u);
  simplify_statements(current_unit_globals.first_statement, nullptr, 0, 1, 0);
  for (const statement_record* s : assignments) {
    const expression_node* e = s->stmt_expression;
    const expression_node* moved = e->right_node()->left_node();
    EXPECT_EQ(text(moved), text(e->left_node()));
    const expression_node* base = expr_base_variable_node(moved, false);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->type_of_operation, op_ref_use) << text(e);
    EXPECT_EQ(expr_base_variable_node(e->left_node(), false)->type_of_operation, op_ref_def) << text(e);
  }
}

TEST_F(SimplifyStatements, StatementsLeftAlone) {
  parse("i = j + 0;\ni = j + 0;\ni = j + 0;\ni = j + 0;\n");
  assignments[0]->stmt_flags |= stmt_flag_protected;
  assignments[1]->type_of_statement = stmt_kind_format;
  assignments[2]->stmt_marks |= stmt_mark_inserted;  // made by a phase: no report
  expression_node* kept = assignments[3]->stmt_expression;
  assignments[3]->stmt_expression = nullptr;
  run();
  EXPECT_EQ(right(assignments[0]), "(j+0)");
  EXPECT_EQ(assignments[0]->stmt_flags & stmt_flag_restructured, 0u);
  EXPECT_EQ(right(assignments[1]), "(j+0)");
  EXPECT_EQ(right(assignments[2]), "j");
  EXPECT_NE(assignments[2]->stmt_flags & stmt_flag_restructured, 0u);
  EXPECT_EQ(assignments[2]->stmt_marks & reported_160001, 0u);
  EXPECT_EQ(assignments[3]->stmt_flags & stmt_flag_restructured, 0u);
  EXPECT_EQ(msg_class_count(16), 0);
  assignments[3]->stmt_expression = kept;
}

TEST_F(SimplifyStatements, TheRangeEndsAfterTheLastStatement) {
  parse("i = j + 0;\ni = j + 0;\ni = j + 0;\n");
  run(assignments[1], 0);
  EXPECT_EQ(right(assignments[0]), "j");
  EXPECT_EQ(right(assignments[1]), "j");
  EXPECT_EQ(right(assignments[2]), "(j+0)");
  // Without the report flag nothing is reported.
  EXPECT_EQ(msg_class_count(16), 0);
}

TEST_F(SimplifyStatements, TheMaskIsTheBlocksFeatureWord) {
  parse("d = d + 0;\n");
  assignments[0]->block->feature_flags = 0;
  run();
  EXPECT_EQ(right(assignments[0]), "(d+0)");
  assignments[0]->block->feature_flags = feature_roundoff_1;
  run();
  EXPECT_EQ(right(assignments[0]), "d");
}

TEST_F(SimplifyStatements, TreeHeightReductionOfFloatingSums) {
  parse("d = d + e + d2 + e2;\nd = d + e + d2 + e2;\nd = d + e + d2 + e2;\n");
  switch_block.tree_height_reduction = 1;
  run(assignments[0], 1, 1);
  EXPECT_EQ(right(assignments[0]), "((e2+d2)+(e+d))");
  run(assignments[1], 1, 0);
  EXPECT_EQ(right(assignments[1]), "(((d+e)+d2)+e2)");
  // The optioned entry reads the switch.
  expression_node* sum = assignments[2]->stmt_expression->right_node();
  assignments[2]->stmt_expression->set_right_node(nullptr);
  simplify_expr_optioned(sum, 0, simplify_all_permissions);
  EXPECT_EQ(text(sum), "((e2+d2)+(e+d))");
  expr_dispose(sum);
  switch_block.tree_height_reduction = 0;
  EXPECT_FALSE(simplify_pairwise());
}

TEST_F(SimplifyStatements, ModuleInitialisation) {
  // A phase that started the module clears it; the term registry lives for the run.
  simplify_seam_reset();
  EXPECT_FALSE(simplify_initialised());
  EXPECT_TRUE(simplify_terms_registered());
  simplifier_module_reset();
  EXPECT_FALSE(simplify_terms_registered());
  simplify_module_init();
  EXPECT_TRUE(simplify_initialised());
  EXPECT_TRUE(simplify_terms_registered());
  EXPECT_FALSE(simplify_pairwise());
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

TEST_F(SimplifyStatements, OnlyPlainCharacterConstantsBecomeTheirValues) {
  // The front end's value of a character outside the basic set is not the host compiler's.
  parse("i = 'a' + 1;\ni = 'ab' + 0;\ni = L'\xC3\x84' + 0;\ni = '\\n' + 0;\n");
  run();
  EXPECT_EQ(right(assignments[0]), "98");
  EXPECT_EQ(right(assignments[1]), "'ab'");
  EXPECT_EQ(right(assignments[2]), "L'\xC3\x84'");
  EXPECT_EQ(right(assignments[3]), "'\\n'");
}

}  // namespace
}  // namespace lor::test

#include "parallel/expr_simplified.hpp"

namespace lor::test {
namespace {

TEST_F(SimplifyStatements, TakingAnExpressionSimplifiedUsesTheRootBlocksWord) {
  parse("i = 0;\n");
  block_record* root = current_unit_globals.root_block;
  ASSERT_NE(root, nullptr);
  root->feature_flags = 0;
  expression_node* e = op(v("d"), op_add, k(0));
  expression_node* taken = expr_take_simplified(e);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(text(taken), "(d+0)");
  expr_dispose(taken);
  root->feature_flags = feature_roundoff_1;
  e = op(v("d"), op_add, k(0));
  taken = expr_take_simplified(e);
  EXPECT_EQ(text(taken), "d");
  expr_dispose(taken);
}

}  // namespace
}  // namespace lor::test
