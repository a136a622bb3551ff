// Scope limiting over parsed C programs: each case is a function whose loops the phase rewrites
// (mode 1 and then mode 0, as the phase sequence runs them), with the IR checked after each run;
// the printed program is compiled and run against the original with no iteration, one, many, a
// negative limit and a negative lower bound, and the cases say what the printed C must hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "induction/limitscope.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "loops/temputil.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace limitscope_cases {

// Option levels the phase asks for: optimization and scalar optimization 1.
constexpr std::uint32_t loop_levels = feature_optimize_1 | feature_scalaropt_1;

// Goes from each statement's block out through block_outer, so a loop that encloses others gets
// the levels as well as the innermost one. Blocks are reached many times; since the bits are or-ed
// in, that changes nothing, and levels set earlier stay.
void give_levels() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) b->feature_flags |= loop_levels;
}

// The sizes and offsets in the cases depend on each other: with a lower bound of -3, b[i + 5]
// starts at b[2], and with a limit of 37 the stepped loop writes a[i + 10] up to at most a[67].
// Keep new cases inside 0..199 for all five argument pairs. A bound of f(n) gives n + 2
// iterations, 12 for n = 10.
const char* const prelude = "int printf(const char *, ...);\nint a[200], b[200], g;\nint f(int v) { return v + 2; }\n";

// One function of the generated program. The two texts are matched literally against the printed
// function, so they include the printer's own spacing, as in "for ( j = 0".
struct scope_case {
  const char* what;
  // Extra locals, placed after i, k and x; each declaration ends with its own newline.
  const char* decls;
  const char* body;
  const char* holds;  // a text the printed function holds ("" none)
  const char* lacks;  // a text it no longer holds ("" none)
};

// Each body ends by printing x, i, n and k.
const scope_case cases[] = {
    {"an index used only in its loops keeps its loops as they are", "int j;\n",
     "  for (j = 0; j < n; j++) a[j] = j;\n  for (j = 0; j < n; j++) b[j] = a[j];\n", "for ( j = 0", "_Lii"},
    {"an index also used after its loops", "", "  for (i = 0; i < n; i++) a[i] = i;\n  for (i = 0; i < n; i++) b[i] = a[i];\n  i = 0;\n",
     "i = _Lii1;", ""},
    {"an index read after the loop", "", "  for (i = 0; i < n; i++) a[i] = i + 1;\n  x = i;\n", "i = _Lii3;\n    x = i;", ""},
    {"two loops over one index read after them", "",
     "  for (i = 0; i < n; i++) a[i] = i;\n  x = i;\n  for (i = lo; i < n; i++) b[i + 5] = a[i + 5] + i;\n  x = x + i;\n",
     "", ""},
    {"a step and an expression lower bound", "", "  for (i = lo + 3; i <= n + 20; i += 3) a[i + 10] = i;\n  x = i;\n",
     "i = _Lii6 * 3 + _Lii2;", ""},
    {"a downward loop", "", "  for (i = n; i > lo; i--) a[i + 10] = i;\n  x = i;\n", "", ""},
    {"a bound that holds a call", "", "  for (i = 0; i < f(n); i++) a[i + 5] = i;\n  x = i;\n", "", ""},
    {"a subscripted bound", "", "  a[0] = n;\n  for (i = 0; i < a[0]; i++) b[i + 20] = i;\n  x = i;\n", "", ""},
    {"nested loops with the outer index read after", "",
     "  for (k = 0; k < 3; k++) for (i = 0; i < n; i++) a[i] = i + k;\n  x = i + k;\n", "", ""},
    {"the index read in the body and after", "", "  for (i = 0; i < n; i++) { x = x + i; g = i; }\n  x = x + i + g;\n",
     "", ""},
    {"a loop left early keeps its index", "",
     "  for (i = 0; i < n; i++) { if (a[i] > 40) break; }\n  x = i;\n", "", ""},
    {"member bounds whose structure the body stores are read before the loop", "struct { int lo, hi, seen; } q;\n",
     "  q.lo = lo; q.hi = n; q.seen = 0;\n  for (i = q.lo; i < q.hi; i++) { q.seen = q.seen + i; }\n  x = q.seen;\n",
     "= q.hi;", ""},
    {"an index whose address the body takes keeps its loop: &i names i, not a copy", "int *p0 = 0;\n",
     "  for (i = 0; i < n; i++) { p0 = &i; x = x + *p0; }\n  x = x + (p0 == &i) * 100 + i;\n", "for ( i = 0", "_Lii"},
    {"so does a global index", "int *p1 = 0;\n",
     "  for (g = lo; g < n; g++) { p1 = &g; x = x + g; }\n  x = x + (p1 == &g) * 100 + g;\n", "for ( g = lo", "_Lii"},
    {"a lower bound the body changes", "int l2 = 0;\n",
     "  l2 = lo;\n  for (i = l2; i < n; i++) { l2 = l2 + 1; a[i + 10] = l2; }\n  x = i + l2;\n", "", ""},
};

// The starting values make an untouched variable recognisable: the first case loops over j alone,
// so for n = 10 it has to print "0 77 10 5". The case number becomes part of the function name, by
// which function_part finds it again.
std::string case_function(int number, const scope_case& c) {
  return "int case" + std::to_string(number) + "(int n, int lo) {\n  int i = 77, k = 5, x = 0;\n" + c.decls + c.body +
         "  printf(\"%d %d %d %d\\n\", x, i, n, k);\n  return 0;\n}\n";
}

std::string program_of_cases() {
  std::string text = prelude;
  std::string calls;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    text += case_function(static_cast<int>(k), cases[k]);
    // Pairs of n and lo. A negative limit does not mean no iteration everywhere: with -4, 5 the
    // stepped loop runs from 8 to 16, takes 8, 11 and 14, and leaves 17 in i. With 10, 2 it takes
    // nine values from 5 to 29 and leaves 32.
    for (const char* args : {"0, 0", "1, 1", "10, 2", "-4, 5", "37, -3"})
      calls += "  case" + std::to_string(k) + "(" + args + ");\n";
  }
  // The arrays are filled once, before the first call, and the calls then run in table order. What
  // one case stores is therefore still there for later ones, and reordering the table can change
  // the expected output of a case that reads a.
  return text + "int main(void) {\n  int t;\n  for (t = 0; t < 200; t++) { a[t] = t * 7 - 50; b[t] = 3 - t; }\n" + calls +
         "  return 0;\n}\n";
}

// Cuts one function out of the printed program so that a text expected in one case cannot be found
// in another. A missing function gives an empty string, on which a check for a held text fails.
std::string function_part(const std::string& c, int number) {
  // The opening parenthesis keeps case1 from matching case10.
  const std::size_t r = c.find("int case" + std::to_string(number) + "(");
  if (r == std::string::npos) return std::string();
  // A line starting with int in the first column begins the next function; indented declarations
  // do not match. Without such a line the part runs to the end of the text.
  const std::size_t e = c.find("\nint ", r + 1);
  return c.substr(r, e == std::string::npos ? std::string::npos : e - r);
}

class limitscope_fixture : public parse_print_fixture {
 protected:
  // Returns the C text printed after the passes in the callback have changed the parsed program.
  std::string printed(const std::string& text) {
    // The copies are made for compilations that may run loops concurrently.
    switch_block.parallel_runtime = 1;
    return parse_pass_print(text, [] {
      option_cells.flag[resolution_cells::flag_concurrentize] = 1;
      // The blocks exist only after parsing, so the levels are given here, ahead of the phase that
      // asks for them.
      give_levels();
      ptr_analysis_phase();
      limitscope_phase(1);
      EXPECT_EQ(ir_check(), "") << "after mode 1";
      limitscope_phase(0);
      EXPECT_EQ(ir_check(), "") << "after mode 0";
      // From here on the steps turn what the phase left into printable C: temporaries are
      // rewritten, then symbols still without a name get one. The test checks the result by
      // looking for leftover names such as tc#.
      temputil_module_init();
      temp_pool_init();
      temputil_rewrite_unit();
      temp_pool_clear_initialised();
      temputil_clear_initialised();
      sym_name_unnamed();
    });
  }
};

// Checks each case twice over: by the texts its printed function holds or lacks, and by running
// the whole program before and after the rewrite. A case with both texts empty rests on the run
// alone.
TEST_F(limitscope_fixture, ProgramsComputeWhatTheOriginalComputes) {
  const std::string text = program_of_cases();
  const std::string result = printed(text);
  // These names contain a #, which no C identifier may, so one left over would also keep the
  // result from compiling.
  for (const char* t : {"tc#", "i#", "ut#"}) EXPECT_EQ(result.find(t), std::string::npos) << t << "\n" << result;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const scope_case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string part = function_part(result, static_cast<int>(k));
    // Setting LIMITSCOPE_SHOW prints each rewritten function, which helps when writing the
    // expected text of a new case.
    if (std::getenv("LIMITSCOPE_SHOW") != nullptr) std::printf("%s\n%s\n", c.what, part.c_str());
    if (*c.holds != 0) {
      EXPECT_NE(part.find(c.holds), std::string::npos) << part;
    }
    if (*c.lacks != 0) {
      EXPECT_EQ(part.find(c.lacks), std::string::npos) << part;
    }
  }
  temp_dir work;
  // The unchanged text supplies the expected output, so new cases need no numbers worked out by
  // hand.
  const child_result expected = compile_and_run_c(work, "original", text);
  const child_result got = compile_and_run_c(work, "result", result);
  EXPECT_EQ(got.status, expected.status) << result;
  EXPECT_EQ(got.out, expected.out) << result;
}

}  // namespace limitscope_cases
}  // namespace lor::test
