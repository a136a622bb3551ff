// Pointer walks into subscripts over parsed C: the phase runs with the IR checked after it, each
// case's printed function holds (or no longer holds) the texts the case names, and the printed
// program computes what the original computes with n = 0, 1, many and negative.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "induction/arrayref.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/exprutil.hpp"
#include "ir/sym_names.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/named_cases.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace arrayref_cases {

// Builds one C program out of a table of loop bodies, passes it through the array-reference
// normalisation and checks both the wording of each printed loop and the output of the compiled
// program. A case's position in the table is its function number: program() numbers the functions
// that way, and function_part() uses the number to find the same function again in the printed
// result. The cases run one after another and share data, out, calls and gp, so a wrong write in
// one can also change what later ones print. Two further tests try the step analysis on hand-built
// trees and a loop with a very deep expression.
const char* const prelude =
    "int printf(const char *, ...);\n"
    "int data[400], out[400], calls, *gp = data + 7;\n"
    "int g(int *q) { calls += *q; return 1; }\n";

struct walk_case {
  const char* what;
  const char* body;    // the body of caseN(int n), over s, x, i, p = data + 5, r = out
  const char* holds;   // texts the printed function holds, separated by '|' ("" none)
  const char* lacks;   // texts it no longer holds ("" none)
};

// The wanted texts are matched character by character, down to the two blanks after "+=". The
// advance written after a loop uses the larger of n and 0, so a loop that never runs moves
// nothing: with two steps adding up to 3, n = 37 advances p by 111 and n = -3 by 0. Where the trip
// count cannot be taken from n, the rows expect a counter such as _Lii1 instead.
const walk_case cases[] = {
    {"*p with p += 1 becomes p[i], p advances after the loop",
     "for (i = 0; i < n; i++) { s = s + *p; p += 1; }", "p[i]|p +=  ((n)>(0) ? (n) : (0));", "*p"},
    {"a loop from 1 takes the counter", "for (i = 1; i <= n; i++) { s = s + *p; p++; }", "_Lii1 = 0;|p[_Lii1]|_Lii1++;|p +=  _Lii1;", "*p"},
    {"two steps give p[3i] and p[3i + 1]", "for (i = 0; i < n; i++) { s += *p; p += 1; s += 2 * *p; p += 2; }",
     "p[i*3]|p[i*3+1]|p +=  ((n)>(0) ? (n) : (0)) * 3;", "*p"},
    {"p[0] becomes p[i]", "for (i = 0; i < n; i++) { s += p[0]; p++; }", "p[i]", "p[0]"},
    {"a write through the pointer", "for (i = 0; i < n; i++) { *r = i + s; r++; }", "r[i] = i + s;|r +=  ((n)>(0) ? (n) : (0));", "*r"},
    {"p[k] in a stepped loop", "for (i = 0; i < n; i++) { s += p[2] - p[-1]; p += 2; }", "p[i*2+2] - p[i*2-1]", ""},
    {"a pointer passed to a call before its first dereference: subscripts at once, no advance",
     "for (i = 0; i < n; i++) { s += g(p); s += *p; p++; }", "p[0]|p++", "p +="},
    {"a pointer passed to a call after its first dereference: the loop stays",
     "for (i = 0; i < n; i++) { s += *p; s += g(p); p++; }", "*p|p++", "p["},
    {"a forbidden statement kind: the loop stays", "for (i = 0; i < n; i++) { s += *p; p++; if (s > 900) break; }",
     "*p|p++", ""},
    {"a step inside an IF: the loop stays", "for (i = 0; i < n; i++) { s += *p; if (*p & 1) p++; p++; }", "*p|p++", "p["},
    {"t = p; p = p + 1; x = *t is folded", "for (i = 0; i < n; i++) { x = *p++; s += x; }", "x = p[i];", "p++"},
    {"a post-increment of an element (the front end's form is no copy idiom)",
     "for (i = 0; i < n; i++) { x = out[i]++; s += x; }", "out[i]++", ""},
    {"a stepped pointer read inside another's offset is rewritten with its other reads",
     "int *q = data + 9; for (i = 0; i < n; i++) { s += *(p + (*q & 3)); s += *q; q++; }", "q[i] & 3|s +=  q[i];",
     "*q"},
    {"a file-scope pointer: subscripts at once, no advance", "for (i = 0; i < n; i++) { s += *gp + g(r); gp++; }",
     "gp[0]|gp++", "gp +="},
    {"t = p; x = *t; p = p + 1 is folded", "int *t; for (i = 0; i < n; i++) { t = p; x = *t; p = p + 1; s += x; }",
     "x = p[i];", "t = p;"},
    {"t = a[i]; a[i] = a[i] + 1; x = t is folded",
     "int t; for (i = 0; i < n; i++) { t = out[i]; out[i] = out[i] + 1; x = t; s += x; }", "x = out[i];",
     "= t;"},
    {"a limit the body changes takes the counter", "int m = n; for (i = 0; i < m; i++) { s += *p; p++; m = m - 1; }",
     "p[", "*p"},
    {"a downward loop takes the counter", "for (i = n; i > 0; i--) { s += *p; p += 3; }", "p[", "*p"},
    {"an inner loop's walk, then the outer loop's", "for (i = 0; i < n && i < 5; i++) for (x = 0; x < 4; x++) { s += *p; p++; }",
     "p[x]|p +=  4;", ""},
};

// Prints the final offsets of p and r as well as the sums, so a missing or wrong advance after the
// loop shows even when every read was right. The limit of 60 bounds the walk: at 3 elements a
// trip, p ends at most 180 past data + 5, well inside the 400 elements. The test searches for the
// "r = out;" written here, so the set-up must keep ending with it.
std::string case_function(int number, const char* body) {
  return "void case" + std::to_string(number) +
         "(int n) {\n  int s = 0, x = 0, i;\n  int *p = data + 5, *r = out;\n  if (n > 60) n = 60;\n  " + body +
         "\n  printf(\"%d %d %d %d %d %d\\n\", s, x, i, (int)(p - data), (int)(r - out), calls);\n}\n";
}

// Calls each function with no trip, one, many and a negative count. The closing loop of main
// weights each element of out by its index, so a value stored in the wrong place changes the last
// number printed.
std::string program() {
  std::string text = prelude;
  std::string calls;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    text += case_function(static_cast<int>(k), cases[k].body);
    for (const char* n : {"0", "1", "37", "-3"}) calls += "  case" + std::to_string(k) + "(" + n + ");\n";
  }
  return text + "int main(void) {\n  int t;\n  for (t = 0; t < 400; t++) data[t] = t * 7 % 23;\n" + calls +
         "  for (t = 0; t < 400; t++) calls += out[t] * t;\n  printf(\"%d\\n\", calls);\n  return 0;\n}\n";
}

// Relies on the definitions standing before main, so the first match is the function and not a
// call to it. The "(" in the search text keeps case1 from matching case10. The part ends at the
// first "}" in column 0, which works because inner braces are indented; without one it runs to the
// end of the text, and an unknown number gives an empty string.
std::string function_part(const std::string& c, int number) {
  const std::size_t r = c.find("case" + std::to_string(number) + "(");
  if (r == std::string::npos) return std::string();
  const std::size_t e = c.find("\n}", r);
  return c.substr(r, e == std::string::npos ? std::string::npos : e - r);
}

// An empty text gives an empty list, so a case with "" checks nothing on that side. "p[i]|p++"
// gives two pieces. A trailing '|' would add an empty piece, which is found in every string:
// harmless among the wanted texts, but a sure failure among the unwanted ones.
std::vector<std::string> split_texts(const char* texts) {
  std::vector<std::string> out;
  std::string t = texts;
  for (std::size_t b = 0; !t.empty() && b <= t.size();) {
    const std::size_t e = t.find('|', b);
    out.push_back(t.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return out;
}

class arrayref_fixture : public parse_print_fixture {};

TEST_F(arrayref_fixture, PointerWalksBecomeSubscriptsAndComputeTheSame) {
  const std::string text = program();
  // The lambda works on the parsed program before it is printed, so result is the text after the
  // phase while text stays as the reference.
  const std::string result = parse_pass_print(text, [] {
    // The optimisation level the kernel's default options give each block.
    for (int32_t b = 1; b <= current_unit_globals.block_count; ++b)
      if (block_record* r = block_num_to_ptr(b, true)) r->feature_flags |= feature_optimize_1;
    arrayref_normalize_phase();
    EXPECT_EQ(ir_check(), "") << "after the array-reference normalisation";
    sym_name_unnamed();
  });
  // Setting ARRAYREF_SHOW dumps the whole printed program, which helps when the texts in the table
  // have to follow a change in the printer.
  if (std::getenv("ARRAYREF_SHOW") != nullptr) std::printf("%s\n", result.c_str());
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const walk_case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string part = function_part(result, static_cast<int>(k));
    // Has to stop here when the function is missing: the substr below would throw on a position
    // that was not found.
    ASSERT_FALSE(part.empty()) << result;
    // The statements after the declarations and the common set-up.
    const std::string body = part.substr(part.find("r = out;"));
    for (const std::string& h : split_texts(c.holds)) EXPECT_NE(part.find(h), std::string::npos) << h << "\n" << part;
    // Unwanted texts are looked for only after the set-up, because the declaration "*p = data + 5"
    // would otherwise make every check for a vanished "*p" fail.
    for (const std::string& l : split_texts(c.lacks)) EXPECT_EQ(body.find(l), std::string::npos) << l << "\n" << part;
  }
  // Matching texts alone would not notice a wrong offset elsewhere in the loop, so both programs
  // are also compiled and run, and their exit status and output compared.
  temp_dir work;
  const child_result expected = compile_and_run_c(work, "original", text);
  const child_result got = compile_and_run_c(work, "result", result);
  EXPECT_EQ(got.status, expected.status) << result;
  EXPECT_EQ(got.out, expected.out) << result;
}

// The linear form of a step: v at most once plus a constant.
TEST_F(arrayref_fixture, LinearFormsOfSteps) {
  // The parsed function only supplies the symbols v and w; its printed text is ignored.
  parse_pass_print("int f(int v, int w) { return v + w; }\n", [] {
    const int32_t v = newest_symbol_named("v");
    const int32_t w = newest_symbol_named("w");
    auto ref = [](int32_t s) { return expr_make_symref(s, op_ref_use); };
    auto k = [](int32_t c) { return expr_make_int_constant(c); };
    struct form_case {
      const char* what;
      expression_node* e;
      bool accepted;
      bool contains;
      int32_t constant;
    };
    // Constants are folded on the way: (v - 2) - 5 gives -2 - 5 = -7, and 4 * 2 + v gives 8. A
    // form without v is accepted too, with contains false. Refused are v taken twice, negated or
    // scaled, and a second variable, since none of these is v plus a constant.
    const form_case forms[] = {
        {"v + 3", expr_make_op(ref(v), op_add, k(3)), true, true, 3},
        {"(v - 2) - 5", expr_make_op(expr_make_op(ref(v), op_subtract, k(2)), op_subtract, k(5)), true, true, -7},
        {"4 * 2 + v", expr_make_op(expr_make_op(k(4), op_multiply, k(2)), op_add, ref(v)), true, true, 8},
        {"-(3)", expr_make_op(nullptr, op_negate, k(3)), true, false, -3},
        {"v + v", expr_make_op(ref(v), op_add, ref(v)), false, false, 0},
        {"2 - v", expr_make_op(k(2), op_subtract, ref(v)), false, false, 0},
        {"2 * v", expr_make_op(k(2), op_multiply, ref(v)), false, false, 0},
        {"v + w", expr_make_op(ref(v), op_add, ref(w)), false, false, 0},
    };
    for (const form_case& f : forms) {
      SCOPED_TRACE(f.what);
      bool contains = false;
      int32_t constant = 0;
      EXPECT_EQ(arrayref_linear_form(v, f.e, contains, constant), f.accepted);
      // After a refusal the two outputs are not looked at, so false and 0 in the refused rows are
      // only fillers.
      if (f.accepted) {
        EXPECT_EQ(contains, f.contains);
        EXPECT_EQ(constant, f.constant);
      }
      expression_node* e = f.e;
      expr_dispose(e);
    }
  });
}

}  // namespace arrayref_cases
}  // namespace lor::test

namespace lor::test {
namespace arrayref_cases {

// A loop whose expression nests deeper than the walk goes is left as written, and still runs.
TEST_F(arrayref_fixture, DeepExpressionsLeaveTheirLoop) {
  std::string sum = "*p";
  // Addition groups to the left, so *p ends up as the innermost operand, under 2500 additions. Ten
  // trips read 4 in all from data and add 25000, so the program should print 25004 and 10.
  for (int k = 0; k < 2500; ++k) sum += " + 1";
  const std::string text = std::string(prelude) + "int main(void) {\n  int i, s = 0, *p = data;\n  data[3] = 4;\n"
                           "  for (i = 0; i < 10; i++) { s = s + " + sum +
                           "; p++; }\n  printf(\"%d %d\\n\", s, (int)(p - data));\n  return 0;\n}\n";
  const std::string result = parse_pass_print(text, [] {
    for (int32_t b = 1; b <= current_unit_globals.block_count; ++b)
      if (block_record* r = block_num_to_ptr(b, true)) r->feature_flags |= feature_optimize_1;
    arrayref_normalize_phase();
    EXPECT_EQ(ir_check(), "");
  });
  // The surviving step shows that the loop was left alone: a rewritten one would have lost it.
  EXPECT_NE(result.find("p++"), std::string::npos);
  temp_dir work;
  EXPECT_EQ(compile_and_run_c(work, "result", result).out, compile_and_run_c(work, "original", text).out);
}

}  // namespace arrayref_cases
}  // namespace lor::test
