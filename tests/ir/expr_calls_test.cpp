// Call queries: one table of trees against every meaning of a call, and the first call met.
#include "ir/expr_calls.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "expr_fixture.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

class ExprCalls : public test::expr_test {
 protected:
  void SetUp() override {
    expr_test::SetUp();
    a = var("a", 14);
    f = var("f", 14);
    g = var("g", 14);
    d = var("d", 14);
    sym_fetch(d)->symbol_class = sym_class_intrinsic;
    p = var("p", 5);
    pure = var("pure", 14);
    sym_fetch(pure)->flags |= flag_builtin_routine;
  }
  // A node of the operator over the callee (nil: a payload word) and the argument list.
  static expression_node* call(int32_t code, expression_node* callee, expression_node* arguments) {
    return op(callee, code, arguments);
  }
  // An intrinsic call node: the intrinsic code in `left`.
  static expression_node* intrinsic(int32_t code, expression_node* arguments) {
    expression_node* n = op(nullptr, code, arguments);
    n->set_left_value(3);
    return n;
  }
  int32_t a = 0, f = 0, g = 0, d = 0, p = 0, pure = 0;
};

// The meanings in the order of the table's columns.
constexpr std::array<call_meaning, 6> meanings = {
    call_meaning::function,        call_meaning::function_or_builtin, call_meaning::program_function,
    call_meaning::unknown_effects, call_meaning::side_effects,        call_meaning::any_form};

TEST_F(ExprCalls, EachMeaningCountsItsOwnCalls) {
  struct row {
    const char* tree;
    std::function<expression_node*()> make;
    // function, function_or_builtin, program_function, unknown_effects, side_effects, any_form
    std::array<bool, 6> holds;
  };
  const row rows[] = {
      {"nil", [] { return nullptr; }, {false, false, false, false, false, false}},
      {"a + 1", [&] { return op(ref(a), op_add, num(1)); }, {false, false, false, false, false, false}},
      {"a + f(a)", [&] { return op(ref(a), op_add, call(op_call, ref(f), list({ref(a)}))); },
       {true, true, true, true, true, true}},
      {"(*p)(a), a callee that is no symbol",
       [&] { return call(op_call, op(nullptr, op_deref, ref(p)), list({ref(a)})); },
       {true, true, true, true, true, true}},
      {"builtin g(a)", [&] { return call(op_function_call, ref(g), list({ref(a)})); },
       {false, true, false, true, true, true}},
      {"builtin routine pure(a), known to have no side effects",
       [&] { return call(op_function_call, ref(pure), list({ref(a)})); }, {false, true, false, true, false, true}},
      {"intrinsic (65) over a", [&] { return intrinsic(op_intrinsic_call, list({ref(a)})); },
       {false, false, false, false, false, true}},
      {"intrinsic printed as a call (259)", [&] { return intrinsic(op_intrinsic_call2, list({ref(a)})); },
       {false, false, false, true, false, true}},
      {"CALL statement's call (69)", [&] { return call(op_subroutine_call, ref(f), list({ref(a)})); },
       {false, false, false, true, true, true}},
      {"argument holder (66)", [&] { return op(nullptr, op_argument_holder, list({ref(a)})); },
       {false, false, false, true, false, true}},
      {"a = 1 + intrinsic(f(a)): a call in an intrinsic's arguments",
       [&] {
         expression_node* argument = call(op_call, ref(f), list({ref(a)}));
         return op(ref(a, op_ref_def), op_assign, op(num(1), op_add, intrinsic(op_intrinsic_call, list({argument}))));
       },
       {true, true, true, true, true, true}},
      {"d(f(a)), an intrinsic-class callee: its arguments are not searched",
       [&] { return call(op_call, ref(d), list({call(op_call, ref(f), list({ref(a)}))})); },
       {true, true, false, true, true, true}},
      {"a call below a placeholder is not looked at",
       [&] { return op(ref(a), op_add, op(nullptr, op_placeholder, call(op_call, ref(f), nullptr))); },
       {false, false, false, false, false, false}},
  };
  for (const row& r : rows) {
    const expression_node* tree = r.make();
    for (std::size_t m = 0; m < meanings.size(); ++m) {
      EXPECT_EQ(expr_holds_call(tree, meanings[m]), r.holds[m]) << r.tree << ", meaning " << m;
      EXPECT_EQ(expr_first_call(tree, meanings[m]) != nullptr, r.holds[m]) << r.tree << ", meaning " << m;
    }
  }
}

TEST_F(ExprCalls, NodeTestLooksAtTheNodeOnly) {
  // A call nested in an addition: the addition is no call, the call node is, nil is none.
  expression_node* inner = call(op_call, ref(f), list({ref(a)}));
  expression_node* sum = op(ref(a), op_add, inner);
  for (call_meaning m : meanings) {
    EXPECT_FALSE(expr_is_call(sum, m));
    EXPECT_FALSE(expr_is_call(nullptr, m));
    EXPECT_EQ(expr_is_call(inner, m), true);
  }
  EXPECT_FALSE(expr_is_call(call(op_call, ref(d), nullptr), call_meaning::program_function));
}

TEST_F(ExprCalls, FirstCallIsTheLeftmostOutermost) {
  // g(f(a)) + f(a): a builtin call around a call, then a call.
  expression_node* inner = call(op_call, ref(f), list({ref(a)}));
  expression_node* builtin = call(op_function_call, ref(g), list({inner}));
  expression_node* later = call(op_call, ref(f), list({ref(a)}));
  expression_node* tree = op(builtin, op_add, later);
  EXPECT_EQ(expr_first_call(tree, call_meaning::function_or_builtin), builtin);
  EXPECT_EQ(expr_first_call(tree, call_meaning::any_form), builtin);
  // Without builtins the first is the call inside the builtin's arguments, before the right operand.
  EXPECT_EQ(expr_first_call(tree, call_meaning::function), inner);
  // d(f(a)) + f(a): the intrinsic-class call hides its argument from a program-function search.
  expression_node* hidden = call(op_call, ref(f), list({ref(a)}));
  expression_node* visible = call(op_call, ref(f), list({ref(a)}));
  expression_node* mixed = op(call(op_call, ref(d), list({hidden})), op_add, visible);
  EXPECT_EQ(expr_first_call(mixed, call_meaning::program_function), visible);
  EXPECT_EQ(expr_first_call(mixed, call_meaning::function), mixed->left_node());
}

}  // namespace
}  // namespace lor
