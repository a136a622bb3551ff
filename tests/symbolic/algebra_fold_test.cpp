// Range arithmetic and folding: the folding examples, the bound pairs, the products and powers of
// ranges, and the safe forms (calls are never dropped, negative and overflowing powers).
#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_fold.hpp"

namespace lor {
namespace {

// Parses short expression texts into terms, folds them in place and compares what is printed with
// hand-worked answers; the range and bound helpers are also called directly and their return flags
// and stored bounds checked. On the usual path through folded(), term() builds and hashes a tree,
// alg_fold rewrites it, the signatures are compared with a freshly hashed copy, and the term is
// printed. Tests that build nodes by hand, or change a node's type after term(), hash the tree
// again before folding.
class fold_test : public test::algebra_test {
 protected:
  // The signature check comes before the print, so a rewrite that prints correctly but leaves a
  // parent with its old signature still fails.
  std::string folded(const std::string& text) {
    expression_node* e = term(text);
    alg_fold(e, 0x7ffff);
    check_hashes(e, text);
    return test::print_term(e);
  }
  // The text serves only the failure message. EXPECT rather than ASSERT lets the remaining rows of
  // a table run after a stale signature.
  static void check_hashes(expression_node* e, const std::string& text) {
    EXPECT_TRUE(test::signatures_current(e)) << "stale signatures after folding " << text;
  }
};

// A range prints as low:high without brackets and a negative constant in parentheses. Division
// truncates towards zero, also for negative powers: (-3) ** -2 is 1/9 and gives 0. A negative
// factor swaps the ends of a range, so -2 * [1 : 5] has ends -2 and -10 and prints (-10):(-2). In
// (-2) ** [1 : 3] the values are -2, 4 and -8, hence (-8):4, not the values at the two ends.
TEST_F(fold_test, folding_table) {
  struct row {
    const char* text;
    const char* want;
  } rows[] = {
      // Constants and identities.
      {"3 + 4 * 2", "11"},
      {"7 / 2", "3"},
      {"-7 / 2", "(-3)"},
      {"7 % -2", "1"},
      {"2147483647 + 1", "2147483647+1"},  // overflow: the node stays
      {"0 + x", "x"},
      {"x + 0", "x"},
      {"1 * x", "x"},
      {"0 * x", "0"},
      {"x * 0", "0"},
      {"0 / x", "0"},
      {"x ** 1", "x"},
      {"x ** 0", "x**0"},
      {"x / 1", "x"},
      {"x / -1", "x*(-1)"},
      {"x / 2", "x/2"},
      {"-1 * (x + y)", "x*(-1)+y*(-1)"},
      // Powers of constants.
      {"2 ** 10", "1024"},
      {"2 ** 40", "2**40"},
      {"1 ** -3", "1"},
      {"(-1) ** -3", "(-1)"},
      {"(-1) ** -2", "1"},
      {"2 ** -1", "0"},
      {"(-3) ** -2", "0"},
      {"0 ** -1", "0**(-1)"},
      // Ranges and infinities.
      {"7 + [1 : 5]", "8:12"},
      {"[1 : 5] + 7", "8:12"},
      {"-2 * [1 : 5]", "(-10):(-2)"},
      {"[1 : 2] + [3 : 4]", "(1+3):(2+4)"},
      {"[-inf : +inf]", "inf"},
      {"[3 : +inf]", "3:+inf"},
      {"[+inf : 7]", "+inf"},
      {"[x : -inf]", "-inf"},
      {"[inf : 4]", "-inf:4"},
      {"[[1 : 2] : [3 : 4]]", "1:4"},
      {"[x + -inf : y]", "-inf:y"},
      {"[4 : 4]", "4"},
      {"inf + x", "inf"},
      {"x + inf", "inf"},
      {"+inf + -inf", "inf"},
      {"+inf + +inf", "+inf"},
      {"+inf + x", "+inf+x"},
      {"3 + -inf", "-inf"},
      {"-3 * +inf", "-inf"},
      {"inf * x", "inf"},
      {"inf / x", "inf"},
      {"+inf / 0", "inf"},
      {"-inf / -3", "+inf"},
      {"+inf / 5", "+inf"},
      // Powers of ranges and infinities.
      {"2 ** [0 : n]", "1:2**n"},
      {"2 ** [1 : 3]", "2:8"},
      {"(-2) ** [1 : 3]", "(-8):4"},
      {"[2 : 5] ** 3", "8:125"},
      {"[-5 : -2] ** 2", "4:25"},
      {"[-5 : -2] ** 3", "(-125):(-8)"},
      {"[-3 : 5] ** 2", "(-3):5**2"},
      {"-inf ** 3", "-inf"},
      {"-inf ** 2", "+inf"},
      {"inf ** 2", "inf"},
      {"2 ** +inf", "+inf"},
      {"0 ** +inf", "inf"},
      {"2 ** -inf", "0"},
      {"(-1) ** -inf", "(-1)**-inf"},
      {"1 ** x", "1"},
      {"2 ** [x : -1]", "0"},
      // Relations that a range settles.
      {"5 < [6 : 9]", "1"},
      {"10 <= [2 : 9]", "0"},
      {"5 < [5 : 9]", "5.LT.5:9"},
      {"3 == [1 : 5]", "3.EQ.1:5"},
      {"[1 : 3] < [4 : 6]", "1"},
      {"[1 : 3] >= 3", "1:3.GE.3"},
      {"3 < 4", "1"},
      {"x .XOR. 1", ".NOT.x"},
      {"x ^ 1", "~x"},
      {"x .XOR. 0", "x"},
      {".NOT. 0", "1"},
      {".NOT. 5", "0"},
  };
  for (const row& r : rows) EXPECT_EQ(folded(r.text), r.want) << r.text;
}

// Each text has an identity that would normally discard an operand, such as 0 * y giving 0. Here
// that operand contains f(x), whose side effects would vanish with it.
TEST_F(fold_test, calls_are_never_dropped) {
  for (const char* text : {"0 * f(x)", "f(x) * 0", "0 / f(x)", "0 * (f(x) + 1)", "inf + f(x)", "f(x) + inf",
                           "inf * f(x)", "[+inf : f(x)]", "[f(x) : -inf]", "1 ** f(x)", "[f(x) : f(x)] ** 1"}) {
    expression_node* e = term(text);
    alg_fold(e, 0);
    int32_t calls = 0;
    std::vector<expression_node*> stack{e};
    while (!stack.empty()) {
      expression_node* n = stack.back();
      stack.pop_back();
      if (n == nullptr) continue;
      if (n->type_of_operation == op_call) ++calls;
      // An operand field is read as a node only when the operator has that operand; a constant,
      // for one, keeps its value in left.
      if (op_has_left(n->type_of_operation)) stack.push_back(n->left.node());
      if (op_has_right(n->type_of_operation)) stack.push_back(n->right.node());
    }
    // At least one call is asked for, not the original number, so the two equal calls of [f(x) :
    // f(x)] may become one.
    EXPECT_GE(calls, 1) << text << " lost its call";
  }
  // A call without side effects (the callee's attribute bit) may go.
  EXPECT_EQ(folded("0 * h(x)"), "0");
}

TEST_F(fold_test, power_folding_switch) {
  EXPECT_EQ(folded("x ** 0"), "x**0");
  // The same text is folded before and after this change, so only the switch can account for x **
  // 0 turning into 1.
  switch_block.power_folding_switch = 2;
  EXPECT_EQ(folded("x ** 0"), "1");
  // Even with the switch at 2, the power must stay when its base holds a call, since replacing it
  // by 1 would drop the call.
  expression_node* kept = term("f(x) ** 0");
  alg_fold(kept, 0);
  EXPECT_EQ(kept->type_of_operation, op_power);
}

TEST_F(fold_test, logical_operators_with_a_constant) {
  switch_block.logical_model = 3;  // logical and integer values decide
  auto logical = [&](const std::string& text) {
    expression_node* e = term(text);
    // The constants of these cases are logical.
    std::vector<expression_node*> stack{e};
    while (!stack.empty()) {
      expression_node* n = stack.back();
      stack.pop_back();
      if (n == nullptr) continue;
      if (n->type_of_operation == op_constant) n->type = 9;
      if (op_has_left(n->type_of_operation)) stack.push_back(n->left.node());
      if (op_has_right(n->type_of_operation)) stack.push_back(n->right.node());
    }
    // term() hashed the tree before the constants were retyped, so it is hashed again to let the
    // fold start from current signatures.
    alg_rehash_tree(e);
    alg_fold(e, 0);
    return test::print_term(e);
  };
  EXPECT_EQ(logical("1 .AND. p"), "p");
  EXPECT_EQ(logical("0 .AND. p"), "0");
  EXPECT_EQ(logical("p .OR. 0"), "p");
  EXPECT_EQ(logical("p .OR. 1"), "1");
  // Comparing with false is negation and comparing with true is the operand itself, so .EQV. 0 and
  // .NEQV. 1 give the same answer.
  EXPECT_EQ(logical("p .EQV. 0"), ".NOT.p");
  EXPECT_EQ(logical("p .NEQV. 1"), ".NOT.p");
  EXPECT_EQ(logical("p .EQV. 1"), "p");
  EXPECT_EQ(logical("p == 0"), ".NOT.p");
  // An undecidable constant changes nothing.
  switch_block.logical_model = 99;
  EXPECT_EQ(logical("1 .AND. p"), "1.AND.p");
}

// An integer constant moves into both bounds, as 7 + [1 : 5] gives 8:12. This literal has no
// integer value to add, so both the sum and the range must come through unchanged.
TEST_F(fold_test, literal_that_is_not_an_integer_added_to_a_range) {
  expression_node* lit = expr_new_node(true);
  lit->type_of_operation = op_array_reference_form;
  lit->type = 17;
  // The literal is hashed before the sum is built over it, because a node's signature depends on
  // those of its operands.
  alg_hash_expr(lit);
  expression_node* e = expr_make_op(lit, op_add, term("[1 : 5]"));
  alg_hash_expr(e);
  alg_fold(e, 0);
  EXPECT_EQ(e->type_of_operation, op_add);
  EXPECT_EQ(test::print_term(e->right_node()), "1:5");
}

// The operands are integer constants but the operation has type 17, so a quotient is folded only
// when it is exact: 8/4 gives 2, while 6/4 stays because truncating it to 1 would change the
// value. 65536*65536 is 2 to the power 32 and does not fit 32 bits.
TEST_F(fold_test, real_typed_nodes_over_integer_constants) {
  auto real_node = [&](int32_t a, int32_t op, int32_t b) {
    expression_node* e = expr_make_op(alg_make_node(a, 14), op, alg_make_node(b, 14));
    e->type = 17;
    alg_hash_expr(e);
    alg_fold(e, 0);
    return e;
  };
  expression_node* q = real_node(8, op_divide, 4);
  EXPECT_EQ(test::print_term(q), "2");
  // The folded constant keeps the type of the operation, not the type 14 of its operands.
  EXPECT_EQ(q->type, 17);
  EXPECT_EQ(test::print_term(real_node(6, op_divide, 4)), "6/4");
  EXPECT_EQ(test::print_term(real_node(6, op_divide, 0)), "6/0");
  EXPECT_EQ(test::print_term(real_node(3, op_power, 3)), "27");
  EXPECT_EQ(test::print_term(real_node(65536, op_multiply, 65536)), "65536*65536");
}

TEST_F(fold_test, range_products_and_powers) {
  auto product = [&](const std::string& text) {
    expression_node* e = term(text);
    const bool done = alg_range_product(e, 0);
    return (done ? "" : "kept ") + test::print_term(e);
  };
  // The signs of the ranges choose which ends are multiplied. For [1 : 2] * [-4 : -3] the low end
  // is 2*(-4) and the high end 1*(-3). The products remain as nodes, apart from those with a
  // factor of one.
  EXPECT_EQ(product("[1 : 2] * [3 : 4]"), "3:(2*4)");
  EXPECT_EQ(product("[1 : 2] * [-4 : -3]"), "(2*(-4)):(-3)");
  EXPECT_EQ(product("[-2 : -1] * [3 : 4]"), "((-2)*4):(-3)");
  EXPECT_EQ(product("[-2 : -1] * [-4 : -3]"), "3:((-2)*(-4))");
  // A range that spans zero has no fixed sign to choose the ends by, so the call returns false and
  // the tree stays as it was.
  EXPECT_EQ(product("[-2 : 1] * [3 : 4]"), "kept (-2):1*3:4");
  auto power = [&](const std::string& text) {
    expression_node* e = term(text);
    const bool done = alg_range_power(e, 0);
    return (done ? "" : "kept ") + test::print_term(e);
  };
  // The bounds come from products of the ends: 9, -15 and 25 give (-15):25. That is wider than the
  // true 0:25 but still contains each square.
  EXPECT_EQ(power("[-3 : 5] ** 2"), "(-15):25");
  EXPECT_EQ(power("[2 : 5] ** 3"), "8:125");
  EXPECT_EQ(power("[-5 : -2] ** 2"), "4:25");
  EXPECT_EQ(power("[-3 : +inf] ** 2"), "-inf:+inf");
  // Only one squaring step is done here: the products 4, -6 and 9 give (-6):9, and the remaining
  // power of 2 is left standing.
  EXPECT_EQ(power("[-2 : 3] ** 4"), "(-6):9**2");
  EXPECT_EQ(power("[x : y] ** 3"), "x**3:y**3");
  // An odd power keeps the order of the ends even when they are unknown, as in the case above. An
  // even power needs their signs, and x has none known.
  EXPECT_EQ(power("[x : 3] ** 2"), "kept x:3**2");
  EXPECT_EQ(power("[-100000 : 100000] ** 2"), "-inf:+inf");  // products beyond 32 bits
}

TEST_F(fold_test, bounds_and_power_const) {
  algebra_bound b;
  EXPECT_TRUE(alg_get_bound(term("5"), b));
  EXPECT_EQ(b.value, 5);
  EXPECT_TRUE(alg_get_bound(term("-inf"), b));
  EXPECT_EQ(b.infinity_sign, -1);
  // A plain inf carries no sign, so it cannot serve as a lower or upper bound.
  EXPECT_FALSE(alg_get_bound(term("inf"), b));
  EXPECT_FALSE(alg_get_bound(term("x"), b));
  algebra_bound out;
  alg_bound_product(out, {0, -1}, {0, -1});
  EXPECT_EQ(out.infinity_sign, 1);
  alg_bound_product(out, {-2, 0}, {0, 1});
  EXPECT_EQ(out.infinity_sign, -1);
  alg_bound_product(out, {-2, 0}, {3, 0});
  EXPECT_EQ(out.value, -6);
  // The pair starts as an empty range, low at +inf and high at -inf, so the first product, 2*3,
  // sets both ends to 6. After that -1*3 lowers only the low end.
  algebra_bound low{0, 1}, high{0, -1};
  alg_bound_extend(low, high, {2, 0}, {3, 0});
  EXPECT_EQ(low.value, 6);
  EXPECT_EQ(high.value, 6);
  alg_bound_extend(low, high, {-1, 0}, {3, 0});
  EXPECT_EQ(low.value, -3);
  alg_bound_extend(low, high, {0, 1}, {1, 0});
  EXPECT_EQ(high.infinity_sign, 1);
  expression_node* c = term("3");
  EXPECT_EQ(test::print_term(alg_power_const(c, 4, 0)), "81");
  // The helper takes over the base and clears the caller's pointer, so only the returned term may
  // be used afterwards.
  EXPECT_EQ(c, nullptr);
  expression_node* i = term("-inf");
  EXPECT_EQ(test::print_term(alg_power_const(i, 2, 0)), "+inf");
  expression_node* x = term("x");
  EXPECT_EQ(test::print_term(alg_power_const(x, -2, 0)), "x**(-2)");
  expression_node* big = term("2");
  // 2 to the power 31 is one more than the largest 32-bit signed value, so the power node is kept.
  EXPECT_EQ(test::print_term(alg_power_const(big, 31, 0)), "2**31");
  // The search goes down through nested sums and the sign must match. An infinity inside a product
  // is not a term of the sum.
  EXPECT_TRUE(alg_sum_has_infinity(term("x + (y + -inf)"), -1));
  EXPECT_FALSE(alg_sum_has_infinity(term("x + (y + -inf)"), 1));
  EXPECT_FALSE(alg_sum_has_infinity(term("x * -inf"), -1));
}

// True means the relation holds for every pair of values from the two sides; false means only that
// this is not proven. [1 : 3] <= [3 : 5] holds, but < does not, because both sides can be 3.
TEST_F(fold_test, relation_decisions) {
  struct row {
    const char* a;
    const char* b;
    int32_t relation;
    bool holds;
  } rows[] = {
      {"3", "3", op_eq, true},          {"3", "4", op_ne, true},         {"3", "4", op_lt, false},
      {"3", "[4 : 9]", op_lt, true},    {"4", "[4 : 9]", op_le, true},   {"10", "[4 : 9]", op_gt, true},
      {"9", "[4 : 9]", op_ge, true},    {"[1 : 3]", "4", op_lt, true},   {"[5 : 6]", "4", op_gt, true},
      {"[1 : 3]", "[3 : 5]", op_le, true}, {"[1 : 3]", "[3 : 5]", op_lt, false}, {"3", "[1 : 5]", op_eq, false},
      {"x", "[4 : 9]", op_lt, false},   {"3", "[x : 9]", op_lt, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(alg_relation_holds(term(r.a), term(r.b), r.relation), r.holds) << r.a << " " << r.relation << " " << r.b;
}

// One tree leans left and the other right, each 100000 levels deep, so a fold that recursed along
// either operand would use a stack frame per level.
TEST_F(fold_test, deep_trees_fold_without_a_deep_stack) {
  expression_node* sum = alg_make_node(0, 14);
  for (int32_t i = 0; i < 100000; ++i) sum = expr_make_op(sum, op_add, alg_make_node(1, 14));
  alg_rehash_tree(sum);
  alg_fold(sum, 0);
  EXPECT_EQ(test::print_term(sum), "100000");
  expression_node* right = term("x");
  // Each layer adds zero, so the whole chain must collapse to the single x at the bottom.
  for (int32_t i = 0; i < 100000; ++i) right = expr_make_op(alg_make_node(0, 14), op_add, right);
  alg_rehash_tree(right);
  alg_fold(right, 0);
  EXPECT_EQ(test::print_term(right), "x");
}

}  // namespace
}  // namespace lor
