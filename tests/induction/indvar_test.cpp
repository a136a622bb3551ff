// Induction variables over parsed C loops: which updates make an induction variable, what the
// substitution leaves in the unit, how the search settles the pairs (serial loops keep the
// variable, a DOALL takes the closed form and makes the variable local), the initial-value
// copies deleted or kept, and programs built from the result that compute what the original
// computes (a table of edge cases and random loop nests).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "induction/indvar.hpp"
#include "induction/indvar_search.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/parse_print_fixture.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {

// Option levels the phase asks for: scalar optimization 2 and roundoff 3.
constexpr std::uint32_t loop_levels = feature_optimize_1 | feature_scalaropt_1 | feature_scalaropt_2 |
                                      feature_roundoff_1 | feature_roundoff_2 | feature_roundoff_3;

// The mark bit of a message of class 8 (80154) on a statement.
constexpr std::uint32_t reported_class_8 = 1u << 8;

// Climbs from each statement's block through block_outer, so enclosing loops get the levels as
// well as the innermost one. A block is met once per statement inside it, which does no harm
// because the levels are ORed in. A block that no statement points into, directly or through an
// inner block, would not be reached.
void give_levels() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) b->feature_flags |= loop_levels;
}

// Walks the current unit in lexical order and stops at the first statement that passes. A unit
// without statements gives false, so EXPECT_FALSE on the result also holds for an empty unit.
bool any_statement(const std::function<bool(const statement_record*)>& test) {
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (test(s)) return true;
  return false;
}

// Preorder search of an expression tree. The operator tables are asked before a child is fetched,
// because a leaf has no operand to follow. A null tree gives false, which lets callers pass the
// expression of a statement that has none.
bool holds_op(const expression_node* e, int32_t op) {
  if (e == nullptr) return false;
  const int32_t o = e->type_of_operation;
  if (o == op) return true;
  return (op_has_left(o) && holds_op(e->left_node(), op)) || (op_has_right(o) && holds_op(e->right_node(), op));
}

bool unit_holds_op(int32_t op) {
  return any_statement([op](const statement_record* s) { return holds_op(s->stmt_expression, op); });
}

class indvar_fixture : public parse_print_fixture {
 protected:
  // Parses the text, runs `pass` on each optimisable unit (with the IR checked after it) and
  // returns the printed program.
  std::string printed(const std::string& text, const std::function<void()>& pass) {
    // The levels go on inside the callback because the blocks exist only once the text is parsed,
    // and they must be there before the pass looks at them.
    return parse_pass_print(text, [&] {
      give_levels();
      pass();
    });
  }

  // Both phases and the back end's count rewriting, the IR checked after each step.
  static void all_steps() {
    // The order matters: the first phase leaves pairs in the expressions, the search settles them,
    // and only then are the counts rewritten. Checking after each phase shows which of the two
    // broke the IR.
    indvar_phase();
    EXPECT_EQ(ir_check(), "") << "after induction substitution";
    indvar_search_phase();
    EXPECT_EQ(ir_check(), "") << "after the search";
    // Set up and cleared within a single call, since the callback runs once per unit and the next
    // unit has to start with fresh state.
    temputil_module_init();
    temp_pool_init();
    temputil_rewrite_unit();
    temp_pool_clear_initialised();
    temputil_clear_initialised();
    sym_name_unnamed();  // the temporaries of the counts get their names, as before output
  }

  // Whether induction substitution finds an induction variable in the first unit's loops.
  bool substitutes(const std::string& body, const std::string& decls = "int a[1000], b[100];\n") {
    // Assigned rather than accumulated, so the answer belongs to the last unit run. The callers
    // pass only declarations in `decls`, which leaves f as the one unit with a body.
    bool found = false;
    // x, y and k start from constants and are all read by the return, so a body may update any of
    // them and the value still matters after the loop.
    printed(decls + "int f(int n, int m, int c) {\n  int i, j, k = 1, x = 2, y = 3;\n" + body + "  return x + y + k;\n}\n",
            [&] {
              indvar_phase();
              EXPECT_EQ(ir_check(), "");
              // The update flag on a statement is the evidence of recognition. It doesn't say
              // which variable was accepted, only that some update was.
              found = any_statement([](const statement_record* s) {
                return (s->stmt_flags & stmt_flag_induction_update) != 0;
              });
            });
    return found;
  }
};

// `body` is pasted into f, so it may use n, m, c, i, j, k, x and y without declaring them; `why`
// appears only in the failure message.
struct recognition_case {
  const char* body;
  bool induction;
  const char* why;
};

// A true row needs one flagged update anywhere in the body, a false row needs none at all. The
// triangular rows differ in degree: with x = x + 3 and j < i, the passes i = 0..3 run the inner
// body 0 + 1 + 2 + 3 = 6 times and add 18, a quadratic in i. With x = x + j a single pass already
// adds i(i - 1)/2, and summing that over i gives a cubic, which is expected to be refused.
const recognition_case recognition_cases[] = {
    {"  for (i = 0; i < n; i++) { x = x + 4; y = x; }\n", true, "x = x + 4"},
    {"  for (i = 0; i < n; i++) { x = 4 + x; y = x; }\n", true, "x = 4 + x"},
    {"  for (i = 0; i < n; i++) { x = (x + m) + c; y = x; }\n", true, "(x + a) + b"},
    {"  for (i = 0; i < n; i++) { x = x - c; y = x; }\n", true, "x - c"},
    {"  for (i = 0; i < n; i++) { x = c - x; y = x; }\n", false, "c - x is no update"},
    {"  for (i = 0; i < n; i++) { x = x * 2; y = x; }\n", false, "a product"},
    {"  for (i = 0; i < n; i++) { x = -x; y = x; }\n", false, "a negation"},
    {"  for (i = 0; i < n; i++) { if (a[i]) x = x + 1; y = x; }\n", false, "an update under IF"},
    {"  for (i = 0; i < n; i++) {\n  top:\n    x = x + 1;\n    if (a[x & 511] > 3) goto top;\n  }\n", false,
     "an update in a backward GOTO cycle"},
    {"  for (i = 0; i < n; i++) { for (j = 0; j < a[i]; j++) x = x + 1; b[i & 63] = x; }\n", false,
     "an update in an inner loop whose bounds vary"},
    {"  for (i = 0; i < n; i++) { x = x + 1; y = x; x = x + 2; }\n", true, "two updates"},
    {"  for (i = 0; i < n; i++) { x = x + 1; x = g(x); }\n", false, "a third definition by a call"},
    {"  for (i = 0; i < n; i++) { x = x + i; }\n", false, "a step of the loop's own index"},
    {"  for (i = 0; i < n; i++) { for (j = 0; j < m; j++) x = x + j; }\n", true,
     "a step of an inner index (the general form)"},
    {"  for (i = 0; i < n; i++) { x = x + y; y = y + 2; }\n", true, "a step of another induction variable"},
    {"  for (i = 0; i < n; i++) { x = x + y; y = a[i]; }\n", false, "a step of a variable that is no induction variable"},
    {"  for (i = 0; i < n; i++) { for (j = 0; j < i; j++) x = x + 3; y = x; }\n", true,
     "an update in an inner loop whose bounds depend on the enclosing index"},
    {"  for (i = 0; i < n; i++) { for (j = 0; j < i; j++) x = x + j; y = x; }\n", false,
     "a sum of degree 3 (j summed over a triangle)"},
    {"  for (i = 0; i < n; i++) { for (j = 0; j < m; j++) x = x + j * j; }\n", false,
     "a step that is not linear in the inner index"},
    {"  for (i = 0; i < n; i++) { x = x + y; y = y + x; }\n", false, "two steps of each other"},
    {"  for (i = 0; i < n; i++) { x = x + 2; a[i] = *(&x); }\n", false, "reached through a pointer"},
    {"  for (i = 0; i < n; i++) { for (j = 0; j < m; j++) x = x + 3; y = x; }\n", true,
     "an update in an inner loop with invariant bounds"},
};

TEST_F(indvar_fixture, WhichUpdatesMakeAnInductionVariable) {
  // g is declared for all rows because one body calls it. The declarations passed here replace the
  // default ones, so the arrays have to be repeated.
  for (const recognition_case& c : recognition_cases)
    EXPECT_EQ(substitutes(c.body, "int a[1000], b[100];\nint g(int);\n"), c.induction) << c.why << "\n" << c.body;
}

// The three bodies have the same shape and differ only in the type of the stepped variable, so a
// change in the answer can come only from the type.
TEST_F(indvar_fixture, VolatileAndLongVariables) {
  EXPECT_FALSE(substitutes("  { volatile int v = 0;\n  for (i = 0; i < n; i++) { v = v + 2; y = v; }\n  x = v; }\n"))
      << "a volatile variable is never a candidate";
  EXPECT_FALSE(substitutes("  { vint v = 0;\n  for (i = 0; i < n; i++) { v = v + 2; y = v; }\n  x = v; }\n",
                           "typedef volatile int vint;\nint a[1000], b[100];\n"))
      << "nor one declared through a volatile typedef (the qualifier is in its C type only)";
  EXPECT_TRUE(substitutes("  { long q = 0;\n  for (i = 0; i < n; i++) { q = q + 2; y = q; }\n  x = q; }\n"))
      << "long under roundoff 3";
}

// t = t ^ k reads k without having the form of an induction update itself, so the loop offers k as
// the variable to substitute. The return reads k as well, so its final value is needed.
TEST_F(indvar_fixture, SubstitutionLeavesPairsAndFinalValue) {
  printed("int a[1000];\nint f(int n, int t) {\n  int i, k;\n  k = 0;\n  for (i = 0; i < n; i++) {\n    k = k + 2;\n"
          "    t = t ^ k;\n  }\n  return k + t;\n}\n",
          [&] {
            indvar_phase();
            EXPECT_EQ(ir_check(), "");
            // Checked between the phases, because the pair is a transient form: it has to exist
            // here and be gone after the search.
            EXPECT_TRUE(unit_holds_op(op_substituted_pair)) << ir_dump();
            EXPECT_TRUE(unit_holds_op(op_loop_index)) << ir_dump();
            // k = 0 gives a constant initial value: no copy variable.
            EXPECT_FALSE(any_statement([](const statement_record* s) {
              return (s->stmt_flags & stmt_flag_induction_initial) != 0;
            }));
            // The loop was left serial, so this covers settling the pairs without any conversion
            // to a DOALL.
            indvar_search_phase();
            EXPECT_EQ(ir_check(), "");
            EXPECT_FALSE(unit_holds_op(op_substituted_pair)) << "every pair settled\n" << ir_dump();
          });
}

TEST_F(indvar_fixture, InitialValueCopiesDeletedOrKept) {
  // k = m + 1 before the loop: a copy is made after it; the final value reads it, so it stays
  // with message 80154. With nothing before the loop the copy goes right before the DO.
  const char* cases[] = {
      "  k = m + 1;\n  for (i = 0; i < n; i++) { k = k + 2; t = t ^ k; }\n",
      "  for (i = 0; i < n; i++) { k = k + 2; t = t ^ k; }\n",
      "  k = 0;\n  g(&k);\n  for (i = 0; i < n; i++) { k = k + 2; t = t ^ k; }\n",
  };
  // The bodies differ in what is known of k on entry: an expression in m, a parameter with no
  // assignment before the loop, and a constant followed by g(&k). In the last one the 0 can't
  // serve as the initial value, since the call may have stored something else through the pointer.
  for (const char* body : cases) {
    printed(std::string("int a[1000];\nvoid g(int *);\nint f(int n, int m, int k) {\n  int i, t = 0;\n") + body +
                "  return k + t;\n}\n",
            [&] {
              indvar_phase();
              // Looked at before the search runs, so that a copy which was never made is told
              // apart from one that the search deleted.
              const bool copied = any_statement([](const statement_record* s) {
                return (s->stmt_flags & stmt_flag_induction_initial) != 0;
              });
              EXPECT_TRUE(copied) << body << ir_dump();
              indvar_search_phase();
              EXPECT_EQ(ir_check(), "");
              // Both bits are tested on the same statement; a message marked on some other
              // statement would not satisfy the check.
              EXPECT_TRUE(any_statement([](const statement_record* s) {
                return (s->stmt_flags & stmt_flag_induction_initial) != 0 && (s->stmt_marks & reported_class_8) != 0;
              })) << "the copy is read by the final value and kept with 80154\n"
                  << body << ir_dump();
            });
  }
}

TEST_F(indvar_fixture, InADoallThePairTakesTheClosedFormAndTheVariableBecomesLocal) {
  printed("int a[1000];\nint f(int n, int t) {\n  int i, k;\n  k = 0;\n  for (i = 0; i < n; i++) {\n    k = k + 2;\n"
          "    t = t ^ k;\n  }\n  return k + t;\n}\n",
          [&] {
            indvar_phase();
            block_record* loop = first_loop_block();
            ASSERT_NE(loop, nullptr);
            // The conversion has to fall between the two phases: substitution works on the serial
            // loop, and the search then finds a DOALL when it chooses between the variable and its
            // closed form.
            block_convert_to_doall(loop);
            EXPECT_EQ(loop->block_kind, block_kind_doall);
            indvar_search_phase();
            EXPECT_EQ(ir_check(), "");
            EXPECT_FALSE(unit_holds_op(op_substituted_pair)) << ir_dump();
            // The reads took the closed form, the update writes a local k.
            bool read_takes_value = false;
            // Runs from the loop's first statement up to, but not including, its last. Requiring
            // the loop index operator in a statement flagged as a use shows that the closed form
            // reached a read and not merely the update.
            for (statement_record* s = loop->block_first; s != loop->block_last; s = s->lexical_succ)
              if ((s->stmt_flags & stmt_flag_induction_use) != 0 && holds_op(s->stmt_expression, op_loop_index))
                read_takes_value = true;
            EXPECT_TRUE(read_takes_value) << ir_dump();
            const expression_node* local = nullptr;
            // The loop's options hang off the first statement's expression as a chain of right
            // operands. The walk follows it until an operator has no right operand and remembers
            // the node that lists the locals.
            for (const expression_node* c = loop->block_first->stmt_expression; c != nullptr;
                 c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr)
              if (c->type_of_operation == op_do_local) local = c;
            ASSERT_NE(local, nullptr) << ir_dump();
            ASSERT_NE(local->left_node(), nullptr);
            // Two steps to the left lead from the option to an entry of its list, and that entry's
            // right value identifies the symbol to name.
            const expression_node* entry = local->left_node()->left_node();
            ASSERT_NE(entry, nullptr);
            char name[16];
            int32_t length = 0;
            // The name comes back with its length, and the string is built from that length, so
            // nothing here depends on a terminator in the buffer.
            sym_name(entry->right_value(), name, sizeof name, length);
            EXPECT_EQ(std::string(name, static_cast<std::size_t>(length)), "k");
          });
}

// k is updated both in the outer body and in the inner loop, and k, q and j are read together in
// one expression, so pairs arise at two nesting levels. None may survive as a placeholder when the
// loops stay serial.
TEST_F(indvar_fixture, OutsideConcurrentLoopsNoPairOrCountReachesThePrintedC) {
  const std::string out =
      printed("int a[1000];\nint f(int n, int m) {\n  int i, j, k, q, t = 0;\n  k = m + 1; q = 3;\n"
              "  for (i = 0; i < n; i++) {\n    k = k + 2;\n    t = t ^ k;\n    q = q + 1;\n"
              "    for (j = 0; j < m; j++) { k = k + 1; t = t ^ (k + q + j); }\n  }\n  return k + q + t;\n}\n",
              [] { all_steps(); });
  for (const char* text : {"<substituted>", "tc#", "i#", "ut#"}) EXPECT_EQ(out.find(text), std::string::npos) << text << out;
}

// --- Programs built from the result compute what the original computes. ---

std::string with_main(const std::string& function, const std::string& calls) {
  // The functions fold what they read into the global s, and main prints s last. A wrong value at
  // any iteration therefore tends to show in the output even when the final value of the variable
  // is right. Elements of a are printed with their index, and only when nonzero, which keeps the
  // output short.
  return "int printf(const char *, ...);\nint a[1024];\nlong s;\n" + function +
         "int main(void) {\n  int t;\n" + calls + "  for (t = 0; t < 1024; t++) if (a[t]) printf(\"%d:%d \", t, a[t]);\n"
         "  printf(\"%ld\\n\", s);\n  return 0;\n}\n";
}

class indvar_run_fixture : public indvar_fixture {
 protected:
  // Returns whether the result holds a 64-bit closed form of the general form.
  bool expect_same_run(const std::string& program, const std::string& what, bool general = false) {
    // The text being compared is the one printed after all phases, so a fault in the count
    // rewriting shows up here as well as one in the substitution.
    const std::string result = printed(program, [] { all_steps(); });
    // The cast text is what a 64-bit sum prints as. Without this check a row meant for the general
    // form could pass simply because nothing was substituted.
    if (general) {
      EXPECT_NE(result.find("(long )("), std::string::npos) << what << ": no 64-bit closed form\n" << result;
    }
    for (const char* text : {"<substituted>", "tc#", "i#", "ut#"})
      EXPECT_EQ(result.find(text), std::string::npos) << what << ": " << text << "\n" << result;
    temp_dir work;
    // Both programs are built by the same helper in one directory under different names. The exit
    // status is compared along with the output, so a result that crashes after printing the right
    // text still fails.
    const child_result expected = compile_and_run_c(work, "original", program);
    const child_result got = compile_and_run_c(work, "result", result);
    EXPECT_EQ(got.status, expected.status) << what;
    EXPECT_EQ(got.out, expected.out) << what << "\n" << program << "\n---\n" << result;
    return result.find("(long )(") != std::string::npos;
  }

};

// `function` must define f with one or two parameters; the test picks the matching calls. Leaving
// out `general` means that no 64-bit closed form is demanded, not that one is forbidden.
struct run_case {
  const char* what;
  const char* function;
  bool general = false;  // the final value is a 64-bit sum over the iterations
};

// The row with sums beyond 32 bits shows why the closed form is 64 bits wide. For f(5, 0) the
// inner limit is 70000, so one outer pass adds 70000 * 69999 / 2 = 2449965000, already above
// 2147483647. Five passes and the initial 5 give 12249825005. For f(17, -4) the limit is -50000,
// the inner loop never runs and q stays 5.
const run_case run_cases[] = {
    {"k = k + 2; a[k] = i, k = 0 before",
     "long f(int n) {\n  int i, k;\n  k = 0;\n  for (i = 0; i < n; i++) { k = k + 2; s = s ^ (k + i); }\n"
     "  return k;\n}\n"},
    {"k = m + 1 before, read before and after the update",
     "long f(int n, int m) {\n  int i, k;\n  k = m + 1;\n  for (i = 0; i < n; i++) { s = s ^ (k + 1); k = k + 3;"
     " s = s ^ (k + i); }\n  return k;\n}\n"},
    {"nothing before the loop, a downward loop",
     "long f(int n, int k) {\n  int i;\n  for (i = n; i > 0; i -= 2) { k = k - 5; s = s ^ (k + i); }\n  return k;\n}\n"},
    {"an inner loop with invariant bounds",
     "long f(int n, int m) {\n  int i, j, k;\n  k = 7;\n  for (i = 0; i < n; i++) {\n"
     "    for (j = 0; j < m; j++) { k = k + 2; s = s ^ (k + j); }\n    s = s ^ ((k + i) + 1);\n  }\n  return k;\n}\n"},
    {"a call before the loop may change the variable",
     "void g(int *p) { *p += 11; }\nlong f(int n) {\n  int i, k;\n  k = 0;\n  g(&k);\n"
     "  for (i = 0; i < n; i++) { k = k + 2; s = s ^ (k + i); }\n  return k;\n}\n"},
    {"long, unsigned and short variables",
     "long f(int n) {\n  int i;\n  long q = 1;\n  unsigned u = 4000000000u;\n  short h = 32000;\n"
     "  for (i = 0; i < n; i++) { q = q + 100000; u = u + 7; h = h + 1; s = s ^ ((q + u + h) + 1); }\n"
     "  return q + u + h;\n}\n"},
    {"a step of an inner index",
     "long f(int n, int m) {\n  int i, j, k;\n  k = m;\n  for (i = 0; i < n; i++) {\n"
     "    for (j = 1; j < m; j += 2) { s = s ^ (k + j); k = k + j; }\n    s = s ^ (k + 1);\n  }\n  return k;\n}\n", true},
    {"a step of another induction variable, read before and after",
     "long f(int n, int m) {\n  int i, x, y;\n  x = 1;\n  y = m;\n"
     "  for (i = 0; i < n; i++) { s = s ^ (x + 1); x = x + y; y = y + 3; s = s ^ (x + y); }\n"
     "  return x * 7 + y;\n}\n", true},
    {"a triangular nest",
     "long f(int n, int m) {\n  int i, j, k;\n  k = m;\n  for (i = 0; i < n; i++) {\n"
     "    for (j = 0; j < i; j++) { k = k + 2; s = s ^ (k + j); }\n  }\n  return k;\n}\n", true},
    {"sums beyond 32 bits in a long",
     "long f(int n, int m) {\n  int i, j;\n  long q = 5;\n  for (i = 0; i < n; i++)\n"
     "    for (j = 0; j < m * 30000 + 70000; j++) q = q + j;\n  return q;\n}\n", true},
    {"values near INT_MAX",
     "long f(int n) {\n  int i, k;\n  k = 2147483647 - 5;\n  for (i = 0; i < n; i++) { k = k + 2; s = s ^ (k + i); }\n"
     "  return k;\n}\n"},
};

TEST_F(indvar_run_fixture, EdgeCasesComputeWhatTheOriginalComputes) {
  // The arguments 0 and -3 give loops that run no iteration, where the final value must equal the
  // initial one; 5 and 17 give several iterations.
  const std::string calls =
      "  printf(\"%ld %ld %ld %ld\\n\", (long)f(0), (long)f(-3), (long)f(5), (long)f(17));\n";
  for (const run_case& c : run_cases) {
    std::string function = c.function;
    std::string program_calls = calls;
    // The number of arguments is chosen by searching for the spelled parameter list, so a new row
    // with two parameters has to use one of these two spellings or it gets the calls with one
    // argument.
    if (function.find("int n, int m)") != std::string::npos || function.find("int n, int k)") != std::string::npos)
      program_calls = "  printf(\"%ld %ld %ld %ld\\n\", (long)f(0, 3), (long)f(-3, 2), (long)f(5, 0), (long)f(17, -4));\n";
    expect_same_run(with_main(function, program_calls), c.what, c.general);
  }
}

// Random loop nests of one to three levels: constant and symbolic bounds (trip counts 0 and
// negative among them), variables of several integer types, updates at every level, reads
// before and after the updates. With `general`, inner loops may also step the variable by their
// own index or a multiple of it, bound themselves by the enclosing index, and a second variable
// may step by the first.
std::string random_nest(std::mt19937& rng, bool general = false) {
  // Gives 0 to n - 1 from the raw generator output, which the standard fixes for a given seed,
  // unlike the results of the library's distributions. The draws form one sequence, so adding or
  // removing a pick changes the text that follows it and the later programs of the same run.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* types[] = {"int", "long", "unsigned", "short"};
  const char* type = types[pick(4)];
  const int levels = 1 + pick(3);
  std::ostringstream f;
  f << "long f(int n, int m) {\n  int i0, i1, i2;\n  " << type << " k;\n";
  if (general) f << "  long w = " << (pick(2) ? "0" : "m") << ";\n";
  // Three ways to enter the nest: a constant (0, or one close to INT_MAX), m plus 0 to 8, or a
  // converted n. In the last, a store to s stands between the assignment and the loop.
  const int init = pick(3);
  if (init == 0) f << "  k = " << (pick(2) ? "0" : "2147483647 - 3") << ";\n";
  if (init == 1) f << "  k = m + " << pick(9) << ";\n";
  if (init == 2) f << "  k = (" << type << ")n;\n  s = s ^ (n + 1);\n";
  std::string indent = "  ";
  for (int l = 0; l < levels; ++l) {
    const char* bounds[] = {"n", "m", "4", "0", "-2"};
    const std::string lo = pick(3) == 0 ? "1" : "0";
    std::string hi = bounds[pick(5)];
    // Only a loop that has an encloser can take this bound, since i(l - 1) must already hold a
    // value. When `general` is false the condition stops before pick is called, so plain nests
    // consume no draws for the general options.
    if (general && l > 0 && pick(3) == 0) hi = "i" + std::to_string(l - 1) + (pick(2) ? "" : " + 2");
    const std::string step = pick(4) == 0 ? "2" : "1";
    // One loop in five counts down from hi to lo inclusive, while the upward form excludes hi.
    // With lo 0, hi 4 and step 2 the downward loop runs for 4, 2, 0 and the upward one for 0, 2,
    // so the two also differ in trip count.
    if (pick(5) == 0)
      f << indent << "for (i" << l << " = " << hi << "; i" << l << " >= " << lo << "; i" << l << " -= " << step << ") {\n";
    else
      f << indent << "for (i" << l << " = " << lo << "; i" << l << " < " << hi << "; i" << l << " += " << step << ") {\n";
    indent += "  ";
    if (pick(2)) f << indent << "s = s ^ ((k + i" << l << ") + " << (l + 1) << ");\n";
    // Steps k by the loop's own index or three times it. The outermost level is left out because,
    // as the recognition table has it, a step of the loop's own index makes no induction variable
    // there.
    if (general && l > 0 && pick(2) == 0) {
      f << indent << "k = k + " << (pick(2) ? "" : "3 * ") << "i" << l << ";\n";
    } else if (pick(3) != 0) {
      // The step is between -1 and 3, so decreasing updates and updates by zero occur too. When
      // neither branch is taken, this level leaves k alone.
      f << indent << "k = k + " << (pick(5) - 1) << ";\n";
    }
    // Makes w step by k, the case of one variable stepping by another. Since k may itself change
    // at several levels, w can grow faster than linearly.
    if (general && pick(3) == 0) f << indent << "w = w + k;\n";
    if (pick(2)) f << indent << "s = s ^ (k + i" << l << ");\n";
  }
  // A level's statements were all written before the next loop opened, so only the braces remain.
  // The indent is shortened first to line each brace up with its `for`.
  for (int l = levels - 1; l >= 0; --l) {
    indent.resize(indent.size() - 2);
    f << indent << "}\n";
  }
  // Returning k, and w where it exists, keeps their final values needed after the nest.
  f << (general ? "  return (long)k + w * 3;\n}\n" : "  return (long)k;\n}\n");
  return f.str();
}

TEST_F(indvar_run_fixture, RandomLoopNestsComputeWhatTheOriginalComputes) {
  // The seed is fixed, so a failing nest can be reproduced by its number.
  std::mt19937 rng(20240611);
  const std::string calls =
      "  printf(\"%ld %ld %ld %ld %ld\\n\", f(0, 0), f(-1, 3), f(3, -2), f(6, 5), f(2, 9));\n";
  for (int program = 0; program < 24; ++program) {
    const std::string function = random_nest(rng);
    expect_same_run(with_main(function, calls), "random nest " + std::to_string(program));
  }
}

TEST_F(indvar_run_fixture, RandomNestsOfTheGeneralFormComputeWhatTheOriginalComputes) {
  std::mt19937 rng(20261216);
  const std::string calls =
      "  printf(\"%ld %ld %ld %ld %ld\\n\", f(0, 0), f(-1, 3), f(3, -2), f(6, 5), f(9, 4));\n";
  // The general options are drawn at random, so a single nest may well contain none of them. The
  // 64-bit form is therefore not demanded per program, only that at least one of the 24 produced
  // it.
  bool any_general = false;
  for (int program = 0; program < 24; ++program) {
    const std::string function = random_nest(rng, true);
    if (expect_same_run(with_main(function, calls), "general nest " + std::to_string(program))) any_general = true;
  }
  EXPECT_TRUE(any_general) << "no nest reached the general form's closed forms";
}

// In a DOALL the reads of a general-form variable take its closed forms (the printed DOALL is not
// C yet, so these are not run), and no placeholder is left for the printer. The functions sum
// into locals: a store to a global before an inner loop keeps that loop from the analysis.
TEST_F(indvar_fixture, InADoallTheGeneralFormsReadsTakeTheClosedForms) {
  // One function for each source of the general form: a step of an inner index, a step of another
  // induction variable, and an inner loop bounded by the outer index.
  const char* functions[] = {
      "long f(int n, int m) {\n  int i, j, k;\n  long t = 0;\n  k = m;\n  for (i = 0; i < n; i++) {\n"
      "    t = t ^ (k + 1);\n    for (j = 0; j < m; j++) { k = k + j; t = t ^ (k * 3 + j); }\n    t = t ^ (k + i);\n  }\n"
      "  return k + t;\n}\n",
      "long f(int n, int m) {\n  int i, x, y;\n  long t = 0;\n  x = 1;\n  y = m;\n"
      "  for (i = 0; i < n; i++) { t = t ^ (x + 1); x = x + y; y = y + 3; t = t ^ (x * 5 + y); }\n  return x * 7 + y + t;\n}\n",
      "long f(int n, int m) {\n  int i, j, k;\n  long t = 0;\n  k = m;\n  for (i = 0; i < n; i++) {\n"
      "    for (j = 0; j < i; j++) { k = k + 2; t = t ^ (k + j); }\n    t = t ^ (k * 7);\n  }\n  return k + t;\n}\n",
  };
  const std::string calls =
      "  printf(\"%ld %ld %ld %ld\\n\", (long)f(0, 3), (long)f(-3, 2), (long)f(5, 0), (long)f(17, 4));\n";
  for (const char* function : functions) {
    const std::string program = with_main(function, calls);
    // Set inside the callback and tested after printing. If an ASSERT fails in the callback, it
    // leaves only the callback, and this flag staying false still fails the test.
    bool closed_reads = false;
    const std::string result = printed(program, [&] {
      // The steps are spelled out instead of calling all_steps because the DOALL conversion has to
      // come between the two phases. The callback also runs for main, whose printing loop has no
      // induction update, so it returns early there and that loop stays serial.
      indvar_phase();
      EXPECT_EQ(ir_check(), "") << "after induction substitution";
      // Only f's loop, the one with induction updates, becomes a DOALL.
      if (!any_statement([](const statement_record* x) { return (x->stmt_flags & stmt_flag_induction_update) != 0; }))
        return;
      block_record* loop = first_loop_block();
      ASSERT_NE(loop, nullptr);
      block_convert_to_doall(loop);
      indvar_search_phase();
      EXPECT_EQ(ir_check(), "") << "after the search";
      // The flag is only ever raised, so the run over main can't undo what was found in f.
      for (statement_record* x = loop->block_first; x != loop->block_last; x = x->lexical_succ)
        if ((x->stmt_flags & stmt_flag_induction_use) != 0 && holds_op(x->stmt_expression, op_loop_index))
          closed_reads = true;
      // The counts are rewritten for the converted loop too; the placeholder check below looks at
      // text printed after this step.
      temputil_module_init();
      temp_pool_init();
      temputil_rewrite_unit();
      temp_pool_clear_initialised();
      temputil_clear_initialised();
      sym_name_unnamed();
    });
    EXPECT_TRUE(closed_reads) << function << result;
    for (const char* text : {"<substituted>", "tc#", "i#", "ut#"})
      EXPECT_EQ(result.find(text), std::string::npos) << text << "\n" << result;
  }
}

}  // namespace
}  // namespace lor::test
