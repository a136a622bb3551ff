// The serial rewriting of one assignment's reductions (the element builders, masks through the
// element-wise select, conditional assignments, compare-and-update), on assignments of parsed C
// loops put into the vector and concurrent reduction forms.
#include "parallel/serial.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parallel/engine_forms.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

class serial_test : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    serial_init();
  }
  static std::string function_with(const std::string& body) {
    return "int a[100], b[100];\ndouble d[100];\nint REDUCE_367(); int REDUCE_373(); int REDUCE_385(); int REDUCE_ABSENT;\n"
           "void g(int n)\n{\n    int i, j, s, k, x, y;\n    double q;\n    " + body + "\n}\n";
  }
  // The loop's first assignment.
  static statement_record* first_assignment(const block_record* loop) {
    for (statement_record* s : loop_body(loop))
      if (s->type_of_statement == stmt_kind_assignment) return s;
    return nullptr;
  }
  static expression_node* mask_of(expression_node* condition) { return expr_make_op(nullptr, op_mask_item, condition); }
  // A copy of the subscripted reference over the array of the given name.
  static expression_node* over(const expression_node* reference, const char* array) {
    int32_t symbol = 0;
    sym_lookup_text(cs(array), symbol, 0, ns_ordinary);
    expression_node* c = expr_copy(reference);
    c->left_node()->set_right_value(symbol);
    return c;
  }
  // The mask b[i] > 0 for the element's subscript.
  static expression_node* positive_b(const expression_node* element) {
    return mask_of(expr_make_op(over(element, "b"), op_gt, expr_make_int_constant(0)));
  }
  // The kinds of the loop's statements.
  static std::vector<std::string> kinds_of(const block_record* loop) {
    std::vector<std::string> kinds;
    for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
      kinds.push_back(ir_kind_name(s->type_of_statement));
      if (s == loop->block_last) break;
    }
    return kinds;
  }
};

// A kind-6 loop: the value's last operand x of s = s op x becomes a reduction over x, with an
// optional mask; the rewrite gives the element, under the mask through select (122).
TEST_F(serial_test, ElementsOfVectorReductions) {
  struct element_case {
    const char* update;
    int32_t code;
    bool masked;
    std::string value;  // the value afterwards, prefix form, symbols by name
    int32_t neutral_type;  // the type of the select's neutral value
  };
  const element_case cases[] = {
      {"s = s + a[i];", 638, false, "(11 s (54 a i))", 0},
      {"s = s + a[i];", 638, true, "(11 s (65 (72 (54 a i) (72 0 (72 (22 (54 b i) 0) nil)))))", 14},
      {"q = q * d[i];", 520, true, "(13 q (65 (72 (54 d i) (72 1 (72 (22 (54 b i) 0) nil)))))", 17},
      {"s = s * a[i];", 520, false, "(13 s (54 a i))", 0},
      {"s = s || a[i];", 35, false, "(27 s (54 a i))", 0},
      {"s = s && a[i];", 22, true, "(25 s (65 (72 (54 a i) (72 1 (72 (22 (54 b i) 0) nil)))))", 14},
  };
  for (const element_case& c : cases) {
    SCOPED_TRACE(std::string(c.update) + (c.masked ? " masked" : ""));
    block_record* loop = parse_loop(function_with(std::string("for (i = 0; i < n; i++) ") + c.update));
    ASSERT_NE(loop, nullptr);
    engine_mark_reduction_loop(loop);
    statement_record* s = first_assignment(loop);
    expression_node* v = s->stmt_expression->right_node();
    std::vector<expression_node*> arguments{v->right_node()};
    if (c.masked) arguments.push_back(positive_b(arguments[0]));
    v->set_right_node(reduction_node(op_reduction, loop, intrinsic(c.code, arguments, s->stmt_expression->type)));
    serial_rewrite_reduction(loop, s, 0);
    EXPECT_EQ(named_expression(s->stmt_expression->right_node()), c.value);
    EXPECT_NE(s->stmt_flags & stmt_flag_restructured, 0u);
    if (c.masked) {
      const expression_node* select = s->stmt_expression->right_node()->right_node();
      ASSERT_EQ(select->type_of_operation, op_intrinsic_call);
      EXPECT_EQ(select->left_value(), serial_code_select);
      EXPECT_EQ(select->right_node()->right_node()->left_node()->type, c.neutral_type);
    }
  }
}

// A dot product multiplies its two values; a maximum value joins the enclosing MAX call, and under
// a mask the statement goes under an IF on it.
TEST_F(serial_test, DotProductAndMaximumValues) {
  block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) { s = s + a[i]; x = x + b[i]; }"));
  ASSERT_NE(loop, nullptr);
  engine_mark_reduction_loop(loop);
  std::vector<statement_record*> body = loop_body(loop);
  // s = s + DOT(a[i], b[i])
  statement_record* dot = body[0];
  expression_node* v = dot->stmt_expression->right_node();
  expression_node* ai = v->right_node();
  v->set_right_node(reduction_node(op_reduction, loop, intrinsic(serial_code_dot, {ai, over(ai, "b")}, 14)));
  // x = MAX(x, REDUCE(VMAX(b[i], a[i], MASK= b[i] > 0)))
  statement_record* max = body[1];
  expression_node* e = max->stmt_expression;
  expression_node* bi = expr_copy(e->right_node()->right_node());
  expression_node* old = e->right_node();
  expr_dispose(old);
  expression_node* inner =
      reduction_node(op_reduction, loop, intrinsic(serial_code_max_value, {bi, over(bi, "a"), positive_b(bi)}, 14));
  e->set_right_node(intrinsic(464, {expr_make_symref(e->left_node()->right_value(), op_ref_use), inner}, 14));
  serial_rewrite_reduction(loop, dot, 0);
  serial_rewrite_reduction(loop, max, 0);
  EXPECT_EQ(named_expression(dot->stmt_expression->right_node()), "(11 s (13 (54 a i) (54 b i)))");
  EXPECT_EQ(named_expression(max->stmt_expression->right_node()), "(65 (72 x (72 (54 b i) (72 (54 a i) nil))))");
  EXPECT_EQ(kinds_of(loop), (std::vector<std::string>{"kind 51", "assign", "logical-if", "assign", "end-logical-if",
                                                      "kind 52"}));
  EXPECT_EQ(named_expression(max->lexical_pred->stmt_expression), "(22 (54 b i) 0)");
  EXPECT_IR_CONSISTENT();
}

// Which reductions count: 190 only in a kind-6 loop, 191 / 217 only for the loop being rewritten;
// another loop's reduction is left alone. A concurrent reduction of the element group in its update
// form (current value, contribution) becomes the plain update.
TEST_F(serial_test, WhichReductionsAreRewritten) {
  std::vector<block_record*> loops = parse_loops(function_with("for (i = 0; i < n; i++) for (j = 0; j < n; j++) s = s + a[j];"));
  ASSERT_EQ(loops.size(), 2u);
  block_record* outer = loops[0];
  block_record* inner = loops[1];
  statement_record* s = first_assignment(inner);
  reduction_to_call_form(s, inner);
  const std::string form = named_expression(s->stmt_expression->right_node());
  // Rewriting for the outer loop leaves the inner loop's reduction alone.
  serial_rewrite_reduction(outer, s, 0);
  EXPECT_EQ(named_expression(s->stmt_expression->right_node()), form);
  EXPECT_NE(s->stmt_flags & stmt_flag_restructured, 0u);
  // For its own loop it becomes the plain sum; so does the vector reduction form.
  serial_rewrite_reduction(inner, s, 0);
  EXPECT_EQ(named_expression(s->stmt_expression->right_node()), "(11 s (54 a j))");
  reduction_to_call_form(s, inner);
  s->stmt_expression->right_node()->type_of_operation = op_v_reduction;
  serial_rewrite_reduction(inner, s, 0);
  EXPECT_EQ(named_expression(s->stmt_expression->right_node()), "(11 s (54 a j))");
  // A 190 node outside a kind-6 loop is transparent.
  expression_node* v = s->stmt_expression->right_node();
  v->set_right_node(reduction_node(op_reduction, inner, intrinsic(serial_code_sum, {v->right_node()}, 14)));
  const std::string transparent = named_expression(s->stmt_expression);
  serial_rewrite_reduction(inner, s, 0);
  EXPECT_EQ(named_expression(s->stmt_expression), transparent);
}

// Conditional assignments and compare-and-update in a concurrent loop made serial: assignments
// under the IF; a derived current value, or no target, leaves only the location assignments.
TEST_F(serial_test, ConditionalAndCompareAndUpdate) {
  struct assignment_case {
    const char* update;
    bool no_target;
    std::vector<std::string> kinds;
    std::vector<std::string> statements;  // the IF's condition, then the assignments
  };
  const assignment_case cases[] = {
      {"x = REDUCE_367(b[i] > 1, x, a[i], y, i);", false,
       {"kind 45", "if", "assign", "assign", "endif", "kind 46"}, {"(22 (54 b i) 1)", "(184 x= (54 a i))", "(184 y= i)"}},
      {"x = REDUCE_373(b[i] > 1, x, a[i]);", false,
       {"kind 45", "logical-if", "assign", "end-logical-if", "kind 46"}, {"(22 (54 b i) 1)", "(184 x= (54 a i))"}},
      {"s = REDUCE_385(s, a[i], k, i);", false,
       {"kind 45", "if", "assign", "assign", "endif", "kind 46"}, {"(18 s (54 a i))", "(184 s= (54 a i))", "(184 k= i)"}},
      {"k = REDUCE_385(REDUCE_ABSENT, a[i], k, i);", false,
       {"kind 45", "logical-if", "assign", "end-logical-if", "kind 46"}, {"(18 (54 a k) (54 a i))", "(184 k= i)"}},
      {"s = REDUCE_385(s, a[i], k, i);", true,
       {"kind 45", "logical-if", "assign", "end-logical-if", "kind 46"}, {"(18 s (54 a i))", "(184 k= i)"}},
  };
  for (const assignment_case& c : cases) {
    SCOPED_TRACE(std::string(c.update) + (c.no_target ? " without target" : ""));
    block_record* loop = parse_loop(function_with(std::string("for (i = 0; i < n; i++) ") + c.update));
    ASSERT_NE(loop, nullptr);
    engine_mark_concurrent(loop);
    statement_record* s = first_assignment(loop);
    ASSERT_TRUE(engine_reduce_call(s, loop, op_c_reduction));
    if (c.no_target) {
      expression_node* t = s->stmt_expression->left_node();
      s->stmt_expression->set_left_node(nullptr);
      expr_dispose(t);
    }
    serial_rewrite_reduction(loop, s, 0);
    EXPECT_EQ(kinds_of(loop), c.kinds) << ir_dump();
    std::vector<std::string> got;
    for (statement_record* x : loop_body(loop))
      if (x->stmt_expression != nullptr) got.push_back(named_expression(x->stmt_expression));
    EXPECT_EQ(got, c.statements) << ir_dump();
    EXPECT_IR_CONSISTENT();
  }
}

// A reduction node over anything but an intrinsic call stops the run.
TEST_F(serial_test, ReductionNodeWithoutIntrinsicStops) {
  struct stop_case {
    int32_t op;
    bool kind6;
    const char* text;
  };
  const stop_case cases[] = {{op_reduction, true, "OP_REDUCTION no intrin"},
                             {op_c_reduction, false, "OP_CONC/NEW/ATOMIC_RED not intrinsic"},
                             {op_v_reduction, false, "OP_VECT_RED not intrinsic"}};
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.text);
    block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) s = s + a[i];"));
    ASSERT_NE(loop, nullptr);
    if (c.kind6) engine_mark_reduction_loop(loop);
    statement_record* s = first_assignment(loop);
    expression_node* v = s->stmt_expression->right_node();
    v->set_right_node(reduction_node(c.op, loop, v->right_node()));
    const child_result r = run_in_child([&] { serial_rewrite_reduction(loop, s, 0); });
    EXPECT_NE(r.status, 0);
    // The report holds the text's first 30 characters.
    EXPECT_NE(r.err.find(std::string(c.text).substr(0, 30)), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace lor::test
