// Forward substitution over parsed C units: which assignments reach which uses (a table of cases,
// each a function whose printed form must hold or lack a text), the flags and the listing message
// the phase leaves, its limits (the chain depth, the size limits, substituted pairs in subscripts),
// and programs built from the result that compute what the original computes, among them random
// functions with branches, loops, GOTOs, stores through pointers, calls, address-taken and static
// variables, and random units that the IR interpreter runs before and after the phase on several
// inputs. The IR checker runs after every phase.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "induction/fwdsub.hpp"
#include "induction/indvar_search.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace fwdsub_cases {

// The levels of the default options: optimize, scalar optimization and roundoff.
constexpr std::uint32_t scalar_levels = feature_optimize_1 | feature_scalaropt_1 | feature_scalaropt_2 |
                                        feature_roundoff_1 | feature_roundoff_2 | feature_roundoff_3;
constexpr std::uint32_t reported_class_16 = 1u << 16;  // the mark of message 160001

void give_levels(std::uint32_t levels) {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) b->feature_flags |= levels;
}

bool holds_op(const expression_node* e, int32_t op) {
  if (e == nullptr) return false;
  const int32_t o = e->type_of_operation;
  if (o == op) return true;
  return (op_has_left(o) && holds_op(e->left_node(), op)) || (op_has_right(o) && holds_op(e->right_node(), op));
}

statement_record* statement_at_line(int32_t line) {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->line == line && s->type_of_statement == stmt_kind_assignment) return s;
  return nullptr;
}

// The printed text of one function.
std::string function_part(const std::string& c, const std::string& name) {
  const std::size_t r = c.find(name + "(");
  if (r == std::string::npos) return std::string();
  const std::size_t e = c.find("\n}", r);
  return c.substr(r, e == std::string::npos ? std::string::npos : e - r);
}

class fwdsub_fixture : public parse_print_fixture {
 protected:
  // Parses the text, gives every block the scalar levels, runs `before`, the phase (mode 1) and
  // the induction search that settles the pairs the phase left, and prints the program.
  std::string printed(const std::string& text, const std::function<void()>& before = {},
                      const std::function<void()>& after = {}, std::uint32_t levels = scalar_levels) {
    return parse_pass_print(text, [&] {
      give_levels(levels);
      if (before) before();
      fwdsub_phase(1, 1);
      EXPECT_EQ(ir_check(), "") << "after forward substitution";
      if (after) after();
      indvar_search_phase();
      EXPECT_EQ(ir_check(), "") << "after the search";
      sym_name_unnamed();
    });
  }

  void expect_same_run(const std::string& text, const std::string& result) {
    temp_dir work;
    const child_result expected = compile_and_run_c(work, "original", text);
    const child_result got = compile_and_run_c(work, "result", result);
    EXPECT_EQ(got.status, expected.status) << result;
    EXPECT_EQ(got.out, expected.out) << result;
  }
};

const char* const prelude =
    "int printf(const char *, ...);\nint a[64], b[64], g;\nstatic int sg;\nint *gp = b;\n"
    "void touch(void) { g = g + 3; sg = sg + 5; b[1] = b[1] + 7; }\n"
    "void bump(int *p) { *p = *p + 11; }\n";

struct reach_case {
  const char* name;  // the function's name
  const char* body;  // over int n (0 .. 9) and locals x, y, z, t, u, k
  const char* holds;   // a text the printed function must hold ("" none)
  const char* lacks;   // a text it must not hold ("" none)
};

// Each function returns a value main prints for n = 0 .. 9.
const reach_case reach_cases[] = {
    {"plain", "  t = n + 1;\n  a[t] = 5;\n  return a[n + 1] + t;\n", "a[n+1] = 5", "a[t]"},
    {"no_candidates", "  a[n] = n;\n  return a[n];\n", "a[n] = n", ""},
    {"self_update", "  x = n;\n  x = x + 1;\n  a[x] = 2;\n  return x;\n", "a[x]", ""},
    {"division", "  t = 100 / (n + 1);\n  a[t & 63] = 1;\n  return t;\n", "a[t & 63]", ""},
    {"call_value", "  t = n + g;\n  touch();\n  a[t & 63] = 1;\n  return t;\n", "a[t & 63]", ""},
    {"each_branch", "  if (n > 4) t = n + 1; else t = n + 2;\n  a[t] = 3;\n  return a[t];\n", "a[t] = 3", ""},
    {"address_of", "  x = n + 2;\n  bump(&x);\n  a[x & 63] = 1;\n  return x;\n", "a[x & 63]", ""},
    {"address_inside", "  int *p;\n  x = n;\n  p = &x;\n  *p = 9;\n  a[x] = 1;\n  return x + *p;\n", "a[x]", ""},
    {"call_kills_static", "  t = sg + n;\n  touch();\n  a[t & 63] = 1;\n  return t;\n", "a[t & 63]", ""},
    {"call_kills_global", "  t = g + n;\n  touch();\n  a[t & 63] = 2;\n  return t;\n", "a[t & 63]", ""},
    {"call_kills_deref", "  t = *gp + n;\n  touch();\n  a[t & 63] = 3;\n  return t;\n", "a[t & 63]", ""},
    {"store_kills_deref", "  int *q = b;\n  t = q[2] + n;\n  gp[2] = 40;\n  a[t & 63] = 4;\n  return t;\n",
     "a[t & 63]", ""},
    // A direct store to a variable whose address is taken changes what a pointer reads.
    {"store_kills_deref_of_taken", "  u = *gp;\n  b[0] = 40;\n  return u + n;\n", "return u + n", ""},
    {"scalar_store_kills_deref", "  int *q = &x;\n  x = n;\n  u = *q;\n  x = 7;\n  return u + n;\n", "return u + n", ""},
    {"no_call_between", "  t = g + n;\n  a[t & 63] = 5;\n  return a[(g + n) & 63];\n", "", ""},
    {"operand_changes", "  t = n + 1;\n  n = 7;\n  a[t] = 6;\n  return t + n;\n", "a[t] = 6", ""},
    {"chain", "  x = n + k;\n  y = x * 2;\n  z = y + 1;\n  a[z & 63] = 7;\n  return z;\n", "a[n*2+7 & 63]", ""},
    {"loop_body", "  int i;\n  for (i = 0; i < n; i++) { t = i + 3; a[t] = i; }\n  return a[n + 2];\n", "a[i+3] = i", ""},
    {"loop_carried", "  int i;\n  t = 1;\n  for (i = 0; i < n; i++) { a[t] = i; t = i + 2; }\n  return a[n];\n", "a[t] = i", ""},
    {"goto_join",
     "  t = n + 1;\n  if (n > 5) goto later;\n  t = n + 2;\nlater:\n  a[t] = 8;\n  return a[t];\n", "a[t] = 8", ""},
    {"goto_straight", "  t = n + 3;\n  goto next;\nnext:\n  a[t] = 9;\n  return a[t];\n", "", ""},
};

std::string reach_program() {
  std::string text = prelude;
  std::string calls;
  for (const reach_case& c : reach_cases) {
    text += std::string("int ") + c.name + "(int arg) {\n  int n = arg, x = 0, y = 0, z = 0, t = 0, u = 0, k = 3;\n" + c.body + "}\n";
    calls += std::string("  for (n = 0; n < 10; n++) printf(\"%d \", ") + c.name + "(n));\n  printf(\"\\n\");\n";
  }
  return text + "int main(void) {\n  int n, s = 0;\n" + calls +
         "  for (n = 0; n < 64; n++) s = s * 3 + a[n] + b[n];\n  printf(\"%d %d %d\\n\", s, g, sg);\n  return 0;\n}\n";
}

TEST_F(fwdsub_fixture, WhichAssignmentsReachWhichUses) {
  const std::string text = reach_program();
  const std::string result = printed(text);
  for (const reach_case& c : reach_cases) {
    SCOPED_TRACE(c.name);
    const std::string part = function_part(result, std::string("int ") + c.name);
    if (std::getenv("FWDSUB_SHOW") != nullptr) std::printf("%s\n", part.c_str());
    if (*c.holds != 0) {
      EXPECT_NE(part.find(c.holds), std::string::npos) << part;
    }
    if (*c.lacks != 0) {
      EXPECT_EQ(part.find(c.lacks), std::string::npos) << part;
    }
  }
  EXPECT_EQ(result.find("<substituted>"), std::string::npos) << result;
  expect_same_run(text, result);
}

// Flags, scratch numbers and the listing message the phase leaves; a root block without the
// scalar level and a unit without candidates keep every expression.
TEST_F(fwdsub_fixture, FlagsAndTheListingMessage) {
  const std::string text = "int a[10];\nint f(int p0) {\n  int n = p0, t;\n  t = n + 1;\n  a[t] = 2;\n  return 0;\n}\n";
  printed(text, {}, [] {
    const statement_record* def = statement_at_line(4);
    const statement_record* use = statement_at_line(5);
    ASSERT_NE(def, nullptr);
    ASSERT_NE(use, nullptr);
    EXPECT_NE(def->stmt_flags & stmt_flag_fwdsub_definition, 0u);
    EXPECT_NE(use->stmt_flags & stmt_flag_fwdsub_written, 0u);
    EXPECT_NE(use->stmt_marks & reported_class_16, 0u);
    EXPECT_EQ(def->scratch1, 1);  // the second candidate, after n = p0
    EXPECT_EQ(fwdsub_candidate_count(), 2);
    if (std::getenv("FWDSUB_SHOW") != nullptr) std::printf("%s\n", ir_dump().c_str());
  });
  const std::string kept = printed(text, {}, {}, feature_optimize_1);
  EXPECT_NE(kept.find("a[t] = 2"), std::string::npos) << kept;
  EXPECT_EQ(fwdsub_candidate_count(), 0);
  const std::string none = printed("int a[10];\nint f(int n) {\n  a[n] = n;\n  return a[3];\n}\n");
  EXPECT_NE(none.find("a[n] = n"), std::string::npos) << none;
  EXPECT_EQ(fwdsub_candidate_count(), 0);
}

// A leader test that needs the previous executable statement where none exists stops the run (the
// internal error stops it before the missing-result report).
TEST_F(fwdsub_fixture, NoPreviousStatementStopsTheRun) {
  parse_pass_print("int a[10];\nint f(int p0) {\n  int n = p0;\n  a[n] = 1;\n  return 0;\n}\n", [] {
    statement_record* s = statement_at_line(4);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(fwdsub_starts_basic_block(s));
    const child_result c = run_in_child([s] {
      for (statement_record* p = s->lexical_pred; p != nullptr; p = p->lexical_pred) p->type_of_statement = stmt_kind_unused;
      fwdsub_starts_basic_block(s);
    });
    EXPECT_NE(c.status, 0);
    EXPECT_NE((c.out + c.err).find("No previous statement"), std::string::npos) << c.out << c.err;
  });
}

// The screen by hand-made forms the C front end does not write: a power by 2 passes, by 3 not;
// a formal parameter's candidates (class A) reach no use unless the block is marked; statements
// of kinds 10 and 11 take no substitution; a use typed otherwise than its symbol keeps it.
TEST_F(fwdsub_fixture, HandMadeFormsAndClasses) {
  const std::string text =
      "int a[10];\nint f(int p0, int p1) {\n  int n = p0, m = p1, t, u;\n  t = n + 2;\n  u = m + 1;\n  a[t] = u;\n  return 0;\n}\n";
  struct form_case {
    const char* what;
    std::function<void()> change;
    bool t_substituted;
    bool u_substituted;
  };
  auto node_of = [](int32_t line) { return statement_at_line(line)->stmt_expression->right_node(); };
  auto power_by = [](expression_node* sum, int32_t exponent) {
    expression_node* old = sum->right_node();
    expr_dispose(old);
    sum->type_of_operation = op_power;
    sum->set_right_node(expr_make_int_constant(exponent));
  };
  auto symbol_of = [](int32_t line) { return statement_at_line(line)->stmt_expression->left_node()->right_value(); };
  const form_case cases[] = {
      {"plain", [] {}, true, true},
      {"a power by 2", [&] { power_by(node_of(4), 2); }, true, true},
      {"a power by 3", [&] { power_by(node_of(4), 3); }, false, true},
      {"a formal parameter (class A)",
       [&] { sym_fetch(node_of(5)->left_node()->right_value())->flags |= flag_formal_parameter; }, true, false},
      {"a formal parameter in a marked block",
       [&] {
         sym_fetch(node_of(5)->left_node()->right_value())->flags |= flag_formal_parameter;
         for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
           if (s->block != nullptr) s->block->block_flags |= block_flag_formal_marked;
       },
       true, true},
      {"kind 10", [] { statement_at_line(6)->type_of_statement = stmt_kind_assigned_goto; }, false, false},
      {"a use typed otherwise", [&] { (void)symbol_of; sym_fetch(symbol_of(4))->type = 15; }, false, true},
      {"a volatile operand", [&] { sym_fetch(node_of(5)->left_node()->right_value())->flags |= flag_volatile; }, true, false},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.what);
    bool t_done = false, u_done = false;
    parse_pass_print(text, [&] {
      give_levels(scalar_levels);
      const int32_t t = symbol_of(4), u = symbol_of(5);
      statement_record* use = statement_at_line(6);
      c.change();
      fwdsub_phase(1, 1);
      EXPECT_EQ(ir_check(), "");
      t_done = !expr_references_symbol(t, use->stmt_expression);
      u_done = !expr_references_symbol(u, use->stmt_expression);
      use->type_of_statement = stmt_kind_assignment;
    });
    EXPECT_EQ(t_done, c.t_substituted);
    EXPECT_EQ(u_done, c.u_substituted);
  }
}

// Chains to depth 6: each link takes the one before it, and the seventh keeps its variable.
TEST_F(fwdsub_fixture, ChainsStopAtDepthSix) {
  std::string body = "  v0 = n + 1;\n";
  for (int k = 1; k <= 8; ++k) body += "  v" + std::to_string(k) + " = v" + std::to_string(k - 1) + " + 1;\n";
  const std::string text = "int printf(const char *, ...);\nint a[64];\nint f(int p0) {\n"
                           "  int n = p0, v0, v1, v2, v3, v4, v5, v6, v7, v8;\n" + body +
                           "  a[v8 & 63] = 1;\n  return v8;\n}\nint main(void) { int r = f(3);\n  printf(\"%d %d\\n\", r, a[12]);\n  return 0; }\n";
  const std::string result = printed(text);
  const std::string part = function_part(result, "int f");
  if (std::getenv("FWDSUB_SHOW") != nullptr) std::printf("%s\n", part.c_str());
  // The use in a[...] goes six links deep: v8 to v2, which stays a read.
  EXPECT_NE(part.find("a[v2+6 & 63]"), std::string::npos) << part;
  expect_same_run(text, result);
}

// A value above the size limit in a subscript is kept as a substituted pair (operator 76) when it
// has more than one use; the search then keeps the variable. One use in the same block takes it.
TEST_F(fwdsub_fixture, LargeValuesInSubscriptsStayPairs) {
  const std::string text = "int printf(const char *, ...);\nint a[64];\n"
                           "int f(int p0, int p1) {\n  int n = p0, m = p1, t;\n  t = n * m + n * 3 + m;\n  a[t & 63] = 1;\n"
                           "  a[t + 1 & 63] = 2;\n  return t;\n}\n"
                           "int g(int p0, int p1) {\n  int n = p0, m = p1, t;\n  t = n * m + n * 3 + m;\n  a[t & 31] = 5;\n  return 1;\n}\n"
                           "int main(void) { int r = f(3, 4), q = g(2, 5);\n  printf(\"%d %d %d\\n\", r, q, a[26] + a[27] + a[17]);\n  return 0; }\n";
  bool pair_in_subscript = false;
  const std::string result = printed(text, {}, [&] {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression != nullptr &&
          s->stmt_expression->left_node()->type_of_operation == op_subscript &&
          holds_op(s->stmt_expression->left_node()->right_node(), op_substituted_pair))
        pair_in_subscript = true;
  });
  EXPECT_TRUE(pair_in_subscript);
  EXPECT_NE(function_part(result, "int f").find("a[t & 63]"), std::string::npos) << result;
  EXPECT_EQ(function_part(result, "int g").find("a[t&31]"), std::string::npos) << result;
  expect_same_run(text, result);
}

// Random functions: straight code, IF branches, loops, GOTOs forward, stores through pointers,
// calls, an address-taken and a static variable. After the phase (and the search) each must
// print what the original prints for every input.
std::string random_function(std::mt19937& rng, int number) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* vars[] = {"x", "y", "z", "t", "u", "w"};
  auto var = [&] { return std::string(vars[pick(6)]); };
  auto operand = [&] {
    switch (pick(6)) {
      case 0: return std::to_string(pick(9));
      case 1: return std::string("n");
      case 2: return std::string("s");
      case 3: return std::string("a[") + var() + " & 15]";
      case 4: return std::string("*p");
      default: return var();
    }
  };
  auto value = [&] {
    std::string v = operand();
    const char* ops[] = {" + ", " - ", " * ", " ^ "};
    for (int k = pick(3); k > 0; --k) v += ops[pick(4)] + operand();
    return v;
  };
  std::ostringstream o;
  o << "int r" << number << "(int arg) {\n  int n = arg, x = n, y = 1, z = 2, t = 3, u = 4, w = 5, i;\n  static int s = 1;\n"
    << "  int *p = " << (pick(2) == 0 ? "&w" : "&a[3]") << ";\n";
  int labels = 0;
  const int statements = 6 + pick(8);
  for (int k = 0; k < statements; ++k) {
    switch (pick(9)) {
      case 0: o << "  if (" << var() << " > " << pick(5) << ") " << var() << " = " << value() << ";\n  else " << var()
                << " = " << value() << ";\n"; break;
      case 1: o << "  for (i = 0; i < (n & 3); i++) { " << var() << " = " << value() << "; a[" << var() << " & 15] = "
                << value() << "; }\n"; break;
      case 2: o << "  if (" << var() << " & 1) goto L" << number << "_" << labels << ";\n  " << var() << " = " << value()
                << ";\nL" << number << "_" << labels << ":\n"; ++labels; break;
      case 3: o << "  *p = " << value() << ";\n"; break;
      case 4: o << "  touch();\n"; break;
      case 5: o << "  s = " << value() << ";\n"; break;
      case 6: o << "  a[" << var() << " & 15] = " << value() << ";\n"; break;
      default: o << "  " << var() << " = " << value() << ";\n"; break;
    }
  }
  o << "  return x + 3 * y + 5 * z + 7 * t + 11 * u + 13 * w + s + a[x & 15];\n}\n";
  return o.str();
}

TEST_F(fwdsub_fixture, RandomFunctionsComputeWhatTheOriginalComputes) {
  std::mt19937 rng(76);
  std::string text = std::string(prelude);
  std::string calls;
  for (int k = 0; k < 40; ++k) {
    text += random_function(rng, k);
    calls += "  for (n = -2; n < 4; n++) printf(\"%d \", r" + std::to_string(k) + "(n));\n  printf(\"\\n\");\n";
  }
  text += "int main(void) {\n  int n;\n" + calls + "  printf(\"%d %d\\n\", g, a[3]);\n  return 0;\n}\n";
  const std::string result = printed(text);
  EXPECT_EQ(result.find("<substituted>"), std::string::npos);
  expect_same_run(text, result);
}

// Random units the IR interpreter runs (straight code, IF branches, loops, forward GOTOs, array
// stores): for every input the final scalars and array elements are the same after the phase.
std::string interpretable_function(std::mt19937& rng, int number) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* vars[] = {"x", "y", "z", "t", "u"};
  auto var = [&] { return std::string(vars[pick(5)]); };
  auto operand = [&] {
    switch (pick(5)) {
      case 0: return std::to_string(pick(9));
      case 1: return std::string("n");
      case 2: return std::string("a[") + var() + " & 7]";
      default: return var();
    }
  };
  auto value = [&] {
    std::string v = operand();
    const char* ops[] = {" + ", " - ", " * ", " ^ "};
    for (int k = pick(3); k > 0; --k) v += ops[pick(4)] + operand();
    return v;
  };
  std::ostringstream o;
  o << "int r" << number << "(int arg) {\n  int n = arg, x = n, y = 1, z = 2, t = 3, u = 4, i;\n";
  int labels = 0;
  for (int k = 6 + pick(8); k > 0; --k) {
    switch (pick(6)) {
      case 0: o << "  if (" << var() << " > " << pick(5) << ") " << var() << " = " << value() << ";\n  else " << var()
                << " = " << value() << ";\n"; break;
      case 1: o << "  for (i = 0; i < 3; i++) { " << var() << " = " << value() << "; a[" << var() << " & 7] = "
                << value() << "; }\n"; break;
      case 2: o << "  if (" << var() << " & 1) goto L" << labels << ";\n  " << var() << " = " << value() << ";\nL"
                << labels << ":\n"; ++labels; break;
      case 3: o << "  a[" << var() << " & 7] = " << value() << ";\n"; break;
      default: o << "  " << var() << " = " << value() << ";\n"; break;
    }
  }
  o << "  return x;\n}\n";
  return o.str();
}

TEST_F(fwdsub_fixture, RandomUnitsGiveTheSameResultsInTheInterpreter) {
  std::mt19937 rng(112);
  int compared = 0, sources = 0;
  for (int k = 0; k < 40; ++k) {
    const std::string text = "int a[8];\n" + interpretable_function(rng, k);
    parse_pass_print(text, [&] {
      give_levels(scalar_levels);
      // The argument, and the values of the named constants.
      int32_t arg = 0;
      interp_inputs constants;
      for (int32_t s = 1; s <= sym_count(); ++s) {
        const symbol_record* r = sym_fetch(s);
        if ((r->flags & flag_formal_parameter) != 0) arg = s;
        if (r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0) constants.scalars[s] = r->value;
      }
      std::vector<interp_result> before;
      for (int64_t n : {-3, 0, 1, 2, 5, 11}) {
        interp_inputs in = constants;
        in.scalars[arg] = n;
        before.push_back(ir_interpret(in));
      }
      fwdsub_phase(1, 1);
      EXPECT_EQ(ir_check(), "");
      indvar_search_phase();
      for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
        if ((s->stmt_flags & stmt_flag_fwdsub_definition) != 0) ++sources;
      std::size_t j = 0;
      for (int64_t n : {-3, 0, 1, 2, 5, 11}) {
        interp_inputs in = constants;
        in.scalars[arg] = n;
        const interp_result after = ir_interpret(in);
        const interp_result& b = before[j++];
        if (b.end != interp_end::returned) {
          if (std::getenv("FWDSUB_SHOW") != nullptr) std::printf("unusable: %s\n", b.why.c_str());
          continue;
        }
        ++compared;
        EXPECT_EQ(after.end, interp_end::returned) << after.why << "\n" << text;
        EXPECT_EQ(after.scalars, b.scalars) << "n = " << n << "\n" << text << ir_dump();
        EXPECT_EQ(after.arrays, b.arrays) << "n = " << n << "\n" << text;
      }
    });
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(sources, 40);  // values were substituted
}

// The sets' size decides whether the phase runs: ordinary units fit, while a function of some
// 50,000 statements (as many candidates and blocks) would take hundreds of megabytes and is left
// as it is.
TEST(fwdsub_limit, SetsOverTheLimitAreRefused) {
  struct size_case {
    int32_t candidates, blocks;
    bool fits;
  };
  const size_case cases[] = {{0, 0, true},       {1, 1, true},        {2000, 2000, true},
                             {4000, 4000, true}, {5000, 5000, false}, {50000, 50000, false},
                             {50000, 10, true},  {32, 500000, true},  {33, 500000, false}};
  for (const size_case& c : cases)
    EXPECT_EQ(fwdsub_sets_fit(c.candidates, c.blocks), c.fits) << c.candidates << " x " << c.blocks;
}

}  // namespace fwdsub_cases
}  // namespace lor::test
