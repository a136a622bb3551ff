// The normaliser and its stages on small terms: normal forms, rewrite, unification and intrinsic
// rules, builders and common factors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/safeops.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_builders.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_fold.hpp"
#include "symbolic/algebra_terms.hpp"
#include "symbolic/algebra_intrinsics.hpp"
#include "symbolic/algebra_rewrite.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/algebra_unify.hpp"

namespace lor {
namespace {

// Every test here works on trees it owns: term() and normalised() hand back a tree that the test
// must dispose, while normal() and same_normal() dispose their own and return only a string or a
// flag.
class normalise_test : public test::algebra_test {
 protected:
  // GoogleTest calls this before each test, so the module is initialised anew each time, after the
  // base fixture is ready.
  void SetUp() override {
    algebra_test::SetUp();
    algebra_module_init();
  }
  // The normaliser is expected to return false for each text. EXPECT rather than ASSERT keeps the
  // function going after a failure, so the caller still gets a tree to dispose.
  expression_node* normalised(const std::string& text, int32_t context = alg_context_default) {
    expression_node* e = term(text);
    EXPECT_FALSE(alg_normalize_expr(e, context));
    return e;
  }
  // The text is copied into s before the tree goes, so the result does not depend on any node.
  std::string normal(const std::string& text) {
    expression_node* e = normalised(text);
    std::string s = test::print_term(e);
    expr_dispose(e);
    return s;
  }
  // Whether two texts normalise to structurally equal trees.
  bool same_normal(const std::string& a, const std::string& b) {
    expression_node* x = normalised(a);
    expression_node* y = normalised(b);
    // Structure and signature must both agree, so equal trees with different signatures count as a
    // mismatch too.
    const bool equal = alg_exprs_equal(x, y) && alg_signature(x) == alg_signature(y);
    expr_dispose(x);
    expr_dispose(y);
    return equal;
  }
};

struct normal_case {
  const char* input;
  const char* expected;
};

TEST_F(normalise_test, normal_forms) {
  // Subtraction shows up as a product with -1, and an integer relation is moved to one side: i < n
  // is n - i - 1 >= 0, printed as n+(i*(-1)+(-1)).GE.0. MOD takes the sign of its first argument,
  // so MOD(-7, 2) is -1. In MIN([1 : n], 5) the lower bound 1 is already below 5, so only the
  // upper bound keeps a MIN.
  const normal_case cases[] = {
      {"x - x", "0"},
      {"i < n", "n+(i*(-1)+(-1)).GE.0"},
      {"i <= n", "n+i*(-1).GE.0"},
      {"i > n", "i+(n*(-1)+(-1)).GE.0"},
      {"2*x + 3*x", "x*5"},
      {"x + x", "x*2"},
      {"x * x ** 2", "x**3"},
      {"i * (i + 1) / 2 + 1", "(i+(i**2+2))/2"},
      {"i / 2 + 1", "i/2+1"},
      {"(i*(i+1))/2 - (i*i + i)/2", "0"},
      {"(x + y) * 3", "y*3+x*3"},
      {"(a + b) * (a - b)", "a**2+b**2*(-1)"},
      {"(a + b) * (a + b) - a*a - 2*a*b - b*b", "0"},
      {"-(-x)", "x"},
      {"[-inf : +inf]", "inf"},
      {"MAX(3, x, 7)", "MAX(x,7)"},
      {"MIN(3, x, 7)", "MIN(x,3)"},
      {"MAX(2 * i, 4 * j)", "MAX(i,j*2)*2"},
      {"MAX(5, 5)", "5"},
      {"MAX(x, +inf)", "+inf"},
      {"MAX(x, -inf)", "MAX(x,-inf)"},
      {"MIN([1 : n], 5)", "1:MIN(n,5)"},
      {"MOD(-7, 2)", "(-1)"},
      {"MOD(6, 4)", "2"},
      {"MOD(-8, -1)", "0"},
      {"ABS(-3)", "3"},
      {"DIM(7, 3)", "4"},
      {"SIGN(3, -2)", "(-3)"},
      {"SQRT(49)", "7"},
  };
  for (const normal_case& c : cases) EXPECT_EQ(normal(c.input), c.expected) << c.input;
}

TEST_F(normalise_test, equal_by_algebra_normalise_alike) {
  // These pairs are compared as trees, so the cases do not depend on which of the possible orders
  // the normal form picks.
  const std::pair<const char*, const char*> cases[] = {
      {"(x + 1) * (x - 1)", "x * x - 1"},
      {"(a + b) ** 3", "a**3 + 3*a*a*b + 3*a*b**2 + b*b*b"},
      {"2 * (x + y) - y", "x + x + y"},
      {"MAX(i + 1, j + 1)", "1 + MAX(j, i)"},
      {"x * y * x", "y * x ** 2"},
  };
  for (auto [a, b] : cases) EXPECT_TRUE(same_normal(a, b)) << a << " vs " << b;
  // The counter-check: without one unequal pair, a comparison that always answered true would pass
  // the loop above.
  EXPECT_FALSE(same_normal("x * y", "x + y"));
}

TEST_F(normalise_test, gathered_quotient_carries_the_rational_mark) {
  // One of i and i + 1 is even, so the division by 2 is exact and the 1 can join the numerator as
  // 2: (i + i**2 + 2) / 2.
  expression_node* e = normalised("i * (i + 1) / 2 + 1");
  ASSERT_EQ(e->type_of_operation, op_divide);
  EXPECT_TRUE(alg_has_rational_mark(e));
  EXPECT_TRUE(alg_is_integer_constant_value(e->right.node(), 2));
  expr_dispose(e);
  // Not provably exact: the integral mark, and the two terms stay apart.
  e = normalised("i / 2 + 1");
  // Gathering would change the value here. Integer division truncates towards zero, so for i = -1
  // the sum i/2 + 1 is 0 + 1 = 1, while (i + 2)/2 is 1/2 = 0.
  ASSERT_EQ(e->type_of_operation, op_add);
  EXPECT_TRUE(alg_has_integral_mark(e->left.node()));
  expr_dispose(e);
}

TEST_F(normalise_test, nil_root_atoms_and_lists) {
  expression_node* nil = nullptr;
  EXPECT_FALSE(alg_normalize_expr(nil, alg_context_default));
  EXPECT_EQ(nil, nullptr);
  // A lone reference stays the same node.
  expression_node* x = term("x");
  // Kept to compare addresses afterwards: the check is on the identity of the node, not just on an
  // equal tree.
  expression_node* before = x;
  EXPECT_FALSE(alg_normalize_expr(x, alg_context_default));
  EXPECT_EQ(x, before);
  expr_dispose(x);
  // A list is normalised element by element and keeps its order.
  expression_node* list = expr_make_op(term("x - x"), op_list, expr_make_op(term("y + y"), op_list, nullptr));
  // The chain was put together by hand from finished terms, so its hashes are computed before the
  // normaliser sees it. Other hand-built trees in these tests get the same treatment.
  alg_rehash_tree(list);
  EXPECT_FALSE(alg_normalize_expr(list, alg_context_default));
  EXPECT_EQ(test::print_term(list->left.node()), "0");
  EXPECT_EQ(test::print_term(list->right.node()->left.node()), "y*2");
  expr_dispose(list);
}

// The second argument decides whether a call counts as an atom. A sum is none even when calls are
// let in.
TEST_F(normalise_test, atom_test) {
  expression_node* x = term("x");
  expression_node* call = term("f(x)");
  expression_node* sum = term("x + 1");
  EXPECT_TRUE(alg_is_atom(x, false));
  EXPECT_FALSE(alg_is_atom(call, false));
  EXPECT_TRUE(alg_is_atom(call, true));
  EXPECT_FALSE(alg_is_atom(sum, true));
  expr_dispose(x);
  expr_dispose(call);
  expr_dispose(sum);
}

TEST_F(normalise_test, real_relations_and_wrappers) {
  test::ir_unit u = test::build_unit("real r, s\n");
  expression_node* rel = test::to_term(test::build_expression(u, "r < s"));
  alg_normalize_expr(rel, alg_context_default);
  // The integer form n - i - 1 >= 0 relies on whole steps and does not hold for reals: r = 0.5 and
  // s = 0.9 satisfy r < s, yet s - r - 1 is -0.6. So the relation keeps its operator.
  EXPECT_EQ(rel->type_of_operation, op_lt);
  expr_dispose(rel);
  // A wrapper around a real sum stays, unless bit 0x40 asks for its removal.
  for (const int32_t context : {alg_context_default & ~alg_context_drop_wrappers, alg_context_default}) {
    expression_node* w = test::build_expression(u, "(r + s) * 2.0");
    alg_rehash_tree(w);
    alg_normalize_expr(w, context);
    // The walk tests the root and then follows left operands for as long as the node is a product,
    // so it finds a wrapper that is the leftmost factor at any depth.
    bool has_wrapper = false;
    for (expression_node* n = w; n != nullptr; n = n->type_of_operation == op_multiply ? n->left.node() : nullptr)
      has_wrapper = has_wrapper || n->type_of_operation == op_paren;
    EXPECT_EQ(has_wrapper, (context & alg_context_drop_wrappers) == 0) << context;
    expr_dispose(w);
  }
}

TEST_F(normalise_test, named_constants_become_their_values_when_they_fit) {
  const int32_t n = sym("n");
  symbol_record* s = sym_fetch(n);
  // Flag and value go into the symbol's own record, so the terms parsed from "n" later in this
  // test refer to a symbol with a known value.
  s->flags |= flag_value_known;
  s->value = 70000;
  s->type = 14;
  EXPECT_EQ(normal("n + 1"), "70001");
  // A reference whose integer type cannot hold the value keeps the name.
  int32_t narrow = 0;
  // Picks the first type from 11 to 16 that cannot hold 70000. The assertion after the loop stops
  // the test if there is none, as the case would then prove nothing.
  for (int32_t t = 11; t <= 16 && narrow == 0; ++t)
    if (!safe_is_representable(t, 70000)) narrow = t;
  ASSERT_NE(narrow, 0);
  expression_node* ref = expr_make_symref(n, op_ref_use);
  // Only this reference gets the narrow type. The symbol keeps type 14, under which the same value
  // was folded in just above.
  ref->type = narrow;
  alg_rehash_tree(ref);
  alg_normalize_expr(ref, alg_context_default);
  EXPECT_EQ(ref->type_of_operation, op_ref_use);
  expr_dispose(ref);
  // Other symbol types only through their switch.
  s->type = 12;
  s->value = 5;
  EXPECT_EQ(normal("n + 1"), "n+1");
  // With the entry for type 12 set, the known value 5 is used and n + 1 folds to 6. Before that
  // the same text kept the name.
  switch_block.alg_named_constant[12] = 1;
  EXPECT_EQ(normal("n + 1"), "6");
  // The switch block outlives this function, so the entry goes back to 0 to keep the setting out
  // of later tests.
  switch_block.alg_named_constant[12] = 0;
}

// Calls the rewrite stage alone, so the results are what its rules leave behind and not full
// normal forms. For [1 : n] * (-2) the bounds become -2 and n*(-2); the second is the smaller one
// for n >= 1 and so moves to the front.
TEST_F(normalise_test, rewrite_rules) {
  const normal_case cases[] = {
      // The bounds swap for a negative factor.
      {"[1 : n] * (-2)", "(n*(-2)):(-2)"},
      {"[1 : n] / k", "1:n/k"},
      {".NOT. .NOT. p", "p"},
      {".NOT. (p .AND. q)", ".NOT.p.OR..NOT.q"},
      {"(+inf) + (-inf)", "inf"},
  };
  for (const normal_case& c : cases) {
    expression_node* e = term(c.input);
    alg_rewrite(e, alg_context_default);
    EXPECT_EQ(test::print_term(e), c.expected) << c.input;
    expr_dispose(e);
  }
  // Nothing below a call is rewritten.
  expression_node* e = term("f((x + y) * 3)");
  alg_rewrite(e, alg_context_default);
  // The printer gives "<fail>" for this term, so the text alone says little. The next check looks
  // at the argument itself: it is still a product, where distribution would have made it a sum.
  EXPECT_EQ(test::print_term(e), "<fail>");
  EXPECT_EQ(e->right.node()->left.node()->type_of_operation, op_multiply);
  expr_dispose(e);
}

TEST_F(normalise_test, distribution_stops_at_the_term_limit) {
  // (x1 + ... + x64) * (y1 + ... + yn): 64 n terms; up to 4096 they are built, beyond the product stays.
  for (const int32_t n : {64, 65}) {
    std::string x, y;
    for (int32_t i = 1; i <= 64; ++i) x += (i > 1 ? " + x" : "x") + std::to_string(i);
    for (int32_t i = 1; i <= n; ++i) y += (i > 1 ? " + y" : "y") + std::to_string(i);
    expression_node* e = term("(" + x + ") * (" + y + ")");
    // 64 * 64 = 4096 just meets the limit, and 64 * 65 = 4160 is over it, so the two rounds stand
    // on either side of the boundary.
    EXPECT_EQ(alg_expanded_term_count(e) <= alg_rewrite_term_limit, n == 64) << n;
    alg_rewrite(e, alg_context_default);
    // A distributed product has a sum at its root. Past the limit the root is still the
    // multiplication.
    EXPECT_EQ(e->type_of_operation, n == 64 ? op_add : op_multiply) << n;
    expr_dispose(e);
  }
  // (x1 + 1) ... (x20 + 1) would have 2^20 terms.
  std::string text;
  for (int32_t i = 1; i <= 20; ++i) text += (i > 1 ? " * " : "") + std::string("(v") + std::to_string(i) + " + 1)";
  expression_node* e = term(text);
  // The count stops at the limit plus one instead of reaching 1,048,576, so "too many" is one
  // fixed value and a long product cannot overflow the counter.
  EXPECT_EQ(alg_expanded_term_count(e), alg_rewrite_term_limit + 1);
  expr_dispose(e);
}

TEST_F(normalise_test, logical_absorption) {
  const normal_case cases[] = {
      {"p .AND. p", "p"},
      {"p .AND. .NOT. p", "0"},  // the logical model's false and true
      {"p .OR. .NOT. p", "1"},
      {"p .XOR. p", "0"},
      {"x ^ x", "0"},
      {"x | ~x", "~0"},
  };
  for (const normal_case& c : cases) EXPECT_EQ(normal(c.input), c.expected) << c.input;
  // p AND (p OR q): the OR-term becomes true (the fold takes the constant out where the logical
  // model lets it).
  expression_node* e = normalised("p .AND. (p .OR. q)");
  // Where p is false the whole is false whatever q is, and where p is true so is p OR q. The
  // second operand can therefore be replaced by true without changing the result.
  ASSERT_EQ(e->type_of_operation, op_and);
  EXPECT_EQ(e->left.node()->type_of_operation, op_ref_use);
  EXPECT_TRUE(alg_is_constant_value(e->right.node(), 1));
  expr_dispose(e);
}

TEST_F(normalise_test, calls_are_never_merged) {
  // Folding the sum to 2 * f(x) would evaluate f once instead of twice, which matters if the call
  // has effects or returns a new value each time. Both calls must survive, as the tree checks
  // below confirm.
  EXPECT_EQ(normal("f(x) + f(x)"), "<fail>");
  expression_node* e = normalised("f(x) + f(x)");
  ASSERT_EQ(e->type_of_operation, op_add);
  EXPECT_EQ(e->left.node()->type_of_operation, op_call);
  EXPECT_EQ(e->right.node()->type_of_operation, op_call);
  expr_dispose(e);
}

// --- Builders and common factors. ---

TEST_F(normalise_test, builders_fold_and_consume) {
  expression_node* a = term("x + y");
  expression_node* b = alg_make_node(3, 14);
  // The constant is multiplied into the sum, so the root is an addition and not a product. The
  // builder takes over both operands: only p is disposed afterwards.
  expression_node* p = alg_make_product(alg_cell(a), alg_cell(b), alg_context_default);
  EXPECT_EQ(p->type_of_operation, op_add);
  expr_dispose(p);
  // A call whose evaluation cannot be dropped is not folded away by 0.
  expression_node* zero = alg_make_node(0, 14);
  expression_node* call = term("f(x)");
  // Null means that nothing was folded. The operands then still belong to the caller, which is why
  // both are disposed here.
  EXPECT_EQ(alg_fold_product(alg_cell(zero), alg_cell(call)), nullptr);
  expr_dispose(zero);
  expr_dispose(call);
  struct power_case {
    int32_t base, exponent;
    bool folds;
    int32_t value;
  };
  // 2**31 is 2147483648, one more than a 32-bit signed integer holds, so that fold is refused.
  // 0**0 folds to 0 in this table, whereas a variable base with exponent 0 gives 1 further down.
  const power_case powers[] = {{2, 31, false, 0}, {0, 0, true, 0}, {2, 10, true, 1024}, {1, 5, true, 1}};
  for (const power_case& c : powers) {
    expression_node* x = alg_make_node(c.base, 14);
    expression_node* y = alg_make_node(c.exponent, 14);
    expression_node* r = alg_fold_power(alg_cell(x), alg_cell(y));
    EXPECT_EQ(r != nullptr, c.folds) << c.base << "**" << c.exponent;
    // Ownership follows the result: a fold consumes x and y and leaves only r to dispose, while a
    // refusal leaves both operands with the test.
    if (r != nullptr) {
      EXPECT_TRUE(alg_is_integer_constant_value(r, c.value));
      expr_dispose(r);
    } else {
      expr_dispose(x);
      expr_dispose(y);
    }
  }
  expression_node* x = term("x");
  expression_node* k0 = alg_make_node(0, 14);
  // Exponent 0 is enough to fold, without knowing the value of x. The reference and the constant
  // are consumed along with it.
  expression_node* one = alg_fold_power(alg_cell(x), alg_cell(k0));
  EXPECT_TRUE(alg_is_integer_constant_value(one, 1));
  expr_dispose(one);
}

// The statement block runs in a child process that is expected to die, so its nodes need no
// disposal. The text is matched against what the child writes to its error stream.
TEST_F(normalise_test, power_of_nil_base_stops_the_run) {
  EXPECT_DEATH(
      {
        expression_node* a = nullptr;
        expression_node* b = alg_make_node(2, 14);
        alg_fold_power(alg_cell(a), alg_cell(b));
      },
      "left of exp is nil");
}

// The two "after" texts are what remains in each operand once the factor is taken out. A "?" in
// a_after means that the remainder is not checked.
struct factor_case {
  const char* a;
  const char* b;
  const char* factor;  // "" for none
  const char* a_after;
  const char* b_after;
};

TEST_F(normalise_test, common_factor_of_a_pair) {
  // In the first case gcd(6, 9) = 3 and both terms hold an x, so the factor is x*3, leaving 6*x*y
  // / (x*3) = y*2 and 9*x**2 / (x*3) = x*3. The literal part of the factor is positive even when
  // both coefficients are negative: -6 and -9 give 3 and leave -2 and -3.
  const factor_case cases[] = {
      {"6*x*y", "9*x**2", "x*3", "y*2", "x*3"},
      {"-6*x", "-9*x", "x*3", "(-2)", "(-3)"},
      {"x + 1", "2", "", "x+1", "2"},
      {"-6*x", "-6*x", "x*6", "(-1)", "(-1)"},
      // Candidates come from the first term only: once the terms of a share nothing, b's x does
      // not make a new candidate.
      {"x*y + z", "x", "", "?", "x"},
  };
  for (const factor_case& c : cases) {
    expression_node* a = normalised(c.a);
    expression_node* b = normalised(c.b);
    // The operands are changed in place through their cells, so a and b hold the remainders after
    // the call and the factor is a separate tree.
    expression_node* f = alg_common_factor_pair(alg_cell(a), alg_cell(b));
    EXPECT_EQ(f == nullptr ? "" : test::print_term(f), c.factor) << c.a << ", " << c.b;
    if (std::string(c.a_after) != "?") {
      EXPECT_EQ(test::print_term(a), c.a_after) << c.a;
    }
    EXPECT_EQ(test::print_term(b), c.b_after) << c.b;
    expr_dispose(f);
    expr_dispose(a);
    expr_dispose(b);
  }
}

TEST_F(normalise_test, common_terms_and_factors_of_lists) {
  auto list_of = [&](std::initializer_list<const char*> texts) {
    expression_node* l = nullptr;
    // Built from the last text to the first, because each new node is put in front of the list so
    // far. The finished list has the order of the texts.
    for (auto it = std::rbegin(texts); it != std::rend(texts); ++it) l = expr_make_op(normalised(*it), op_list, l);
    alg_rehash_tree(l);
    return l;
  };
  expression_node* l = list_of({"a + b", "a + c", "a + d"});
  // A common term must occur in all the sums of the list. Here a does; in the next list the
  // element d lacks it, and the result is null.
  expression_node* t = alg_common_terms_list(alg_cell(l));
  EXPECT_EQ(test::print_term(t), "a");
  expr_dispose(t);
  expr_dispose(l);
  l = list_of({"a + b", "a + c", "d"});
  EXPECT_EQ(alg_common_terms_list(alg_cell(l)), nullptr);
  expr_dispose(l);
  l = list_of({"4*x", "6*x*y"});
  expression_node* f = alg_common_factor_list(alg_cell(l));
  // gcd(4, 6) = 2 and both elements contain x, while y occurs in one only, so the factor is 2 * x.
  EXPECT_EQ(test::print_term(f), "x*2");
  expr_dispose(f);
  expr_dispose(l);
}

// --- Intrinsic calls. ---

TEST_F(normalise_test, min_and_max_keep_a_factor_of_unknown_sign_inside) {
  // x * MAX(i, j) is MAX(x * i, x * j) only for x >= 0.
  EXPECT_EQ(normal("MAX(x * i, x * j)"), "MAX(x*i,x*j)");
  // With x = -1, i = 1 and j = 2, MIN(-1, -2) is -2, but x * MIN(1, 2) is -1. Moving x out without
  // knowing its sign would change the value.
  EXPECT_EQ(normal("MIN(x * i, x * j)"), "MIN(x*i,x*j)");
  // An iteration number is never negative: it moves outside.
  test::ir_unit u = test::build_unit("@l do k = 1, n\nenddo\n");
  expression_node* e = test::to_term(test::build_expression(u, "MAX(ci#l * i, ci#l * j)"));
  alg_normalize_expr(e, alg_context_default);
  ASSERT_EQ(e->type_of_operation, op_multiply);
  // Which side of the product the call ends up on is left open; only the fact that the factor has
  // moved outside matters.
  EXPECT_TRUE(e->left.node()->type_of_operation == op_intrinsic_call ||
              e->right.node()->type_of_operation == op_intrinsic_call);
  expr_dispose(e);
}

TEST_F(normalise_test, absolute_value_of_ranges) {
  // A literal lower bound of 2 means no value is negative, so the range stays as it is and the
  // call goes away. With -2 and an unknown n the call stays. For [x : -3] all values are at most
  // -3, so the bounds are negated and swapped: x = -10 gives 3:10.
  const normal_case cases[] = {
      {"ABS([2 : n])", "2:n"},
      {"ABS([-2 : n])", "<int#00006>((-2):n)"},
      // A lower bound that is no literal: [-h : -l] for h <= 0, [0 : +inf] for h > 0.
      {"ABS([x : -3])", "3:(x*(-1))"},
      {"ABS([x : 4])", "0:+inf"},
      {"ABS(inf)", "0:+inf"},
      {"ABS(-inf)", "+inf"},
  };
  for (const normal_case& c : cases) EXPECT_EQ(normal(c.input), c.expected) << c.input;
  // Nested calls flatten; a product's literal factors lose their sign.
  expression_node* e = normalised("ABS(ABS(x))");
  ASSERT_EQ(e->type_of_operation, op_intrinsic_call);
  // The call's argument is the reference x itself, so just one of the two calls is left.
  EXPECT_EQ(e->right.node()->left.node()->type_of_operation, op_ref_use);
  expr_dispose(e);
  e = normalised("ABS(x * (-3))");
  EXPECT_EQ(test::print_term(e), "<int#00006>(x*3)");
  expr_dispose(e);
}

TEST_F(normalise_test, calls_without_their_argument_count_stay) {
  for (const char* text : {"MOD(x)", "ABS(x, y)", "SQRT(x, y)"}) {
    expression_node* e = term(text);
    // Copied before normalising, so there is an untouched tree to compare with. MOD has one
    // argument too few here, ABS and SQRT one too many.
    expression_node* copy = expr_copy(e);
    alg_rehash_tree(copy);
    alg_normalize_expr(e, alg_context_default);
    EXPECT_TRUE(alg_exprs_equal(e, copy)) << text;
    expr_dispose(e);
    expr_dispose(copy);
  }
}

}  // namespace
}  // namespace lor

namespace lor {
namespace {

// --- Routines the stages do not reach on these terms, each on its main path. ---

TEST_F(normalise_test, merge_like_factors_and_shared_variables) {
  expression_node* e = term("x * y * x ** 2 * 2 ** 3 * 3 ** 3");
  // Turns the product into a chain along the right operands, the shape that the loop below walks.
  alg_right_associate(e);
  alg_merge_like_factors(e, nullptr, alg_context_default);
  EXPECT_EQ(normal("x*y*x**2"), "y*x**3");
  // x, x ** 2 -> x ** 3; 2 ** 3 * 3 ** 3 -> 6 ** 3.
  bool cube = false, six = false;
  // At a product the factor is the left operand and the walk goes on to the right. The last node
  // is no product: it is itself the final factor and ends the loop.
  for (expression_node* n = e; n != nullptr; n = n->type_of_operation == op_multiply ? n->right.node() : nullptr) {
    expression_node* f = n->type_of_operation == op_multiply ? n->left.node() : n;
    if (f->type_of_operation != op_power) continue;
    int32_t base = 0;
    cube = cube || (f->left.node()->type_of_operation == op_ref_use && alg_is_integer_constant_value(f->right.node(), 3));
    // Powers with equal exponents join their bases: 2**3 * 3**3 = 8 * 27 = 216 = 6**3.
    six = six || (alg_get_constant(f->left.node(), base) && base == 6);
  }
  EXPECT_TRUE(cube) << test::print_term(e);
  EXPECT_TRUE(six) << test::print_term(e);
  expr_dispose(e);
  expression_node* t = term("x * 2 + y");
  expression_node* u = term("f(y) + 3");
  expression_node* v = term("z + 1");
  // The shared variable is y, which u holds only inside the argument of a call, so arguments are
  // searched too.
  EXPECT_TRUE(alg_shares_variable(t, u));
  EXPECT_FALSE(alg_shares_variable(t, v));
  expr_dispose(t);
  expr_dispose(u);
  expr_dispose(v);
}

TEST_F(normalise_test, common_factor_of_sum_terms_and_term_arrays) {
  expression_node* s = normalised("6 * x * y + 4 * x");
  // Takes 2 * x out of the sum in place: 6*x*y + 4*x leaves 3*y + 2 in s. That remainder is
  // normalised before the comparison because the other side is a normal form.
  expression_node* f = alg_common_factor_terms(alg_cell(s));
  EXPECT_EQ(test::print_term(f), "x*2");
  alg_normalize_expr(s, alg_context_default);
  expression_node* expected = normalised("3 * y + 2");
  EXPECT_TRUE(alg_exprs_equal(s, expected)) << test::print_term(s);
  expr_dispose(expected);
  expr_dispose(f);
  expr_dispose(s);
  algebra_term_array array;
  termarray_init(array);
  termarray_set(array, 1, term("x"));
  termarray_set(array, 2, term("f(x)"));
  termarray_set(array, 3, term("x ** 3"));
  EXPECT_FALSE(alg_array_is_empty(array));
  expression_node* x = term("x");
  EXPECT_EQ(alg_array_find_equal(array, x), 1);
  expression_node* x4 = term("x ** 4");
  int32_t d = 0;
  // Slot 1 holds x, and x**4 is x times x**3, so d receives the remaining exponent 3. Slot 3 with
  // x**3 would divide as well, but the first match is returned.
  EXPECT_EQ(alg_array_find_divisor(array, 3, x4, d), 1);
  EXPECT_EQ(d, 3);
  // The pointer must be fetched now: the next step empties the slot without disposing the call,
  // and this is then the only way left to release it.
  expression_node* call = termarray_get(array, 2);
  EXPECT_TRUE(alg_array_keep_replicable(array));
  EXPECT_EQ(termarray_get(array, 2), nullptr);
  expr_dispose(call);
  expression_node* product = nullptr;
  // Joins what is left in slots 1 and 3, skipping the emptied slot 2. The nodes move into the
  // product, so disposing it releases them. Powers are not merged at this point, hence x*x**3.
  alg_array_combine(op_multiply, array, alg_cell(product));
  alg_rehash_tree(product);
  EXPECT_EQ(test::print_term(product), "x*x**3");
  expr_dispose(product);
  expr_dispose(x);
  expr_dispose(x4);
}

TEST_F(normalise_test, argument_lists) {
  expression_node* e = term("MAX(x, y, x)");
  // The head x occurs again later in the list, so it is dropped and the later one stays. The
  // function gets the cell that holds the list, which lets it replace the head.
  alg_drop_duplicate_head(alg_right_cell(e));
  alg_rehash_tree(e);
  EXPECT_EQ(test::print_term(e), "MAX(y,x)");
  expression_node* g = term("MIN(z, 1)");
  expression_node* tail = g->right.node();
  // The list is detached from g before it is appended to e; otherwise both trees would own the
  // same nodes and dispose them twice.
  g->right.clear();
  alg_append_list(alg_right_cell(e), alg_cell(tail));
  alg_rehash_tree(e);
  EXPECT_EQ(test::print_term(e), "MAX(y,x,z,1)");
  expression_node* h = term("MAX0(a, b)");
  EXPECT_TRUE(alg_same_intrinsic_call(e, h) || !alg_same_intrinsic_call(e, g));
  expr_dispose(e);
  expr_dispose(g);
  expr_dispose(h);
}

TEST_F(normalise_test, remaining_intrinsic_rules) {
  // LEN(p // q) becomes LEN(p) + LEN(q).
  expression_node* cat = expr_make_op(term("p"), op_concat, term("q"));
  expression_node* len = expr_make_call_n(440, 1, cat);
  alg_rehash_tree(len);
  // The rule changes the tree in place: the node that was the call is now the root of the sum.
  EXPECT_TRUE(alg_simplify_length_of_concatenation(len, alg_context_default));
  ASSERT_EQ(len->type_of_operation, op_add);
  EXPECT_EQ(len->left.node()->type_of_operation, op_intrinsic_call);
  // A call node keeps the number of its intrinsic as a value on the left, so this shows that the
  // second operand is again a call of 440.
  EXPECT_EQ(len->right.node()->left.value(), 440);
  expr_dispose(len);
  // SQRT(x ** 8) halves the exponent, and x**4 is never negative, as a root must be. SQRT(8) has
  // no whole root, so the call stays, unlike SQRT(49) in the normal forms above.
  const normal_case cases[] = {
      {"intrinsic#177(x, y)", "x*y"},
      {"INT(x)", "x"},
      {"INT(7)", "7"},
      {"SQRT(x ** 8)", "x**4"},
      {"SQRT(8)", "<int#00636>(8)"},
      {"SIGN(inf, x)", "inf"},
  };
  for (const normal_case& c : cases) EXPECT_EQ(normal(c.input), c.expected) << c.input;
  int32_t v = -1;
  expression_node* e = term("x - x + 12");
  EXPECT_TRUE(alg_normalize_read_integer(e, v, alg_context_default));
  EXPECT_EQ(v, 12);
  expr_dispose(e);
  e = term("x + 1");
  EXPECT_FALSE(alg_normalize_read_integer_stages(e, v, alg_context_default));
  // A failed read sets the output to 0, overwriting the 12 from before, so a caller must go by the
  // return value and not by v.
  EXPECT_EQ(v, 0);
  expr_dispose(e);
}

TEST_F(normalise_test, stages_one_by_one) {
  expression_node* e = term("-(x - y) + z");
  // Unary plus (operator 8) over z.
  expression_node* plus = expr_new_node(true);
  plus->type_of_operation = op_unary_plus;
  plus->type = 14;
  plus->shape = expr_shape_scalar;
  // The plus node takes over z before it is put in z's place on the next line. In the other order
  // the pointer to z would be lost.
  plus->right.set_node(e->right.node());
  e->right.set_node(plus);
  alg_rehash_tree(e);
  alg_prepass(e, alg_context_default);
  // The prepass turns both minus signs into factors of -1 and drops the unary plus, but does not
  // yet multiply the outer -1 into the sum.
  EXPECT_EQ(test::print_term(e), "(x+y*(-1))*(-1)+z");
  expr_dispose(e);
  e = term("(x + 1) * y");
  EXPECT_TRUE(alg_rewrite_top_down(e, alg_context_default));
  // The top-down pass has already distributed the product, so the bottom-up pass finds nothing to
  // do and reports no change.
  EXPECT_FALSE(alg_rewrite_bottom_up(e, alg_context_default));
  EXPECT_EQ(e->type_of_operation, op_add);
  expr_dispose(e);
  e = term("~(x & y)");
  EXPECT_TRUE(alg_distribute_unary(e, 40, 37, 38));
  EXPECT_EQ(test::print_term(e), "~x|~y");
  expr_dispose(e);
  e = term("a < b");
  EXPECT_TRUE(alg_reverse_relation(e));
  // Reversing means negating: a < b becomes a >= b, not the equivalent b > a.
  EXPECT_EQ(e->type_of_operation, op_ge);
  expr_dispose(e);
  like_term_table table;
  alg_like_term_table_create(table);
  EXPECT_EQ(table.state, 0);
  expression_node* c = nullptr;
  expression_node* t = term("x");
  alg_like_term_insert(table, c, t, alg_unify_sum_mode, alg_context_default);
  expression_node* probe = term("x");
  // The probe is a separate node, so the lookup works by comparing terms and not addresses.
  EXPECT_NE(alg_like_term_lookup(table, probe), nullptr);
  alg_like_term_table_clear(table);
  // Clearing removes the entries but leaves the table usable for lookups. Only the free below
  // moves the state from 0 to -1.
  EXPECT_EQ(alg_like_term_lookup(table, probe), nullptr);
  alg_like_term_table_free(table);
  EXPECT_EQ(table.state, -1);
  expr_dispose(probe);
}

TEST_F(normalise_test, like_term_tables_rebuild_in_the_slot_order_of_a_new_sparse_map) {
  // The tables are kept between chains: one that grew large first must not change the order in
  // which a later, smaller one hands its terms back (the order of a new map of 3 expected keys).
  auto names = [](int32_t count) {
    std::vector<std::string> out;
    for (int32_t k = 0; k < count; ++k) out.push_back("v" + std::to_string(k));
    return out;
  };
  // Inserts the terms into a new table, rebuilds the sum from it and returns the hashes of the
  // terms in the order in which they come back.
  auto rebuilt_order = [&](const std::vector<std::string>& terms) {
    like_term_table table;
    alg_like_term_table_create(table);
    for (const std::string& text : terms) {
      expression_node* c = nullptr;
      expression_node* t = term(text);
      alg_like_term_insert(table, c, t, alg_unify_sum_mode, alg_context_default);
    }
    // The terms are all different, so none is combined with another and the count equals the
    // number inserted.
    EXPECT_EQ(alg_like_term_count(table), static_cast<int32_t>(terms.size()));
    expression_node* rest = nullptr;
    expression_node* quotient = nullptr;
    bool again = false;
    alg_rebuild_from_table(table, alg_context_default, rest, quotient, again, alg_unify_sum_mode);
    alg_like_term_table_free(table);
    EXPECT_EQ(quotient, nullptr);
    // The rest is a left-nested sum: its terms in order.
    std::vector<int32_t> keys;
    // The right operand is pushed before the left one, so the left is popped first and the terms
    // come out from left to right.
    std::vector<const expression_node*> pending{rest};
    while (!pending.empty()) {
      const expression_node* n = pending.back();
      pending.pop_back();
      if (n->type_of_operation == op_add) {
        pending.push_back(n->right.node());
        pending.push_back(n->left.node());
      } else {
        keys.push_back(static_cast<int32_t>(alg_hash_of(n)));
      }
    }
    expr_dispose(rest);
    return keys;
  };
  // The reference order: the same hashes are added in the same sequence to a new map, which is
  // then iterated. The terms serve only to supply their hashes and are disposed at once.
  auto map_order = [&](const std::vector<std::string>& terms) {
    sparse_assoc_type* map = nullptr;
    sparse_assoc_create(map, cs("order"), 3, 0, true, 0);
    for (const std::string& text : terms) {
      expression_node* t = term(text);
      sparse_assoc_add(static_cast<int32_t>(alg_hash_of(t)), map, 1);
      expr_dispose(t);
    }
    std::vector<int32_t> keys;
    int32_t key = 0;
    sparse_assoc_iter_start(map);
    while (sparse_assoc_iter_next(map, key) != 0) keys.push_back(key);
    sparse_assoc_destroy(map);
    return keys;
  };
  // The large table comes first on purpose, so the small ones in the loop run after storage has
  // grown. The counts there lie below, at and above the 3 expected keys.
  EXPECT_EQ(rebuilt_order(names(60)), map_order(names(60)));
  for (int32_t count : {1, 2, 3, 4, 5, 9, 17}) {
    const std::vector<std::string> terms = names(count);
    EXPECT_EQ(rebuilt_order(terms), map_order(terms)) << count;
  }
  // A table made while another lives (the rebuild of one chain may unify another) has its own
  // slots and entries.
  like_term_table outer;
  alg_like_term_table_create(outer);
  expression_node* c = nullptr;
  expression_node* x = term("x");
  alg_like_term_insert(outer, c, x, alg_unify_sum_mode, alg_context_default);
  // Runs while outer still holds its entry for x, so inserts, rebuild and free of the inner table
  // all take place beside a live one. The checks below make sure that the entry is untouched.
  EXPECT_EQ(rebuilt_order(names(9)), map_order(names(9)));
  expression_node* probe = term("x");
  like_term_entry* entry = alg_like_term_lookup(outer, probe);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(alg_exprs_equal(entry->term, probe));
  EXPECT_EQ(alg_like_term_count(outer), 1);
  // The term is reached through the entry, so it is disposed while the table still exists.
  expr_dispose(entry->term);
  alg_like_term_table_free(outer);
  expr_dispose(probe);
}

TEST_F(normalise_test, long_chains_keep_the_stack_flat) {
  // 100,000 terms, left-nested as the front end builds them: the walks use explicit stacks.
  expression_node* s = term("x");
  const int32_t y = sym("y");
  // One x and 99,999 subtracted references make 100,000 terms, with a left spine nearly as deep. A
  // walk that recursed once per level would need that many stack frames.
  for (int32_t k = 1; k < 100000; ++k) s = expr_make_op(s, op_subtract, expr_make_symref(y, op_ref_use));
  alg_rehash_tree(s);
  alg_prepass(s, alg_context_default);
  EXPECT_EQ(alg_sign_class(s, true), 7);
  expression_node* x = term("x");
  EXPECT_EQ(alg_monotonicity(s, x, 1), 4);
  // The sum has far more terms than the limit of 4096, so the count is again the capped value.
  EXPECT_EQ(alg_expanded_term_count(s), alg_rewrite_term_limit + 1);
  // No result is compared here: the point is that the rewrite, and the disposal after it, get
  // through a chain of this depth.
  alg_rewrite(s, alg_context_default);
  expr_dispose(x);
  expr_dispose(s);
}

}  // namespace
}  // namespace lor
