// Concurrent loops of parsed C, marked as the loop engine marks them, through the real back end:
// each program's printed directives follow the region layout (region, the reductions' private
// initialisations, pfor, the loop, "end pfor nowait", the merges in a critical section, the end of
// the region), and the printed program, compiled with cc, prints what the source prints (the
// directives are inert until the lowering exists). Units without concurrent loops print as they
// did, without directives or new declarations.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "parallel/region_conversion_fixture.hpp"

namespace lor::test {
namespace {

// The largest element, 9, appears at indices 2, 4, 7 and 12, so a maximum with its location also
// tests which of equal values wins. REDUCE_385 is only declared here: a printed program that still
// called it would not link.
const char* const region_prelude =
    "int printf(const char *, ...);\n"
    "int REDUCE_385();\n"
    "int a[16] = {3, -7, 9, 2, 9, -7, 0, 9, 4, -7, 5, 1, 9, -2, 8, -7};\n"
    "int b[16];\n"
    "double m2[4][5];\n"
    "int c3[3][2][4];\n";

using region_marking = std::function<void(std::vector<block_record*>&)>;

// One program with the marks that stand in for the loop engine's work. The mark step runs on the
// parsed loops before the back end, and an empty list of lines leaves only the comparison of the
// two programs' output and status.
struct region_case {
  const char* name;
  const char* body;  // after the region_prelude
  region_marking mark;
  std::vector<std::string> lines;  // the printed directives and the statements between them, trimmed
  const char* reference;           // the program the engine's form stands for; nil: the body
};

// The printed lines from the first directive to the last one, trimmed, braces left out.
std::vector<std::string> printed_region_lines(const std::string& printed) {
  std::vector<std::string> all;
  std::istringstream in(printed);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    // Only lines that hold nothing but a brace are dropped; a loop header keeps its opening brace,
    // as the expected lines show.
    if (line == "{" || line == "}") continue;
    all.push_back(line);
  }
  // These starting values form an empty range, so a text without directives gives an empty result
  // below.
  std::size_t begin = all.size(), end = 0;
  for (std::size_t k = 0; k < all.size(); ++k)
    if (all[k].rfind("#pragma", 0) == 0) {
      begin = std::min(begin, k);
      // The end is one past the last directive, so the closing directive is part of the result
      // while declarations before the region and statements after it are not.
      end = k + 1;
    }
  if (begin >= end) return {};
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(begin),
                                  all.begin() + static_cast<std::ptrdiff_t>(end));
}

// Later tests pick entries by position, 1 for the sum and product and 7 for the value assigned
// under an IF, so a new case belongs at the end unless those indices change too.
const region_case region_cases[] = {
    {"a plain loop: four directives around it",
     "int main(void) { int i; for (i = 0; i < 16; i++) b[i] = a[i] + 1; printf(\"%d %d\\n\", b[3], i); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[0]); },
     {"#pragma parallel region shared(b, a) local(i)", "#pragma pfor", "for ( i = 0; i<16; i++ ) {",
      "b[i] = a[i] + 1;", "#pragma end pfor nowait", "#pragma end parallel region"},
     nullptr},
    {"a sum and a product with a last value used after the loop",
     "int main(void) { int i, s = 0, p = 1, t = 0;\n"
     "  for (i = 0; i < 16; i++) { t = a[i] * 2; b[i] = t; s = s + a[i]; p = p * (a[i] % 3 + 2); }\n"
     "  printf(\"%d %d %d %d\\n\", s, p, t, i); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The private sum starts at 0 and the private product at 1, so a processor without
       // iterations changes neither in the merge. The private t is copied out only by the
       // processor that runs i = 15, which gives t = a[15] * 2 = -14 as in the serial loop.
       region_mark_concurrent(l[0]);
       region_make_local(l[0], "t");
       region_wrap_reduction(l[0], "s", {{op_new_reduction, l[0]}});
       region_wrap_reduction(l[0], "p", {{op_new_reduction, l[0]}});
     },
     {"#pragma parallel region shared(a, b, t, p, s) local(i, _Lt1, _Lp1, _Ls1)", "_Lp1 = 1;", "_Ls1 = 0;",
      "#pragma pfor", "for ( i = 0; i<16; i++ ) {", "_Lt1 = a[i] * 2;", "b[i] = _Lt1;", "_Ls1 +=  a[i];",
      "_Lp1 *=  (a[i] % 3 + 2);", "if (i == 16 - 1)", "t = _Lt1;", "#pragma end pfor nowait",
      "#pragma critical section", "p *=  _Lp1;", "s +=  _Ls1;", "#pragma end critical section",
      "#pragma end parallel region"},
     nullptr},
    {"a maximum with its location",
     "int main(void) { int i, m = -100, k = -1; for (i = 0; i < 16; i++) m = REDUCE_385(m, a[i], k, i);\n"
     "  printf(\"%d %d\\n\", m, k); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The strict comparison in the reference keeps the first of equal maxima, so the expected
       // output is 9 at index 2. Whichever processor merges last, the later 9s at 4, 7 and 12 must
       // not replace that location.
       region_mark_concurrent(l[0]);
       engine_concurrent_reductions(l[0]);
     },
     {},
     "int main(void) { int i, m = -100, k = -1; for (i = 0; i < 16; i++) if (m < a[i]) { m = a[i]; k = i; }\n"
     "  printf(\"%d %d\\n\", m, k); return 0; }\n"},
    {"nested loops: the outer one concurrent, its inner index private with its last value",
     "int main(void) { int i, j; for (i = 0; i < 4; i++) for (j = 0; j < 5; j++) m2[i][j] = i * 10 + j;\n"
     "  printf(\"%g %g %d %d\\n\", m2[1][2], m2[3][4], i, j); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[0]); },
     {"#pragma parallel region shared(m2, j) local(i, _Lj1)", "#pragma pfor", "for ( i = 0; i<4; i++ ) {",
      "for ( _Lj1 = 0; _Lj1<5; _Lj1++ ) {", "m2[i][_Lj1] = i * 10 + _Lj1;", "if (i == 4 - 1)", "j = _Lj1;",
      "#pragma end pfor nowait", "#pragma end parallel region"},
     nullptr},
    {"a reduction into an array row: a private row, set and merged in loops of its own",
     "int main(void) { int i, j; static double s[5];\n"
     "  for (i = 0; i < 4; i++) for (j = 0; j < 5; j++) m2[i][j] = i + j * 0.5;\n"
     "  for (i = 0; i < 4; i++) for (j = 0; j < 5; j++) s[j] = s[j] + m2[i][j];\n"
     "  printf(\"%g %g\\n\", s[0], s[4]); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The loops are numbered in source order, so l[0] and l[1] are the nest that fills m2 and
       // stay serial. In the second nest only the outer loop is concurrent; the wrappers name it
       // first and then the inner loop, whose index selects the element of s. The result is s[0] =
       // 0 + 1 + 2 + 3 = 6 and s[4] = 6 + 4 * 2 = 14.
       region_mark_concurrent(l[2]);
       l[3]->concurrency_flags |= block_concurrency_no_locks;
       region_wrap_reduction(l[3], "s", {{op_new_reduction, l[2]}, {op_reflexive_assign, l[3]}});
     },
     {"#pragma parallel region shared(m2, j, s) local(i, _Lj1, _Ls1, _Lii1)", "for ( _Lii1 = 0; _Lii1<=4; _Lii1++ ) {",
      "_Ls1[_Lii1] = 0;", "#pragma pfor", "for ( i = 0; i<4; i++ ) {", "for ( _Lj1 = 0; _Lj1<5; _Lj1++ ) {",
      "_Ls1[_Lj1] +=  m2[i][_Lj1];", "if (i == 4 - 1)", "j = _Lj1;", "#pragma end pfor nowait",
      "#pragma critical section", "for ( _Lii1 = 0; _Lii1<=4; _Lii1++ ) {", "s[_Lii1] +=  _Ls1[_Lii1];",
      "#pragma end critical section", "#pragma end parallel region"},
     nullptr},
    {"a reduction over the first and third subscripts of a three-dimensional array: a two-dimensional copy",
     "int main(void) { int i, j, k;\n"
     "  for (j = 0; j < 5; j++) for (i = 0; i < 3; i++) for (k = 0; k < 4; k++) c3[i][1][k] = c3[i][1][k] + j * k + i;\n"
     "  printf(\"%d %d %d\\n\", c3[0][1][0], c3[2][1][3], c3[1][0][2]); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The middle subscript is the constant 1, so the private copy needs only the 3 by 4
       // elements that i and k reach, and the merge puts the 1 back.
       region_mark_concurrent(l[0]);
       l[1]->concurrency_flags |= block_concurrency_no_locks;
       l[2]->concurrency_flags |= block_concurrency_no_locks;
       // With i and k marked as not live, the region makes them local under their own names and
       // has no last-value copy for them, unlike j in the nested case above.
       region_not_live("i");
       region_not_live("k");
       region_wrap_reduction(
           l[2], "c3", {{op_new_reduction, l[0]}, {op_reflexive_assign, l[1]}, {op_reflexive_assign, l[2]}});
     },
     {"#pragma parallel region shared(c3) local(j, i, k, _Lc31, _Lii1, _Lii2)",
      "for ( _Lii2 = 0; _Lii2<=3; _Lii2++ ) {", "for ( _Lii1 = 0; _Lii1<=2; _Lii1++ ) {", "_Lc31[_Lii1][_Lii2] = 0;",
      "#pragma pfor", "for ( j = 0; j<5; j++ ) {", "for ( i = 0; i<3; i++ ) {", "for ( k = 0; k<4; k++ ) {",
      "_Lc31[i][k] +=  j * k + i;", "#pragma end pfor nowait", "#pragma critical section",
      "for ( _Lii2 = 0; _Lii2<=3; _Lii2++ ) {", "for ( _Lii1 = 0; _Lii1<=2; _Lii1++ ) {",
      "c3[_Lii1][1][_Lii2] +=  _Lc31[_Lii1][_Lii2];", "#pragma end critical section",
      "#pragma end parallel region"},
     nullptr},
    {"a last value of a loop that counts down by one and of one that steps by two over symbolic bounds",
     "void work(int n) { int i, t = 0, u = 0; for (i = n - 1; i >= 0; i--) { t = a[i] + i; b[i] = t; }\n"
     "  for (i = 1; i < n; i += 2) { u = a[i] * 3; b[i] = u; }\n"
     "  printf(\"%d %d %d %d %d\\n\", t, u, i, b[0], b[15]); }\n"
     "int main(void) { work(16); work(7); work(1); work(0); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The calls cover full, short, single and empty ranges. With n = 7 the second loop runs 1,
       // 3 and 5, so its last iteration is not n - 1 = 6 and the copy-out must allow for the step.
       // With n = 0 neither loop runs, and t and u must keep their initial 0.
       region_mark_concurrent(l[0]);
       region_make_local(l[0], "t");
       region_mark_concurrent(l[1]);
       region_make_local(l[1], "u");
     },
     {},
     nullptr},
    {"a last value assigned under an IF is merged from the last iteration that assigned it",
     "int main(void) { int i, t = 0; for (i = 0; i < 16; i++) if (a[i] > 4) { t = a[i]; b[i] = t; }\n"
     "  printf(\"%d %d\\n\", t, b[15]); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The last element above 4 is a[14] = 8, and iteration 15 assigns nothing because a[15] is
       // -7. A copy-out tied to the final iteration would therefore miss the right value; t must
       // end as 8.
       region_mark_concurrent(l[0]);
       region_make_local(l[0], "t");
     },
     {},
     nullptr},
};

class region_conversion_test : public region_conversion_fixture {};

TEST_F(region_conversion_test, PrintedRegionsFollowTheLayoutAndRunAsTheSourceRuns) {
  for (const region_case& c : region_cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(region_prelude) + c.body;
    const std::string printed = converted(text, c.mark);
    EXPECT_EQ(errors(), "");
    // Cases without expected lines are judged by their output alone.
    if (!c.lines.empty()) {
      EXPECT_EQ(printed_region_lines(printed), c.lines) << printed;
    }
    // A body that contains a reduction call cannot run as it stands, so its case supplies the
    // plain C that the call means.
    const std::string reference = c.reference != nullptr ? std::string(region_prelude) + c.reference : text;
    const child_result expected = run_c("original", reference);
    // The two programs are built under different names in the same directory, so neither
    // overwrites the other.
    const child_result got = run_c("converted", printed);
    EXPECT_EQ(got.out, expected.out) << printed;
    EXPECT_EQ(got.status, expected.status);
  }
}

TEST_F(region_conversion_test, ALastValueAssignedUnderAnIfIsMergedAndTheLoopStaysConcurrent) {
  // Starting from true makes the test fail if the step after the back end does not run, as happens
  // when the unit has no loops.
  bool serial = true;
  const std::string printed =
      converted(std::string(region_prelude) + region_cases[7].body, region_cases[7].mark, [&serial](std::vector<block_record*>& l) {
        // The mark is read from the loop's first statement once the back end has finished, before
        // the unit is printed.
        serial = (l[0]->block_first->stmt_marks & stmt_mark_made_serial) != 0;
      });
  EXPECT_FALSE(serial);
  EXPECT_NE(printed.find("#pragma parallel region"), std::string::npos) << printed;
  EXPECT_NE(printed.find("_Lll1 = 1;"), std::string::npos) << printed;
}

TEST_F(region_conversion_test, UnitsWithoutConcurrentLoopsPrintAsBefore) {
  // This body has reductions and a last value, but its loop is left unmarked here, so the back end
  // still runs and must leave the text equal to a plain parse and print.
  const std::string text = std::string(region_prelude) + region_cases[1].body;
  const std::string plain = parse_pass_print(text, [] {});
  const std::string through_backend = converted(text, [](std::vector<block_record*>&) {});
  EXPECT_EQ(through_backend, plain);
  EXPECT_EQ(through_backend.find("#pragma"), std::string::npos);
}

}  // namespace
}  // namespace lor::test
