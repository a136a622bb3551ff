// Reduction statements in call form: a table of assignments over IR-built units, each rewritten
// (or left alone) in place, printed in a compact infix form, marked or not with the
// concurrentized report, and the unit checked; after a failed split the tree is unchanged.
#include "scalar/reduction_form.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor {
namespace {

constexpr std::uint32_t reported_260001 = 1u << 26;

// Infix text: names for references, R[...] for a reduction node with its block, <...> without.
std::string text(const test::ir_unit& u, const expression_node* e) {
  if (e == nullptr) return "nil";
  const int32_t op = e->type_of_operation;
  auto name = [&](int32_t symbol) {
    for (const auto& [n, s] : u.variables)
      if (s == symbol) return n;
    return "#" + std::to_string(symbol);
  };
  auto args = [&](const expression_node* list) {
    std::string out;
    for (const expression_node* c = list; c != nullptr; c = c->right_node())
      out += (out.empty() ? "" : ", ") + text(u, c->left_node());
    return out;
  };
  switch (op) {
    case op_ref_use: case op_ref_def: return name(e->right_value());
    case op_constant: return std::to_string(e->left_value());
    case op_unary_plus: return "+" + text(u, e->right_node());
    case op_negate: return "-" + text(u, e->right_node());
    case op_paren: return "(" + text(u, e->right_node()) + ")";
    case op_add: return text(u, e->left_node()) + " + " + text(u, e->right_node());
    case op_subtract: return text(u, e->left_node()) + " - " + text(u, e->right_node());
    case op_multiply: return text(u, e->left_node()) + " * " + text(u, e->right_node());
    case op_and: return text(u, e->left_node()) + " && " + text(u, e->right_node());
    case op_or: return text(u, e->left_node()) + " || " + text(u, e->right_node());
    case op_gt: return text(u, e->left_node()) + " > " + text(u, e->right_node());
    case op_intrinsic_call: return "i" + std::to_string(e->left_value()) + "(" + args(e->right_node()) + ")";
    case op_conditional_assignment: return "{" + text(u, e->left_node()) + " ? " + text(u, e->right_node()) + "}";
    case op_assign: return text(u, e->left_node()) + " = " + text(u, e->right_node());
    case op_reduction: return "<" + text(u, e->right_node()) + ">";
    case op_c_reduction:
      return std::string(e->left_block() != nullptr ? "R" : "R?") + "[" + text(u, e->right_node()) + "]";
    default: return test::ir_dump_expression(e);
  }
}

class ReductionForm : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

struct form_case {
  const char* assignment;
  const char* expected;  // the statement's expression afterwards; nil: unchanged
  bool marked;
};

TEST(ReductionFormCases, RewritesAndRefusals) {
  const form_case cases[] = {
      {"x = x - e", "x = R[i638(x, -e)]", true},
      {"x = e - x", nullptr, false},
      {"x = (x - a) - b", "x = R[i638(x, (-a) - b)]", true},
      {"x = a + x + b", "x = R[i638(x, a + b)]", true},
      {"x = a + b + x", "x = R[i638(x, a + b)]", true},
      {"x = x + e", "x = R[i638(x, e)]", true},
      {"x = a + (x) + b", "x = R[i638((x), a + b)]", true},
      {"x = x * e", "x = R[i520(x, e)]", true},
      {"x = a * x * b", "x = R[i520(x, a * b)]", true},
      {"x = x .AND. e", "x = R[i22(x, e)]", true},
      {"x = e .OR. x", "x = R[i35(x, e)]", true},
      {"x = a * b + e", nullptr, false},
      {"x = a + b * x", nullptr, false},
      {"x = MAX(e, x)", "x = R[i464(x, e)]", true},
      {"x = MIN(a, x, b)", "x = R[i474(x, a, b)]", true},
      {"x = MAX(e1, e2)", nullptr, true},
      {"x = MOD(x, e)", nullptr, false},
      {"x = e", nullptr, false},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.assignment);
    test::start_ir();
    test::ir_unit u = test::build_unit(std::string("@s ") + c.assignment + "\n");
    statement_record* s = u["s"];
    const std::string before = text(u, s->stmt_expression);
    reduction_to_call_form(s, u.unit_block);
    std::string got = text(u, s->stmt_expression);
    EXPECT_EQ(got, c.expected != nullptr ? std::string(c.expected) : before);
    EXPECT_EQ((s->stmt_marks & reported_260001) != 0, c.marked);
    if (s->stmt_expression->right_node()->type_of_operation == op_c_reduction) {
      EXPECT_EQ(s->stmt_expression->right_node()->left_block(), u.unit_block);
    }
    EXPECT_IR_CONSISTENT();
  }
}

// A wrapped MIN/MAX assignment loses its wrapper and becomes a plain assignment statement; a
// wrapped arithmetic reduction keeps the wrapper.
TEST_F(ReductionForm, WrappedAssignments) {
  test::ir_unit u = test::build_unit("@s x = MAX(e, x)\n@t y = y + e\n");
  statement_record* s = u["s"];
  statement_record* t = u["t"];
  s->type_of_statement = stmt_kind_logical_if;  // the annotated IF whose body is gone
  s->stmt_expression = expr_make_op(test::build_expression(u, "x < e"), op_conditional_assignment, s->stmt_expression);
  t->stmt_expression = expr_make_op(test::build_expression(u, "e > 0"), op_conditional_assignment, t->stmt_expression);
  reduction_to_call_form(s, u.unit_block);
  reduction_to_call_form(t, u.unit_block);
  EXPECT_EQ(s->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(text(u, s->stmt_expression), "x = R[i464(x, e)]");
  EXPECT_EQ(t->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(text(u, t->stmt_expression), "{e > 0 ? y = R[i638(y, e)]}");
  EXPECT_NE(s->stmt_marks & reported_260001, 0u);
  EXPECT_NE(t->stmt_marks & reported_260001, 0u);
}

// An annotated IF that still governs its statements (an extreme with its location): once it is
// its assignment, the statements and the END IF go and the unit stays consistent.
TEST_F(ReductionForm, AnAnnotatedIfLosesItsBody) {
  test::ir_unit u = test::build_unit("x = 0\n@s if (e > x) then\nx = e\nk = i\nendif\n@n y = x\n");
  statement_record* s = u["s"];
  expression_node* call = test::build_expression(u, "intrinsic#385(x, e, k, i)");
  expression_node* assign = expr_make_op(test::build_expression(u, "x"), op_assign, call);
  s->stmt_expression = expr_make_op(s->stmt_expression, op_conditional_assignment, assign);
  s->stmt_flags |= stmt_flag_conditional_assignment;
  reduction_to_call_form(s, u.unit_block);
  EXPECT_EQ(s->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(s->stmt_flags & stmt_flag_conditional_assignment, 0u);
  EXPECT_EQ(text(u, s->stmt_expression), "x = R[i385(x, e, k, i)]");
  EXPECT_EQ(s->lexical_succ, u["n"]);
  ASSERT_EQ(s->flow_succ_count, 1);
  EXPECT_EQ(s->flow_succs[0], u["n"]);
  EXPECT_IR_CONSISTENT();
}

// The reduction node without a block (operator 190) of an absolute-value extreme.
TEST_F(ReductionForm, TheAbsoluteExtremeForm) {
  test::ir_unit u = test::build_unit("@s x = intrinsic#381(e, x)\n@t x = intrinsic#381(e, f)\n@v x = intrinsic#382(e, x)\n");
  for (const char* tag : {"s", "t", "v"}) {
    statement_record* s = u[tag];
    expression_node* a = s->stmt_expression;
    expression_node* r = expr_make_op(nullptr, op_reduction, a->right_node());
    a->set_right_node(r);
  }
  reduction_to_call_form(u["s"], u.unit_block);
  reduction_to_call_form(u["t"], u.unit_block);
  reduction_to_call_form(u["v"], u.unit_block);
  EXPECT_EQ(text(u, u["s"]->stmt_expression), "x = R[<i381(x, e)>]");
  EXPECT_NE(u["s"]->stmt_marks & reported_260001, 0u);
  // Without the target among the arguments: unchanged, and still marked.
  EXPECT_EQ(text(u, u["t"]->stmt_expression), "x = <i381(e, f)>");
  EXPECT_NE(u["t"]->stmt_marks & reported_260001, 0u);
  // Another code: unchanged and unmarked.
  EXPECT_EQ(text(u, u["v"]->stmt_expression), "x = <i382(e, x)>");
  EXPECT_EQ(u["v"]->stmt_marks & reported_260001, 0u);
  EXPECT_IR_CONSISTENT();
}

// The split on its own: the occurrence and the rest; a failed split leaves the tree as it was.
TEST_F(ReductionForm, SplitTarget) {
  test::ir_unit u = test::build_unit("x = 0\n");
  expression_node* x = test::build_expression(u, "x");
  expression_node* tree = test::build_expression(u, "a * b + c - d");
  expression_node* copy = expr_copy(tree);
  expression_node* t = nullptr;
  expression_node* r = nullptr;
  EXPECT_FALSE(reduction_split_target(x, tree, op_add, t, r));
  EXPECT_EQ(expr_match(tree, copy, false, false, false, false, false, false), 0);
  expression_node* list = test::build_expression(u, "MAX(a, b, x, c)")->right_node();
  ASSERT_TRUE(reduction_split_target(x, list, op_list, t, r));
  EXPECT_EQ(text(u, t), "x");
  std::string rest;
  for (const expression_node* c = r; c != nullptr; c = c->right_node()) rest += text(u, c->left_node());
  EXPECT_EQ(rest, "abc");
  // A long sum does not exhaust the stack: too deep to search, it stays as it was.
  std::string sum = "x";
  for (int i = 0; i < 100000; ++i) sum += " + a";
  expression_node* deep = test::build_expression(u, sum);
  EXPECT_FALSE(reduction_split_target(x, deep, op_add, t, r));
}

}  // namespace
}  // namespace lor
