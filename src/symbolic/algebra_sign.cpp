/*
 * Derives from an expression's structure which sign it has and which way it moves as a symbol or a
 * loop's iteration number steps. Both analyses run through one explicit-stack walk,
 * sign_post_order, which asks a callback for a node's operands and a second one to combine the
 * operands' classes, so the two callbacks of a pair must agree on operand count and order.
 * Products, quotients and powers in the monotonicity analysis start nested sign walks. Where
 * structure leaves the answer open, the callers work on copies: they normalise a copy, or build a
 * finite difference, and map its sign to a direction.
 */
#include "symbolic/algebra_sign.hpp"

#include <vector>

#include "ir/exprutil.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_intrinsics.hpp"
#include "symbolic/algebra_scratch.hpp"

namespace lor {
namespace {

// Class zero is in neither in_p nor in_n, so the rules below test it separately.
bool in_p(int32_t c) { return c == sign_positive || c == sign_nonnegative; }
bool in_n(int32_t c) { return c == sign_negative || c == sign_nonpositive; }
bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }
bool is_ref(const expression_node* n) {
  return n != nullptr && op_is_reference(n->type_of_operation);
}

// The result covers the exact class but need not be the tightest: positive plus zero gives
// non-negative. The table is not symmetric either, as positive plus non-negative gives
// non-negative while non-negative plus positive gives positive.
sign_class_code sum_class(int32_t l, int32_t r) {
  if (in_p(l))
    return r == sign_positive                        ? sign_positive
           : r == sign_zero || r == sign_nonnegative ? sign_nonnegative
                                                     : sign_undecided;
  if (l == sign_zero) return in_p(r) ? sign_nonnegative : in_n(r) ? sign_nonpositive : sign_undecided;
  if (l == sign_negative) return r == sign_zero ? sign_nonpositive : in_n(r) ? sign_negative : sign_undecided;
  if (l == sign_nonpositive)
    return r == sign_zero || r == sign_nonpositive ? sign_nonpositive
           : r == sign_negative                    ? sign_negative
                                                   : sign_undecided;
  return sign_undecided;
}

// A zero left factor decides the product whatever the right one is. A positive left factor passes
// the right class through, except non-zero and out-of-range codes, which become undecided.
sign_class_code product_class(int32_t l, int32_t r) {
  switch (l) {
    case sign_zero: return sign_zero;
    case sign_positive:
      return (r == sign_nonzero || r == sign_undecided || r < sign_positive || r > sign_undecided) ? sign_undecided : r;
    case sign_nonnegative:
      return in_p(r) ? sign_nonnegative : r == sign_zero ? sign_zero : in_n(r) ? sign_nonpositive : sign_undecided;
    case sign_negative:
      switch (r) {
        case sign_positive: return sign_negative;
        case sign_zero: return sign_zero;
        case sign_nonnegative: return sign_nonpositive;
        case sign_negative: return sign_positive;
        case sign_nonpositive: return sign_nonnegative;
        default: return sign_undecided;
      }
    case sign_nonpositive:
      return in_p(r) ? sign_nonpositive : r == sign_zero ? sign_zero : in_n(r) ? sign_nonnegative : sign_undecided;
    default: return sign_undecided;
  }
}

// Combines the classes of base l and exponent r for integer powers; other types stay undecided,
// since the rules rely on integer results.
sign_class_code power_class(const expression_node* n, int32_t l, int32_t r, bool normalised) {
  if (!is_integer_type(n->type)) return 7;
  sign_class_code c = 7;
  if (l == 1) {
    // A positive integer base to a negative power is 0, or 1 for the base 1: non-negative.
    c = (r == 1 || r == 2 || r == 3) ? 1 : r == 4 ? 3 : normalised ? 3 : 7;
  } else if (l == 2) {
    c = (r == 1 || r == 4) ? 2 : 7;
  } else if (l == 3) {
    c = normalised ? 3 : 7;
  }
  int32_t k = 0;
  // An even literal exponent can still settle a case the classes left open: a negative base with
  // exponent 2 gives positive, as (-3) ** 2 is 9, and a non-positive base gives non-negative. A
  // base of unknown sign stays undecided.
  if (c == 7 && alg_get_integer_constant(n->right.node(), k) && k >= 2 && k % 2 == 0) {
    if (l == 1 || l == 4) c = 1;
    if (l == 3 || l == 6) c = 3;
  }
  return c;
}

// Takes the lower bound as not above the upper one, so a positive lower bound makes the range
// positive without a look at r, and a negative upper bound makes it negative even when the lower
// bound is unknown. For -5:-1 both classes are 4 and the result is 4. The normalised flag lets a
// zero bound decide when the other bound is open.
sign_class_code range_class(int32_t l, int32_t r, bool normalised) {
  if (l == 1) return 1;
  if (l == 2) return r == 2 ? 2 : normalised ? 3 : 7;
  if (l == 3) return 3;
  if (in_n(l)) return r == 2 ? 6 : r == 4 ? 4 : r == 6 ? 6 : 7;
  if (l == 5 || l == 7) return r == 4 ? 4 : r == 6 ? 6 : (r == 2 && normalised) ? 6 : 7;
  return 7;
}

// Walks the op_list chain and returns the arguments in call order. The return copies the vector,
// because the scratch one goes back to its free list at the end of the scope.
std::vector<const expression_node*> arguments(const expression_node* call) {
  scratch_vector<const expression_node*> args_scratch;
  std::vector<const expression_node*>& args = *args_scratch;
  for (const expression_node* c = call->right.node(); c != nullptr && c->type_of_operation == op_list;
       c = c->right.node())
    args.push_back(c->left.node());
  return args;
}

enum class call_kind { other, abs, minmax };
call_kind kind_of_call(const expression_node* n) {
  const int32_t family = alg_intrinsic_family(n->left.value());
  if (alg_is_abs_intrinsic(family)) return call_kind::abs;
  if (alg_is_max_intrinsic(family) || alg_is_min_intrinsic(family)) return call_kind::minmax;
  return call_kind::other;
}

// The operands whose classes a node's class is made of, in order.
std::vector<const expression_node*> sign_operands(const expression_node* n) {
  // node_class reads sub[0] and sub[1] for sums, products and ranges without a size check, so
  // those cases have to return two entries here, null or not. A non-integer power returns none,
  // which node_class tests before it calls power_class.
  switch (n->type_of_operation) {
    case op_add: case op_multiply: case op_interval: return {n->left.node(), n->right.node()};
    case op_power: return is_integer_type(n->type) ? std::vector<const expression_node*>{n->left.node(), n->right.node()}
                                                   : std::vector<const expression_node*>{};
    case op_intrinsic_call: return kind_of_call(n) == call_kind::other ? std::vector<const expression_node*>{}
                                                                        : arguments(n);
    default: return {};
  }
}

// Stops at the first undecided result, because joining 7 with another class gives 7 again. A call
// without arguments is undecided.
sign_class_code join_list(const std::vector<int32_t>& classes, bool normalised) {
  if (classes.empty()) return 7;
  sign_class_code c = classes[0];
  for (std::size_t i = 1; i < classes.size() && c != 7; ++i) c = alg_join_sign_classes(c, classes[i], normalised);
  return c;
}

sign_class_code node_class(const expression_node* n, const std::vector<int32_t>& sub, bool normalised) {
  const int32_t op = n->type_of_operation;
  switch (op) {
    case op_constant: {
      const int32_t v = n->left.value();
      return v > 0 ? 1 : v < 0 ? 4 : 2;
    }
    case op_infinity: {
      const int32_t s = n->left.value();
      return s == 1 ? 1 : s == -1 ? 4 : 7;
    }
    // The iteration number counts as non-negative, whatever the loop's own bounds are.
    case op_loop_index: return 3;
    case op_add: return sum_class(sub[0], sub[1]);
    case op_multiply: return product_class(sub[0], sub[1]);
    case op_power: return sub.empty() ? 7 : power_class(n, sub[0], sub[1], normalised);
    case op_interval: return range_class(sub[0], sub[1], normalised);
    case op_intrinsic_call: {
      const call_kind k = kind_of_call(n);
      if (k == call_kind::other) return 7;
      // A maximum or minimum equals one of its arguments, so the class covering them all also
      // covers the result.
      const sign_class_code j = join_list(sub, normalised);
      if (k == call_kind::minmax) return j;
      // An absolute value keeps only whether zero is possible: an argument of class negative or
      // non-zero gives positive, one of class non-positive gives non-negative.
      return (j == 1 || j == 4 || j == 5) ? 1 : j == 2 ? 2 : (j == 3 || j == 6) ? 3 : 7;
    }
    default: return 7;
  }
}

// The negation of a copy (nil for nil).
expression_node* negated_copy(const expression_node* e, int32_t context) {
  if (e == nullptr) return nullptr;
  expression_node* c = expr_copy(e);
  alg_rehash_tree(c);
  return alg_negate(c, context);
}

// Takes both trees into the new node and copies type and shape from a, so a must not be null. The
// hash comes last, once the node's type and shape are set.
expression_node* sum_node(expression_node* a, expression_node* b) {
  expression_node* n = expr_make_op(a, op_add, b);
  n->type = a->type;
  n->shape = a->shape;
  alg_hash_expr(n);
  return n;
}

// The classes of a tree's nodes in post order on explicit stacks (a long sum or product chain
// does not deepen the call stack): combine(node, operand classes) for each node, operands in
// order, null operands counting as null_class.
template <class Operands, class Combine>
int32_t sign_post_order(const expression_node* expr, int32_t null_class, Operands&& operands, Combine&& combine) {
  struct frame {
    const expression_node* node;
    std::size_t operands;  // operands pushed; SIZE_MAX before expansion
  };
  scratch_vector<frame> stack_scratch;
  std::vector<frame>& stack = *stack_scratch;
  stack.push_back({expr, SIZE_MAX});
  scratch_vector<int32_t> values_scratch;
  std::vector<int32_t>& values = *values_scratch;
  while (!stack.empty()) {
    frame& f = stack.back();
    const expression_node* n = f.node;
    if (n == nullptr) {
      values.push_back(null_class);
      stack.pop_back();
      continue;
    }
    // The first visit to a node only schedules its operands; the node stays on the stack and is
    // combined on the second visit, when their classes lie on top of values. For a + b the values
    // are then class(a), class(b), and both are replaced by the class of the sum.
    if (f.operands == SIZE_MAX) {
      const std::vector<const expression_node*> ops = operands(n);
      // The count must be stored before the pushes: push_back may move the stack's storage and
      // leave f dangling.
      f.operands = ops.size();
      for (auto it = ops.rbegin(); it != ops.rend(); ++it) stack.push_back({*it, SIZE_MAX});
      continue;
    }
    const std::size_t k = f.operands;
    // Operands were pushed in reverse, so they were computed first-operand first.
    std::vector<int32_t> sub(values.end() - static_cast<std::ptrdiff_t>(k), values.end());
    values.resize(values.size() - k);
    values.push_back(combine(n, sub));
    stack.pop_back();
  }
  return values.back();
}

}  // namespace

sign_class_code alg_sign_class(const expression_node* expr, bool normalised) {
  if (expr == nullptr) return 7;
  return sign_post_order(expr, 7, sign_operands,
                         [normalised](const expression_node* n, const std::vector<int32_t>& sub) {
                           return node_class(n, sub, normalised);
                         });
}

// Tries the expression as it stands first, which needs no copy. Only an undecided result pays for
// copying and normalising, and expr itself stays unchanged.
sign_class_code alg_sign_class_normalised(const expression_node* expr, int32_t context) {
  const sign_class_code c = alg_sign_class(expr, false);
  if (c != 7 || expr == nullptr) return c;
  expression_node* copy = expr_copy(expr);
  alg_normalize_expr(alg_cell(copy), context);
  const sign_class_code d = alg_sign_class(copy, true);
  expr_dispose(copy);
  return d;
}

// Builds a + (-b) from copies and classifies that tree. For i + 1 against i the first pass is
// undecided, since a symbol has no known sign; once normalising cancels i, the literal 1 is left
// and the class is positive. The difference belongs to this function, so it is normalised directly
// and disposed of at the end.
sign_class_code alg_compare_sign(const expression_node* a, const expression_node* b, int32_t context) {
  if (a == nullptr && b == nullptr) return 2;
  expression_node* difference = nullptr;
  if (a == nullptr) {
    difference = negated_copy(b, context);
  } else {
    expression_node* ca = expr_copy(a);
    alg_rehash_tree(ca);
    difference = b == nullptr ? ca : sum_node(ca, negated_copy(b, context));
  }
  sign_class_code c = alg_sign_class(difference, false);
  if (c == 7) {
    alg_normalize_expr(alg_cell(difference), context);
    c = alg_sign_class(difference, true);
  }
  expr_dispose(difference);
  return c;
}

// Meant for the sign of e after a step minus e before it: a positive difference means strictly
// increasing, a zero one invariant. Non-zero says that e moves but not which way, so it maps to
// unknown.
monotonicity_class_code alg_map_class_code(int32_t sign_class) {
  switch (sign_class) {
    case sign_none: return mono_no_step;
    case sign_positive: return mono_increasing;
    case sign_zero: return mono_invariant;
    case sign_nonnegative: return mono_nondecreasing;
    case sign_negative: return mono_decreasing;
    case sign_nonpositive: return mono_nonincreasing;
    default: return mono_unknown;
  }
}

sign_class_code alg_join_sign_classes(sign_class_code c1, sign_class_code c2, bool normalised) {
  if (c1 == c2) return c1;
  if (c2 == 7 || c1 < 1 || c1 > 6 || c2 < 1 || c2 > 6) return 7;
  const int32_t f = normalised ? 5 : 7;
  // Rows are c1 and columns c2, both less one: zero with negative reads row 1, column 3 and gives
  // 6, non-positive. The -1 marks positive with negative, which becomes non-zero when normalised
  // and undecided otherwise.
  static constexpr int32_t table[6][6] = {
      {1, 3, 3, -1, 5, 7}, {3, 2, 3, 6, 7, 6}, {3, 3, 3, 7, 7, 7},
      {-1, 6, 7, 4, 5, 6}, {5, 7, 7, 5, 5, 7}, {7, 6, 7, 6, 7, 6},
  };
  const int32_t v = table[c1 - 1][c2 - 1];
  return v == -1 ? f : v;
}

// Strictness is lost whenever the classes differ: increasing with invariant gives non-decreasing,
// because the larger of i and 3 stands still while i is below 3. Opposite directions give unknown,
// and so does mono_no_step unless both sides have it.
monotonicity_class_code alg_join_monotonicity(monotonicity_class_code m1, monotonicity_class_code m2) {
  if (m1 == m2) return m1;
  if (m2 == 6 || m1 < 1 || m1 > 5) return 6;
  if ((m1 == 1 || m1 == 4) && (m2 == 1 || m2 == 4 || m2 == 5)) return 1;
  if ((m1 == 2 || m1 == 3) && (m2 == 2 || m2 == 3 || m2 == 5)) return 2;
  if (m1 == 5 && (m2 == 1 || m2 == 4)) return 1;
  if (m1 == 5 && (m2 == 2 || m2 == 3)) return 2;
  return 6;
}

namespace {

// Invariant needs no case here: alg_product_monotonicity, the caller, has already returned when
// both factors are invariant.
monotonicity_class_code reverse(monotonicity_class_code m) {
  switch (m) {
    case mono_nondecreasing: return mono_nonincreasing;
    case mono_nonincreasing: return mono_nondecreasing;
    case mono_decreasing: return mono_increasing;
    case mono_increasing: return mono_decreasing;
    default: return mono_unknown;
  }
}

// A factor that may be zero keeps a strict class of the other factor only as the weak one.
monotonicity_class_code weaken(monotonicity_class_code m) { return m == 4 ? 1 : m == 3 ? 2 : m; }

}  // namespace

// With one invariant factor the other's direction is kept or turned by that factor's sign: 2 * i
// rises and -3 * i falls. With two moving factors a result needs both to move away from zero,
// meaning rising and non-negative or falling and non-positive, since then both magnitudes grow.
// Other mixes, and an invariant factor of class zero or unknown sign, give unknown.
monotonicity_class_code alg_product_monotonicity(monotonicity_class_code m1, sign_class_code s1,
                                                 monotonicity_class_code m2, sign_class_code s2) {
  if (m1 == 5 && m2 == 5) return 5;
  // An invariant factor that may be zero (class 3 or 6) can make the product constant.
  if (m1 == 5 && in_p(s1)) return s1 == 1 ? m2 : weaken(m2);
  if (m2 == 5 && in_p(s2)) return s2 == 1 ? m1 : weaken(m1);
  if (m1 == 5 && in_n(s1)) return s1 == 4 ? reverse(m2) : weaken(reverse(m2));
  if (m2 == 5 && in_n(s2)) return s2 == 4 ? reverse(m1) : weaken(reverse(m1));
  if (m2 < 1 || m2 > 4) return 6;
  const bool p1 = in_p(s1), n1 = in_n(s1), p2 = in_p(s2), n2 = in_n(s2);
  const bool up2 = (m2 == 1 || m2 == 4) && p2;
  const bool down2 = (m2 == 2 || m2 == 3) && n2;
  if (m1 == 1 && p1) return up2 ? 1 : down2 ? 2 : 6;
  if (m1 == 2 && n1) return up2 ? 2 : down2 ? 1 : 6;
  if (m1 == 3 && n1) {
    if (m2 == 1 && p2) return 2;  // a falling non-positive factor times a rising non-negative one falls
    if (m2 == 2 && n2) return 1;
    // Two strictly falling non-positive factors grow strictly in magnitude, even from zero: -1 *
    // -2 is 2 and -2 * -3 is 6, so the product strictly rises.
    if (m2 == 3 && n2) return 4;
    if (m2 == 4 && p2) return 3;
    return 6;
  }
  if (m1 == 4 && p1) {
    if (m2 == 1 && p2) return 1;
    if (m2 == 2 && n2) return 2;
    if (m2 == 3 && n2) return 3;
    if (m2 == 4 && p2) return 4;
    return 6;
  }
  return 6;
}

// A literal lower bound settles the answer alone: 3:n gives true with value 3, while -5:-1 gives
// false without reading the upper bound. On false, value is left as it was.
bool alg_range_strictly_signed(const expression_node* range, int32_t& value) {
  if (range == nullptr || range->type_of_operation != op_interval) return false;
  int32_t v = 0;
  if (alg_get_constant(range->left.node(), v)) {
    if (v >= 1) return value = v, true;
    return false;
  }
  if (alg_get_constant(range->right.node(), v) && v < 0) return value = v, true;
  return false;
}

namespace {

bool same_loop_quantity(const expression_node* a, const expression_node* r) {
  return a->left.block() == r->left.block();
}

monotonicity_class_code by_step(int32_t st) { return st > 0 ? 4 : st == 0 ? 0 : 3; }

std::vector<const expression_node*> mono_operands(const expression_node* n) {
  const int32_t op = n->type_of_operation;
  if (op_is_reference(op)) return {};
  if (op == op_intrinsic_call) {
    const int32_t family = alg_intrinsic_family(n->left.value());
    // This list must match the one in mono_node. A family accepted there but missing here would
    // arrive with no argument classes and come out as invariant although its arguments were never
    // looked at.
    const bool listed = family == 6 || family == 266 || family == 437 || family == 438 || family == 654 ||
                        family == 655 || alg_is_max_intrinsic(family) || alg_is_min_intrinsic(family);
    return listed ? arguments(n) : std::vector<const expression_node*>{};
  }
  scratch_vector<const expression_node*> ops_scratch;
  std::vector<const expression_node*>& ops = *ops_scratch;
  if (op_has_left(op)) ops.push_back(n->left.node());
  if (op_has_right(op)) ops.push_back(n->right.node());
  return ops;
}

// Gives the class of n from its operands' classes m as r moves in the direction of st. A null r
// matches no leaf, so symbol references and loop quantities come out as unknown.
monotonicity_class_code mono_node(const expression_node* n, const std::vector<int32_t>& m,
                                  const expression_node* r, int32_t st) {
  const int32_t op = n->type_of_operation;
  const int32_t rop = r == nullptr ? 0 : r->type_of_operation;
  const bool r_ref = is_ref(r);
  const bool r_loop = rop == op_loop_sdi || rop == op_loop_index;
  if (op_is_reference(op)) {
    if (r_ref) return n->right.value() != r->right.value() ? 5 : by_step(st);
    return rop == op_loop_index ? 5 : 6;
  }
  switch (op) {
    case op_loop_sdi:
      if (r_ref) return 5;
      if (r_loop) return same_loop_quantity(n, r) ? by_step(st) : 5;
      return 6;
    case op_loop_index:
      if (r_ref) return 5;
      // The iteration number counts upwards, so its class is increasing whatever st is, unlike the
      // op_loop_sdi case above.
      if (r_loop) return same_loop_quantity(n, r) ? 4 : 5;
      return 6;
    case op_constant: return 5;
    case op_add: {
      const int32_t m1 = m[0], m2 = m[1];
      if (m1 == 0 || m2 == 0) return 0;
      if (m1 == 6 || m2 == 6) return 6;
      if (m1 == 5) return m2;
      if (m2 == 5 || m2 == m1) return m1;
      // One strictly moving term is enough when the other moves the same way or stands still: the
      // sum of a non-decreasing and an increasing term increases strictly.
      if ((m1 == 1 && m2 == 4) || (m1 == 4 && m2 == 1)) return 4;
      if ((m1 == 2 && m2 == 3) || (m1 == 3 && m2 == 2)) return 3;
      return 6;
    }
    case op_multiply:
      return alg_product_monotonicity(m[0], alg_sign_class(n->left.node(), true), m[1],
                                      alg_sign_class(n->right.node(), true));
    case op_divide: {
      // The divisor must stand still. Even then a strict numerator gives only the weak class,
      // because integer division truncates: i / 2 is 1 for both i = 2 and i = 3.
      if (m[1] != 5) return 6;
      const sign_class_code s2 = alg_sign_class(n->right.node(), true);
      const int32_t m1 = m[0];
      if (m1 == 1 || m1 == 4) return in_p(s2) ? 1 : in_n(s2) ? 2 : 6;
      if (m1 == 2 || m1 == 3) return in_p(s2) ? 2 : in_n(s2) ? 1 : 6;
      if (m1 == 5) return 5;
      return 6;
    }
    case op_power: {
      // Only a positive invariant base is handled, as in 2 ** k; a negative base would change sign
      // with the exponent's parity.
      if (!is_integer_type(n->type) || m[0] != 5 || alg_sign_class(n->left.node(), true) != 1) return 6;
      const int32_t m2 = m[1];
      const sign_class_code s2 = alg_sign_class(n->right.node(), true);
      if (m2 == 1) return 1;
      if (m2 == 2 || m2 == 3) return 2;
      if (m2 == 4) {
        // Strictly rising only for a base known to exceed 1 (1 ** k does not move).
        int32_t base = 0;
        // The exponent must also be known to be non-negative: in integer arithmetic 2 ** -3 and 2
        // ** -2 are both 0, so the power would not move there.
        return in_p(s2) && alg_get_constant(n->left.node(), base) && base >= 2 ? 4 : 1;
      }
      if (m2 == 5) return 5;
      return 6;
    }
    case op_interval: {
      const int32_t lo = m[0];
      if (lo == 0 || lo == 6) return lo;
      return alg_join_monotonicity(lo, m[1]);
    }
    case op_intrinsic_call: {
      const int32_t family = alg_intrinsic_family(n->left.value());
      int32_t j = 5;
      // Starting from invariant turns a strict class into the weak one at the first join: the
      // maximum of i and 3 goes from 5 to 1 and stays 1. The loop ends at unknown, which no later
      // argument can improve.
      for (std::size_t i = 0; i < m.size() && j != 6; ++i) j = alg_join_monotonicity(j, m[i]);
      if (alg_is_max_intrinsic(family) || alg_is_min_intrinsic(family)) return j;
      const bool listed = family == 6 || family == 266 || family == 437 || family == 438 || family == 654 ||
                          family == 655;
      return listed && j == 5 ? 5 : 6;
    }
    default:
      // An operator without a rule of its own is invariant when its operands are, and a node
      // without operands is invariant too. One moving operand gives unknown, whatever its
      // direction.
      for (int32_t c : m)
        if (c != 5) return 6;
      return 5;
  }
}

}  // namespace

// Null operands inside the tree count as invariant, like a null expr.
monotonicity_class_code alg_monotonicity(const expression_node* expr, const expression_node* reference,
                                         int32_t step_sign) {
  if (expr == nullptr) return 5;
  return sign_post_order(expr, 5, mono_operands,
                         [reference, step_sign](const expression_node* n, const std::vector<int32_t>& sub) {
                           return mono_node(n, sub, reference, step_sign);
                         });
}

expression_node* alg_difference_in_symbol(const expression_node* e, const expression_node* symbol_ref,
                                          const expression_node* d, int32_t context) {
  if (e == nullptr || symbol_ref == nullptr) return nullptr;
  expression_node* shifted = expr_copy(e);
  expression_node* var = expr_copy(symbol_ref);
  alg_rehash_tree(var);
  expression_node* step = d == nullptr ? alg_make_node(1, e->type) : expr_copy(d);
  alg_rehash_tree(step);
  // The sum takes over its operands, so it gets a fresh copy of the symbol; var stays separate as
  // the pattern to search for and is disposed of on its own.
  expression_node* replacement = sum_node(expr_copy(symbol_ref), step);
  alg_rehash_tree(replacement);
  alg_substitute_var(alg_cell(shifted), var, replacement);
  expr_dispose(replacement);
  expr_dispose(var);
  alg_rehash_tree(shifted);
  // The result is an unsimplified sum that the caller owns: for e = 3 * i and no d it is 3 * (i +
  // 1) plus the negation of 3 * i, which equals 3.
  return sum_node(shifted, negated_copy(e, context));
}

expression_node* alg_difference_in_iteration(const expression_node* e, block_record* loop, int32_t context) {
  if (e == nullptr) return nullptr;
  expression_node* ci = alg_make_ci_node(loop);
  expression_node* shifted = expr_copy(e);
  // A second iteration node is made because the sum owns the one inside it, while ci remains the
  // search pattern. The literal 1 takes its type from ci, not from e.
  expression_node* replacement = sum_node(alg_make_ci_node(loop), alg_make_node(1, ci->type));
  alg_substitute_var(alg_cell(shifted), ci, replacement);
  expr_dispose(replacement);
  expr_dispose(ci);
  alg_rehash_tree(shifted);
  return sum_node(shifted, negated_copy(e, context));
}

expression_node* alg_difference_in_symbol_normalised(const expression_node* e, const expression_node* symbol_ref,
                                                     const expression_node* d, int32_t context) {
  expression_node* diff = alg_difference_in_symbol(e, symbol_ref, d, context);
  alg_normalize_expr(alg_cell(diff), context);
  return diff;
}

namespace {

// Takes ownership of diff and disposes of it. A difference of class positive becomes increasing,
// one of class zero invariant.
monotonicity_class_code by_difference(expression_node* diff, int32_t context) {
  if (diff == nullptr) return 0;
  alg_normalize_expr(alg_cell(diff), context);
  const monotonicity_class_code m = alg_map_class_code(alg_sign_class_normalised(diff, context));
  expr_dispose(diff);
  return m;
}

// The fallbacks shared by the two forms; var is the quantity's node, shift makes a difference.
template <class Shift>
monotonicity_class_code mono_with_fallback(const expression_node* e, const expression_node* var, Shift shift,
                                           int32_t context) {
  // The structural analysis comes first, with step sign +1 to match the +1 that shift applies; the
  // costlier steps below run only when it gives unknown.
  const monotonicity_class_code m = alg_monotonicity(e, var, 1);
  if (m != 6 || e == nullptr) return m;
  // Each bound is analysed on its own, with its own fallbacks, and the two classes are joined as
  // in mono_node.
  if (e->type_of_operation == op_interval) {
    const monotonicity_class_code lo = mono_with_fallback(e->left.node(), var, shift, context);
    if (lo == 0 || lo == 6) return lo;
    return alg_join_monotonicity(lo, mono_with_fallback(e->right.node(), var, shift, context));
  }
  int32_t d = 0;
  // Only the numerator is analysed, since differences of truncated quotients are irregular: (i +
  // 1) / 2 - i / 2 is 1 for i = 1 and 0 for i = 2. The result is the weak class, turned round for
  // a negative divisor: a rising numerator over -2 is non-increasing.
  if (alg_get_divisor_constant(e, d)) {
    const monotonicity_class_code num = mono_with_fallback(e->left.node(), var, shift, context);
    if (num == 1 || num == 4) return d < 1 ? 2 : 1;
    if (num == 2 || num == 3) return d < 1 ? 1 : 2;
    if (num == 5) return 5;
    return 6;
  }
  return by_difference(shift(e), context);
}

}  // namespace

// The node made here serves only as the reference for the structural analysis and is disposed of
// afterwards; each difference makes iteration nodes of its own.
monotonicity_class_code alg_monotonicity_in_iteration(const expression_node* e, block_record* loop, int32_t context) {
  expression_node* ci = alg_make_ci_node(loop);
  const monotonicity_class_code m = mono_with_fallback(
      e, ci, [loop, context](const expression_node* x) { return alg_difference_in_iteration(x, loop, context); },
      context);
  expr_dispose(ci);
  return m;
}

monotonicity_class_code alg_monotonicity_in_symbol(const expression_node* e, const expression_node* symbol_ref,
                                                   int32_t context) {
  return mono_with_fallback(
      e, symbol_ref,
      [symbol_ref, context](const expression_node* x) {
        // The null step makes the difference use the literal 1 of the expression's type.
        return alg_difference_in_symbol(x, symbol_ref, nullptr, context);
      },
      context);
}

}  // namespace lor
