// The arc-marking pass over parsed C programs: each case is a function with its loop; the pass runs
// after the unit's pointer analysis with the IR checked after it, and the printed program is
// compiled and run against the original (with no iteration, one and many). The cases say how
// often a reference stands in the printed function afterwards, under the default switches and
// with the reads switch on.
#include "dependence/arc_marking.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "support/c_loop_fixture.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace arc_marking_cases {

// Global arrays keep every store of a case visible to a later function, so a lost or misplaced
// store shows in the printed sum. With 200 elements and at most 37 iterations, a subscript such as
// a[i + 1] stays inside the array. The d array has 13 rows because one case writes d[j + 1] with j
// up to 11.
const char* const prelude =
    "int printf(const char *, ...);\nint a[200], b[200], c[200];\nunsigned d[13][12];\nstruct st { int f; int v[10]; } s;\n"
    "int g1(int v) { return v * 3; }\n";

// The counts are of text in the printed function, so a load and a store both add one. They also
// depend on the printer's spelling: a[i + 1] in a body is looked up as a[i+1].
struct marking_case {
  const char* what;
  const char* body;
  const char* reference;  // a reference text whose occurrences in the function are counted
  int plain;              // its count without the pass
  int by_default;         // with the default switches
  int with_reads;         // with the reads switch on as well
};

// The position in this table becomes the function's number, and the test looks at function 0 for
// the place of the store, so the first entry must stay first. In that entry a[i] stands twice
// without the pass; with it only the final store remains, which gives 1. The update in place
// spells c[i] three times but is counted as 2 without the pass, since the printer writes it as a
// compound assignment.
const marking_case cases[] = {
    {"a write then a read: one temporary and one store after the body",
     "  for (i = 0; i < n; i++) { a[i] = x + i; y = y + a[i]; }\n", "a[i]", 2, 1, 1},
    {"two reads share a temporary only with the reads switch", "  for (i = 0; i < n; i++) { x = x + b[i]; y = y + b[i] * 2; }\n",
     "b[i]", 2, 2, 1},
    {"a carried arc between two arrays leaves the loop alone",
     "  for (i = 1; i < n; i++) { a[i] = a[i - 1] + 1; y = y + a[i]; }\n", "a[i]", 2, 2, 2},
    {"a call leaves the loop alone", "  for (i = 0; i < n; i++) { a[i] = g1(i); y = y + a[i]; }\n", "a[i]", 2, 2, 2},
    {"a member leaves the loop alone", "  for (i = 0; i < n; i++) { a[i] = s.f + i; y = y + a[i]; }\n", "a[i]", 2, 2,
     2},
    {"an address leaves the loop alone", "  for (i = 0; i < n; i++) { a[i] = i; q = &b[i]; y = y + a[i]; }\n", "a[i]",
     2, 2, 2},
    {"a[i] against a[i + 1] takes no part",
     "  for (i = 0; i < n; i++) { x = x + a[i]; y = y + a[i + 1]; z = z + a[i]; }\n", "a[i+1]", 1, 1, 1},
    {"and the two a[i] share one load", "  for (i = 0; i < n; i++) { x = x + a[i]; y = y + a[i + 1]; z = z + a[i]; }\n",
     "a[i]", 2, 2, 1},
    {"an outer loop is never treated",
     "  for (j = 0; j < m; j++) { a[j] = x + j; y = y + a[j]; for (i = 0; i < n; i++) { c[i] = c[i] + j; } }\n",
     "a[j]", 2, 2, 2},
    {"two writes and reads between them", "  for (i = 0; i < n; i++) { a[i] = x; b[i] = a[i] + 1; a[i] = b[i] * 2; y = y + a[i]; }\n",
     "a[i]", 4, 1, 1},
    {"an update in place", "  for (i = 0; i < n; i++) { c[i] = c[i] + i; y = y + c[i]; }\n", "c[i]", 2, 2, 2},
    {"a loop entered through a label in its body is left alone",
     "  i = m; if (m > 0) goto in;\n  for (i = 0; i < n; i++) { a[i] = x + i;\n in: y = y + a[i]; }\n", "a[i]", 2, 2, 2},
    {"and so is one entered by a case label (Duff's device)",
     "  i = m; switch (m) { case 0: for (i = 0; i < n; i++) { c[i] = 1;\n case 1: c[i] += b[i]; } }\n", "c[i]", 2, 2,
     2},
    {"a plain store of a constant after a write to the element stays after the write's store",
     "  for (j = 0; j < 13; j++) for (i = 0; i < 12; i++) d[j][i] = 1;\n"
     "  for (j = 1; j < 12; j++) for (i = 0; i < 12; i++) { d[j][i] = i + b[11 - i]; d[j][i] = 12; d[j + 1][i] = c[i]; }\n"
     "  y = d[1][2] + d[12][3];\n",
     "d[j][i] = 12;", 1, 1, 1},
    {"a volatile element keeps its accesses",
     "  for (i = 0; i < n; i++) { vol[i] = x + i; y = y + vol[i]; }\n", "vol[i]", 3, 3, 3},
};

// The loop that fills vol is part of each function and adds one vol[i] to the printed text, which
// is why the volatile case expects 3 for a body with two accesses. The scalars start with fixed
// values so that a call with no iteration prints defined results. For q only the null comparison
// is printed, as an address could differ from run to run.
std::string case_function(int number, const marking_case& c) {
  return "int case" + std::to_string(number) +
         "(int n, int m) {\n  int i, j, x = 1, y = 2, z = 3, *q = 0;\n  volatile int vol[200];\n"
         "  for (i = 0; i < 200; i++) vol[i] = i;\n" +
         c.body + "  printf(\"%d %d %d %d\\n\", x, y, z, q != 0);\n  return 0;\n}\n";
}

std::string program() {
  std::string text = std::string(prelude) +
                     "void reset(void) {\n  int t;\n  for (t = 0; t < 200; t++) { a[t] = t * 7 - 50; b[t] = 3 - t; c[t] = t % 5; }\n}\n"
                     "void sums(void) {\n  int t, u = 0;\n  for (t = 0; t < 200; t++) u = u * 3 + a[t] + 5 * b[t] + 7 * c[t];\n"
                     "  printf(\"sum %d\\n\", u);\n}\n";
  // The calls are gathered apart from the functions because main must come after the definitions
  // of all the functions it calls.
  std::string calls;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    text += case_function(static_cast<int>(k), cases[k]);
    // The first argument is the trip count of the i loops, the second also chooses how the
    // labelled loops are entered. With m = 0 the switch enters at case 0, with m = 1 at case 1
    // inside the body, and with 3 or 2 it skips the loop; the goto is taken whenever m is above 0.
    for (const char* args : {"0, 0", "1, 1", "10, 3", "37, 2"})
      calls += "  reset();\n  case" + std::to_string(k) + "(" + args + ");\n  sums();\n";
  }
  return text + "int main(void) {\n" + calls + "  return 0;\n}\n";
}

// The printed text of one case's function.
std::string function_part(const std::string& c, int number) {
  // The opening parenthesis belongs to the search text: without it, looking for case 1 could stop
  // at case 10.
  const std::size_t r = c.find("int case" + std::to_string(number) + "(");
  // An empty part makes the count 0, and as no case expects 0, a function missing from the printed
  // text fails its case.
  if (r == std::string::npos) return std::string();
  // The leading newline restricts the match to a function starting in the first column, so
  // indented declarations of int variables do not end the part early. The last case ends where
  // main begins.
  const std::size_t e = c.find("\nint ", r + 1);
  return c.substr(r, e == std::string::npos ? std::string::npos : e - r);
}

// Matches do not overlap, because the search goes on behind the last one: "a[i] = a[i] + a[i+1]"
// holds a[i] twice, and the closing bracket keeps a[i+1] out.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++n;
  return n;
}

// Every block of the unit at scalaroptimize level 2 and without an arc limit, as the kernel's
// default options leave them.
void scalar_level_two() {
  // The walk visits an outer block before its inner ones and needs no stack: it goes down while
  // there is an inner block, and otherwise climbs until a block with a next sibling is found.
  for (block_record* b = current_unit_globals.root_block; b != nullptr;) {
    b->feature_flags |= feature_scalaropt_1 | feature_scalaropt_2;
    b->arc_limit = -1;
    if (b->block_inner != nullptr) {
      b = b->block_inner;
      continue;
    }
    while (b != nullptr && b->block_next == nullptr) b = b->block_outer;
    // When the climb has left the root, b is null and the outer loop ends.
    if (b != nullptr) b = b->block_next;
  }
}

class ArcMarkingC : public parse_print_fixture {
 protected:
  // Both values of pass run the same steps apart from the marking itself, so a difference between
  // two printed texts comes from the pass alone.
  std::string printed(const std::string& text, bool pass) {
    return parse_pass_print(text, [pass] {
      // The order matters: the marking relies on the pointer analysis and on the block settings
      // made next, and naming comes last so that temporaries made by the pass have a name when the
      // unit is printed.
      ptr_analysis_phase();
      scalar_level_two();
      if (pass) dep_arc_marking_phase();
      EXPECT_EQ(ir_check(), "") << "after arc marking";
      sym_name_unnamed();
    });
  }
};

TEST_F(ArcMarkingC, ProgramsComputeWhatTheOriginalComputes) {
  const std::string source = program();
  const std::string plain = printed(source, false);
  const std::string by_default = printed(source, true);
  // The switch is global and would carry over to later tests, so it is set for this one run only
  // and cleared directly afterwards.
  switch_block.arcmark_reads_switch = 1;
  const std::string with_reads = printed(source, true);
  switch_block.arcmark_reads_switch = 0;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const marking_case& c = cases[k];
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(k);
    // Setting ARCMARK_SHOW in the environment prints both treated forms of each case, which helps
    // when the expected counts have to be worked out again.
    if (std::getenv("ARCMARK_SHOW") != nullptr)
      std::printf("%s\n%s\n%s\n", c.what, function_part(by_default, n).c_str(), function_part(with_reads, n).c_str());
    EXPECT_EQ(count_of(function_part(plain, n), c.reference), c.plain) << function_part(plain, n);
    EXPECT_EQ(count_of(function_part(by_default, n), c.reference), c.by_default) << function_part(by_default, n);
    EXPECT_EQ(count_of(function_part(with_reads, n), c.reference), c.with_reads) << function_part(with_reads, n);
  }
  // The first case's store follows the body's last statement.
  const std::string first = function_part(by_default, 0);
  // By default a[i] stands once in this function, so the first match is the store itself.
  const std::size_t store = first.find("a[i] = ");
  ASSERT_NE(store, std::string::npos) << first;
  // If the addition were not found, find would return npos, the largest value, and the comparison
  // would fail as it should.
  EXPECT_LT(first.find("y +=  "), store) << first;
  // The closing brace in the search text proves that nothing follows the store in the body.
  // Comparing positions also ties it to the store found above.
  EXPECT_EQ(first.find("a[i] = _Lii1;\n    }"), store) << first;
  temp_dir work;
  // The reference result comes from the source as written, not from the plain printed text, so a
  // mistake in parsing or printing would show as well.
  const child_result expected = compile_and_run_c(work, "original", source);
  ASSERT_EQ(expected.status, 0);
  for (const std::string* result : {&by_default, &with_reads}) {
    const child_result got = compile_and_run_c(work, "result", *result);
    EXPECT_EQ(got.status, expected.status) << *result;
    EXPECT_EQ(got.out, expected.out) << *result;
  }
}

// These tests work on the loop's block itself, so they can change its kind or an expression by
// hand before the pass runs.
class ArcMarkingLoop : public c_loop_fixture {};

// A DOALL's temporaries go on its local list; a reduction into an element keeps the loop out.
TEST_F(ArcMarkingLoop, TemporariesAreLocalsOfTheDoallAndReductionsStayOut) {
  block_record* loop =
      parse_loop("int a[100], b[100];\nvoid f(int n) {\n  int i, y = 0;\n  for (i = 0; i < n; i++) { a[i] = b[i] + 1; y = y + a[i]; }\n}\n");
  ASSERT_NE(loop, nullptr);
  ptr_module_init();
  ptr_analysis_phase();
  // The loop is the same before and after the next call; it qualifies only once its block has the
  // optimization flags and the arc limit.
  EXPECT_FALSE(arcmark_loop_qualifies(loop));
  scalar_level_two();
  EXPECT_TRUE(arcmark_loop_qualifies(loop));
  statement_record* body = loop->block_first->lexical_succ;
  ASSERT_EQ(body->type_of_statement, stmt_kind_assignment);
  expression_node* value = body->stmt_expression->right_node();
  // Wrapping the right side in a reduction is the only change to the loop, so the refusal below
  // must come from it. The saved value is put back afterwards for the remaining checks.
  body->stmt_expression->set_right_node(expr_make_op(nullptr, op_reduction, value));
  EXPECT_FALSE(arcmark_loop_qualifies(loop));
  body->stmt_expression->set_right_node(value);
  loop->block_kind = block_kind_doall;
  EXPECT_TRUE(arcmark_loop_qualifies(loop));
  dep_arc_marking_phase();
  EXPECT_EQ(ir_check(), "");
  // The loop's first statement carries a chain of cells linked through their right nodes, and the
  // walk follows it to the cell for local variables. Reaching the end leaves null, which the
  // assertion reports.
  const expression_node* cell = loop->block_first->stmt_expression;
  while (cell != nullptr && cell->type_of_operation != op_do_local) cell = cell->right_node();
  ASSERT_NE(cell, nullptr) << ir_dump();
  const expression_node* listed = cell->left_node();
  ASSERT_NE(listed, nullptr);
  // The left node of the first list entry is a reference to the temporary, and its right value is
  // the symbol that the rewritten body must write.
  const int32_t temp = listed->left_node()->right_value();
  // The body's write became the temporary's.
  EXPECT_EQ(body->stmt_expression->left_node()->type_of_operation, op_ref_def) << ir_dump();
  EXPECT_EQ(body->stmt_expression->left_node()->right_value(), temp);
  EXPECT_NE(body->stmt_marks & stmt_mark_arc_rewritten, 0u);
}

// In a DOALL, a[m] read by the first statement may be a[i] (an arc the pass keeps apart), but a
// read changes nothing: the temporary that holds the first statement's a[i], not stored yet, is
// not reloaded from a[i] before the second statement.
TEST_F(ArcMarkingLoop, AReadThatMayTouchTheElementReloadsNoTemporary) {
  block_record* loop = parse_loop(
      "int a[100];\nvoid f(int n, int m) {\n  int i;\n"
      "  for (i = 0; i < n; i++) { a[i] = a[m] * a[m]; a[i] = a[i] * 3; }\n}\n");
  ASSERT_NE(loop, nullptr);
  ptr_module_init();
  ptr_analysis_phase();
  scalar_level_two();
  loop->block_kind = block_kind_doall;
  ASSERT_TRUE(arcmark_loop_qualifies(loop));
  dep_arc_marking_phase();
  EXPECT_EQ(ir_check(), "");
  // For this body the pass should leave two assignments to the temporary and one to the element:
  // both writes of a[i] go to the temporary, and a single store brings it back to memory.
  int32_t temp = 0, loads = 0, stores = 0;
  for (const statement_record* s = loop->block_first->lexical_succ; s != loop->block_last; s = s->lexical_succ) {
    if (s->type_of_statement != stmt_kind_assignment) continue;
    const expression_node* to = s->stmt_expression->left_node();
    const expression_node* from = s->stmt_expression->right_node();
    if (to->type_of_operation == op_ref_def && temp == 0) temp = to->right_value();
    // Only a bare element on the right counts as a load. The first statement's product a[m] * a[m]
    // is an operation, so it does not count, whereas a reload of the form temporary = a[i] would.
    if (to->type_of_operation == op_ref_def && from->type_of_operation == op_subscript) ++loads;
    if (to->type_of_operation == op_subscript) ++stores;
  }
  EXPECT_NE(temp, 0) << ir_dump();
  EXPECT_EQ(loads, 0) << ir_dump();
  EXPECT_EQ(stores, 1) << ir_dump();
}

}  // namespace arc_marking_cases
}  // namespace lor::test
