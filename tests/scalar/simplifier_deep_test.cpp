// Trees that input can make arbitrarily large: sums of 100,000 terms leaning either way, argument
// lists of 100,000 cells, long chains of products and negations. The simplifier walks them with
// an explicit stack and looks the terms of long sums up by structure, so none of them exhausts
// the stack or takes quadratic time.
#include <gtest/gtest.h>

#include <chrono>

#include "simplifier_fixture.hpp"

namespace lor::test {
namespace {

constexpr int32_t terms = 100000;

class SimplifierDeep : public simplifier_test {
 protected:
  // The trees are built with the IR's own typing: typing each node from its C type would walk the
  // whole chain below it.
  static expression_node* element(int32_t index) { return expr_make_op(v("a"), op_subscript, k(index)); }
  static expression_node* add(expression_node* l, int32_t code, expression_node* r) { return expr_make_op(l, code, r); }
  // The time one simplification takes, checked against a generous bound.
  template <class F> static double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(SimplifierDeep, ALeftLeaningSumOfDistinctTerms) {
  expression_node* t = element(0);
  for (int32_t n = 1; n < terms; ++n) t = add(t, op_add, element(n));
  const double s = seconds([&] { simplify_expr(t, 0, simplify_all_permissions); });
  EXPECT_LT(s, 20.0);
  // The sum keeps its terms in their order: the last one is the rightmost.
  ASSERT_EQ(t->type_of_operation, op_add);
  EXPECT_EQ(text(t->right_node()), "a[99999]");
  expr_dispose(t);
}

TEST_F(SimplifierDeep, ARightLeaningSumWhoseTermsCancel) {
  // i + (j + (i - (j + (i ... )))): every term comes back with a coefficient.
  expression_node* t = v("k");
  for (int32_t n = 0; n < terms; ++n) t = add(n % 2 == 0 ? v("i") : v("j"), n % 3 == 0 ? op_subtract : op_add, t);
  const double s = seconds([&] { simplify_expr(t, 0, simplify_all_permissions); });
  EXPECT_LT(s, 20.0);
  expr_dispose(t);
}

TEST_F(SimplifierDeep, ASumOfRepeatedTermsMergesIntoAFewProducts) {
  expression_node* t = v("i");
  for (int32_t n = 1; n < terms; ++n) t = add(t, op_add, v(n % 2 == 0 ? "i" : "j"));
  simplify_expr(t, 0, simplify_all_permissions);
  EXPECT_EQ(text(t), "((i*50000)+(j*50000))");
  expr_dispose(t);
}

TEST_F(SimplifierDeep, ACallWithAHundredThousandArguments) {
  expression_node* list = nullptr;
  for (int32_t n = 0; n < terms; ++n) list = expr_make_op(add(v("i"), op_add, k(0)), op_list, list);
  expression_node* callee = v("f");
  expression_node* t = expr_make_op(callee, op_call, list);
  type_node(t);
  simplify_expr(t, 0, simplify_all_permissions);
  int32_t cells = 0;
  for (const expression_node* c = t->right_node(); c != nullptr; c = c->right_node()) {
    ++cells;
    ASSERT_EQ(c->left_node()->type_of_operation, op_paren);
  }
  EXPECT_EQ(cells, terms);
  expr_dispose(t);
}

TEST_F(SimplifierDeep, LongChainsOfProductsNegationsAndLogicalOperators) {
  expression_node* product = v("i");
  expression_node* negation = v("j");
  expression_node* logical = v("k");
  for (int32_t n = 0; n < terms; ++n) {
    product = add(product, op_multiply, v(n % 2 == 0 ? "j" : "k"));
    negation = add(nullptr, op_negate, negation);
    logical = add(logical, n % 2 == 0 ? 25 : 27, v("i"));
  }
  simplify_expr(product, 0, simplify_all_permissions);
  simplify_expr(negation, 0, simplify_all_permissions);
  simplify_expr(logical, 0, simplify_all_permissions);
  EXPECT_EQ(text(negation), "j");
  expr_dispose(product);
  expr_dispose(negation);
  expr_dispose(logical);
}

}  // namespace
}  // namespace lor::test
