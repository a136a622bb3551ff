// Final values of scalars used after their loop, over parsed C programs: every assignment of a
// scalar inside a loop is marked as a candidate (as induction substitution and the loop-private
// analysis mark theirs), the phase runs with the IR checked after it, and the printed program is
// compiled and run against the original. The cases say which assignments must leave their loop,
// which must stay, and what the printed C holds after the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dependence/pointer_analysis.hpp"
#include "induction/lastvalue.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "foundation/heap.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace lastvalue_cases {

// Marks every assignment of a plain variable inside a loop as the earlier phases mark theirs.
void mark_loop_assignments() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr) continue;
    if (s->block == nullptr || s->block->block_depth < 1) continue;
    const expression_node* e = s->stmt_expression;
    if (e->type_of_operation != op_assign || e->left_node()->type_of_operation != op_ref_def) continue;
    s->stmt_flags |= stmt_flag_unconditional_def;
  }
}

const char* const prelude = "int printf(const char *, ...);\nint a[200], b[200], g;\n";

// One function per case over the scalars x, y, z, w and the index i, printing them at its end.
std::string case_function(int number, const std::string& decls, const std::string& body, const std::string& shown) {
  return "int case" + std::to_string(number) +
         "(int n, int m, int lo) {\n  int i = 99, j, k, x = -1, y = -2, z = -3, w = -4;\n" + decls + body +
         "  printf(\"" + shown + "\\n\", x, y, z, w, i);\n  return 0;\n}\n";
}

// The program of all cases; main runs each with no iteration, one, many, a negative limit and a
// negative lower bound.
template <class C, std::size_t N> std::string program_of(const C (&cases)[N]) {
  std::string text = prelude;
  std::string calls;
  for (std::size_t k = 0; k < N; ++k) {
    text += case_function(static_cast<int>(k), cases[k].decls, cases[k].body, cases[k].shown);
    for (const char* args : {"0, 0, 0", "1, 1, 1", "10, 3, 2", "-4, 2, 5", "37, 5, -3"})
      calls += "  case" + std::to_string(k) + "(" + args + ");\n";
  }
  return text + "int main(void) {\n  int t;\n  for (t = 0; t < 200; t++) { a[t] = t * 7 - 50; b[t] = 3 - t; }\n" +
         calls + "  return 0;\n}\n";
}

// The printed text of one case's function.
std::string function_part(const std::string& c, int number) {
  const std::size_t r = c.find("int case" + std::to_string(number) + "(");
  if (r == std::string::npos) return std::string();
  const std::size_t e = c.find("\nint ", r + 1);
  return c.substr(r, e == std::string::npos ? std::string::npos : e - r);
}

struct final_value_case {
  const char* what;
  const char* decls;
  const char* body;
  const char* shown;       // printf format over x, y, z, w, i
  const char* leaves;      // a text the printed loop no longer holds inside it ("" none)
  const char* after;       // a text the printed C holds after the phase ("" none)
  const char* kept;        // a text that must stay ("" none)
};

// Bodies run with n = 0, 1, 10, -4 and 37 (no iteration, one, many, a negative limit).
const final_value_case cases[] = {
    {"x = a[i] read after the loop moves out under the trip-count guard", "",
     "  for (i = 0; i < n; i++) { x = a[i]; b[i] = b[i] + 1; }\n", "%d %d %d %d %d", "", "if (", ""},
    {"a dead x is deleted", "", "  for (i = 0; i < n; i++) { w = a[i]; b[i] = b[i] + 1; }\n  w = 5;\n",
     "%d %d %d %d %d", "w = a[i]", "", ""},
    {"two assignments: the later one is placed, the earlier deleted", "",
     "  for (i = 0; i < n; i++) { x = a[i]; b[i] = b[i] + 2; x = b[i + 1]; }\n", "%d %d %d %d %d", "x = a[i]", "",
     ""},
    {"x = x + 1 stays", "", "  for (i = 0; i < n; i++) { x = x + 1; b[i] = x; }\n", "%d %d %d %d %d", "", "",
     "x +=  1"},
    {"a value read later in the loop stays", "", "  for (i = 0; i < n; i++) { x = a[i]; b[i] = x; }\n",
     "%d %d %d %d %d", "", "", "x = a[i]"},
    {"an operand assigned later in the loop keeps the assignment", "",
     "  for (i = 0; i < n; i++) { x = y + 1; y = a[i]; }\n", "%d %d %d %d %d", "", "", "x = y + 1"},
    {"a constant trip count needs no guard", "", "  for (i = 0; i < 10; i++) { z = a[i] * 2; b[i] = 0; }\n",
     "%d %d %d %d %d", "", "", ""},
    {"nested loops: the value leaves both when the inner bounds do not change", "",
     "  for (j = 0; j < m; j++) { for (i = 0; i < n; i++) { y = a[i] + j; b[i] = i; } }\n", "%d %d %d %d %d", "", "",
     ""},
    {"nested loops whose inner bound reads the outer index: out of the inner loop only", "",
     "  for (j = 0; j < m; j++) { for (i = 0; i < j; i++) { y = a[i] + j; b[i] = i; } }\n", "%d %d %d %d %d", "", "",
     ""},
    {"an inner bound that the outer loop changes", "int q = 0;\n",
     "  for (j = 0; j < m; j++) { q = (j * 3) % 4; for (i = 0; i < q; i++) { y = a[i] + j; } }\n",
     "%d %d %d %d %d", "", "", ""},
    {"a lower bound that the body changes", "int l2 = 0;\n",
     "  l2 = lo;\n  for (i = l2; i < n; i++) { x = a[i + 5]; l2 = l2 + 1; }\n  x = x + l2;\n", "%d %d %d %d %d", "",
     "", ""},
    {"a step of 3 and a lower bound of lo", "", "  for (i = lo + 5; i < n + 8; i += 3) { z = b[i] - i; }\n",
     "%d %d %d %d %d", "", "", ""},
    {"a downward loop", "", "  for (i = n; i > lo; i--) { z = a[i + 10] + i; }\n", "%d %d %d %d %d", "", "", ""},
    {"a loop with a call keeps a file-scope variable's assignment", "",
     "  for (i = 0; i < n; i++) { g = a[i]; printf(\"\"); }\n  x = g;\n", "%d %d %d %d %d", "", "", "g = a[i]"},
    {"an assignment under IF stays", "", "  for (i = 0; i < n; i++) { if (a[i] > 0) x = a[i]; }\n", "%d %d %d %d %d",
     "", "", "x = a[i]"},
    {"a loop that leaves early keeps it", "",
     "  for (i = 0; i < n; i++) { x = a[i]; if (a[i] > 20) break; }\n", "%d %d %d %d %d", "", "", "x = a[i]"},
    {"an address-taken scalar stays", "int *p = &x;\n",
     "  for (i = 0; i < n; i++) { x = a[i]; b[i] = *p; }\n", "%d %d %d %d %d", "", "", "x = a[i]"},
    {"a value through a pointer stays", "int *p = b;\n",
     "  for (i = 0; i < n; i++) { x = p[i]; b[i] = 9; }\n", "%d %d %d %d %d", "", "", "x = p[i]"},
    {"the index read after the loop", "", "  for (i = 0; i < n; i++) { x = i * 2; }\n", "%d %d %d %d %d", "", "", ""},
    {"two variables in one loop", "", "  for (i = 0; i < n; i++) { x = a[i]; y = b[i] + a[i]; b[i] = 1; }\n",
     "%d %d %d %d %d", "", "", ""},
    {"a pointer assigned in a loop goes after that loop only", "int *q = b;\n",
     "  for (j = 0; j < m; j++) { for (i = 0; i < n; i++) { q = a + i; b[i] = j; } }\n  x = *q;\n",
     "%d %d %d %d %d", "q = a + i", "", ""},
    {"a static variable in a loop with a call stays", "static int s1;\n",
     "  for (i = 0; i < n; i++) { s1 = a[i]; printf(\"\"); }\n  x = s1;\n", "%d %d %d %d %d", "", "", "s1 = a[i]"},
    {"a while loop keeps it", "", "  i = 0;\n  while (i < n) { x = a[i]; i = i + 1; }\n", "%d %d %d %d %d", "", "",
     "x = a[i]"},
};

class lastvalue_fixture : public parse_print_fixture {
 protected:
  std::string printed(const std::string& text) {
    return parse_pass_print(text, [] {
      ptr_analysis_phase();
      mark_loop_assignments();
      lastvalue_phase(nullptr, 1);
      EXPECT_EQ(ir_check(), "") << "after the final values";
      sym_name_unnamed();
    });
  }
};

// The first loop of a printed function.
std::string loop_part(const std::string& c) {
  const std::size_t f = std::min(c.find("for ("), c.find("while ("));
  if (f == std::string::npos) return std::string();
  int depth = 0;
  for (std::size_t k = c.find('{', f); k < c.size(); ++k) {
    if (c[k] == '{') ++depth;
    if (c[k] == '}' && --depth == 0) return c.substr(f, k - f + 1);
  }
  return c.substr(f);
}

TEST_F(lastvalue_fixture, ProgramsComputeWhatTheOriginalComputes) {
  const std::string text = program_of(cases);
  const std::string result = printed(text);
  for (const char* t : {"tc#", "i#", "ut#"}) EXPECT_EQ(result.find(t), std::string::npos) << t << "\n" << result;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const final_value_case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string part = function_part(result, static_cast<int>(k));
    if (std::getenv("LASTVALUE_SHOW") != nullptr) std::printf("%s\n%s\n", c.what, part.c_str());
    if (*c.leaves != 0) {
      EXPECT_EQ(loop_part(part).find(c.leaves), std::string::npos) << part;
    }
    if (*c.kept != 0) {
      EXPECT_NE(loop_part(part).find(c.kept), std::string::npos) << part;
    }
    if (*c.after != 0) {
      EXPECT_NE(part.find(c.after), std::string::npos) << part;
    }
  }
  temp_dir work;
  const child_result expected = compile_and_run_c(work, "original", text);
  const child_result got = compile_and_run_c(work, "result", result);
  EXPECT_EQ(got.status, expected.status) << result;
  EXPECT_EQ(got.out, expected.out) << result;
}

// A logical IF whose body went is removed with its end, unless evaluating its condition does
// something (a call, a store).
TEST_F(lastvalue_fixture, AnEmptiedLogicalIfGoesUnlessItsConditionActs) {
  struct tidy_case {
    const char* condition_source;
    bool removed;
  };
  for (const tidy_case& c : {tidy_case{"n > 2", true}, tidy_case{"f(n) > 2", false}, tidy_case{"v > 2", false}}) {
    SCOPED_TRACE(c.condition_source);
    bool tidied = false;
    const std::string text = std::string("int f(int);\nvolatile int v;\nint h(int n, int x) {\n  if (") + c.condition_source +
                             ") x = n;\n  x = 4;\n  return x;\n}\n";
    parse_pass_print(text, [&] {
      statement_record* assignment = nullptr;
      for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
        if (s->type_of_statement == stmt_kind_assignment && assignment == nullptr && s->lexical_pred != nullptr &&
            s->lexical_pred->type_of_statement == stmt_kind_block_if)
          assignment = s;
      ASSERT_NE(assignment, nullptr);
      // The front end gives a block IF; the phase meets the logical IFs it made itself.
      statement_record* block_if = assignment->lexical_pred;
      ASSERT_EQ(block_if->type_of_statement, stmt_kind_block_if);
      expression_node* condition = block_if->stmt_expression;
      block_if->stmt_expression = nullptr;
      stmt_remove_if_and_closer(block_if);
      statement_record* guard = nullptr;
      stmt_enclose_in_if(assignment, assignment, condition, assignment->line, guard);
      ASSERT_EQ(guard->type_of_statement, stmt_kind_logical_if);
      expr_dispose(assignment->stmt_expression);
      delete_statement(assignment);
      statement_record* before = guard->flow_preds[0];
      lastvalue_remove_empty_if(guard);
      EXPECT_EQ(ir_check(), "");
      tidied = true;
      for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
        if (s->type_of_statement == stmt_kind_logical_if) tidied = false;
      // Removed or not, control still goes from the statement before the IF on to x = 4.
      statement_record* after = nullptr;
      for (statement_record* s = current_unit_globals.first_statement; s != nullptr && after == nullptr; s = s->lexical_succ)
        if (s->type_of_statement == stmt_kind_assignment) after = s;
      ASSERT_NE(after, nullptr);
      ASSERT_GE(after->flow_pred_count, 1);
      const statement_record* p = after->flow_preds[0];
      if (c.removed) EXPECT_EQ(p, before);
      else EXPECT_EQ(p->type_of_statement, stmt_kind_end_logical_if);
      EXPECT_EQ(before->flow_succ_count, 1);
    });
    EXPECT_EQ(tidied, c.removed);
  }
}

}  // namespace lastvalue_cases
}  // namespace lor::test
