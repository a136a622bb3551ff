// The search-loop helpers over a parsed C loop: the relation between A and B in either order, and
// the operator-67 search. The rewriting itself runs through the kernel in tests/e2e/search_loops.sh.
#include "loops/search_loops.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/symutil.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_int_evaluator.hpp"
#include "support/ir_interpreter.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

// These tests parse small C functions into the IR and check the search-loop rewriting from two
// sides. The first asks the relation and operator helpers directly about hand-picked conditions.
// The second interprets a function for several inputs, runs the phase on its IR, then interprets
// it again with the same inputs and compares the results. The helpers work on the current unit, so
// each parse must come before the counts and runs that refer to it.
class search_loops_test : public c_loop_fixture {};

TEST_F(search_loops_test, TheRelationOfAAndBInEitherOrder) {
  parse_loops("int p[9], q[9];\nvoid f(int n)\n{\n    int i;\n    for (i = 0; i < n; i++) {\n"
              "        if (p[i] < q[i])\n            p[i] = 0;\n        if (q[i] >= p[i])\n            q[i] = 1;\n"
              "        if (p[i] + 1 < q[i])\n            q[i] = 2;\n        if (p[i] == p[i])\n            q[i] = 3;\n    }\n}\n");
  std::vector<const expression_node*> conditions;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_block_if || s->type_of_statement == stmt_kind_logical_if)
      conditions.push_back(s->stmt_expression);
  ASSERT_EQ(conditions.size(), 4u);
  const expression_node* a = conditions[0]->left_node();
  const expression_node* b = conditions[0]->right_node();
  // The operator comes back as written, not mirrored for operand order: q[i] >= p[i] gives op_ge
  // although A is p[i] and stands on the right.
  EXPECT_EQ(search_relation_of(conditions[0], a, b), op_lt);
  EXPECT_EQ(search_relation_of(conditions[1], a, b), op_ge);
  // No relation is reported when an operand is more than A or B (p[i] + 1), when B is absent (p[i]
  // == p[i]), or when the expression is no comparison at all.
  EXPECT_EQ(search_relation_of(conditions[2], a, b), op_unused);
  EXPECT_EQ(search_relation_of(conditions[3], a, b), op_unused);
  EXPECT_EQ(search_relation_of(a, a, b), op_unused);
  EXPECT_FALSE(search_expr_has_op67(conditions[0]));
  // The operator sits below an addition, so the search has to descend past the root. The tree is
  // built on copies because it is disposed of here, while a and b still belong to the parsed
  // statements.
  expression_node* wrapped = expr_make_op(expr_copy(a), op_reference_form, nullptr);
  expression_node* sum = expr_make_op(wrapped, op_add, expr_copy(b));
  EXPECT_TRUE(search_expr_has_op67(sum));
  expr_dispose(sum);
}

int32_t statements_of_kind(int32_t kind) {
  int32_t n = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == kind) ++n;
  return n;
}

// The value of the RETURN the run ends with, and the run's arrays, as one text.
std::string run_text(int64_t pa, int64_t qa, int64_t x, int64_t y) {
  interp_inputs in;
  // Symbols are collected afresh on each run, so constants added by the rewriting also get their
  // values.
  for (int32_t k = 1; k <= sym_count(); ++k)
    if ((sym_fetch(k)->flags & flag_value_known) != 0) in.scalars[k] = sym_fetch(k)->value;
  in.scalars[newest_symbol_named("n")] = 6;
  in.scalars[newest_symbol_named("x")] = x;
  in.scalars[newest_symbol_named("y")] = y;
  for (int64_t i = 0; i < 8; ++i) {
    // Only element 3 can differ between the arrays. Elsewhere both hold i, and replacing x by y
    // keeps them equal, so n = 6 reaches the one deciding element.
    in.arrays[newest_symbol_named("p0")][{i}] = i == 3 ? pa : i;
    in.arrays[newest_symbol_named("q0")][{i}] = i == 3 ? qa : i;
  }
  std::string returned = "none";
  interp_options options;
  // The expression is evaluated at the step itself, with the values current at that RETURN.
  options.on_step = [&](const interp_step& step) {
    if (step.stmt->type_of_statement == stmt_kind_return && step.stmt->stmt_expression != nullptr)
      returned = std::to_string(ir_int_evaluate(step.stmt->stmt_expression, *step.values).value);
  };
  const interp_result r = ir_interpret(in, options);
  if (r.end != interp_end::returned) return "stopped: " + r.why;
  return returned;
}

struct search_case {
  const char* name;
  const char* inner;  // the statements under IF (p[i] != q[i])
  int32_t elses;      // ELSE statements after the rewriting
};

// Run before the kernel's earlier phases, so that an ELSE stays an ELSE.
TEST_F(search_loops_test, RewrittenGroupsComputeWhatTheOriginalComputes) {
  const search_case cases[] = {
      {"an ELSE", "if (p[i] < q[i])\n return -1;\n else\n return 1;\n", 1},
      {"an ELSE that continues", "if (p[i] >= q[i])\n return 2;\n else\n continue;\n", 1},
      {"a second action after the inner IF", "if (p[i] > q[i])\n return -1;\n return 1;\n", 0},
      {"no second action, <=", "if (p[i] <= q[i])\n return i;\n", 0},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first loop fills the local p and q from the global arrays that the runs seed; the second
    // is the search loop.
    std::vector<block_record*> loops = parse_loops(
        std::string("int p0[8], q0[8];\nint f(int n, int x, int y)\n{\n    int i, p[8], q[8];\n"
                    "    for (i = 0; i < 8; i++) {\n        p[i] = p0[i];\n        q[i] = q0[i];\n    }\n"
                    "    for (i = 0; i < n; i++) {\n        if (p[i] == x)\n            p[i] = y;\n"
                    "        if (q[i] == x)\n            q[i] = y;\n        if (p[i] != q[i]) {\n") +
        c.inner + "        }\n    }\n    return -9;\n}\n");
    ASSERT_EQ(loops.size(), 2u);
    // A = X, B = X, A == B only after the replacement, the relation each way, equal values.
    const int64_t rows[][4] = {{1, 2, 1, 2}, {2, 1, 1, 2}, {1, 3, 1, 3}, {5, 2, 7, 8}, {2, 5, 7, 8}, {4, 4, 1, 2}};
    // The phase edits the IR in place, so the reference results must be taken first. With an ELSE,
    // row {5, 2, 7, 8} gives 1, {2, 5, 7, 8} gives -1, and {1, 2, 1, 2} becomes equal and gives
    // -9.
    std::vector<std::string> before;
    for (const auto& r : rows) before.push_back(run_text(r[0], r[1], r[2], r[3]));
    loops[1]->feature_flags |= feature_scalaropt_3;
    // Empty lifetime sets: p and q are dead after the loop.
    current_unit_globals_type& g = current_unit_globals;
    symtab_cells().unit_base_symbol = sym_count();
    // One bit per symbol, with the extra word covering the highest number: 64 symbols need 3
    // words, since bit 64 lies in the third.
    g.block_set_words = sym_count() / 32 + 1;
    ASSERT_TRUE(block_set_table_make(g.block_set_table, g.block_count, g.block_set_words));
    g.block_set_max_block = g.block_count;
    // Counted before the phase, as the check below is relative to the IFs of the source.
    const int32_t ifs = statements_of_kind(stmt_kind_block_if) + statements_of_kind(stmt_kind_logical_if);
    search_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(statements_of_kind(stmt_kind_call), 0);
    // One IF more: the exit on A == B.
    EXPECT_EQ(statements_of_kind(stmt_kind_block_if) + statements_of_kind(stmt_kind_logical_if), ifs + 1) << ir_dump();
    EXPECT_EQ(statements_of_kind(stmt_kind_else), c.elses) << ir_dump();
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(run_text(rows[k][0], rows[k][1], rows[k][2], rows[k][3]), before[k]) << "row " << k << "\n" << ir_dump();
    block_set_table_free(g.block_set_table);
  }
}

}  // namespace
}  // namespace lor::test
