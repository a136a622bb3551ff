// Unlinearization over parsed C: linearised references become full-rank ones where the remainder
// provably stays inside its dimension, the other references stay as written, and each printed
// program computes what the original computes with n = 0, 1, many and negative. The term
// arithmetic is tested directly where the C cases do not reach it (a variable extent, no upper
// bound, splitting by a symbol).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dependence/tributil.hpp"
#include "dependence/unlinearize.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/named_cases.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace unlinearize_cases {

const char* const prelude =
    "int printf(const char *, ...);\n"
    "int A[50][100], B[10][10], C1[100], k3[4][5][6];\n"
    "struct holder { int A[50][100]; } h;\n"
    "long total(void) { long s = 0; int j, i; for (j = 0; j < 50; j++) for (i = 0; i < 100; i++) s = s * 31 + "
    "A[j][i]; for (i = 0; i < 100; i++) s += C1[i] * i; return s; }\n";

struct unlin_case {
  const char* what;
  const char* body;   // the body of caseN(int n), over i, j, m and x
  const char* after;  // a text the printed function holds ("" none)
  const char* kept;   // a text that stays as written ("" none)
  bool changed;       // some statement has flag bit 2
};

const unlin_case cases[] = {
    {"A[i + 100*j] becomes A[j][i]",
     "for (j = 0; j < n; j++) for (i = 0; i < 100; i++) A[0][i + 100 * j] = i + 7 * j;", "A[j][i]", "",
     true},
    {"a remainder reaching past its dimension stays",
     "for (j = 0; j < n % 20; j++) for (i = 0; i < 200; i++) A[0][i + 100 * j] += i;", "", "i+100*j",
     false},
    {"A[100*j] keeps its subscript", "for (j = 0; j < n; j++) A[0][100 * j] = j;", "", "100*j", false},
    {"A[i + 100] keeps its subscript", "for (i = 0; i < 100; i++) A[0][i + 100] = i + n;", "", "i+100", false},
    {"an index of unknown range stays", "for (j = 0; j < 3; j++) for (i = 0; i < n; i++) A[0][i + 100 * j] = 1;",
     "", "i+100*j", false},
    {"a member is never rewritten",
     "for (j = 0; j < n; j++) for (i = 0; i < 100; i++) h.A[0][i + 100 * j] = i; A[1][1] = h.A[1][1];", "",
     "i+100*j", false},
    {"a pointer is never rewritten",
     "int (*p)[100] = A; for (j = 0; j < n; j++) for (i = 0; i < 100; i++) p[0][i + 100 * j] = j;", "",
     "i+100*j", false},
    {"a reference inside a subscript is rewritten on its own",
     "for (j = 0; j < 10; j++) B[j][j] = j * 3; for (j = 0; j < n % 10; j++) for (i = 0; i < 10; i++) "
     "C1[i + B[0][i + 10 * j]] = i + j;",
     "B[j][i]", "", true},
    {"a zero sum gives 0", "for (j = 0; j < n; j++) for (i = 0; i < 100; i++) A[0 - j][i + 100 * j] = 5;",
     "A[0][i]", "", true},
    {"three dimensions, carried twice",
     "for (j = 0; j < n % 4; j++) for (m = 0; m < 5; m++) for (i = 0; i < 6; i++) "
     "k3[0][0][i + 6 * m + 30 * j] = i + m + j; A[2][2] = k3[3][4][5] + k3[1][2][3];",
     "k3[j][m][i]", "", true},
};

std::string case_function(int number, const char* body) {
  return "void case" + std::to_string(number) + "(int n) {\n  int i, j, m;\n  " + body +
         "\n  printf(\"%ld\\n\", total());\n}\n";
}

std::string program() {
  std::string text = prelude;
  std::string calls;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    text += case_function(static_cast<int>(k), cases[k].body);
    for (const char* n : {"0", "1", "37", "-3"}) calls += "  case" + std::to_string(k) + "(" + n + ");\n";
  }
  return text + "int main(void) {\n" + calls + "  return 0;\n}\n";
}

std::string function_part(const std::string& c, int number) {
  const std::size_t r = c.find("case" + std::to_string(number) + "(");
  if (r == std::string::npos) return std::string();
  const std::size_t e = c.find("\n}", r);
  return c.substr(r, e == std::string::npos ? std::string::npos : e - r);
}

class unlinearize_fixture : public parse_print_fixture {};

TEST_F(unlinearize_fixture, LinearisedReferencesTakeTheirRankAndComputeTheSame) {
  const std::string text = program();
  std::vector<bool> changed;
  const std::string result = parse_pass_print(text, [&changed] {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      s->stmt_flags &= ~stmt_flag_restructured;
    unlin_phase();
    EXPECT_EQ(ir_check(), "") << "after the unlinearization";
    bool any = false;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      any = any || (s->stmt_flags & stmt_flag_restructured) != 0;
    changed.push_back(any);
  });
  if (std::getenv("UNLIN_SHOW") != nullptr) std::printf("%s\n", result.c_str());
  // Units: total, the cases, main.
  ASSERT_EQ(changed.size(), std::size(cases) + 2) << result;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const unlin_case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string part = function_part(result, static_cast<int>(k));
    if (*c.after != 0) {
      EXPECT_NE(part.find(c.after), std::string::npos) << part;
    }
    if (*c.kept != 0) {
      EXPECT_NE(part.find(c.kept), std::string::npos) << part;
    }
    EXPECT_EQ(changed[k + 1], c.changed) << part;
  }
  temp_dir work;
  const child_result expected = compile_and_run_c(work, "original", text);
  const child_result got = compile_and_run_c(work, "result", result);
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.out, expected.out);
}

}  // namespace unlinearize_cases
}  // namespace lor::test

namespace lor::test {
namespace unlinearize_cases {

// Bounds C cannot declare: a variable extent n with the lower bound 1 splits by n; no upper bound
// in the fast dimension makes nothing split.
TEST_F(unlinearize_fixture, VariableExtentsSplitBySymbolAndMissingUpperBoundsNot) {
  struct bound_case {
    const char* what;
    bool variable_upper;  // else: no upper bound
    const char* printed;
  };
  for (const bound_case& c : {bound_case{"a variable extent", true, "A[j][i]"},
                              bound_case{"no upper bound", false, "A[0][i+n*j]"}}) {
    SCOPED_TRACE(c.what);
    const std::string result = parse_pass_print(
        "int A[50][100];\nvoid f(int n) {\n  int i, j;\n  for (j = 0; j < 9; j++) for (i = 1; i <= n; i++) "
        "A[0][i + n * j] = 1;\n}\n",
        [&c] {
          const int32_t a = newest_symbol_named("A");
          bound_pair pairs[2];
          bound_pair_list list;
          list.count = 2;
          list.pairs = pairs;
          int32_t rank = 0;
          sym_get_bounds(a, list, rank);
          pairs[1].lower = 0;  // 1
          pairs[1].upper = c.variable_upper ? newest_symbol_named("n") : 0;
          sym_set_bounds(a, list, 2);
          unlin_phase();
          EXPECT_EQ(ir_check(), "");
        });
    EXPECT_NE(result.find(c.printed), std::string::npos) << result;
  }
}

// The term arithmetic: sums fold constants, products distribute, splits keep order.
void term_arithmetic();

TEST_F(unlinearize_fixture, TermSumsProductsAndSplits) {
  parse_pass_print("int f(int v) { return v; }\n", [] { term_arithmetic(); });
}

void term_arithmetic() {
  tributil_module_init();
  auto constant = [](int32_t c) {
    dist_term* t = tributil_new_term();
    t->coefficient = c;
    return t;
  };
  auto monomial = [](int32_t c, int32_t s1, int32_t s2) {
    dist_term* t = tributil_new_term();
    t->coefficient = c;
    t->symbols = tributil_merge_symbol_lists(tributil_new_symbol_element(s2), tributil_new_symbol_element(s1));
    return t;
  };
  // (3 + 2xy) + (-3) = 2xy: the zero constant goes.
  dist_term* sum = tributil_add_terms(tributil_add_terms(constant(3), monomial(2, 5, 7)), constant(-3));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->next, nullptr);
  EXPECT_EQ(sum->coefficient, 2);
  ASSERT_NE(sum->symbols, nullptr);
  EXPECT_EQ(sum->symbols->symbol, 5);  // ascending
  EXPECT_EQ(sum->symbols->next->symbol, 7);
  // (2xy) * (xy + 5) = 2x^2y^2 + 10xy.
  dist_term* product = tributil_multiply_terms(sum, tributil_add_terms(constant(5), monomial(1, 5, 7)));
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->coefficient, 2);
  EXPECT_EQ(product->symbols->exponent, 2);
  EXPECT_EQ(product->next->coefficient, 10);
  // Split 250 + 10xy + 2x^2y^2 by 100: remainder 50 + 10xy + 2x^2y^2, quotient 2.
  dist_term *remainder = nullptr, *quotient = nullptr;
  tributil_split_by_constant(tributil_add_terms(product, constant(250)), 100, remainder, quotient);
  ASSERT_NE(quotient, nullptr);
  EXPECT_EQ(quotient->coefficient, 2);
  EXPECT_EQ(quotient->next, nullptr);
  int32_t count = 0;
  for (const dist_term* t = remainder; t != nullptr; t = t->next) ++count;
  EXPECT_EQ(count, 3);
  // Split by symbol 7: nothing without it but the constant; with it divided by it.
  dist_term *without = nullptr, *divided = nullptr;
  tributil_split_by_symbol(remainder, 7, without, divided);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->symbols, nullptr);
  EXPECT_EQ(without->coefficient, 50);
  ASSERT_NE(divided, nullptr);
  EXPECT_EQ(divided->symbols->next->exponent, 1);  // 2x^2y
  EXPECT_EQ(divided->next->symbols->next, nullptr);  // 10x: y gone
  tributil_free_terms(quotient);
  tributil_free_terms(without);
  tributil_free_terms(divided);
  // An all-zero list gives the constant 0.
  expression_node* zero = tributil_expr_of_terms(constant(0));
  EXPECT_EQ(zero->type_of_operation, op_constant);
  EXPECT_EQ(zero->left_value(), 0);
  expr_dispose(zero);
  tributil_module_reset();
}

}  // namespace unlinearize_cases
}  // namespace lor::test
