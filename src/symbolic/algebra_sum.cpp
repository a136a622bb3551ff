/*
 * Turns an expression in a loop's iteration symbol into a closed form in N.
 * alg_sum_over_iterations records the symbol and builds N and N - 1 in the shared state,
 * normalises the expression and hands it to algsum_sum_term, which splits it at additions. Each
 * term is parted into a coefficient without the symbol and a power of it, and algsum_power_sum
 * supplies the polynomial for that power. A nil from any step makes the whole result nil, after
 * the partial trees are disposed of.
 */
#include "symbolic/algebra_sum.hpp"

#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_divisible.hpp"
#include "symbolic/algebra_scratch.hpp"

namespace lor {
namespace {

struct algebra_sum_state {
  bool initialised = false;
  // The state of one call of alg_sum_over_iterations.
  int32_t symbol = 0;
  block_record* loop = nullptr;
  expression_node* n = nullptr;  // the iteration number N
  expression_node* m = nullptr;  // N - 1
};
// Holds one call at a time: the helpers read the symbol, N and N - 1 from here, so a nested
// alg_sum_over_iterations would overwrite them.
algebra_sum_state st;

// The node takes the type of its left operand and is hashed at once, so operands must be complete
// before they are passed in.
expression_node* sum_make(int32_t op, expression_node* l, expression_node* r) {
  expression_node* x = expr_make_op(l, op, r);
  x->type = l->type;
  x->shape = expr_shape_scalar;
  alg_hash_expr(x);
  return x;
}
// Narrows to 32 bits, so callers check the range of a computed value first.
expression_node* sum_int(int64_t v) { return alg_make_node(static_cast<int32_t>(v), st.n->type); }
// Every use gets its own copy, so a result shares no node with st.n or st.m and outlives them.
expression_node* sum_n() { return expr_copy(st.n); }
expression_node* sum_m() { return expr_copy(st.m); }
// N ** p as a product of copies of N, left to right (p >= 1).
expression_node* sum_n_power(int32_t p) {
  expression_node* x = sum_n();
  for (int32_t i = 1; i < p; ++i) x = sum_make(op_multiply, x, sum_n());
  return x;
}
bool sum_is_symbol(const expression_node* e) {
  return e != nullptr && e->type_of_operation == op_ref_use && e->right.value() == st.symbol;
}
// s ** c with c an integer constant: c.
bool sum_symbol_power(const expression_node* e, int32_t& c) {
  return e != nullptr && e->type_of_operation == op_power && sum_is_symbol(e->left.node()) &&
         alg_get_integer_constant(e->right.node(), c);
}
bool sum_mentions(const expression_node* e) { return expr_references_symbol(st.symbol, e); }

// Signs are dropped and a zero yields the other value: (12, -18) gives 6, (0, 5) gives 5.
int64_t sum_gcd(int64_t a, int64_t b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}
bool sum_mul(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool sum_add(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// One non-sum term.
expression_node* sum_one_term(const expression_node* t) {
  int32_t c = 0;
  if (t->type_of_operation == op_multiply) {
    expression_node* coefficient = nullptr;
    int32_t k = 0;
    // Products are followed through right operands only. For 5 * (s * s ** 2) the coefficient
    // becomes 5 and k becomes 1 + 2 = 3.
    const expression_node* node = t;
    while (true) {
      const bool last = node->type_of_operation != op_multiply;
      const expression_node* factor = last ? node : node->left.node();
      if (!sum_mentions(factor)) {
        expression_node* f = expr_copy(factor);
        coefficient = coefficient == nullptr ? f : sum_make(op_multiply, f, coefficient);
      } else if (sum_is_symbol(factor)) {
        ++k;
      } else if (sum_symbol_power(factor, c)) {
        k += c;
      } else {
        // The symbol sits inside something other than a plain power, such as a factor s + 1, so
        // there is no closed form here.
        expr_dispose(coefficient);
        return nullptr;
      }
      if (last) break;
      node = node->right.node();
    }
    expression_node* p = algsum_power_sum(k);
    if (p == nullptr) {
      expr_dispose(coefficient);
      return nullptr;
    }
    return coefficient == nullptr ? p : sum_make(op_multiply, coefficient, p);
  }
  // A term without the symbol adds the same value N times.
  if (!sum_mentions(t)) return sum_make(op_multiply, sum_n(), expr_copy(t));
  if (sum_is_symbol(t)) return algsum_power_sum(1);
  if (sum_symbol_power(t, c)) return algsum_power_sum(c);
  // Exact divisibility is required because truncation would break the sum: s / 2 over s = 0 .. 3
  // gives 0 + 0 + 1 + 1 = 2, while the summed dividend gives 6 / 2 = 3.
  if (t->type_of_operation == op_divide && type_is_integer(t->left.node()->type) &&
      alg_is_divisible_by_expr(t->left.node(), t->right.node(), alg_context_default)) {
    expression_node* a = algsum_sum_term(t->left.node());
    if (a == nullptr) return nullptr;
    return sum_make(op_divide, a, expr_copy(t->right.node()));
  }
  return nullptr;
}

}  // namespace

void algebra_sum_module_init() { st = algebra_sum_state{}, st.initialised = true; }
bool algebra_sum_initialised() { return st.initialised; }
void algebra_sum_module_reset() { st = algebra_sum_state{}; }

// The sign ends up in the numerator: 6/-4 becomes -3/2. A zero numerator gives 0/1, and 0/0 is
// left as it is.
void algsum_reduce_fraction(int64_t& numerator, int64_t& denominator) {
  if (numerator == 0 && denominator == 0) return;
  const int64_t g = sum_gcd(numerator, denominator);
  if (g > 1) numerator /= g, denominator /= g;
  if (denominator < 0) numerator = -numerator, denominator = -denominator;
}

// Reducing after each factor keeps the products small: C(5, 2) runs 5/2, then 20/2 = 10/1.
int64_t algsum_binomial(int32_t n, int32_t k) {
  if (k < 0 || k > n) return 0;
  int64_t num = 1, den = 1;
  for (int32_t i = 0; i < k; ++i) {
    num *= n - i;
    den *= k - i;
    algsum_reduce_fraction(num, den);
  }
  return num / den;
}

// Both arrays need k + 1 entries. Each Bm is minus the sum of C(m+1, j) * Bj over j < m, divided
// by m + 1: for m = 2, 1 - 3/2 = -1/2, over 3 is -1/6, so B2 = 1/6.
bool algsum_bernoulli(int32_t k, int64_t* numerators, int64_t* denominators) {
  numerators[0] = 1;
  denominators[0] = 1;
  for (int32_t m = 1; m <= k; ++m) {
    int64_t a = 0, b = 1;
    for (int32_t j = 0; j < m; ++j) {
      int64_t x = 0, y = 0, z = 0;
      // Adds C(m+1, j) * Bj to a/b by cross-multiplying; b is updated last because the earlier
      // products need its old value.
      if (!sum_mul(numerators[j], algsum_binomial(m + 1, j), x) || !sum_mul(x, b, x) ||
          !sum_mul(denominators[j], a, y) || !sum_add(x, y, z) || !sum_mul(b, denominators[j], b))
        return false;
      a = z;
      algsum_reduce_fraction(a, b);
    }
    if (!sum_mul(b, m + 1, b)) return false;
    algsum_reduce_fraction(a, b);
    numerators[m] = -a;
    denominators[m] = b;
  }
  return true;
}

expression_node* algsum_power_sum(int32_t k) {
  switch (k) {
    case 0:
      return sum_n();
    case 1:
      // The product is formed before the division; of N and N - 1 one is even, so halving is
      // exact.
      return sum_make(op_divide, sum_make(op_multiply, sum_n(), sum_m()), sum_int(2));
    case 2: {
      // For N = 4 this is 3 * (4 * 7) / 6 = 14, which is 0 + 1 + 4 + 9.
      expression_node* twice = sum_make(op_add, sum_make(op_multiply, sum_int(2), sum_m()), sum_int(1));
      return sum_make(op_divide, sum_make(op_multiply, sum_m(), sum_make(op_multiply, sum_n(), twice)), sum_int(6));
    }
    case 3:
      return sum_make(op_divide,
                      sum_make(op_multiply, sum_make(op_multiply, sum_m(), sum_m()),
                               sum_make(op_multiply, sum_n(), sum_n())),
                      sum_int(4));
    default:
      break;
  }
  if (k < 0 || k > 18) return nullptr;
  // (1 / (k+1)) * sum_j C(k+1, j) * Bj * N ** (k+1-j), brought over one common denominator so that
  // the only division is exact: the numerator polynomial is a multiple of it at every integer N.
  std::vector<int64_t> bn(static_cast<std::size_t>(k) + 1), bd(static_cast<std::size_t>(k) + 1);
  // For k = 4 the coefficients are 1/5, -1/2, 1/3, 0 and -1/30, so common becomes 30 and the
  // result is (6N**5 - 15N**4 + 10N**3 - N) / 30; N = 3 gives 510 / 30 = 17.
  if (!algsum_bernoulli(k, bn.data(), bd.data())) return nullptr;
  std::vector<int64_t> cn(static_cast<std::size_t>(k) + 1), cd(static_cast<std::size_t>(k) + 1);
  int64_t common = 1;
  for (int32_t j = 0; j <= k; ++j) {
    int64_t num = 0, den = 0;
    if (!sum_mul(algsum_binomial(k + 1, j), bn[j], num) || !sum_mul(bd[j], k + 1, den)) return nullptr;
    algsum_reduce_fraction(num, den);
    cn[j] = num, cd[j] = den;
    // Least common multiple, dividing before multiplying to keep the intermediate small; zero
    // coefficients have no say in it.
    if (num != 0 && !sum_mul(common / sum_gcd(common, den), den, common)) return nullptr;
  }
  expression_node* p = nullptr;
  // Runs from the lowest power up and puts each new term on the left, so the highest power ends
  // first in a right-linked chain.
  for (int32_t j = k; j >= 0; --j) {
    if (cn[j] == 0) continue;
    int64_t c = 0;
    // The scaled coefficient must fit the 32-bit constant that sum_int makes; the same holds for
    // the divisor below.
    if (!sum_mul(cn[j], common / cd[j], c) || c > INT32_MAX || c < INT32_MIN) {
      expr_dispose(p);
      return nullptr;
    }
    expression_node* term = sum_make(op_multiply, sum_int(c), sum_n_power(k + 1 - j));
    p = p == nullptr ? term : sum_make(op_add, term, p);
  }
  if (common > INT32_MAX) {
    expr_dispose(p);
    return nullptr;
  }
  return sum_make(op_divide, p, sum_int(common));
}

expression_node* algsum_sum_term(const expression_node* term) {
  if (term == nullptr) return nullptr;
  // The terms of a sum tree, walked with an explicit stack; a missing term sum fails the whole.
  scratch_vector<const expression_node*> stack_scratch;
  std::vector<const expression_node*>& stack = *stack_scratch;
  stack.push_back(term);
  expression_node* total = nullptr;
  while (!stack.empty()) {
    const expression_node* t = stack.back();
    stack.pop_back();
    if (t->type_of_operation == op_add) {
      // The right operand is pushed first so that the left one is summed first and the terms keep
      // their order.
      stack.push_back(t->right.node());
      stack.push_back(t->left.node());
      continue;
    }
    expression_node* s = sum_one_term(t);
    if (s == nullptr) {
      expr_dispose(total);
      return nullptr;
    }
    total = total == nullptr ? s : sum_make(op_add, total, s);
  }
  return total;
}

expression_node* alg_sum_over_iterations(expression_node*& e, int32_t symbol, block_record* loop) {
  st.symbol = symbol;
  st.loop = loop;
  st.n = alg_make_ci_node(loop);
  st.m = sum_make(op_subtract, expr_copy(st.n), alg_make_node(1, st.n->type));
  const int32_t feature = static_cast<int32_t>(loop->feature_flags);
  expression_node* result = nullptr;
  if (e != nullptr) {
    // Normalising may replace the expression in the slot, so the sum is taken from e afterwards.
    alg_normalize_expr(alg_cell(e), feature);
    result = algsum_sum_term(e);
    // The sum is built from copies, so the input can go whether or not a closed form was found.
    expr_dispose(e);
    if (result != nullptr) alg_normalize_expr(alg_cell(result), feature);
  }
  // algsum_sum_term and algsum_power_sum may be used only before this point, as they copy N and N
  // - 1 from the state.
  expr_free_node(st.n);
  expr_dispose(st.m);
  st.loop = nullptr;
  return result;
}

}  // namespace lor
