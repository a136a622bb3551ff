/*
 * Tests divisibility by recursion over an expression tree. Literals are settled by a remainder and
 * a quotient by a literal is moved to its dividend. Otherwise a symbol, or failing that a loop
 * index, is picked as the variable and by_variable recurses on two smaller expressions, stopping
 * as soon as one of them is not shown divisible. The normalised flag travels with the cell,
 * because the shape tests rely on normal form; code that changes the tree has to clear it. The
 * entry points with const operands work on copies they free.
 */
#include "symbolic/algebra_divisible.hpp"

#include <vector>

#include "foundation/safeops.hpp"
#include "ir/exprutil.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_builders.hpp"
#include "symbolic/algebra_sign.hpp"

namespace lor {
namespace {

bool is_op(const expression_node* n, int32_t op) { return n != nullptr && n->type_of_operation == op; }
bool is_ref(const expression_node* n) {
  return n != nullptr && op_is_reference(n->type_of_operation);
}

// The first factor over the terms that is a variable of the kind, or the base of a power of one.
template <class Is> const expression_node* find_factor(const expression_node* e, Is is_var) {
  std::vector<const expression_node*> terms;
  // Sums, and below them products, are followed down the right operand, so a left operand that is
  // itself a sum counts as one term. In a + (b + c) the terms are a, b and c.
  while (is_op(e, op_add)) {
    terms.push_back(e->left.node());
    e = e->right.node();
  }
  if (e != nullptr) terms.push_back(e);
  for (const expression_node* t : terms) {
    std::vector<const expression_node*> factors;
    while (is_op(t, op_multiply)) {
      factors.push_back(t->left.node());
      t = t->right.node();
    }
    if (t != nullptr) factors.push_back(t);
    for (const expression_node* f : factors) {
      if (is_var(f)) return f;
      if (is_op(f, op_power) && is_var(f->left.node())) return f->left.node();
    }
  }
  return nullptr;
}

const expression_node* symbol_factor(const expression_node* e) { return find_factor(e, is_ref); }

// Each variable of the expression adds a level (its p(0) copy is tested in turn); past this many
// the answer is undecided, so that a sum of thousands of variables cannot exhaust the stack.
constexpr int32_t max_variable_levels = 64;

int32_t divisible(alg_cell expr, bool& normalised, int32_t d, int32_t context, int32_t level);

// A polynomial p is a multiple of d at every integer when p(0) is one and p(x + 1) - p(x) is one
// everywhere. For x**2 + x and d = 2, p(0) is 0 and the difference is 2*x + 2, whose own p(0) and
// difference are both 2.
int32_t by_variable(alg_cell expr, const expression_node* var_node, int32_t d, int32_t context, bool iteration,
                    int32_t level) {
  if (level >= max_variable_levels) return alg_div_undecided;
  expression_node* e = expr.get();
  expression_node* var = expr_copy(var_node);
  alg_rehash_tree(var);
  const int32_t n = alg_var_degree(e, var);
  // A degree below 1 leaves no variable to reduce, and the upper limit of 10 bounds how often the
  // difference is taken for one variable.
  if (n < 1 || n > 10) {
    expr_dispose(var);
    return alg_div_undecided;
  }
  // p(0) first.
  expression_node* p0 = expr_copy(e);
  expression_node* zero = alg_make_node(0, var->type);
  alg_match_ctype(alg_cell(zero), e, context);
  alg_substitute_var(alg_cell(p0), var, zero);
  expr_dispose(zero);
  bool normalised = false;
  alg_normalize_expr(alg_cell(p0), context);
  normalised = true;
  const int32_t r = divisible(alg_cell(p0), normalised, d, context, level + 1);
  expr_dispose(p0);
  // One failing value is enough to refute the whole, and an undecided p(0) cannot be mended by the
  // difference, so both codes are passed up as they are.
  if (r != alg_div_divisible) {
    expr_dispose(var);
    return r;
  }
  // Then the forward difference, of lower degree.
  expression_node* diff = iteration ? alg_difference_in_iteration(e, var->left.block(), context)
                                    : alg_difference_in_symbol(e, var, nullptr, context);
  alg_normalize_expr(alg_cell(diff), context);
  int32_t result = alg_div_undecided;
  // The recursion ends because the degree drops with each difference. If normalising did not bring
  // it down, the answer stays undecided.
  if (alg_var_degree(diff, var) < n) {
    bool done = true;
    result = divisible(alg_cell(diff), done, d, context, level + 1);
  }
  expr_dispose(diff);
  expr_dispose(var);
  return result;
}

}  // namespace

int32_t alg_find_symbol_factor(const expression_node* expr) {
  const expression_node* f = symbol_factor(expr);
  return f == nullptr ? 0 : f->right.value();
}

const expression_node* alg_find_iteration_factor(const expression_node* expr) {
  return find_factor(expr, [](const expression_node* n) { return is_op(n, op_loop_index); });
}

namespace {

int32_t divisible(alg_cell expr, bool& normalised, int32_t d, int32_t context, int32_t level) {
  // Zero divides nothing here, not even the literal 0. This also keeps the remainder below from
  // dividing by zero.
  if (d == 0) return alg_div_not_divisible;
  // Answering -1 here also keeps INT32_MIN % -1, which overflows, away from the remainder below.
  if (d == 1 || d == -1) return alg_div_divisible;
  if (!normalised) {
    alg_normalize_stages(expr, context);
    normalised = true;
  }
  expression_node* e = expr.get();
  if (e == nullptr) return alg_div_undecided;
  int32_t v = 0;
  if (is_op(e, op_constant)) {
    if (!alg_get_integer_constant(e, v)) return alg_div_undecided;
    return v % d == 0 ? alg_div_divisible : alg_div_not_divisible;
  }
  if (alg_is_literal_constant(e)) return alg_div_undecided;
  if (is_ref(e)) return alg_div_undecided;
  if (is_op(e, op_infinity)) return alg_div_divisible;
  int32_t c = 0;
  if (alg_get_divisor_constant(e, c)) {
    // x / c is a multiple of d when x is a multiple of d * c; an overflowing product decides nothing.
    int32_t dc = 0;
    // With d = 3 and c = 4 the dividend is tested against 12.
    if (!safe_multiply(dc, d, c)) return alg_div_undecided;
    bool inner = normalised;
    return divisible(alg_left_cell(e), inner, dc, context, level + 1);
  }
  if (const expression_node* s = symbol_factor(e)) return by_variable(expr, s, d, context, false, level);
  if (const expression_node* q = alg_find_iteration_factor(e)) return by_variable(expr, q, d, context, true, level);
  return alg_div_undecided;
}

}  // namespace

int32_t alg_divisible_by_integer(alg_cell expr, bool& normalised, int32_t d, int32_t context) {
  return divisible(expr, normalised, d, context, 0);
}

bool alg_is_divisible_by_integer(const expression_node* expr, int32_t d, int32_t context) {
  expression_node* copy = expr_copy(expr);
  alg_normalize_expr(alg_cell(copy), context);
  bool normalised = true;
  const int32_t r = alg_divisible_by_integer(alg_cell(copy), normalised, d, context);
  expr_dispose(copy);
  return r == alg_div_divisible;
}

// Both cells may be changed for the caller, even when the result is undecided.
int32_t alg_divisible_by_expr(alg_cell expr, bool& normalised, alg_cell divisor, int32_t context) {
  int32_t k = 0;
  if (alg_normalize_read_integer(divisor, k, context)) return alg_divisible_by_integer(expr, normalised, k, context);
  if (!normalised) {
    alg_normalize_stages(expr, context);
    normalised = true;
  }
  expression_node* f = alg_common_factor_pair(expr, divisor);
  if (f != nullptr) {
    expr_dispose(f);
    // The division by the common factor changed expr, so it must be normalised again. For 6*n by
    // 4*n the factor 2*n leaves 3 and 2, and 3 % 2 is 1, so the result is not divisible.
    normalised = false;
    if (alg_normalize_read_integer(divisor, k, context)) return alg_divisible_by_integer(expr, normalised, k, context);
  }
  return alg_div_undecided;
}

bool alg_is_divisible_by_expr(const expression_node* expr, const expression_node* divisor, int32_t context) {
  expression_node* e = expr_copy(expr);
  expression_node* d = expr_copy(divisor);
  alg_rehash_tree(e);
  alg_rehash_tree(d);
  bool normalised = false;
  const int32_t r = alg_divisible_by_expr(alg_cell(e), normalised, alg_cell(d), context);
  expr_dispose(e);
  expr_dispose(d);
  return r == alg_div_divisible;
}

}  // namespace lor
