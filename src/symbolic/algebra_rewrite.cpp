/*
 * Rewrites expression trees in place by algebraic rules: products are multiplied out over sums,
 * ranges are moved outwards past arithmetic, nested quotients are merged and negations are pushed
 * down to relations. alg_rewrite runs a top-down pass and, if that reports a change, a bottom-up
 * one; both walk slots on an explicit stack and apply alg_rewrite_node, which picks the rule by
 * operator, until the slot is stable. Rules reuse existing nodes, so a subtree must end with one
 * parent, and an operand needed twice must be replicable. Rules hash the nodes they rebuild, inner
 * before outer; the passes rehash the whole tree after a change.
 */
#include "symbolic/algebra_rewrite.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ir/exprutil.hpp"
#include "symbolic/algebra_fold.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/algebra_scratch.hpp"

namespace lor {
namespace {

bool is_op(const expression_node* n, int32_t op) { return n != nullptr && n->type_of_operation == op; }
bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }
bool is_real_or_complex(int32_t t) { return t >= 17 && t <= 22; }

// Links l and r into a new hashed node without copying them. The caller must overwrite or clear
// their former links, or two parents would hold the same subtree.
expression_node* binary(expression_node* l, int32_t op, expression_node* r, int32_t type, int32_t shape) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->type = type;
  n->shape = shape;
  n->left.set_node(l);
  n->right.set_node(r);
  alg_hash_expr(n);
  return n;
}

sign_class_code s(const expression_node* e) { return alg_sign_class(e, true); }
// The classes that tell how a factor orders the ends of a range: 1, 2 and 3 leave the order, 4 and
// 6 reverse it, so the callers swap the bounds. With other codes, 0 and 7 among them, the sign
// rules do not apply.
bool oriented(sign_class_code c) { return c == 1 || c == 2 || c == 3 || c == 4 || c == 6; }

void swap_bounds(expression_node* range) {
  expression_node* lo = range->left.node();
  range->left.set_node(range->right.node());
  range->right.set_node(lo);
  alg_hash_expr(range);
}

// Whether distributing the product at n stays within the term limit.
bool expansion_allowed(const expression_node* n) { return alg_expanded_term_count(n) <= alg_rewrite_term_limit; }

// X's node freed, its cell holding replacement.
void replace_node(alg_cell root, expression_node* replacement) {
  // The operands are only unlinked. The caller has already moved them under the replacement, or
  // frees them itself afterwards as rewrite_range does with the upper infinity.
  expression_node* x = root.get();
  x->left.clear();
  x->right.clear();
  expr_free_node(x);
  root.set(replacement);
}

// Handles infinity + infinity, range + term and range + range. The case of two infinities returns
// false, which ends the rule loop at this slot, where a single infinity node now stands.
bool rewrite_sum(alg_cell root, int32_t context) {
  expression_node* x = root.get();
  expression_node* a = x->left.node();
  expression_node* b = x->right.node();
  int32_t sa = 0, sb = 0;
  if (alg_get_infinity_sign(a, sa) && alg_get_infinity_sign(b, sb)) {
    // Infinities of equal sign keep it; unequal signs, such as +1 and -1, give sign 0, the
    // unsigned infinity.
    if (sa != sb) a->set_left_value(0);
    alg_hash_expr(a);
    x->left.clear();
    expr_dispose(b);
    x->right.clear();
    expr_free_node(x);
    root.set(a);
    return false;
  }
  // With one range the other term is added to both ends: [1 : n] + k becomes [1 + k : n + k]. This
  // fails, leaving the sum alone, when the term is not replicable.
  if (!(is_op(a, op_interval) && is_op(b, op_interval))) {
    if (alg_distribute_left(root, op_add, op_interval) || alg_distribute_right(root, op_add, op_interval)) {
      alg_fold(root, context);
      return true;
    }
    return false;
  }
  if (!alg_is_replicable(x)) return false;
  // Lower ends are added to lower ends and upper to upper: [1 : 3] + [10 : 20] becomes [1 + 10 : 3
  // + 20], left to the fold to simplify.
  expression_node* lo = binary(a->left.node(), op_add, b->left.node(), x->type, x->shape);
  expression_node* hi = binary(a->right.node(), op_add, b->right.node(), x->type, x->shape);
  a->left.set_node(lo);
  a->right.set_node(hi);
  alg_hash_expr(a);
  // The ends of b now belong to the new sums, so b is emptied before it is freed; node a lives on
  // as the resulting range.
  b->left.clear();
  b->right.clear();
  expr_free_node(b);
  x->left.clear();
  x->right.clear();
  expr_free_node(x);
  root.set(a);
  alg_fold(root, context);
  return true;
}

// p / q of real or complex type.
bool real_quotient(const expression_node* n) { return is_op(n, op_divide) && is_real_or_complex(n->type); }

// The conversion may put another node in the cell. Callers pass a cell over their local pointer
// and must link that pointer into the tree again afterwards.
void match_to(alg_cell cell, const expression_node* reference, int32_t context) {
  if (cell.get() != nullptr && cell.get()->type != reference->type) alg_match_ctype(cell, reference, context);
}

// Tries the rules in a fixed order: range times a factor of known sign, range times infinity,
// expansion over sums, the general range product, infinity times infinity, then real quotients.
// The cases that know the sign come first because they keep exact ends.
bool rewrite_product(alg_cell root, int32_t context) {
  expression_node* x = root.get();
  expression_node* a = x->left.node();
  expression_node* b = x->right.node();
  // Sign classes only where a range asks for them: they walk the whole operand.
  const sign_class_code sb = is_op(a, op_interval) ? s(b) : 7;
  // Must come before the distribution, while the ends are still the range's own and not yet
  // products.
  if (is_op(a, op_interval) && (sb == 4 || sb == 6)) alg_widen_range_for_negation(a);
  if (is_op(a, op_interval) && oriented(sb) && alg_distribute_left(root, op_multiply, op_interval)) {
    // A reversing factor leaves the ends in the wrong order: 2 and 5 times -3 give [-6 : -15],
    // which the swap turns into [-15 : -6].
    if (sb == 4 || sb == 6) swap_bounds(root.get());
    alg_fold(root, context);
    return true;
  }
  const sign_class_code sa = is_op(b, op_interval) ? s(a) : 7;
  if (is_op(b, op_interval) && (sa == 4 || sa == 6)) alg_widen_range_for_negation(b);
  if (is_op(b, op_interval) && oriented(sa) && alg_distribute_right(root, op_multiply, op_interval)) {
    if (sa == 4 || sa == 6) swap_bounds(root.get());
    alg_fold(root, context);
    return true;
  }
  int32_t sign = 0;
  if (is_op(a, op_interval) && alg_get_infinity_sign(b, sign)) {
    // A range times the unsigned infinity says nothing about the value, so the whole product
    // collapses to that infinity. Both operands are thrown away, hence the test that x is
    // replicable.
    if (sign == 0) {
      if (!alg_is_replicable(x)) return false;
      expr_dispose(x);
      root.set(alg_make_infinity(0));
      return true;
    }
    if (alg_distribute_left(root, op_multiply, op_interval)) {
      if (sign < 0) swap_bounds(root.get());
      alg_fold(root, context);
      return true;
    }
  }
  if (is_op(b, op_interval) && alg_get_infinity_sign(a, sign)) {
    if (sign == 0) {
      if (!alg_is_replicable(x)) return false;
      expr_dispose(x);
      root.set(alg_make_infinity(0));
      return true;
    }
    if (alg_distribute_right(root, op_multiply, op_interval)) {
      if (sign < 0) swap_bounds(root.get());
      alg_fold(root, context);
      return true;
    }
  }
  // Turns (a + b) * c into a * c + b * c. The limit is tested on the whole product first, because
  // each expansion can multiply the number of terms.
  if ((is_op(a, op_add) || is_op(b, op_add)) && expansion_allowed(x)) {
    if (alg_distribute_left(root, op_multiply, op_add)) return true;
    if (alg_distribute_right(root, op_multiply, op_add)) return true;
  }
  // Reached by ranges the sign rules could not treat, for instance when both operands are ranges
  // or the factor's sign is unknown.
  if (is_op(a, op_interval) || is_op(b, op_interval)) {
    if (alg_range_product(root, context)) return true;
  }
  int32_t s1 = 0, s2 = 0;
  if (alg_get_infinity_sign(a, s1) && alg_get_infinity_sign(b, s2)) {
    // The signs multiply: -1 and -1 give +1, and a 0 on either side gives the unsigned infinity.
    a->set_left_value(s1 * s2);
    alg_hash_expr(a);
    x->left.clear();
    x->right.clear();
    expr_free_node(b);
    expr_free_node(x);
    root.set(a);
    return false;
  }
  if (is_real_or_complex(x->type)) {
    // Moves the factor into the numerator: (p / q) * c becomes (p * c) / q. Only real and complex
    // types qualify, since integer division truncates: (7 / 2) * 2 is 6 but (7 * 2) / 2 is 7.
    if (real_quotient(a) || real_quotient(b)) {
      const bool left = real_quotient(a);
      expression_node* quotient = left ? a : b;
      expression_node* other = left ? b : a;
      expression_node* p = quotient->left.node();
      expression_node* q = quotient->right.node();
      match_to(alg_cell(p), x, context);
      match_to(alg_cell(q), x, context);
      match_to(alg_cell(other), x, context);
      // The factors keep their left-to-right order, whichever side the quotient stood on.
      expression_node* product = left ? binary(p, op_multiply, other, quotient->type, quotient->shape)
                                      : binary(other, op_multiply, p, quotient->type, quotient->shape);
      quotient->left.set_node(product);
      quotient->right.set_node(q);
      alg_clear_division_marks(quotient);
      alg_hash_expr(quotient);
      x->left.clear();
      x->right.clear();
      expr_free_node(x);
      root.set(quotient);
      return true;
    }
  }
  return false;
}

// Divides a range end by end, or merges nested quotients into one. Each rule reuses one of the
// operand nodes as the new root and frees only x.
bool rewrite_quotient(alg_cell root, int32_t context) {
  expression_node* x = root.get();
  expression_node* a = x->left.node();
  expression_node* b = x->right.node();
  if (is_op(a, op_interval)) {
    const sign_class_code sb = s(b);
    // The divisor is needed under both ends, so it must be replicable; the copy goes to the lower
    // end and the original to the upper.
    if (!oriented(sb) || !alg_is_replicable(b)) return false;
    expression_node* copy = alg_copy_rehashed(b);
    match_to(alg_cell(copy), a->left.node(), context);
    expression_node* lo = binary(a->left.node(), op_divide, copy, x->type, x->shape);
    expression_node* hi = binary(a->right.node(), op_divide, b, x->type, x->shape);
    alg_clear_division_marks(lo);
    alg_clear_division_marks(hi);
    a->left.set_node(lo);
    a->right.set_node(hi);
    // Only classes 4 and 6 get here with a swap: [6 : 12] / -3 gives the ends -2 and -4, which
    // become [-4 : -2].
    if (!(sb == 1 || sb == 2 || sb == 3)) swap_bounds(a);
    alg_hash_expr(a);
    replace_node(root, a);
    alg_fold(root, context);
    return true;
  }
  // (p / q) / b becomes p / (q * b), which holds for truncating division as well: 17 / 3 / 2 and
  // 17 / 6 are both 2. Both divisions must be of integer type, as a real inner quotient is not
  // truncated.
  if (is_integer_type(x->type) && is_op(a, op_divide) && is_integer_type(a->type)) {
    expression_node* p = a->left.node();
    expression_node* q = a->right.node();
    match_to(alg_cell(p), x, context);
    match_to(alg_cell(q), x, context);
    match_to(alg_cell(b), x, context);
    a->left.set_node(p);
    a->right.set_node(binary(q, op_multiply, b, x->type, x->shape));
    alg_clear_division_marks(a);
    alg_hash_expr(a);
    replace_node(root, a);
    return true;
  }
  if (is_real_or_complex(x->type)) {
    // a / (p / q) becomes (a * q) / p. When a is itself a division this is skipped, and a real one
    // is merged by the next rule instead.
    if (!is_op(a, op_divide) && real_quotient(b)) {
      expression_node* p = b->left.node();
      expression_node* q = b->right.node();
      match_to(alg_cell(a), x, context);
      match_to(alg_cell(p), x, context);
      match_to(alg_cell(q), x, context);
      b->left.set_node(binary(a, op_multiply, q, x->type, x->shape));
      b->right.set_node(p);
      alg_clear_division_marks(b);
      alg_hash_expr(b);
      replace_node(root, b);
      return true;
    }
    if (real_quotient(a)) {
      expression_node* p = a->left.node();
      expression_node* q = a->right.node();
      match_to(alg_cell(p), x, context);
      match_to(alg_cell(q), x, context);
      match_to(alg_cell(b), x, context);
      a->left.set_node(p);
      a->right.set_node(binary(q, op_multiply, b, x->type, x->shape));
      alg_clear_division_marks(a);
      alg_hash_expr(a);
      replace_node(root, a);
      return true;
    }
  }
  return false;
}

// Splits a power of a product into a product of powers, raises ranges, splits a sum in the
// exponent and multiplies out small powers of sums, in that order.
bool rewrite_power(alg_cell root, int32_t context) {
  expression_node* x = root.get();
  expression_node* a = x->left.node();
  expression_node* b = x->right.node();
  if (alg_distribute_left(root, op_power, op_multiply)) return true;
  if (is_op(a, op_interval) && alg_range_power(root, context)) return true;
  // a ** (p + q) becomes a ** p * a ** q, with a copied. The sign tests on both exponent parts
  // matter for integers: 2 ** (1 - 1) is 1, but 2 ** 1 * 2 ** (-1) is 0.
  if (!is_op(a, op_add) && is_op(b, op_add) && alg_is_replicable(a) && alg_sign_class(a, false) == 1) {
    const sign_class_code sp = alg_sign_class(b->left.node(), false);
    const sign_class_code sq = alg_sign_class(b->right.node(), false);
    if ((sp == 1 || sp == 3) && (sq == 1 || sq == 3)) {
      expression_node* p = b->left.node();
      expression_node* q = b->right.node();
      b->left.clear();
      b->right.clear();
      expr_free_node(b);
      expression_node* first = binary(alg_copy_rehashed(a), op_power, p, x->type, x->shape);
      // x still holds the original a, so it is reused as the second factor a ** q.
      x->right.set_node(q);
      alg_hash_expr(x);
      root.set(binary(first, op_multiply, x, x->type, x->shape));
      return true;
    }
  }
  int32_t k = 0;
  // The range 1 to 4 matches the powers that alg_expanded_term_count expands; change both
  // together, or the limit would be tested against a wrong count.
  if (is_op(a, op_add) && alg_get_integer_constant(b, k) && k >= 1 && k <= 4 && alg_is_replicable(a) &&
      expansion_allowed(x)) {
    expression_node* product = a;
    // The original a is the innermost factor and each round puts a copy in front: k = 3 gives a *
    // (a * a), and k = 1 leaves a itself.
    for (int32_t i = 1; i < k; ++i) product = binary(alg_copy_rehashed(a), op_multiply, product, x->type, x->shape);
    x->left.clear();
    expr_dispose(b);
    x->right.clear();
    expr_free_node(x);
    root.set(product);
    return true;
  }
  return false;
}

// Removes a double negation, else reverses a relation below, else moves the negation inwards:
// operator 25 becomes 27 over the negated operands, and 27 becomes 25.
bool rewrite_not(alg_cell root) {
  expression_node* x = root.get();
  expression_node* b = x->right.node();
  if (is_op(b, op_not)) {
    expression_node* c = b->right.node();
    b->right.clear();
    expr_free_node(b);
    x->right.clear();
    expr_free_node(x);
    root.set(c);
    return true;
  }
  if (alg_not_of_relation(root, op_not)) return true;
  if (alg_distribute_unary(root, op_not, 25, 27)) return true;
  return alg_distribute_unary(root, op_not, 27, 25);
}

// Works like rewrite_not, without the relation step: a double complement cancels, and operators 37
// and 38 change into each other as the complement moves onto their operands.
bool rewrite_complement(alg_cell root) {
  expression_node* x = root.get();
  expression_node* b = x->right.node();
  if (is_op(b, 40)) {
    expression_node* c = b->right.node();
    b->right.clear();
    expr_free_node(b);
    x->right.clear();
    expr_free_node(x);
    root.set(c);
    return true;
  }
  if (alg_distribute_unary(root, 40, 37, 38)) return true;
  return alg_distribute_unary(root, 40, 38, 37);
}

// Flattens a range whose end is a range, keeping the outermost ends, and merges a range between
// two infinities into one infinity.
bool rewrite_range(alg_cell root) {
  expression_node* x = root.get();
  expression_node* a = x->left.node();
  expression_node* b = x->right.node();
  bool changed = false;
  // One side is flattened per call, and the true result brings the caller back for the other: [[1
  // : 3] : [5 : 9]] becomes [1 : [5 : 9]], then [1 : 9]. The inner end is discarded, so it must be
  // replicable.
  if (is_op(a, op_interval) && alg_is_replicable(a->right.node())) {
    expression_node* lo = a->left.node();
    a->left.clear();
    expr_dispose(a);  // the upper bound goes with it
    x->left.set_node(lo);
    changed = true;
  } else if (is_op(b, op_interval) && alg_is_replicable(b->left.node())) {
    expression_node* hi = b->right.node();
    b->right.clear();
    expr_dispose(b);
    x->right.set_node(hi);
    changed = true;
  }
  a = x->left.node();
  b = x->right.node();
  int32_t sa = 0, sb = 0;
  if (alg_get_infinity_sign(a, sa) && alg_get_infinity_sign(b, sb)) {
    // From minus to plus infinity nothing is bounded, which is the unsigned infinity; a sign of 0
    // at either end counts as open too. Two equal signs keep that infinity, and other pairs stay a
    // range.
    if (sa <= 0 && sb >= 0) {
      a->set_left_value(0);
      alg_hash_expr(a);
      x->left.clear();
      replace_node(root, a);
      expr_free_node(b);
    } else if (sa == sb) {
      x->left.clear();
      replace_node(root, a);
      expr_free_node(b);
    }
  }
  // x has been freed if the slot holds another node, so only the pointers are compared before x is
  // touched.
  if (root.get() == x) alg_hash_expr(x);
  return changed;
}

}  // namespace

// Negates the relation in place, so .LT. becomes .GE.; this is not the exchange of operands, which
// would turn .LT. into .GT. A null operand or any other operator gives false and is left
// unchanged.
bool alg_reverse_relation(expression_node* operand) {
  if (operand == nullptr) return false;
  static constexpr std::pair<int32_t, int32_t> pairs[] = {
      {op_lt, op_ge}, {op_le, op_gt}, {op_eq, op_ne}, {op_eqv, op_neqv}};
  const int32_t op = operand->type_of_operation;
  for (auto [p, q] : pairs) {
    if (op == p || op == q) {
      operand->type_of_operation = op == p ? q : p;
      alg_hash_expr(operand);
      return true;
    }
  }
  return false;
}

// (a op2 b) op1 c becomes (a op1 c) op2 (b op1 c). The op2 node becomes the root with its own type
// and shape, x is reused as the second operand, and only c is copied. On false nothing has
// changed.
bool alg_distribute_left(alg_cell root, int32_t op1, int32_t op2) {
  expression_node* x = root.get();
  if (!is_op(x, op1)) return false;
  expression_node* l = x->left.node();
  expression_node* c = x->right.node();
  if (!is_op(l, op2) || c == nullptr || !alg_is_replicable(c)) return false;
  expression_node* a = l->left.node();
  expression_node* b = l->right.node();
  expression_node* first = binary(a, op1, alg_copy_rehashed(c), x->type, x->shape);
  x->left.set_node(b);
  alg_hash_expr(x);
  l->left.set_node(first);
  l->right.set_node(x);
  alg_hash_expr(l);
  root.set(l);
  return true;
}

// The mirror case: c op1 (a op2 b) becomes (c op1 a) op2 (c op1 b). c stays on the left, so op1
// need not be commutative; here x becomes the first operand.
bool alg_distribute_right(alg_cell root, int32_t op1, int32_t op2) {
  expression_node* x = root.get();
  if (!is_op(x, op1)) return false;
  expression_node* c = x->left.node();
  expression_node* r = x->right.node();
  if (!is_op(r, op2) || c == nullptr || !alg_is_replicable(c)) return false;
  expression_node* a = r->left.node();
  expression_node* b = r->right.node();
  x->right.set_node(a);
  alg_hash_expr(x);
  expression_node* second = binary(alg_copy_rehashed(c), op1, b, x->type, x->shape);
  r->left.set_node(x);
  r->right.set_node(second);
  alg_hash_expr(r);
  root.set(r);
  return true;
}

// u (a op2 b) becomes (u a) op3 (u b). A unary operator has its operand on the right. No operand
// is duplicated, so there is no test for replicability.
bool alg_distribute_unary(alg_cell root, int32_t u, int32_t op2, int32_t op3) {
  expression_node* x = root.get();
  if (!is_op(x, u)) return false;
  expression_node* r = x->right.node();
  if (!is_op(r, op2)) return false;
  expression_node* a = r->left.node();
  expression_node* b = r->right.node();
  x->right.set_node(a);
  alg_hash_expr(x);
  expression_node* second = expr_new_node(true);
  second->type_of_operation = u;
  second->type = x->type;
  second->shape = x->shape;
  second->right.set_node(b);
  alg_hash_expr(second);
  r->type_of_operation = op3;
  r->left.set_node(x);
  r->right.set_node(second);
  alg_hash_expr(r);
  root.set(r);
  return true;
}

// The relation is reversed before x is unlinked, so an operand that is no relation leaves the tree
// as it was.
bool alg_not_of_relation(alg_cell root, int32_t u) {
  expression_node* x = root.get();
  if (!is_op(x, u)) return false;
  expression_node* r = x->right.node();
  if (!alg_reverse_relation(r)) return false;
  x->right.clear();
  expr_free_node(x);
  root.set(r);
  return true;
}

// Applies at most one rule to the node in the slot. On true the slot may hold a different node and
// the old one may be freed, so callers must read the cell again.
bool alg_rewrite_node(alg_cell root, int32_t context) {
  expression_node* x = root.get();
  if (x == nullptr) return false;
  switch (x->type_of_operation) {
    case op_add: return rewrite_sum(root, context);
    case op_multiply: return rewrite_product(root, context);
    case op_divide: return rewrite_quotient(root, context);
    case op_power: return rewrite_power(root, context);
    case op_not: return rewrite_not(root);
    case op_or: return alg_distribute_left(root, 27, 25) || alg_distribute_right(root, 27, 25);
    case op_bit_or: return alg_distribute_left(root, 38, 37) || alg_distribute_right(root, 38, 37);
    case op_complement: return rewrite_complement(root);
    case op_interval: return rewrite_range(root);
    default: return false;
  }
}

namespace {

// Rules applied at a node until none reports a change (bounded, so that a rule pair that undoes
// itself cannot spin).
bool rewrite_until_stable(alg_cell cell, int32_t context) {
  bool any = false;
  // The cell is passed on instead of the node, because each rule may free the node and put another
  // in its place.
  for (int32_t round = 0; round < 1000 && alg_rewrite_node(cell, context); ++round) any = true;
  return any;
}

// The right operand is pushed first so that the left one is popped and handled first.
void push_operands(std::vector<alg_cell>& stack, expression_node* n) {
  const int32_t op = n->type_of_operation;
  if (op_has_right(op) && n->right.node() != nullptr) stack.push_back(alg_right_cell(n));
  if (op_has_left(op) && n->left.node() != nullptr) stack.push_back(alg_left_cell(n));
}

}  // namespace

// Rewrites a node before its operands. Operand cells are pushed only once the node is stable, so
// no later rule frees the node that holds a waiting slot.
bool alg_rewrite_top_down(alg_cell root, int32_t context) {
  bool changed = false;
  scratch_vector<alg_cell> stack_scratch;
  std::vector<alg_cell>& stack = *stack_scratch;
  stack.push_back(root);
  while (!stack.empty()) {
    const alg_cell c = stack.back();
    stack.pop_back();
    expression_node* n = c.get();
    if (n == nullptr || alg_is_opaque_op(n->type_of_operation)) continue;
    // A list node has no rule of its own, but its operands are still visited below.
    if (n->type_of_operation != op_list && rewrite_until_stable(c, context)) changed = true;
    n = c.get();
    if (n != nullptr && !alg_is_opaque_op(n->type_of_operation)) push_operands(stack, n);
  }
  // Rules hash only the nodes they rebuild; the ancestors above them still carry hashes of the old
  // operands.
  if (changed) alg_rehash_tree(root.get());
  return changed;
}

// Rewrites operands before their node, using two visits per frame: the first pushes the operands,
// the second applies the rules. A changed node is queued again with its whole subtree, up to a
// fixed number of revisits for the pass.
bool alg_rewrite_bottom_up(alg_cell root, int32_t context) {
  bool changed = false;
  constexpr int64_t revisit_limit = 1000000;
  int64_t revisits = 0;
  struct frame {
    alg_cell cell;
    bool operands_done;
  };
  scratch_vector<frame> stack_scratch;
  std::vector<frame>& stack = *stack_scratch;
  stack.push_back({root, false});
  while (!stack.empty()) {
    const frame f = stack.back();
    stack.pop_back();
    expression_node* n = f.cell.get();
    if (n == nullptr || alg_is_opaque_op(n->type_of_operation)) continue;
    if (f.operands_done) {
      if (n->type_of_operation == op_list) {
        alg_hash_expr(n);
        continue;
      }
      // The operands may have been replaced since the first visit, so the hash is renewed before
      // the rules look at the node.
      alg_hash_expr(n);
      if (rewrite_until_stable(f.cell, context)) {
        changed = true;
        // The rule made new operands (a distributed product's terms may be products over sums
        // again): they are processed in turn, then the node once more.
        if (++revisits < revisit_limit) stack.push_back({f.cell, false});
      }
      continue;
    }
    // Pushed beneath its operands, so this second visit comes only after both are finished.
    stack.push_back({f.cell, true});
    const int32_t op = n->type_of_operation;
    if (op_has_right(op) && n->right.node() != nullptr) stack.push_back({alg_right_cell(n), false});
    if (op_has_left(op) && n->left.node() != nullptr) stack.push_back({alg_left_cell(n), false});
  }
  if (changed) alg_rehash_tree(root.get());
  return changed;
}

void alg_rewrite(alg_cell root, int32_t context) {
  if (alg_rewrite_top_down(root, context)) alg_rewrite_bottom_up(root, context);
}

// Counts the terms that full expansion would give, without merging equal ones: (a + b) * (c + d)
// counts 4 and (a + b + c) ** 2 counts 9. Counts stop at one above the limit, which keeps the
// products from overflowing and still shows that the limit is exceeded.
int32_t alg_expanded_term_count(const expression_node* node) {
  // Post-order over the sum, product and power nodes; everything else counts one term.
  constexpr int64_t cap = alg_rewrite_term_limit + 1;
  struct frame {
    const expression_node* node;
    bool done;
  };
  scratch_vector<frame> stack_scratch;
  std::vector<frame>& stack = *stack_scratch;
  stack.push_back({node, false});
  scratch_vector<int64_t> values_scratch;
  std::vector<int64_t>& values = *values_scratch;
  while (!stack.empty()) {
    const frame f = stack.back();
    stack.pop_back();
    const expression_node* n = f.node;
    const int32_t op = n == nullptr ? 0 : n->type_of_operation;
    const bool binary_arith = op == op_add || op == op_multiply;
    int32_t k = 0;
    const bool small_power = op == op_power && alg_get_integer_constant(n->right.node(), k) && k >= 1 && k <= 4;
    // Any other node, a null one included, is one term and is not entered, even if sums lie below
    // it.
    if (!binary_arith && !small_power) {
      values.push_back(1);
      continue;
    }
    if (!f.done) {
      stack.push_back({n, true});
      stack.push_back({n->left.node(), false});
      if (binary_arith) stack.push_back({n->right.node(), false});
      continue;
    }
    if (small_power) {
      // Only the base of a power was pushed, so one value is taken here, against two for a sum or
      // product.
      const int64_t base = values.back();
      values.pop_back();
      int64_t v = 1;
      for (int32_t i = 0; i < k; ++i) v = std::min(cap, v * base);
      values.push_back(v);
      continue;
    }
    const int64_t l = values.back();
    values.pop_back();
    const int64_t r = values.back();
    values.pop_back();
    values.push_back(op == op_add ? std::min(cap, l + r) : std::min(cap, l * r));
  }
  return static_cast<int32_t>(values.empty() ? 1 : values.back());
}

}  // namespace lor
