// Induction-step finding over parsed C loops made concurrent: induction substitution leaves the
// pairs, the loop becomes a DOALL, the phase runs and the induction search settles what is left.
// The cases say where a temporary takes the closed form and which reads become the temporary
// plus the steps; the loops are then made serial again, and the printed programs compiled and run
// against the originals. `indstep_block` takes the closed forms without temporaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "induction/indstep.hpp"
#include "induction/indvar.hpp"
#include "induction/indvar_search.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/parse_print_fixture.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace indstep_cases {

constexpr std::uint32_t levels = feature_optimize_1 | feature_scalaropt_1 | feature_scalaropt_2 | feature_roundoff_1 |
                                 feature_roundoff_2 | feature_roundoff_3;

void give_levels() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) b->feature_flags |= levels;
}

bool holds(const expression_node* e, const std::function<bool(const expression_node*)>& test) {
  if (e == nullptr) return false;
  if (test(e)) return true;
  const int32_t o = e->type_of_operation;
  return (op_has_left(o) && holds(e->left_node(), test)) || (op_has_right(o) && holds(e->right_node(), test));
}

bool generated(int32_t symbol) { return symbol >= 1 && (sym_fetch(symbol)->flags & flag_generated) != 0; }

// The statements of the loop that assign a generated temporary the closed form.
int temporary_assignments(const block_record* loop, int32_t& temporary) {
  int count = 0;
  for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    if (s->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) continue;
    const expression_node* l = e->left_node();
    if (l->type_of_operation == op_ref_def && generated(l->right_value()) &&
        holds(e->right_node(), [](const expression_node* n) { return n->type_of_operation == op_loop_index; })) {
      ++count;
      temporary = l->right_value();
    }
  }
  return count;
}

// Statements of the loop that read the temporary.
int temporary_reads(const block_record* loop, int32_t temporary) {
  int count = 0;
  for (statement_record* s = loop->block_first->lexical_succ; s != loop->block_last; s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    if (e != nullptr && e->type_of_operation == op_assign && expr_reads_symbol(temporary, e)) ++count;
  }
  return count;
}

bool unit_holds_pair() {
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (holds(s->stmt_expression, [](const expression_node* n) { return n->type_of_operation == op_substituted_pair; }))
      return true;
  return false;
}

std::string program_of(const std::string& function) {
  return "int printf(const char *, ...);\nint a[1024];\n" + function +
         "int main(void) {\n  int t;\n  long r = f(0, 2) + f(1, 3) * 3 + f(9, 0) * 5 + f(17, 4) * 7;\n"
         "  for (t = 0; t < 1024; t++) r = r * 31 + a[t];\n  printf(\"%ld\\n\", r);\n  return 0;\n}\n";
}

struct step_case {
  const char* what;
  const char* function;  // f(n, m)
  int assignments;       // temporary assignments the phase makes in the loop (-1: any above 0)
  int reads;             // statements reading the temporary, at least
};

// The bodies only read and write scalars: a store to an array would hide from data flow that
// nothing else defines k, and induction substitution would leave no pair.
const step_case step_cases[] = {
    {"three reads after the update: t = closed form, the update k = t + 2, the reads t + 2",
     "long f(int n, int m) {\n  int i, k;\n  long t = 0, u = 0;\n  k = m;\n  for (i = 0; i < n; i++) {\n    k = k + 2;\n"
     "    t = t ^ (k * 3);\n    u = u + k;\n    t = t + (k & 7);\n  }\n  return k + t + u;\n}\n",
     1, 4},
    {"a lone pair is left to the search",
     "long f(int n, int m) {\n  int i, k;\n  long t = 0;\n  k = m;\n  for (i = 0; i < n; i++) {\n    k = k + 2;\n"
     "    t = t ^ k;\n  }\n  return k + t;\n}\n",
     0, 0},
    {"after an inner loop the difference is not constant: a new t = closed form",
     "long f(int n, int m) {\n  int i, j, k;\n  long t = 0, u = 0;\n  k = m;\n  for (i = 0; i < n; i++) {\n    k = k + 2;\n"
     "    t = t ^ (k * 3);\n    u = u + k;\n    for (j = 0; j < m; j++) k = k + 1;\n    t = t + k * 5;\n"
     "    u = u ^ k;\n  }\n  return k + t + u;\n}\n",
     -1, 3},
    {"a temporary first assigned under an IF is not reused after it: a new t = closed form",
     "long f(int n, int m) {\n  int i, k;\n  long t = 0, u = 0;\n  k = m;\n  for (i = 0; i < n; i++) {\n"
     "    if (i & 1) t = t ^ (k * 3);\n    u = u + k;\n    k = k + 2;\n    t = t + (k & 7);\n    u = u ^ k;\n  }\n"
     "  return k + t + u;\n}\n",
     -1, 3},
};

class indstep_fixture : public parse_print_fixture {};

TEST_F(indstep_fixture, ReadsInADoallBecomeTheTemporaryPlusTheSteps) {
  for (const step_case& c : step_cases) {
    SCOPED_TRACE(c.what);
    const std::string text = program_of(c.function);
    int assignments = 0, reads = 0;
    bool local = false;
    const std::string result = parse_pass_print(text, [&] {
      give_levels();
      indvar_phase();
      block_record* loop = first_loop_block();
      if (loop == nullptr || current_unit_globals.root_block->block_first == nullptr) return;
      bool updates = false;
      for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ)
        if ((s->stmt_flags & stmt_flag_induction_update) != 0) updates = true;
      if (!updates) return;  // main
      block_convert_to_doall(loop);
      indstep_module_init();
      indstep_phase();
      EXPECT_EQ(ir_check(), "") << "after induction steps";
      int32_t temporary = 0;
      assignments = temporary_assignments(loop, temporary);
      reads = temporary != 0 ? temporary_reads(loop, temporary) : 0;
      for (const expression_node* cell = loop->block_first->stmt_expression; cell != nullptr;
           cell = op_has_right(cell->type_of_operation) ? cell->right_node() : nullptr)
        if (cell->type_of_operation == op_do_local && temporary != 0 && expr_references_symbol(temporary, cell))
          local = true;
      indvar_search_phase();
      EXPECT_EQ(ir_check(), "") << "after the search";
      EXPECT_FALSE(unit_holds_pair()) << ir_dump();
      stmt_form_do_pair(loop);  // serial again, so that the program can run
      temputil_module_init();
      temp_pool_init();
      temputil_rewrite_unit();
      temp_pool_clear_initialised();
      temputil_clear_initialised();
      sym_name_unnamed();
    });
    if (std::getenv("INDSTEP_SHOW") != nullptr) std::printf("%s\n", result.c_str());
    if (c.assignments < 0) {
      EXPECT_GT(assignments, 1) << result;
    } else {
      EXPECT_EQ(assignments, c.assignments) << result;
    }
    EXPECT_GE(reads, c.reads) << result;
    EXPECT_EQ(local, assignments > 0) << result;
    temp_dir work;
    const child_result expected = compile_and_run_c(work, "original", text);
    const child_result got = compile_and_run_c(work, "result", result);
    EXPECT_EQ(got.out, expected.out) << result;
  }
}

// indstep_block replaces every counted pair by its closed form and makes no temporary.
TEST_F(indstep_fixture, TheBlockEntryTakesTheClosedFormsWithoutTemporaries) {
  parse_pass_print(program_of(step_cases[0].function), [&] {
    give_levels();
    indvar_phase();
    block_record* loop = first_loop_block();
    if (loop == nullptr) return;
    bool updates = false;
    for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ)
      if ((s->stmt_flags & stmt_flag_induction_update) != 0) updates = true;
    if (!updates) return;
    block_convert_to_doall(loop);
    const int32_t symbols = sym_count();
    indstep_module_init();
    indstep_block(loop);
    EXPECT_EQ(ir_check(), "");
    EXPECT_EQ(sym_count(), symbols);
    bool pair_in_loop = false;
    for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ)
      if (holds(s->stmt_expression, [](const expression_node* n) { return n->type_of_operation == op_substituted_pair; }))
        pair_in_loop = true;
    EXPECT_FALSE(pair_in_loop) << ir_dump();
    indstep_clear_initialised();
    indvar_search_phase();
  });
}

}  // namespace indstep_cases
}  // namespace lor::test
