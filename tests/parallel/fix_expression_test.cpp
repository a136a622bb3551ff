// The normalisation of the minimum-work condition: constants and factors moved to the right side,
// conditions dropped when the default trip count makes them hold, decided constant sides, and the
// 64-bit arithmetic of the right side.
#include "parallel/fix_expression.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {
namespace {

// Builds small conditions as expression trees over integer scalars, runs the normaliser and its
// helpers on them, and compares the resulting trees as text. The parse in SetUp comes first, since
// the builders create their symbols in the unit it sets up. Each reference goes through
// variable(), which records the name under its symbol number, and text() later turns that number
// back into the name. The functions under test get the tree pointer itself and may replace or
// clear it, so the tests print the pointer after the call.
class fix_expression_test : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    parse_loop("void f(int n, int *a) { int i; for (i = 0; i < n; i++) a[i] = 0; }\n");
  }
  // Class, type and shape are set again on each call, so a repeated name is harmless: N * N is
  // built from two calls for N.
  int32_t variable(const char* name) {
    int32_t s = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name), s, r, 0, ns_ordinary);
    r = sym_fetch(s);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = expr_shape_scalar;
    names_[s] = name;
    return s;
  }
  // Leaves and negation are handled before both operands are read as nodes. Arithmetic is
  // parenthesised to show the grouping, and an operator outside the table prints as its number,
  // which makes the comparison fail visibly.
  std::string text(const expression_node* e) {
    if (e == nullptr) return "nil";
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return names_[e->right_value()];
    if (op == op_constant) return std::to_string(e->left_value());
    if (op == op_negate) return "-" + text(e->right_node());
    static const std::map<int32_t, const char*> forms = {{op_add, "+"},  {op_subtract, "-"}, {op_multiply, "*"},
                                                         {op_divide, "/"}, {op_gt, ">"},      {op_lt, "<"}};
    const auto f = forms.find(op);
    if (f == forms.end()) return "op" + std::to_string(op);
    const std::string l = text(e->left_node());
    const std::string r = text(e->right_node());
    return (op == op_gt || op == op_lt) ? l + " " + f->second + " " + r : "(" + l + " " + f->second + " " + r + ")";
  }
  // Uses the same type number as variable(), so operands and results agree.
  static expression_node* typed(expression_node* e) {
    e->type = 14;
    return e;
  }
  expression_node* ref(const char* name) { return expr_make_symref(variable(name), op_ref_use); }
  static expression_node* num(int32_t v) { return typed(expr_make_int_constant(v)); }
  static expression_node* bin(expression_node* l, int32_t op, expression_node* r) {
    return typed(expr_make_op(l, op, r));
  }
  std::map<int32_t, std::string> names_;
};

TEST_F(fix_expression_test, NormalisedConditions) {
  struct norm_case {
    const char* what;
    std::function<expression_node*()> build;
    const char* result;  // "nil" when no run-time test is left
    // Tells the two "nil" outcomes apart: 5 > 3 gives 0, 5 > 8 gives 1.
    int32_t is_false;
  };
  // Worked values: -2 * N > 20 divides by -2, which turns the comparison round to N < -10. N * N >
  // 500 takes the integer root, 22. In the last case 2147483640 + 100 exceeds the 32-bit maximum
  // 2147483647, so the constant stays on the left.
  const norm_case cases[] = {
      {"N - 1 > 20", [&] { return bin(bin(ref("N"), op_subtract, num(1)), op_gt, num(20)); }, "N > 21", 0},
      {"2 * N > 40", [&] { return bin(bin(num(2), op_multiply, ref("N")), op_gt, num(40)); }, "N > 20", 0},
      // N > 10 after the move, which the default trip count 10 makes hold.
      {"2 * N > 20", [&] { return bin(bin(num(2), op_multiply, ref("N")), op_gt, num(20)); }, "nil", 0},
      {"-2 * N > 20", [&] { return bin(bin(num(-2), op_multiply, ref("N")), op_gt, num(20)); }, "N < -10", 0},
      {"(K - 5) / 3 > 7",
       [&] { return bin(bin(bin(ref("K"), op_subtract, num(5)), op_divide, num(3)), op_gt, num(7)); }, "K > 26", 0},
      {"N * N > 500", [&] { return bin(bin(ref("N"), op_multiply, ref("N")), op_gt, num(500)); }, "N > 22", 0},
      {"N * N > 50", [&] { return bin(bin(ref("N"), op_multiply, ref("N")), op_gt, num(50)); }, "nil", 0},
      {"K * M > 50", [&] { return bin(bin(ref("K"), op_multiply, ref("M")), op_gt, num(50)); }, "nil", 0},
      {"K + 3 > 50", [&] { return bin(bin(ref("K"), op_add, num(3)), op_gt, num(50)); }, "K > 47", 0},
      {"5 > 3 holds", [&] { return bin(bin(num(2), op_add, num(3)), op_gt, num(3)); }, "nil", 0},
      {"5 > 8 fails", [&] { return bin(bin(num(2), op_add, num(3)), op_gt, num(8)); }, "nil", 1},
      {"N > 2147483640 + 100 keeps its test",
       [&] { return bin(bin(ref("N"), op_subtract, num(100)), op_gt, num(2147483640)); }, "(N - 100) > 2147483640", 0},
  };
  for (const norm_case& c : cases) {
    SCOPED_TRACE(c.what);
    expression_node* cond = c.build();
    // Neither expected value is -1, so a call that leaves the flag unset fails.
    int32_t is_false = -1;
    fixexpr_normalise(cond, is_false);
    EXPECT_EQ(text(cond), c.result);
    EXPECT_EQ(is_false, c.is_false);
  }
  expression_node* none = nullptr;
  // A null condition must leave the flag alone; 7 would expose a write of 0 or 1.
  int32_t untouched = 7;
  fixexpr_normalise(none, untouched);
  EXPECT_EQ(untouched, 7);
}

// The root is rounded down: 22 * 22 = 484 and 23 * 23 = 529 enclose 500. Negative input gives 0.
// At the top of the range 46341 squared no longer fits in 32 bits.
TEST_F(fix_expression_test, IntegerSquareRoot) {
  const std::pair<int32_t, int32_t> cases[] = {{500, 22}, {100, 10}, {1, 1},     {2, 1},
                                               {0, 0},    {-9, 0},   {2147483647, 46340}};
  for (const auto& [v, root] : cases) EXPECT_EQ(fixexpr_isqrt(v), root) << v;
}

// A product adds degrees (1 + 1 = 2) and a division subtracts them (2 - 1 = 1). A constant counts
// as degree 0 at 9 but 1 at 10.
TEST_F(fix_expression_test, DegreeAndSmallTerms) {
  EXPECT_EQ(fixexpr_degree(bin(ref("K"), op_multiply, ref("M"))), 2);
  EXPECT_EQ(fixexpr_degree(bin(ref("K"), op_add, num(3))), 1);
  EXPECT_EQ(fixexpr_degree(bin(bin(ref("K"), op_multiply, ref("M")), op_divide, ref("N"))), 1);
  EXPECT_EQ(fixexpr_degree(num(9)), 0);
  EXPECT_EQ(fixexpr_degree(num(10)), 1);
  struct drop_case {
    std::function<expression_node*()> build;
    const char* result;
  };
  // Small constants go on either side of a sum, negative ones too, and inside both factors of a
  // product; 30 is large enough to stay. Dropping the 3 from 3 - K must leave the negation.
  const drop_case cases[] = {
      {[&] { return bin(ref("K"), op_add, num(3)); }, "K"},
      {[&] { return bin(num(3), op_add, ref("K")); }, "K"},
      {[&] { return bin(num(3), op_subtract, ref("K")); }, "-K"},
      {[&] { return bin(ref("K"), op_add, num(30)); }, "(K + 30)"},
      {[&] { return bin(bin(ref("K"), op_subtract, num(2)), op_multiply, bin(ref("M"), op_add, num(-4))); }, "(K * M)"},
  };
  for (const drop_case& c : cases) {
    expression_node* e = c.build();
    fixexpr_drop_small_terms(e);
    EXPECT_EQ(text(e), c.result);
  }
}

}  // namespace
}  // namespace lor::test
