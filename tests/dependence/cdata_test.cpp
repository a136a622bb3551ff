// The C data analysis over parsed C units: which loops the marking mode flags testable, what the
// test mode answers, and the distinctness test itself, printed as C and run by a harness that puts
// the two pointers at offsets of -3 to +3 elements into one array.
#include "dependence/cdata.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "c_layer/cpdata.hpp"
#include "foundation/units.hpp"
#include "output/keyword_table.hpp"
#include "ir/sym_names.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "output/printer_test_support.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/child_process.hpp"
#include "support/ir_dump.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

// The tests use the analysis in two ways. marks runs the marking mode and reads the flags it
// leaves on the loops, while the other tests ask for the test of one loop and look at the returned
// expression with is_constant and terms. An answer may be null, a constant, a reference to a
// temporary or a conjunction, and the tests keep these apart.
class cdata_test : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    switch_block.pointer_analysis_switch = 1;
    ptr_module_init();
    // Level 1 is the starting point for each test. A test about another level sets it after
    // parsing, and marks sets the level of its case itself.
    ptr_set_alias_level(1);
  }
  // The testable flag of each DO loop of the text, in lexical order ("1" flagged, "0" not).
  std::string marks(const std::string& text, int32_t level) {
    std::vector<block_record*> loops = parse_loops(text);
    ptr_set_alias_level(level);
    // The null block together with a last argument of 1 selects the marking mode, whose result is
    // the flags on the blocks. Calls that pass a loop and 0 select the test mode, whose result is
    // the returned expression.
    cdata_analyze_region(nullptr, 0, 1);
    std::string out;
    for (const block_record* b : loops) out += (b->block_flags3 & block_flag3_cdata_testable) != 0 ? "1" : "0";
    return out;
  }
  // Null is refused for both values of truth, so a check for false cannot be met by an analysis
  // that gave no answer at all.
  static bool is_constant(const expression_node* e, bool truth) {
    if (e == nullptr || e->type_of_operation != op_constant) return false;
    int32_t value = 0;
    int32_t type = 0;
    // The value that stands for true is asked from the logical model instead of being assumed
    // here. A constant with another value than this one counts as false.
    logical_true_value(value, type);
    return (e->left_value() == value) == truth;
  }
  // The number of || terms of a conjunction.
  static int terms(const expression_node* e) {
    // The count goes down through the and nodes only, and an or node counts as one however deep it
    // is. So (a || b) && (c || d) gives 2, while a constant, a single relation or null gives 0.
    if (e == nullptr) return 0;
    if (e->type_of_operation == op_and) return terms(e->left.node()) + terms(e->right.node());
    return e->type_of_operation == op_or ? 1 : 0;
  }
};

// The flags string needs one character for each loop, outer before inner: "01" means that the
// outer loop is not testable and the inner one is.
struct marking_case {
  const char* name;
  const char* text;
  int32_t level;
  const char* flags;  // per DO loop in lexical order
};

// Three things vary here: the alias level, the form of the subscripts and the nesting. At level 1
// two formals must be tested against each other; at level 2 only a global beside a formal still
// asks for a test; at level 3 nothing does. A subscript converts when the index has a constant
// factor, so p[2 * i] and p[k * 2 + i] pass, while p[i * k], whose factor is a variable, does not.
const marking_case marking_cases[] = {
    {"two pointer formals", "void f(double *p, double *q, int n) { int i; for (i = 0; i < n; i++) p[i] = q[i]; }\n", 1,
     "1"},
    {"level 2 without global storage assumes formals distinct",
     "void f(double *p, double *q, int n) { int i; for (i = 0; i < n; i++) p[i] = q[i]; }\n", 2, "0"},
    {"level 2 with a global array still tests",
     "double g[100];\nvoid f(double *p, int n) { int i; for (i = 0; i < n; i++) p[i] = g[i]; }\n", 2, "1"},
    {"level 3 tests nothing", "double g[100];\nvoid f(double *p, int n) { int i; for (i = 0; i < n; i++) p[i] = g[i]; }\n",
     3, "0"},
    {"p[n - i] converts", "void f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) p[n - i] = q[i]; }\n", 1, "1"},
    {"p[2 * i] converts", "void f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) p[2 * i] = q[i]; }\n", 1, "1"},
    {"p[k * 2] with k invariant converts",
     "void f(int *p, int *q, int n, int k) { int i; for (i = 0; i < n; i++) p[k * 2 + i] = q[i]; }\n", 1, "1"},
    {"p[i * k] fails", "void f(int *p, int *q, int n, int k) { int i; for (i = 0; i < n; i++) p[i * k] = q[i]; }\n", 1,
     "0"},
    {"p[i / 2] fails", "void f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) p[i / 2] = q[i]; }\n", 1, "0"},
    {"a subscript written in the loop fails",
     "void f(int *p, int *q, int n) { int i, k; k = 0; for (i = 0; i < n; i++) { k = k + 3; p[k] = q[i]; } }\n", 1, "0"},
    {"*p counts as p[0]", "void f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) *p = *p + q[i]; }\n", 1, "1"},
    {"p used plainly and subscripted fails",
     "void f(int *p, int *q, int n) { int i; int *r; for (i = 0; i < n; i++) { r = p; p[i] = q[i]; } }\n", 1, "0"},
    {"a pointer-to-pointer formal fails",
     "void f(int **p, int *q, int n) { int i; for (i = 0; i < n; i++) p[i][0] = q[i]; }\n", 1, "0"},
    {"a global pointer to pointer fails",
     "int **gp;\nvoid f(int *q, int n) { int i; for (i = 0; i < n; i++) q[i] = gp[i][0]; }\n", 1, "0"},
    {"the address of a formal fails",
     "void g(int *);\nvoid f(int *q, int n) { int i; int *r; for (i = 0; i < n; i++) { r = &n; q[i] = *r; } }\n", 1, "0"},
    {"the address of a global fails",
     "int gv;\nvoid f(int *q, int n) { int i; int *r; for (i = 0; i < n; i++) { r = &gv; q[i] = *r; } }\n", 1, "0"},
    {"a pointer held in a structure fails",
     "struct s_t { int *m; };\nvoid f(struct s_t *s, int *q, int n) { int i; for (i = 0; i < n; i++) s->m[i] = q[i]; }\n",
     1, "0"},
    {"an array member of a structure formal is tested",
     "struct s_t { int a[8]; };\nvoid f(struct s_t *s, int *q, int n) { int i; for (i = 0; i < 8; i++) s->a[i] = q[i]; }\n",
     1, "1"},
    {"a cast of a formal fails",
     "void f(int *p, char *q, int n) { int i; for (i = 0; i < n; i++) ((char *) p)[i] = q[i]; }\n", 1, "0"},
    {"a call in the loop fails",
     "int h(int);\nvoid f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) p[i] = h(q[i]); }\n", 1, "0"},
    {"nested loops are flagged on their own",
     "void f(double *a, double *b, int n) { int i, j; for (j = 0; j < n; j++) for (i = 0; i < n; i++) a[i] = b[j]; }\n",
     1, "11"},
    {"an inner failure fails the outer loop",
     "void f(int *a, int *b, int n, int k) { int i, j; for (j = 0; j < n; j++) { a[j] = 0; "
     "for (i = 0; i < n; i++) a[i * k] = b[i]; } }\n",
     1, "00"},
    {"a triangular nest is tested at both loops",
     "void f(int *a, int *b, int n) { int i, j; for (j = 0; j < n; j++) for (i = 0; i < j; i++) a[i] = b[i]; }\n", 1,
     "11"},
    {"a bound falling with the outer index is tested at both loops",
     "void f(int *a, int *b, int n) { int i, j; for (j = 0; j < n; j++) for (i = j + 1; i < n - j; i++) a[i] = b[i]; }\n",
     1, "11"},
    {"a bound not monotonic in the outer index fails the outer loop only",
     "void f(int *a, int *b, int n) { int i, j; for (j = 0; j < n; j++) for (i = 0; i < j * j; i++) a[i] = b[i]; }\n", 1,
     "01"},
    {"a step reading the outer index fails both loops",
     "void f(int *a, int *b, int n) { int i, j; for (j = 1; j < n; j++) for (i = 0; i < n; i += j) a[i] = b[i]; }\n", 1,
     "00"},
    {"a decreasing loop converts",
     "void f(int *p, int *q, int n) { int i; for (i = n; i > 0; i--) p[i] = q[i - 1]; }\n", 1, "1"},
};

class marking_cases_test : public cdata_test, public ::testing::WithParamInterface<marking_case> {};

TEST_P(marking_cases_test, Flags) {
  const marking_case& c = GetParam();
  // The IR dump in the message shows the blocks with their bounds, which is needed to see why a
  // flag differs from the expected one.
  EXPECT_EQ(marks(c.text, c.level), c.flags) << c.text << ir_dump();
}

// GoogleTest requires the names of a suite's parameters to be unique, so two cases must not have
// descriptions that turn into the same test name.
INSTANTIATE_TEST_SUITE_P(cases, marking_cases_test, ::testing::ValuesIn(marking_cases),
                         [](const ::testing::TestParamInfo<marking_case>& info) { return case_test_name(info.param.name); });

// The loop reads and writes through p alone. With no second item there is no pair to compare, and
// the answer is the constant true, not null.
TEST_F(cdata_test, OneItemNeedsNoTest) {
  block_record* loop = parse_loop("void f(int *p, int n) { int i; for (i = 0; i < n; i++) p[i] = p[i] + 1; }\n");
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(is_constant(cdata_analyze_region(loop, 0, 0), true));
}

// A pair of items needs a term as soon as one of the two is written. Both p and q are written
// here, so they need one against each other and one each against r.
TEST_F(cdata_test, TwoWrittenItemsGiveOneTermAndReadOnlyItemsNone) {
  block_record* loop =
      parse_loop("void f(int *p, int *q, int *r, int n) { int i; for (i = 0; i < n; i++) { p[i] = r[i]; q[i] = r[i]; } }\n");
  ASSERT_NE(loop, nullptr);
  // p-q once, p-r, q-r: three terms.
  EXPECT_EQ(terms(cdata_analyze_region(loop, 0, 0)), 3) << ir_dump();
  block_record* reads = parse_loop("int f(int *p, int *q, int n) { int i, s; s = 0; for (i = 0; i < n; i++) s = s + p[i] + q[i]; return s; }\n");
  ASSERT_NE(reads, nullptr);
  // Nothing is written through p or q, so their overlap does no harm and no pair is left. The
  // answer is null here, unlike the constant true for a loop with one written item.
  EXPECT_EQ(cdata_analyze_region(reads, 0, 0), nullptr);
}

// The items a reference touches, as the test compares them: a global's storage, and what a
// formal or global pointer of one level designates; neither side of an assignment in a loop names
// one for a local, a formal that holds no pointer, a pointer's own storage or a pointer of two
// levels. Two references to different items are disjoint under the test; two to one item are not.
TEST_F(cdata_test, TheItemsOfReferencesAreTheOnesTheTestCompares) {
  block_record* loop = parse_loop(
      "double g[8], gs, *gp;\n"
      "void f(double *p, double *q, double s, int n, double **pp) { int i; double loc[8];\n"
      "  for (i = 0; i < n; i++) { p[i] = g[i]; *q = gs; loc[i] = s; gp[i] = pp[i][0]; q = gp; p[i] = p[i + 1]; } }\n");
  ASSERT_NE(loop, nullptr);
  // The empty name stands for the 0 that is returned when a reference touches no item.
  auto named = [](const char* name) { return name[0] == 0 ? 0 : newest_symbol_named(name); };
  // One row for each assignment of the body, in order, with the left and the right side. Row 2 is
  // empty because loc is local and s holds no pointer; row 3 has no right item because pp has two
  // levels; row 4 is empty because q = gp touches only the pointers' own storage.
  const std::array<std::array<const char*, 2>, 6> expected = {
      {{"p", "g"}, {"q", "gs"}, {"", ""}, {"gp", ""}, {"", ""}, {"p", "p"}}};
  std::size_t k = 0;
  for (const statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    // The range between the loop's first and last statement may hold statements of other kinds,
    // and k must advance for assignments only to stay in step with the table.
    if (s->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) continue;
    // This has to come before the table is indexed, since a seventh assignment would read past its
    // end.
    ASSERT_LT(k, expected.size()) << ir_dump();
    EXPECT_EQ(cdata_tested_item(e->left_node()), named(expected[k][0])) << "statement " << k << ir_dump();
    EXPECT_EQ(cdata_tested_item(e->right_node()), named(expected[k][1])) << "statement " << k << ir_dump();
    // Only rows 0 and 1 name two different items, p against g and q against gs. Row 3 names one,
    // rows 2 and 4 name none, and row 5 names p twice, so none of these is disjoint.
    EXPECT_EQ(cdata_disjoint_under_test(e->left_node(), e->right_node()), k <= 1) << "statement " << k;
    ++k;
  }
  // Without this check the test would pass on a body whose assignments had gone missing.
  EXPECT_EQ(k, expected.size());
}

// Eleven written pointers would make 55 pairs, 11 * 10 / 2. The analysis gives up with the
// constant false, which means that the items cannot be taken as distinct.
TEST_F(cdata_test, ElevenItemsGiveFalse) {
  std::string params;
  std::string body;
  // The loop builds the parameters "int *p0, int *p1, " and so on, and the body "p0[i] = 0; p1[i]
  // = 1; ". The trailing comma is needed because the parameter n follows.
  for (int k = 0; k < 11; ++k) {
    params += "int *p" + std::to_string(k) + ", ";
    body += "p" + std::to_string(k) + "[i] = " + std::to_string(k) + "; ";
  }
  block_record* loop = parse_loop("void f(" + params + "int n) { int i; for (i = 0; i < n; i++) { " + body + "} }\n");
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(is_constant(cdata_analyze_region(loop, 0, 0), false));
}

// The two kinds of failure give different answers, and a caller must not mix them up. A subscript
// that does not convert gives the constant false; a loop that cannot be scanned, here because of
// the call, gives null. The marking mode flags neither loop.
TEST_F(cdata_test, AFailedFormIsFalseAndAFailedScanIsNothing) {
  block_record* forms = parse_loop("void f(int *p, int *q, int n, int k) { int i; for (i = 0; i < n; i++) p[i * k] = q[i]; }\n");
  ASSERT_NE(forms, nullptr);
  EXPECT_TRUE(is_constant(cdata_analyze_region(forms, 0, 0), false));
  block_record* scan = parse_loop("int h(int);\nvoid f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) p[i] = h(q[i]); }\n");
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(cdata_analyze_region(scan, 0, 0), nullptr);
}

TEST_F(cdata_test, BoundsNeedingThreeNestedExtremesGiveFalse) {
  // Three forms of unknown order fold into MIN(MIN(a, b), c): a test; a fourth nests three deep.
  block_record* three = parse_loop(
      "void f(int *p, int *q, int n, int k, int m) { int i; for (i = 0; i < n; i++) p[i] = q[i] + q[i + k] + q[i + m]; }\n");
  ASSERT_NE(three, nullptr);
  // All references through q belong to one item, so p and q still make a single term; the three
  // subscript forms only widen the range of addresses compared in it.
  expression_node* x = cdata_analyze_region(three, 0, 0);
  EXPECT_EQ(terms(x), 1) << ir_dump_expression(x);
  block_record* four = parse_loop(
      "void f(int *p, int *q, int n, int k, int m, int r) { int i; for (i = 0; i < n; i++) "
      "p[i] = q[i] + q[i + k] + q[i + m] + q[i + r]; }\n");
  ASSERT_NE(four, nullptr);
  // The added q[i + r] is the one difference from the loop above, so the change from a usable test
  // to the constant false is due to the fourth form.
  EXPECT_TRUE(is_constant(cdata_analyze_region(four, 0, 0), false));
}

// The address ranges hold the last iteration's subscripts (p[n - 1]): the test asks first that
// each loop runs a trip, once per different condition, so that it never forms an address outside
// an array at a trip count of 0.
TEST_F(cdata_test, TheTestAsksFirstThatEachLoopRunsATrip) {
  // The relations anded before the first || term.
  const auto trip_terms = [](const expression_node* e) {
    // The walk expects the conjunction to lean to the right, with a relation as the left operand
    // of each and. For n > 0 && (m > 0 && (x || y)) it counts 2 and stops at the or.
    int n = 0;
    for (; e != nullptr && e->type_of_operation == op_and && op_is_relational(e->left.node()->type_of_operation);
         e = e->right.node())
      ++n;
    return n;
  };
  // The trip counts follow from the different bounds: n and m ask for two conditions, two loops
  // that both run to n share one, and a constant bound of 8 is known to run and asks for none.
  const struct {
    const char* text;
    int trips;
  } cases[] = {
      {"void f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) p[i] = q[i]; }\n", 1},
      {"void f(int *p, int *q, int n, int m) { int i, j; for (i = 0; i < n; i++) for (j = 0; j < m; j++) p[j] = q[j]; }\n",
       2},
      {"void f(int *p, int *q, int n) { int i, j; for (i = 0; i < n; i++) for (j = 0; j < n; j++) p[j] = q[i]; }\n", 1},
      {"void f(int *p, int *q, int n) { int i; for (i = n; i > 0; i--) p[i] = q[i - 1]; }\n", 1},
      {"void f(int *p, int *q) { int i; for (i = 0; i < 8; i++) p[i] = q[i]; }\n", 0},
  };
  for (const auto& c : cases) {
    std::vector<block_record*> loops = parse_loops(c.text);
    ASSERT_FALSE(loops.empty()) << c.text;
    // The test is asked for the outermost loop, so for a nest it has to cover the bounds of the
    // inner loop too.
    expression_node* x = cdata_analyze_region(loops[0], 0, 0);
    ASSERT_NE(x, nullptr) << c.text;
    EXPECT_EQ(trip_terms(x), c.trips) << c.text << ir_dump_expression(x);
    EXPECT_EQ(terms(x), 1) << c.text << ir_dump_expression(x);
  }
  // A loop that never runs: the test is false before any address.
  block_record* never = parse_loop("void f(int *p, int *q) { int i; for (i = 0; i < 0; i++) p[i] = q[i]; }\n");
  ASSERT_NE(never, nullptr);
  expression_node* x = cdata_analyze_region(never, 0, 0);
  ASSERT_NE(x, nullptr);
  // C evaluates the left operand of && first and skips the right one when it is false, so the
  // constant has to stand on the left to keep the addresses from being formed.
  ASSERT_EQ(x->type_of_operation, op_and) << ir_dump_expression(x);
  EXPECT_TRUE(is_constant(x->left.node(), false)) << ir_dump_expression(x);
}

// The same loop is flagged testable at level 1, so the missing answer is due to the level alone.
// It is null and not a constant: at these levels the analysis makes no statement about the
// pointers.
TEST_F(cdata_test, LevelThreeAnswersNothing) {
  block_record* loop = parse_loop("void f(int *p, int *q, int n) { int i; for (i = 0; i < n; i++) p[i] = q[i]; }\n");
  ASSERT_NE(loop, nullptr);
  ptr_set_alias_level(3);
  EXPECT_EQ(cdata_analyze_region(loop, 0, 0), nullptr);
  ptr_set_alias_level(4);
  EXPECT_EQ(cdata_analyze_region(loop, 0, 0), nullptr);
}

TEST_F(cdata_test, ATestInvariantOverAnOuterLoopIsHoistedIntoATemporary) {
  std::vector<block_record*> loops = parse_loops(
      "void f(int *p, int *q, int n, int m) { int i, j; for (j = 0; j < m; j++) for (i = 0; i < n; i++) p[i] = q[i]; }\n");
  ASSERT_EQ(loops.size(), 2u);
  // The invariance pass's answer: the inner loop's bounds do not change over the outer loop.
  loops[1]->related_block = loops[0];
  // The statement in front of the outer loop is remembered so that one inserted there can be
  // recognized after the analysis.
  statement_record* before_outer = loops[0]->block_first->lexical_pred;
  expression_node* x = cdata_analyze_region(loops[1], 0, 0);
  ASSERT_NE(x, nullptr);
  // The answer is now only a reference to the temporary; the comparison itself has moved to the
  // assignment in front of the outer loop, where it is computed once instead of m times.
  ASSERT_TRUE(op_is_reference(x->type_of_operation)) << ir_dump_expression(x);
  const statement_record* made = loops[0]->block_first->lexical_pred;
  ASSERT_NE(made, before_outer);
  ASSERT_EQ(made->type_of_statement, stmt_kind_assignment);
  // The assigned symbol and the returned one must be the same, or the inner loop would ask a
  // variable that nobody sets.
  EXPECT_EQ(made->stmt_expression->left.node()->right_value(), x->right_value());
  // The right side of the assignment must hold the whole test, here the one term for p and q.
  EXPECT_EQ(terms(made->stmt_expression->right.node()), 1);
}

TEST_F(cdata_test, TheTestStaysAtTheLoopWhenAnOuterLoopChangesWhatItReads) {
  // An outer index in a subscript; an outer store into a variable of a subscript.
  for (const char* text :
       {"void f(int *p, int *q, int n, int m) { int i, j; for (j = 0; j < m; j++) for (i = 0; i < n; i++) p[i + j] = q[i]; }\n",
        "void f(int *p, int *q, int n, int m) { int i, j, k; for (j = 0; j < m; j++) { k = j; "
        "for (i = 0; i < n; i++) p[i + k] = q[i]; } }\n"}) {
    SCOPED_TRACE(text);
    std::vector<block_record*> loops = parse_loops(text);
    ASSERT_EQ(loops.size(), 2u);
    // The link to the outer loop is set just as in the hoisting test, so the refusal must come
    // from what the subscripts read. In the first text that is j, in the second k, which is
    // assigned anew in each outer iteration.
    loops[1]->related_block = loops[0];
    statement_record* before_outer = loops[0]->block_first->lexical_pred;
    expression_node* x = cdata_analyze_region(loops[1], 0, 0);
    ASSERT_NE(x, nullptr);
    // The test itself comes back, not a reference to a temporary, and the next check makes sure
    // that no statement was put in front of the outer loop.
    EXPECT_EQ(terms(x), 1) << ir_dump_expression(x);
    EXPECT_EQ(loops[0]->block_first->lexical_pred, before_outer);
  }
}

// The descriptor operations that no phase calls yet build what the front end builds for the
// same assignments (but for the literals, which the front end makes constant symbols), and the
// block marking reaches every inner block and clears again.
TEST_F(cdata_test, DescriptorFieldsAreTheFrontEndsAssignmentsAndMarkingCoversInnerBlocks) {
  std::vector<block_record*> loops = parse_loops(
      "struct desc { long v; char *lo; char *hi; int k; } d[10];\nlong x;\nchar *plo, *phi;\n"
      "void f(int n)\n{\n    int i, j;\n    d[3].v = x;\n    d[3].lo = plo;\n    d[3].hi = phi;\n    d[3].k = 7;\n"
      "    for (i = 0; i < n; i++)\n        for (j = 0; j < n; j++)\n            x = x + 1;\n}\n");
  ASSERT_EQ(loops.size(), 2u);
  std::vector<std::string> parsed;
  // The limit of four takes exactly the assignments to the fields of d[3], which come first in the
  // unit, and leaves out the x = x + 1 in the loops.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr && parsed.size() < 4; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment) parsed.push_back(ir_dump_expression(s->stmt_expression));
  ASSERT_EQ(parsed.size(), 4u);
  // The fields are passed in the order of the source's assignments, because the results are
  // compared with the parsed ones one by one. The 3 is the array index and the 7 the value for k.
  const std::array<statement_record*, 4> made = formal_fill_descriptor(
      newest_symbol_named("d"), 3,
      {newest_symbol_named("v"), newest_symbol_named("lo"), newest_symbol_named("hi"), newest_symbol_named("k")},
      expr_make_symref(newest_symbol_named("x"), op_ref_use), expr_make_symref(newest_symbol_named("plo"), op_ref_use),
      expr_make_symref(newest_symbol_named("phi"), op_ref_use), 7);
  for (std::size_t k = 0; k < 4; ++k) {
    ASSERT_NE(made[k], nullptr);
    EXPECT_EQ(made[k]->type_of_statement, stmt_kind_assignment);
    EXPECT_EQ(made[k]->lexical_succ, nullptr) << "made outside the list";
    std::string want = parsed[k];
    // The parsed form refers to a literal by its symbol number and the made one holds the value,
    // so the numbers are replaced by the literals' text before the comparison. If 3 were symbol
    // 12, "#12)" would become "3)".
    for (const char* literal : {"3", "7"}) {
      const std::string symbol = "#" + std::to_string(newest_symbol_named(literal));
      // The closing parenthesis is part of the search so that #12 does not match the beginning of
      // #123. The loop ends because the text put in has no number sign.
      for (std::size_t at = want.find(symbol + ")"); at != std::string::npos; at = want.find(symbol + ")"))
        want.replace(at, symbol.size(), literal);
    }
    EXPECT_EQ(ir_dump_expression(made[k]->stmt_expression), want) << k;
  }
  block_record* unit = current_unit_globals.root_block;
  // Marking starts at the outer loop and must reach the inner one but not go upwards. Clearing
  // starts at the unit's root, which shows that the walk goes down through more than one level.
  formal_mark_blocks(loops[0], true);
  EXPECT_NE(loops[0]->block_flags & block_flag_formal_marked, 0u);
  EXPECT_NE(loops[1]->block_flags & block_flag_formal_marked, 0u);
  EXPECT_EQ(unit->block_flags & block_flag_formal_marked, 0u) << "the block's outer block stays unmarked";
  formal_mark_blocks(unit, false);
  EXPECT_EQ(loops[1]->block_flags & block_flag_formal_marked, 0u);
}

// --- The distinctness harness: the test printed as C and run. ---

struct harness_case {
  // Each case gives the byte ranges by hand, apart from what the analysis finds, so the generated
  // test is compared with an independent answer.
  const char* name;
  const char* p_type;  // element types of p and q
  const char* q_type;
  const char* loop;    // over i from 0 to n - 1 (or its reverse); p written, q read
  // The byte ranges the loop touches, as C expressions over p, q and n (the first and one past the
  // last byte).
  const char* p_first;
  const char* p_end;
  const char* q_first;
  const char* q_end;
};

// The end is one past the last byte touched. For p[2 * i] with n = 4 the last element written is
// p[6], so the end is p + 7, which is p + 2 * n - 1. The ranges are compared as a whole: a q that
// lies only in the gaps between the written elements still counts as an overlap.
const harness_case harness_cases[] = {
    {"char copy", "char", "char", "for (i = 0; i < n; i++) p[i] = q[i];", "(char *) p", "(char *) (p + n)", "(char *) q",
     "(char *) (q + n)"},
    {"int copy", "int", "int", "for (i = 0; i < n; i++) p[i] = q[i];", "(char *) p", "(char *) (p + n)", "(char *) q",
     "(char *) (q + n)"},
    {"double copy shifted", "double", "double", "for (i = 0; i < n; i++) p[i] = q[i + 1];", "(char *) p",
     "(char *) (p + n)", "(char *) (q + 1)", "(char *) (q + n + 1)"},
    {"double reversed", "double", "double", "for (i = n - 1; i >= 0; i--) p[n - 1 - i] = q[i];", "(char *) p",
     "(char *) (p + n)", "(char *) q", "(char *) (q + n)"},
    {"int into char", "char", "int", "for (i = 0; i < n; i++) p[i] = (char) q[i];", "(char *) p", "(char *) (p + n)",
     "(char *) q", "(char *) (q + n)"},
    {"double into char", "char", "double", "for (i = 0; i < n; i++) p[2 * i] = (char) q[i];", "(char *) p",
     "(char *) (p + 2 * n - 1)", "(char *) q", "(char *) (q + n)"},
};

class harness_test : public cdata_test, public ::testing::WithParamInterface<harness_case> {};

// The kernel is parsed, its test is stored into a global in front of a program that is printed,
// compiled and run, and each placement of q is compared with the ranges of the case. For an int
// copy with n = 2 and 4-byte ints, p covers bytes 0 to 7: q at offset 8 is disjoint, q at offset 7
// is not.
TEST_P(harness_test, FalseExactlyWhenTheBytesOverlap) {
  const harness_case& c = GetParam();
  // The result starts at -1, which neither a true nor a false test can give, so an assignment that
  // was lost or not reached is seen as a mismatch.
  const std::string kernel = std::string("int cdata_result;\nvoid f(") + c.p_type + " *p, " + c.q_type +
                             " *q, int n) {\n  int i;\n  cdata_result = -1;\n  " + c.loop + "\n}\n";
  const std::string in = dir_.file("kernel.c");
  const std::string out = dir_.file("printed.c");
  write_file(in, kernel);
  // The unit is not parsed through the fixture's loop helpers here, so the state for parsing and
  // printing is prepared by hand before parse_and_print_units is called.
  parser_start_clean();
  units_reset(true);
  print_keyword_table_init();
  switch_block.input_file_name.assign("in.i");
  srcline_start_file();
  // A failed ASSERT inside the lambda only leaves the lambda, and a unit without a loop returns
  // quietly. This flag lets the test stop in both cases before it builds a program without a test
  // in it.
  bool tested = false;
  const std::string errors = parse_and_print_units(in, out, 1, [&] {
    block_record* loop = nullptr;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_do) {
        loop = s->block;
        break;
      }
    if (loop == nullptr) return;
    expression_node* x = cdata_analyze_region(loop, 0, 0);
    ASSERT_NE(x, nullptr);
    statement_record* made = nullptr;
    // The assignment makes f itself compute the test from its own p, q and n, and main reads the
    // global after the call.
    stmt_create(made, stmt_kind_assignment,
                expr_make_op(expr_make_symref(newest_symbol_named("cdata_result"), op_ref_def), op_assign, x),
                loop->block_first->line, 0, loop->block_first, nullptr, false, loop->block_first, nullptr);
    // The analysis may have made symbols without a name, and they need one before the unit is
    // printed as C.
    sym_name_unnamed();
    tested = true;
  });
  ASSERT_TRUE(tested) << errors;
  // The harness: every placement of q from 3 doubles below p to 3 above, byte by byte, so that a
  // wider q is also seen misaligned against p (the host reads such views).
  const std::string harness = read_file(out) + std::string(R"(
#include <stdio.h>
#include <string.h>
static double storage[64];
int main(void) {
  int n, k, bad = 0;
  for (n = 1; n <= 4; n++)
    for (k = -3 * (int) sizeof(double); k <= 3 * (int) sizeof(double); k++) {
      char *base = (char *) storage + 8 * sizeof(double);
      )") + c.p_type + " *p = (" + c.p_type + " *) base;\n      " + c.q_type + " *q = (" + c.q_type +
                              " *) (base + k);\n" + R"(
      int disjoint, got;
      memset(storage, 0, sizeof storage);
      disjoint = )" + c.p_end + " <= " + c.q_first + " || " + c.q_end + " <= " + c.p_first + R"(;
      cdata_result = -1;
      f(p, q, n);
      got = cdata_result;
      if (got != disjoint) { printf("n=%d k=%d test=%d disjoint=%d\n", n, k, got, disjoint); bad = 1; }
    }
  return bad;
}
)";
  write_file(dir_.file("harness.c"), harness);
  const child_result built =
      run_program({"/usr/bin/cc", "-w", "-O0", "-o", dir_.file("harness"), dir_.file("harness.c")}, dir_.path());
  // On a failed build the compiler's messages are shown with the whole source, since the directory
  // with the files belongs to the fixture.
  ASSERT_EQ(built.status, 0) << built.err << harness;
  const child_result ran = run_program({dir_.file("harness")}, dir_.path());
  // The program goes on after a mismatch and returns 1 at the end, so its output lists each n and
  // k for which the test and the ranges disagree.
  EXPECT_EQ(ran.status, 0) << ran.out << harness;
}

INSTANTIATE_TEST_SUITE_P(cases, harness_test, ::testing::ValuesIn(harness_cases),
                         [](const ::testing::TestParamInfo<harness_case>& info) { return case_test_name(info.param.name); });

}  // namespace
}  // namespace lor::test
