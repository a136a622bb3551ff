/*
 * Checks how DO loops come out as C for headers and how assignments shrink to forms such as x++ or
 * s += y. The trees are cut from a small unit made by the IR builder or joined by hand, and the
 * printer functions are called on them directly. Their text stays in the current output line,
 * where line() fetches it and empties the line for the next case. The direction of a loop is not
 * in its clauses: header() sets it in the loop's block and makes that statement the current one
 * before printing.
 */
#include "output/cprint_loop_headers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_statement.hpp"
#include "output/keyword_table.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// The printers over a unit made by the IR builder; texts are read off the output line.
class CprintLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    // The mark @d names the DO statement, which header() later fetches as unit_["d"] to reach the
    // loop's block.
    unit_ = build_unit("@d do i = 1, n\n"
                       "  x = i\n"
                       "enddo\n");
    units_reset(true);
    cprint_output_module_reset();
    cprint_module_init();
    cprint_util_module_init();
    print_keyword_table_init();
    cprint_expression_init();
    cprint_statement_module_reset();
    // Selected last, after the output module and the units have been reset, because this unit's
    // line is the one the tests read.
    cprint_select_output(unit_output, cprint_statement_width, true);
  }
  void TearDown() override { units_reset(false); }

  expression_node* e(const char* text) { return build_expression(unit_, text); }
  // A defining reference, as a loop index needs; the same name parsed through e() gives a use,
  // which the lower bound test treats differently.
  expression_node* index_ref() { return expr_make_symref(unit_.symbol("i"), op_ref_def); }
  expression_node* negated(expression_node* operand) { return expr_make_op(nullptr, op_negate, operand); }

  // The clause chain index, lower, upper and step (any may be nil; a nil step leaves no cell).
  static expression_node* chain(expression_node* index, expression_node* lower, expression_node* upper,
                                expression_node* step, bool step_cell = false) {
    // Built from the last clause to the first, so a part that is nil is simply not linked in. With
    // step_cell a step cell is made even for a nil step, which is a different input from having no
    // cell.
    expression_node* next = nullptr;
    if (step != nullptr || step_cell) next = expr_make_op(step, do_clause_step, next);
    if (upper != nullptr) next = expr_make_op(upper, do_clause_limit, next);
    if (lower != nullptr) next = expr_make_op(lower, do_clause_initial, next);
    if (index != nullptr) next = expr_make_op(index, do_clause_index, next);
    return next;
  }

  // The DO header of the chain in a loop counting up or down.
  std::string header(expression_node* clauses, bool ascending) {
    statement_record* d = unit_["d"];
    // The flag is written both ways because all cases share one DO statement; otherwise a case
    // counting up would leave its mark on the next one.
    if (ascending)
      d->block->block_flags |= block_flag_ascending;
    else
      d->block->block_flags &= ~block_flag_ascending;
    // The header printer gets only the clauses, so it finds the loop's block through the current
    // trace statement.
    cprint_trace_statement() = d;
    cprint_set_line_length(0);
    cprint_do_header(clauses);
    return line();
  }
  static std::string line() {
    // The text is copied by its length, and the length is then set to 0, so a second call returns
    // only what was written since.
    std::string text(cprint_line(), static_cast<std::size_t>(cprint_line_length()));
    cprint_set_line_length(0);
    return text;
  }

  ir_unit unit_;
};

TEST_F(CprintLoops, ForHeaders) {
  struct header_case {
    const char* lower;
    const char* upper;
    bool ascending;
    const char* expected;
  };
  // With integers i<=n - 1 is the same as i<n, and counting down i>=x + 1 is the same as i>x, so
  // the 1 can go. For the sum it may stand on either side, as in 1 + x; for the difference it must
  // be on the right.
  const header_case cases[] = {
      {"0", "n - 1", true, "for ( i = 0; i<n; i++ ) {"},
      {"0", "n - 2", true, "for ( i = 0; i<=n - 2; i++ ) {"},
      {"0", "n", true, "for ( i = 0; i<=n; i++ ) {"},
      {"0", "1 - n", true, "for ( i = 0; i<=1 - n; i++ ) {"},      // 1 - X is no strict bound
      {"0", "a + b - 1", true, "for ( i = 0; i<=a + b - 1; i++ ) {"},  // X of several operators
      {"0", "a(j) - 1", true, "for ( i = 0; i<a[j]; i++ ) {"},      // a subscript is one operand
      {"0", "x + 1", true, "for ( i = 0; i<=x + 1; i++ ) {"},       // + 1 only counts downward
      {"n", "x + 1", false, "for ( i = n; i>x; i-- ) {"},
      {"n", "1 + x", false, "for ( i = n; i>x; i-- ) {"},
      {"n", "2 + x", false, "for ( i = n; i>=2 + x; i-- ) {"},
      {"n", "x - 1", false, "for ( i = n; i>=x - 1; i-- ) {"},
  };
  for (const header_case& c : cases)
    EXPECT_EQ(header(chain(index_ref(), e(c.lower), e(c.upper), c.ascending ? nullptr : expr_make_int_constant(-1)),
                     c.ascending),
              c.expected)
        << c.upper;
}

TEST_F(CprintLoops, StepsAsIncrements) {
  EXPECT_EQ(header(chain(index_ref(), e("n"), e("1"), expr_make_int_constant(-1)), false),
            "for ( i = n; i>=1; i-- ) {");
  EXPECT_EQ(header(chain(index_ref(), e("1"), e("n"), e("k")), true), "for ( i = 1; i<=n; i+=k ) {");
  // The minus of the step moves into the operator: -k gives i-=k and not i+=-k.
  EXPECT_EQ(header(chain(index_ref(), e("n"), e("1"), negated(e("k"))), false), "for ( i = n; i>=1; i-=k ) {");
  EXPECT_EQ(header(chain(index_ref(), e("1"), e("n"), e("2")), true), "for ( i = 1; i<=n; i+=2 ) {");
  EXPECT_EQ(header(chain(index_ref(), e("1"), e("n"), e("1")), true), "for ( i = 1; i<=n; i++ ) {");
  // A step cell with nothing in it counts as a step of 1.
  EXPECT_EQ(header(chain(index_ref(), e("1"), e("n"), nullptr, true), true), "for ( i = 1; i<=n; i++ ) {");
}

TEST_F(CprintLoops, MissingPartsOfTheHeader) {
  // Without an index there is nothing to assign, compare or step, so the bounds are dropped
  // although both are given.
  EXPECT_EQ(header(chain(nullptr, e("1"), e("n"), nullptr), true), "for ( ; ; ) {");
  // The loop starts from the index's own value.
  EXPECT_EQ(header(chain(index_ref(), e("i"), e("n"), nullptr), true), "for ( ; i<=n; i++ ) {");
  EXPECT_EQ(header(chain(index_ref(), nullptr, nullptr, nullptr), true), "for ( ; ; i++ ) {");
}

// The relation comes from the loop's block: a header printed without its statement stops the run.
TEST_F(CprintLoops, HeaderWithoutItsLoopBlockStops) {
  expression_node* clauses = chain(index_ref(), e("1"), e("n"), nullptr);
  cprint_trace_statement() = nullptr;
  expect_internal_error_in_ir("cprint: DO without loop block", [&] { cprint_do_header(clauses); });
}

TEST_F(CprintLoops, LowerBoundNeededUnlessItIsTheIndex) {
  EXPECT_FALSE(cprint_lower_bound_needed(index_ref(), e("i")));
  EXPECT_TRUE(cprint_lower_bound_needed(index_ref(), e("j")));
  EXPECT_TRUE(cprint_lower_bound_needed(e("i"), e("i")));  // the index is not a defining reference
  // Only a plain reference to the index counts as its own value; i + 0 is not simplified first.
  EXPECT_TRUE(cprint_lower_bound_needed(index_ref(), e("i + 0")));
}

TEST_F(CprintLoops, StrictBoundTakesOnlySingleOperands) {
  const expression_node* upper = e("n - 1");
  // On success the second argument's bound is replaced as well: upper moves from the subtraction
  // to its operand n. With relation 23 the same tree is refused, and a refusal must leave upper
  // where it was.
  EXPECT_TRUE(cprint_strict_bound(nullptr, 19, upper));
  EXPECT_EQ(upper->type_of_operation, op_ref_use);
  upper = e("n - 1");
  EXPECT_FALSE(cprint_strict_bound(nullptr, 23, upper));
  upper = e("(a + b) - 1");
  EXPECT_FALSE(cprint_strict_bound(nullptr, 19, upper));
  EXPECT_EQ(upper->type_of_operation, op_subtract);

  const expression_node* single = nullptr;
  // On success single receives the operand's node, for a subscript or a member the whole of it; a
  // defining reference, a sum and null are refused.
  EXPECT_TRUE(cprint_single_operand(e("x"), single));
  EXPECT_TRUE(cprint_single_operand(e("a(1)"), single));
  EXPECT_EQ(single->type_of_operation, op_subscript);
  expression_node* member = expr_make_op(e("p"), op_member, e("q"));
  EXPECT_TRUE(cprint_single_operand(member, single));
  EXPECT_EQ(single, member);
  EXPECT_FALSE(cprint_single_operand(index_ref(), single));
  EXPECT_FALSE(cprint_single_operand(e("x + 1"), single));
  EXPECT_FALSE(cprint_single_operand(nullptr, single));
}

TEST_F(CprintLoops, AssignmentShorthands) {
  struct shorthand_case {
    expression_node* value;
    expression_node* target;
    const char* expected;  // nullptr: no shorthand
  };
  auto target = [&](const char* name) { return expr_make_symref(unit_.symbol(name), op_ref_def); };
  auto op = [&](const char* l, int32_t code, const char* r) { return expr_make_op(e(l), code, e(r)); };
  // The target has to be the left operand of the value, so 1 + x gives no shorthand for x although
  // the sum is the same. A constant 1 turns + and - into ++ and --, any other operand gives the
  // compound form. Operators of two characters are followed by two blanks and those of three by
  // one, so the operand starts at the same distance.
  const shorthand_case cases[] = {
      {e("x + 1"), target("x"), "x++"},
      {e("x - 1"), target("x"), "x--"},
      {e("a(i) - 1"), e("a(i)"), "a[i]--"},
      {e("s * 2"), target("s"), "s *=  2"},
      {e("s / y"), target("s"), "s /=  y"},
      {e("s + y"), target("s"), "s +=  y"},
      {e("s - y"), target("s"), "s -=  y"},
      {e("s + 2"), target("s"), "s +=  2"},
      {op("s", 36, "y"), target("s"), "s %=  y"},
      {op("s", 34, "y"), target("s"), "s <<= y"},
      {op("s", 35, "y"), target("s"), "s >>= y"},
      {e("1 + x"), target("x"), nullptr},
      {e("y + 1"), target("x"), nullptr},
      {e("x < 1"), target("x"), nullptr},
      {e("y"), target("x"), nullptr},
  };
  for (const shorthand_case& c : cases) {
    expression_node* assignment = expr_make_op(c.target, op_assign, c.value);
    const bool written = cprint_assignment_shorthand(assignment);
    EXPECT_EQ(written, c.expected != nullptr);
    // A refusal must write nothing, since the caller then prints the assignment in full on the
    // same line.
    EXPECT_EQ(line(), c.expected != nullptr ? c.expected : "");
  }
  EXPECT_FALSE(cprint_assignment_shorthand(e("x + 1")));
  EXPECT_FALSE(cprint_assignment_shorthand(expr_make_op(target("x"), op_assign, nullptr)));
  EXPECT_EQ(line(), "");
}

TEST_F(CprintLoops, IncrementOfAMemberIsParenthesised) {
  expression_node* member = expr_make_op(e("p"), op_member, e("q"));
  // The value holds a copy of the member, so the target can be recognised only by comparing the
  // trees, not their addresses.
  expression_node* value = expr_make_op(expr_copy(member), op_add, e("1"));
  EXPECT_TRUE(cprint_assignment_shorthand(expr_make_op(member, op_assign, value)));
  const std::string text = line();
  // The expected text is the printer's own form of the member, so the test fixes only the
  // parentheses and blanks around it. The shorthand was saved before this because both use the one
  // line.
  cprint_expression(member);
  EXPECT_EQ(text, " (" + line() + ")++ ");
}

// The statement printer writes the shorthand in the C form only, followed by its semicolon.
TEST_F(CprintLoops, AssignmentStatementUsesTheShorthandInTheCForm) {
  statement_record s;
  s.type_of_statement = stmt_kind_assignment;
  s.stmt_expression = expr_make_op(expr_make_symref(unit_.symbol("x"), op_ref_def), op_assign, e("x + 1"));
  cprint_statement(&s, false);
  EXPECT_EQ(line(), "x++;");
  s.type_of_statement = stmt_kind_expression;
  cprint_statement(&s, false);
  EXPECT_EQ(line(), "x++;");
  // The mode goes back to false before the expected text is printed, so the trace statement is
  // compared with the plain C form of the whole expression plus a semicolon.
  cprint_trace_mode() = true;
  cprint_statement(&s, false);
  const std::string trace_text = line();
  cprint_trace_mode() = false;
  cprint_expression(s.stmt_expression);
  EXPECT_EQ(trace_text, line() + ";");
}

}  // namespace
}  // namespace lor::test
