/*
 * Simplifies an expression tree in place, from the operands up. alg_fold_tree walks the cells and
 * hands each node to fold_node, which chooses a step by how many operands are literals. A step
 * either replaces the whole node through its cell, or reshapes one operand and sets a keep flag;
 * fold_node then drops the other operand, unless that would lose a call. Changed nodes are
 * rehashed on the way, so parents see current hashes. The range product and range power at the end
 * stand apart from this walk and report by their result whether they changed the cell.
 */
#include "symbolic/algebra_fold.hpp"

#include <utility>
#include <vector>

#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/algebra_scratch.hpp"

namespace lor {
namespace {

bool is_real_type(int32_t type) { return type_is_real(type); }
bool is_integer_type(int32_t type) { return type_is_integer(type); }
bool is_logical_type(int32_t type) { return type_is_logical(type); }

bool is_op(const expression_node* n, int32_t op) { return n != nullptr && n->type_of_operation == op; }

// An infinity of any sign; sign receives it.
bool infinity_sign(const expression_node* n, int32_t& sign) { return alg_get_infinity_sign(n, sign); }
bool is_unsigned_infinity(const expression_node* n) {
  int32_t s = 0;
  return infinity_sign(n, s) && s == 0;
}

// Whether a term may be dropped: no node of it carries the call flag (the flag marks the call
// node only, so the whole tree is looked at; a null term holds no call).
// The operand cells of a node with both operands.
alg_cell lcell(expression_node* n) { return alg_left_cell(n); }
alg_cell rcell(expression_node* n) { return alg_right_cell(n); }

// The term in cell becomes replacement; the old tree is disposed.
void replace_tree(alg_cell cell, expression_node* replacement) {
  expression_node* old = cell.get();
  cell.set(replacement);
  // The old tree is freed whole, so the replacement must not share nodes with it.
  expr_dispose(old);
}

// The cell takes the node's left (right) operand; the other operand is disposed, the node freed.
void keep_operand(alg_cell cell, bool left) {
  expression_node* n = cell.get();
  expression_node* kept = left ? n->left.node() : n->right.node();
  expression_node* dropped = left ? n->right.node() : n->left.node();
  // Both links are cut before the node is freed, since one operand lives on in the cell and the
  // other is disposed separately.
  n->left.clear();
  n->right.clear();
  cell.set(kept);
  expr_dispose(dropped);
  expr_free_node(n);
}

// Replaces a whole node by a new term when every operand it drops is replicable.
bool become(alg_cell cell, expression_node* replacement) {
  if (!alg_is_replicable(cell.get())) {
    expr_dispose(replacement);
    return false;
  }
  replace_tree(cell, replacement);
  return true;
}

// A new node over two operands, typed as the first, rehashed.
expression_node* make_binary(expression_node* l, int32_t op, expression_node* r, int32_t type) {
  expression_node* n = expr_make_op(l, op, r);
  // With type_none the node keeps the type expr_make_op gave it.
  if (type != type_none) n->type = type;
  alg_hash_expr(n);
  return n;
}

// The type match of x to the node, when their type codes differ.
void match_type(alg_cell x, const expression_node* node, int32_t context) {
  if (x.get() != nullptr && x.get()->type != node->type) alg_match_ctype(x, node, context);
}

// An end of a range times the constant c: the checked product in place for a constant end, else
// a product node with a copy of c.
void multiply_end(alg_cell end, const expression_node* c) {
  expression_node* e = end.get();
  int32_t ev = 0, product = 0;
  if (alg_get_constant(e, ev) && safe_multiply(product, c->left.value(), ev)) {
    e->set_left_value(product);
    alg_hash_expr(e);
    return;
  }
  end.set(make_binary(expr_copy(c), op_multiply, e, e != nullptr ? e->type : c->type));
}

// The integer power of two constants for a negative exponent: 1 for base 1, +1 or -1 by parity
// for base -1, 0 for a base of magnitude 2 or more; false for base 0.
bool negative_power(int32_t base, int32_t exponent, int32_t& result) {
  if (base == 1) return result = 1, true;
  if (base == -1) return result = (exponent % 2 == 0) ? 1 : -1, true;
  if (base == 0) return false;
  result = 0;
  return true;
}

// The result is either a new node in the cell or a value written into the left literal with
// keep_left set, which makes fold_node drop the right one. When nothing fits, both stay as they
// were.
void fold_both_literal(alg_cell cell, bool& keep_left) {
  expression_node* n = cell.get();
  expression_node* l = n->left.node();
  expression_node* r = n->right.node();
  const int32_t op = n->type_of_operation;
  if (op == op_interval) {
    // A range with equal ends is a single value: 5 .. 5 becomes 5.
    if (alg_exprs_equal(l, r)) keep_left = true;
    return;
  }
  int32_t lv = 0, rv = 0;
  const bool both_integer = alg_get_constant(l, lv) && alg_get_constant(r, rv);
  if (!is_real_type(n->type)) {
    int32_t v = 0;
    if (expr_constant_value(n, v, 0)) {
      replace_tree(cell, alg_make_node(v, n->type));
      return;
    }
    if (!is_integer_type(n->type) || !both_integer || op != op_power) return;
    int32_t result = 0;
    // A negative exponent follows integer division, so 2 ** -1 is 0, while 2 ** 10 goes through
    // the checked power and gives 1024.
    const bool ok = rv < 0 ? negative_power(lv, rv, result) : safe_power(result, lv, rv);
    if (!ok) return;  // an overflowing power stays as it is
    l->set_left_value(result);
    alg_hash_expr(l);
    keep_left = true;
    return;
  }
  if (!both_integer) return;
  int32_t result = 0;
  bool ok = false;
  if (op == op_add) {
    ok = safe_add(result, lv, rv);
  } else if (op == op_multiply) {
    ok = safe_multiply(result, lv, rv);
  } else if (op == op_divide) {
    int32_t remainder = 0;
    // A real quotient is folded just when it is whole: 6 / 3 gives 2, but 7 / 2 stays, as 3 would
    // lose the half. INT32_MIN by -1 is ruled out before the remainder is taken, because %
    // overflows on that pair too.
    ok = rv != 0 && !(lv == INT32_MIN && rv == -1) && (remainder = lv % rv, remainder == 0) &&
         safe_divide(result, lv, rv);
  } else if (op == op_power) {
    ok = safe_power(result, lv, rv);
  }
  if (!ok) return;
  l->set_left_value(result);
  // The left literal takes over the node's place, so it needs the node's real type even if it was
  // an integer before.
  l->type = n->type;
  alg_hash_expr(l);
  keep_left = true;
}

void fold_neither_literal(alg_cell cell, bool& keep_left, bool& keep_right, int32_t context) {
  expression_node* n = cell.get();
  expression_node* l = n->left.node();
  expression_node* r = n->right.node();
  const int32_t op = n->type_of_operation;
  int32_t ls = 0, rs = 0;
  switch (op) {
    case op_add:
      if (infinity_sign(l, ls)) {
        // An unsigned infinity absorbs whatever is added to it. A signed one absorbs just another
        // infinity here: equal signs keep it, and differing signs, as in +inf + -inf, make it
        // unsigned.
        if (ls == 0) {
          keep_left = true;
        } else if (infinity_sign(r, rs)) {
          if (rs != ls) {
            l->set_left_value(0);
            alg_hash_expr(l);
          }
          keep_left = true;
        }
      } else if (is_unsigned_infinity(r)) {
        keep_right = true;
      } else if (is_op(l, op_interval) && is_op(r, op_interval)) {
        // Ranges add end by end: (a .. b) + (c .. d) becomes a + c .. b + d. The ends move from r
        // into the left range, and the new sums are not folded in this step, since the walk has
        // already passed below this node.
        l->left.set_node(make_binary(l->left.node(), op_add, r->left.node(), 0));
        l->right.set_node(make_binary(l->right.node(), op_add, r->right.node(), 0));
        alg_hash_expr(l);
        r->left.clear();
        r->right.clear();
        expr_free_node(r);
        // r is already freed, so the link must go before keep_operand disposes the right side.
        n->right.clear();
        keep_left = true;
      }
      return;
    case op_multiply:
    case op_substituted_pair:
      if (is_unsigned_infinity(l))
        keep_left = true;
      else if (is_unsigned_infinity(r))
        keep_right = true;
      return;
    case op_divide:
      // Just the dividend absorbs; an unsigned infinity as the divisor leaves the quotient alone.
      if (is_unsigned_infinity(l)) keep_left = true;
      return;
    case op_power:
      alg_fold_power_range(cell, context);
      return;
    case op_interval:
      alg_fold_range(cell);
      return;
    default:
      if (op_is_relational(op)) alg_fold_relation(cell);
      return;
  }
}

// One literal operand: c in cell constant, x in cell other; constant_left tells which side c is.
void fold_one_literal(alg_cell cell, bool constant_left, bool& keep_left, bool& keep_right, int32_t context) {
  expression_node* n = cell.get();
  const int32_t op = n->type_of_operation;
  const int32_t type = n->type;
  const alg_cell c = constant_left ? lcell(n) : rcell(n);
  const alg_cell x = constant_left ? rcell(n) : lcell(n);
  // The two flags are renamed by role, so that the steps below need not know on which side the
  // literal stands. Setting keep_other drops the literal.
  bool& keep_other = constant_left ? keep_right : keep_left;
  bool& keep_constant = constant_left ? keep_left : keep_right;
  switch (op) {
    case op_add:
      alg_fold_sum_const(n, c, x, type, keep_other, context);
      return;
    case op_multiply:
      alg_fold_product_const(n, c, x, type, keep_other, context);
      return;
    case op_divide: {
      if (constant_left) {
        // 0 / x is 0, unless x holds a call.
        if (alg_is_integer_constant_value(c.get(), 0) && alg_is_replicable(x.get())) {
          // The zero is made anew with the node's type and put in place of x, and the old literal
          // is then dropped with the node.
          replace_tree(x, alg_make_node(0, type));
          keep_other = true;
        }
        return;
      }
      expression_node* cv = c.get();
      expression_node* xv = x.get();
      int32_t v = 0, sign = 0;
      if (alg_get_integer_constant(cv, v) && (v == 1 || v == -1)) {
        // x will stand where the quotient stood, so it has to take the quotient's type before the
        // node goes.
        match_type(x, n, context);
        if (v == -1) x.set(alg_negate(x.get(), context));
        keep_other = true;
      } else if (infinity_sign(xv, sign)) {
        if (sign != 0 && alg_get_constant(cv, v)) {
          // Dividing by zero removes the sign of an infinity and a negative divisor turns it: +inf
          // / -2 becomes -inf. A positive divisor changes nothing.
          if (v == 0)
            xv->set_left_value(0);
          else if (v < 0)
            xv->set_left_value(-sign);
          alg_hash_expr(xv);
        }
        keep_other = true;
      }
      return;
    }
    case op_power:
      alg_fold_power_range(cell, context);
      return;
    case op_interval:
      alg_fold_range(cell);
      return;
    case op_xor: case op_bit_xor:
      alg_fold_xor_const(n, c, x, type, keep_other);
      return;
    case op_substituted_pair:
      if (is_unsigned_infinity(n->left.node()))
        keep_left = true;
      else if (is_unsigned_infinity(n->right.node()))
        keep_right = true;
      return;
    default:
      break;
  }
  // .EQ. and .NE. of two logical operands are equivalences; every other relation asks the range
  // decision.
  const expression_node* a = n->left.node();
  const expression_node* b = n->right.node();
  const bool logical = a != nullptr && b != nullptr && is_logical_type(a->type) && is_logical_type(b->type);
  if (op_is_relational(op) && !(logical && (op == op_eq || op == op_ne))) {
    alg_fold_relation(cell);
    return;
  }
  if (!logical) return;
  if (op == op_eq || op == op_ne || op == op_eqv || op == op_neqv)
    alg_fold_equiv_const(n, c, x, type, keep_other);
  else if (op == op_and || op == op_or)
    alg_fold_andor_const(n, c, x, type, keep_constant, keep_other);
}

// The fold of one node whose operands are folded already.
void fold_node(alg_cell cell, int32_t context) {
  expression_node* n = cell.get();
  if (n == nullptr) return;
  const int32_t op = n->type_of_operation;
  // Nodes without two operands are rehashed, and of them just .NOT. of a literal is folded,
  // provided the literal has a decided truth value.
  if (!(op_has_left(op) && op_has_right(op))) {
    if (op == op_not) {
      expression_node* c = n->right.node();
      int32_t v = 0;
      if (alg_get_constant(c, v)) {
        const int32_t truth = logical_truth_of_value(v, c->type);
        if (truth == truth_true) {
          replace_tree(cell, alg_typed_false(n->type));
          return;
        }
        if (truth == truth_false) {
          replace_tree(cell, alg_typed_true(n->type));
          return;
        }
      }
    }
    alg_hash_expr(cell.get());
    return;
  }
  const bool lc = alg_is_literal_constant(n->left.node());
  const bool rc = alg_is_literal_constant(n->right.node());
  bool keep_left = false, keep_right = false;
  if (lc && rc)
    fold_both_literal(cell, keep_left);
  else if (!lc && !rc)
    fold_neither_literal(cell, keep_left, keep_right, context);
  else
    fold_one_literal(cell, lc, keep_left, keep_right, context);
  // A changed pointer is the sign that a step replaced the node, and n may then be freed, so it is
  // compared but not read. The replacement exists before n is freed, so the two addresses differ.
  if (cell.get() != n) {
    // A whole-node step replaced the node.
    alg_hash_expr(cell.get());
    return;
  }
  // Nothing that holds a call is dropped.
  if (keep_left && !alg_is_replicable(n->right.node())) keep_left = false;
  if (keep_right && !alg_is_replicable(n->left.node())) keep_right = false;
  if (keep_left)
    keep_operand(cell, true);
  else if (keep_right)
    keep_operand(cell, false);
  else
    alg_hash_expr(n);
}

}  // namespace

void alg_fold(alg_cell cell, int32_t context) { alg_fold_tree(cell, context); }

namespace {
// A cell is visited twice: first to queue its operands, then, with operands_done set, to fold the
// node itself.
struct alg_fold_frame {
  alg_cell cell;
  bool operands_done;
};
}  // namespace

void alg_fold_tree(alg_cell cell, int32_t context) {
  // Post-order over cells on an explicit stack: the operands of a node are folded before it.
  scratch_vector<alg_fold_frame> scratch;
  std::vector<alg_fold_frame>& stack = *scratch;
  stack.push_back({cell, false});
  while (!stack.empty()) {
    alg_fold_frame f = stack.back();
    stack.pop_back();
    expression_node* n = f.cell.get();
    if (n == nullptr) continue;
    if (f.operands_done) {
      fold_node(f.cell, context);
      continue;
    }
    // The node goes back below its operands, so it comes up again after they are done; the left
    // one, pushed last, is folded first. The operand cells stay valid because the node itself is
    // not touched until its second visit.
    stack.push_back({f.cell, true});
    const int32_t op = n->type_of_operation;
    if (op_has_right(op)) stack.push_back({rcell(n), false});
    if (op_has_left(op)) stack.push_back({lcell(n), false});
  }
}

// Takes the term out of the cell, which is left null, and returns a tree the caller owns: a
// literal when the checked power fits, an infinity, or a power node. A literal -2 with n = 3 gives
// -8.
expression_node* alg_power_const(alg_cell cell, int32_t n, int32_t /*context*/) {
  expression_node* term = cell.get();
  cell.set(nullptr);
  int32_t v = 0, result = 0, sign = 0;
  if (n >= 0 && alg_get_integer_constant(term, v) && safe_power(result, v, n)) {
    expression_node* c = alg_make_node(result, term->type);
    // The new literal keeps the constant type of the old one, which must be read before the old
    // one is disposed.
    c->set_constant_ctype(term->constant_ctype());
    expr_dispose(term);
    return c;
  }
  if (n >= 0 && infinity_sign(term, sign)) {
    // An even power turns -inf into +inf; an odd one keeps the sign.
    if (sign < 0 && n % 2 == 0) term->set_left_value(1);
    alg_hash_expr(term);
    return term;
  }
  expression_node* exponent = alg_make_node(n, 14);
  return make_binary(term, op_power, exponent, term != nullptr ? term->type : 0);
}

// A bound is a finite value with sign 0 or an infinity with value 0: 5 gives {5, 0} and -inf gives
// {0, -1}. An unsigned infinity has no direction and is refused, and bound is then left unset.
bool alg_get_bound(const expression_node* node, algebra_bound& bound) {
  int32_t v = 0, sign = 0;
  if (alg_get_constant(node, v)) {
    bound = {v, 0};
    return true;
  }
  if (infinity_sign(node, sign) && sign != 0) {
    bound = {0, sign};
    return true;
  }
  return false;
}

// A finite factor of 0 counts as positive here, so only a negative one turns the sign of an
// infinity. 65536 times 65536 does not fit 32 bits and becomes +inf, which widens the range and
// does not cut it.
void alg_bound_product(algebra_bound& out, const algebra_bound& a, const algebra_bound& b) {
  if (a.infinity_sign != 0 && b.infinity_sign != 0) {
    out = {0, a.infinity_sign * b.infinity_sign};
  } else if (a.infinity_sign != 0 || b.infinity_sign != 0) {
    const algebra_bound& inf = a.infinity_sign != 0 ? a : b;
    const algebra_bound& fin = a.infinity_sign != 0 ? b : a;
    out = {0, fin.value < 0 ? -inf.infinity_sign : inf.infinity_sign};
  } else {
    int32_t p = 0;
    if (safe_multiply(p, a.value, b.value))
      out = {p, 0};
    else  // beyond 32 bits: the bound of that sign
      out = {0, (a.value < 0) != (b.value < 0) ? -1 : 1};
  }
}

// Widens low .. high to take in a * b. Start with low at +inf and high at -inf, the empty range,
// so that the first finite product sets both ends. An infinite product sets just the end on its
// own side.
void alg_bound_extend(algebra_bound& low, algebra_bound& high, const algebra_bound& a, const algebra_bound& b) {
  algebra_bound p;
  alg_bound_product(p, a, b);
  if (p.infinity_sign < 0) {
    low = p;
    return;
  }
  if (p.infinity_sign > 0) {
    high = p;
    return;
  }
  if (low.infinity_sign > 0 || (low.infinity_sign == 0 && p.value < low.value)) low = p;
  if (high.infinity_sign < 0 || (high.infinity_sign == 0 && p.value > high.value)) high = p;
}

// A bare infinity is not a sum and gives false. Nested sums are searched on both sides, but an
// infinity inside a product or any other node is not found.
bool alg_sum_has_infinity(const expression_node* node, int32_t sign) {
  if (!is_op(node, op_add)) return false;
  scratch_vector<const expression_node*> sums_scratch;
  std::vector<const expression_node*>& sums = *sums_scratch;
  sums.push_back(node);
  while (!sums.empty()) {
    const expression_node* s = sums.back();
    sums.pop_back();
    for (const expression_node* o : {s->left.node(), s->right.node()}) {
      int32_t os = 0;
      if (infinity_sign(o, os) && os == sign) return true;
      if (is_op(o, op_add)) sums.push_back(o);
    }
  }
  return false;
}

void alg_fold_sum_const(expression_node* node, alg_cell constant, alg_cell other, int32_t /*type*/, bool& keep_other,
                        int32_t context) {
  const expression_node* c = constant.get();
  expression_node* x = other.get();
  int32_t cv = 0, sign = 0;
  if (alg_is_constant_value(c, 0)) {
    // The sum's type may differ from that of x, which now takes its place.
    match_type(other, node, context);
    keep_other = true;
  } else if (is_op(x, op_interval)) {
    if (!alg_get_constant(c, cv)) return;
    for (const alg_cell end : {lcell(x), rcell(x)}) {
      expression_node* e = end.get();
      int32_t ev = 0, sum = 0;
      // Adding 2 to 1 .. n gives 3 .. n + 2: a literal end is changed in place, while an end that
      // is symbolic or would overflow gets a sum node with its own copy of the literal.
      if (alg_get_constant(e, ev) && safe_add(sum, ev, cv)) {
        e->set_left_value(sum);
        alg_hash_expr(e);
      } else {
        end.set(make_binary(e, op_add, expr_copy(c), e != nullptr ? e->type : c->type));
      }
    }
    alg_hash_expr(x);
    keep_other = true;
  } else if (infinity_sign(x, sign)) {
    keep_other = true;
  }
}

void alg_fold_product_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type,
                            bool& keep_other, int32_t context) {
  expression_node* c = constant.get();
  int32_t cv = 0, sign = 0;
  if (!alg_get_constant(c, cv)) return;
  expression_node* x = other.get();
  if (cv == 0) {
    // The test comes before the replacement, because afterwards the call would be gone and
    // fold_node could not notice it.
    if (!alg_is_replicable(x)) return;  // 0 * f() keeps its call
    replace_tree(other, alg_make_node(0, type));
    keep_other = true;
  } else if (cv == 1) {
    match_type(other, node, context);
    keep_other = true;
  } else if (cv == -1 && (is_op(x, op_add) || is_op(x, op_divide))) {
    match_type(other, node, context);
    other.set(alg_negate(other.get(), context));
    keep_other = true;
  } else if (infinity_sign(x, sign)) {
    if (cv < 0) {
      x->set_left_value(-sign);
      alg_hash_expr(x);
      // The negation runs in unsigned arithmetic because INT32_MIN has no positive counterpart and
      // would overflow as a signed value.
      c->set_left_value(static_cast<int32_t>(0u - static_cast<std::uint32_t>(cv)));
      alg_hash_expr(c);
    }
    keep_other = true;
  } else if (is_op(x, op_interval)) {
    if (cv < 0) {
      alg_widen_range_for_negation(x);
      // A negative factor reverses the order, so the ends change places before they are
      // multiplied: -2 * (1 .. 5) becomes 5 .. 1 and then -10 .. -2.
      expression_node* lo = x->left.node();
      x->left.set_node(x->right.node());
      x->right.set_node(lo);
    }
    for (const alg_cell end : {lcell(x), rcell(x)}) {
      match_type(end, node, context);
      multiply_end(end, c);
    }
    alg_hash_expr(x);
    keep_other = true;
  }
}

void alg_fold_xor_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type, bool& keep_other) {
  const expression_node* c = constant.get();
  int32_t cv = 0;
  if (!alg_get_constant(c, cv)) return;
  const int32_t truth = logical_truth_of_value(cv, c->type);
  // An undecided literal leaves the node alone. A false one needs no new node, as x .XOR. .FALSE.
  // is x.
  if (truth == truth_undecided) return;
  if (truth == truth_true) {
    // x .XOR. .TRUE. is .NOT. x; x ^ .TRUE. is ~x.
    expression_node* x = expr_make_op(nullptr, node->type_of_operation == op_xor ? op_not : op_complement, other.get());
    x->type = type;
    alg_hash_expr(x);
    other.set(x);
  }
  keep_other = true;
}

void alg_fold_equiv_const(expression_node* node, alg_cell constant, alg_cell other, int32_t type, bool& keep_other) {
  const expression_node* c = constant.get();
  int32_t cv = 0;
  if (!alg_get_constant(c, cv)) return;
  const int32_t truth = logical_truth_of_value(cv, c->type);
  if (truth == truth_undecided) return;
  const int32_t op = node->type_of_operation;
  const bool equality = op == op_eq || op == op_eqv;
  // x .EQV. .FALSE. and x .NEQV. .TRUE. are both .NOT. x. In the two other pairings x stands by
  // itself.
  if ((equality && truth == truth_false) || (!equality && truth == truth_true)) {
    expression_node* x = expr_make_not(other.get());
    x->type = type;
    alg_hash_expr(x);
    other.set(x);
  }
  keep_other = true;
}

void alg_fold_andor_const(expression_node* node, alg_cell constant, alg_cell /*other*/, int32_t /*type*/,
                          bool& keep_constant, bool& keep_other) {
  const expression_node* c = constant.get();
  int32_t cv = 0;
  if (!alg_get_constant(c, cv)) return;
  const int32_t truth = logical_truth_of_value(cv, c->type);
  if (truth == truth_undecided) return;
  const bool is_and = node->type_of_operation == op_and;
  // x .AND. .TRUE. and x .OR. .FALSE. give x; in the other cases the literal decides the result
  // and x is dropped, if fold_node allows it.
  if ((is_and && truth == truth_true) || (!is_and && truth == truth_false))
    keep_other = true;
  else
    keep_constant = true;
}

// Handles a literal base first, then a literal exponent. Results go into the cell directly, mostly
// through become, so a base or exponent holding a call keeps the node as it is.
void alg_fold_power_range(alg_cell cell, int32_t context) {
  expression_node* n = cell.get();
  if (n == nullptr) return;
  expression_node* a = n->left.node();
  expression_node* b = n->right.node();
  const int32_t type = n->type;
  int32_t c = 0, e = 0, sign = 0;
  if (alg_get_constant(a, c)) {
    if (c == 1) {
      become(cell, alg_make_node(1, type));
      return;
    }
    if (infinity_sign(b, sign)) {
      // For a base above 1 the power grows to +inf. A base of 0 or below has no single direction,
      // so the result is an unsigned infinity.
      if (sign == 0 || (sign > 0 && c <= 0))
        become(cell, alg_make_infinity(0));
      else if (sign > 0)
        become(cell, alg_make_infinity(1));
      else if (is_integer_type(type) && (c >= 2 || c <= -2))
        become(cell, alg_make_node(0, type));  // c ** -inf, |c| >= 2
      return;
    }
    if (is_op(b, op_interval)) {
      expression_node* elo = b->left.node();
      expression_node* ehi = b->right.node();
      int32_t lo = 0, hi = 0;
      const bool lo_const = alg_get_integer_constant(elo, lo);
      if (lo_const && lo >= 0) {
        // Powers of a base above 1 rise with the exponent, so the ends map in order: 2 ** (1 .. 3)
        // is 2 .. 8 and 2 ** (0 .. n) is 1 .. 2 ** n. The base is copied for each end, because
        // alg_power_const consumes its term and become disposes the old tree.
        if (c > 1) {
          expression_node* a_copy = expr_copy(a);
          expression_node* low = alg_power_const(a_copy, lo, context);
          expression_node* high = nullptr;
          if (alg_get_integer_constant(ehi, hi)) {
            expression_node* a_copy2 = expr_copy(a);
            high = alg_power_const(a_copy2, hi, context);
          } else {
            high = make_binary(expr_copy(a), op_power, expr_copy(ehi), type);
          }
          become(cell, make_binary(low, op_interval, high, type));
        } else if (alg_get_integer_constant(ehi, hi) && hi > lo && lo >= 1) {
          expression_node* a1 = expr_copy(a);
          expression_node* a2 = expr_copy(a);
          expression_node* low = alg_power_const(a1, hi - 1, context);
          expression_node* high = alg_power_const(a2, hi, context);
          // An odd hi gives the lower end. For -2 ** (1 .. 3) the values are 4 and -8, and
          // swapping makes them -8 .. 4.
          if (hi % 2 != 0) std::swap(low, high);
          become(cell, make_binary(low, op_interval, high, type));
        }
      } else if (alg_get_integer_constant(ehi, hi) && hi < 0 && (c >= 2 || c <= -2) && is_integer_type(type)) {
        become(cell, alg_make_node(0, type));  // c ** (.. negative), |c| >= 2
      }
    }
    return;
  }
  if (!alg_get_integer_constant(b, e)) return;
  if (e == 0) {
    // x ** 0 becomes 1 just under this switch setting; otherwise the power stays.
    if (switch_block.power_folding_switch == 2) become(cell, alg_make_node(1, type));
    return;
  }
  if (e == 1) {
    // Just a literal exponent is dropped here, so no call can be lost and the base moves up
    // without a test.
    n->left.clear();
    cell.set(a);
    expr_dispose(b);
    expr_free_node(n);
    return;
  }
  if (e < 2) return;
  if (is_op(a, op_interval)) {
    int32_t lo = 0, hi = 0;
    // The range must lie wholly above or wholly below zero, shown by one literal end; the other
    // end may be symbolic. Ranges that touch or cross zero are left as they are here.
    const bool raise = alg_get_constant(a->left.node(), lo) && lo >= 1;
    const bool negative = !raise && alg_get_integer_constant(a->right.node(), hi) && hi < 0;
    if (!raise && !negative) return;
    expression_node* range = a;
    n->left.clear();
    expression_node* low = range->left.node();
    expression_node* high = range->right.node();
    // The cell passed is the local pointer, so the call nulls that and not the range's own link,
    // which set_node then overwrites.
    range->left.set_node(alg_power_const(low, e, context));
    range->right.set_node(alg_power_const(high, e, context));
    // Even powers of negative values reverse the order: (-3 .. -2) ** 2 gives 9 and 4, swapped to
    // 4 .. 9. With exponent 3 the ends are -27 .. -8 already.
    if (negative && e % 2 == 0) {
      expression_node* t = range->left.node();
      range->left.set_node(range->right.node());
      range->right.set_node(t);
    }
    alg_hash_expr(range);
    cell.set(range);
    expr_dispose(b);
    expr_free_node(n);
    return;
  }
  if (infinity_sign(a, sign)) {
    const int32_t result = sign == 0 ? 0 : sign > 0 ? 1 : (e % 2 != 0 ? -1 : 1);
    become(cell, alg_make_infinity(result));
  }
}

// Brings a range to a simple form in five steps whose order matters: the earlier ones produce the
// plain signed infinities that the later ones test for. The cell may end up holding a single end
// and not a range.
void alg_fold_range(alg_cell cell) {
  expression_node* n = cell.get();
  if (!is_op(n, op_interval)) return;
  // 1. Ranges as ends.
  for (const bool lower : {true, false}) {
    const alg_cell end = lower ? lcell(n) : rcell(n);
    expression_node* r = end.get();
    // A range used as an end gives its outer end: (1 .. 3) .. (5 .. 9) becomes 1 .. 9.
    if (!is_op(r, op_interval)) continue;
    expression_node* kept = lower ? r->left.node() : r->right.node();
    expression_node* dropped = lower ? r->right.node() : r->left.node();
    if (!alg_is_replicable(dropped)) continue;
    r->left.clear();
    r->right.clear();
    end.set(kept);
    expr_dispose(dropped);
    expr_free_node(r);
  }
  // 2. Sums holding an infinity of the end's direction.
  if (alg_sum_has_infinity(n->left.node(), -1) && alg_is_replicable(n->left.node())) replace_tree(lcell(n), alg_make_infinity(-1));
  if (alg_sum_has_infinity(n->right.node(), 1) && alg_is_replicable(n->right.node())) replace_tree(rcell(n), alg_make_infinity(1));
  // 3. Unsigned infinities as ends.
  expression_node* lo = n->left.node();
  // The ends are read again here, because the two steps above may have replaced them.
  expression_node* hi = n->right.node();
  if (is_unsigned_infinity(lo)) {
    lo->set_left_value(-1);
    alg_hash_expr(lo);
  }
  if (is_unsigned_infinity(hi)) {
    hi->set_left_value(1);
    alg_hash_expr(hi);
  }
  int32_t ls = 0, hs = 0;
  const bool lo_inf = infinity_sign(lo, ls);
  const bool hi_inf = infinity_sign(hi, hs);
  // 4. Both ends infinities: the lower one, unsigned when the signs differ.
  if (lo_inf && hi_inf) {
    // -inf .. +inf covers everything and becomes the unsigned infinity, while +inf .. +inf stays
    // +inf.
    if (ls != hs) {
      lo->set_left_value(0);
      alg_hash_expr(lo);
    }
    keep_operand(cell, true);
    return;
  }
  // 5. +inf .. x is +inf; x .. -inf is -inf.
  if (lo_inf && ls > 0 && alg_is_replicable(hi)) {
    keep_operand(cell, true);
    return;
  }
  if (hi_inf && hs < 0 && alg_is_replicable(lo)) {
    keep_operand(cell, false);
    return;
  }
  alg_hash_expr(n);
}

// True means proven; false means only that this test cannot show it, so the caller must ask for
// the negated relation separately. Orderings of two literals are not decided here.
bool alg_relation_holds(const expression_node* a, const expression_node* b, int32_t relation) {
  int32_t av = 0, bv = 0;
  const bool a_const = alg_get_constant(a, av);
  const bool b_const = alg_get_constant(b, bv);
  const bool a_range = is_op(a, op_interval);
  const bool b_range = is_op(b, op_interval);
  if (a_const && b_const) {
    if (relation == op_eq) return av == bv;
    if (relation == op_ne) return av != bv;
    return false;
  }
  if (relation == op_eq || relation == op_ne) return false;
  // The relevant ends: the upper end of a for .LT./.LE., the lower end for .GT./.GE.; of b the
  // other one.
  const bool less = relation == op_lt || relation == op_le;
  int32_t x = 0, y = 0;
  // The worst case of each side is compared. For (1 .. 3) < 5 that is 3 < 5, which holds for the
  // whole range; a symbolic end proves nothing.
  if (a_const)
    x = av;
  else if (!(a_range && alg_get_constant(less ? a->right.node() : a->left.node(), x)))
    return false;
  if (b_const)
    y = bv;
  else if (!(b_range && alg_get_constant(less ? b->left.node() : b->right.node(), y)))
    return false;
  if (!a_range && !b_range) return false;
  switch (relation) {
    case op_lt: return x < y;
    case op_le: return x <= y;
    case op_gt: return x > y;
    case op_ge: return x >= y;
    default: return false;
  }
}

void alg_fold_relation(alg_cell cell) {
  expression_node* n = cell.get();
  if (n == nullptr) return;
  const int32_t rel = n->type_of_operation;
  if (!op_is_relational(rel)) return;
  // The negation of each relation from op_lt on.
  static const int32_t negation[] = {op_ge, op_gt, op_ne, op_eq, op_le, op_lt};
  const expression_node* a = n->left.node();
  const expression_node* b = n->right.node();
  if (alg_relation_holds(a, b, rel))
    become(cell, alg_typed_true(n->type));
  else if (alg_relation_holds(a, b, negation[rel - op_lt]))
    become(cell, alg_typed_false(n->type));
}

// Folds a product of two ranges into one when a literal end shows on which side of zero each range
// lies. The left range node is reused for the result; on false nothing was changed.
bool alg_range_product(alg_cell cell, int32_t /*context*/) {
  expression_node* n = cell.get();
  if (!is_op(n, op_multiply)) return false;
  expression_node* x = n->left.node();
  expression_node* y = n->right.node();
  if (!is_op(x, op_interval) || !is_op(y, op_interval)) return false;
  expression_node* a = x->left.node();
  expression_node* b = x->right.node();
  expression_node* c = y->left.node();
  expression_node* d = y->right.node();
  int32_t av = 0, bv = 0, cv = 0, dv = 0;
  const bool ka = alg_get_constant(a, av), kb = alg_get_constant(b, bv);
  const bool kc = alg_get_constant(c, cv), kd = alg_get_constant(d, dv);
  // The tested pair gives the constant end: [a*c .. b*d], [b*c .. a*d], [a*d .. b*c], [b*d .. a*c].
  expression_node *p1 = nullptr, *p2 = nullptr, *q1 = nullptr, *q2 = nullptr;
  bool constant_low = true;
  if (ka && kc && av >= 0 && cv >= 0) {
    p1 = a, p2 = c, q1 = b, q2 = d, constant_low = true;
  } else if (ka && kd && av >= 0 && dv <= 0) {
    // With (2 .. n) * (m .. -3) the product closest to zero is 2 * -3 = -6, which is the upper
    // end, and n * m is the lower one.
    p1 = a, p2 = d, q1 = b, q2 = c, constant_low = false;
  } else if (kb && kc && bv <= 0 && cv >= 0) {
    p1 = b, p2 = c, q1 = a, q2 = d, constant_low = false;
  } else if (kb && kd && bv <= 0 && dv <= 0) {
    p1 = b, p2 = d, q1 = a, q2 = c, constant_low = true;
  } else {
    return false;
  }
  int32_t product = 0;
  expression_node* constant_end = nullptr;
  // The four ends are used up exactly once: the literal pair is disposed after its product is
  // made, or moves into a node if that overflows, and the other pair moves into its own product.
  if (safe_multiply(product, p1->left.value(), p2->left.value())) {
    constant_end = alg_make_node(product, n->type);
    expr_dispose(p1);
    expr_dispose(p2);
  } else {
    constant_end = make_binary(p1, op_multiply, p2, n->type);
  }
  expression_node* other_end = make_binary(q1, op_multiply, q2, n->type);
  x->left.set_node(constant_low ? constant_end : other_end);
  x->right.set_node(constant_low ? other_end : constant_end);
  alg_hash_expr(x);
  // The ends of y belong to the new range by now, so they are detached before y is freed.
  y->left.clear();
  y->right.clear();
  expr_free_node(y);
  n->left.clear();
  n->right.clear();
  expr_free_node(n);
  cell.set(x);
  return true;
}

// True means the cell was changed, not that the power is gone: for an even exponent above 2 over a
// range crossing zero, a power with half the exponent is left.
bool alg_range_power(alg_cell cell, int32_t context) {
  expression_node* n = cell.get();
  if (!is_op(n, op_power)) return false;
  expression_node* range = n->left.node();
  expression_node* exponent = n->right.node();
  int32_t e = 0;
  if (!is_op(range, op_interval) || !alg_get_integer_constant(exponent, e) || e < 2) return false;
  expression_node* lo = range->left.node();
  expression_node* hi = range->right.node();
  int32_t lv = 0, hv = 0;
  const bool lo_const = alg_get_constant(lo, lv);
  const bool hi_const = alg_get_constant(hi, hv);
  // The range replaces the power in the cell, so it is detached from the node before the node and
  // the exponent are freed.
  auto finish_with_range = [&]() {
    alg_hash_expr(range);
    n->left.clear();
    cell.set(range);
    expr_dispose(exponent);
    expr_free_node(n);
  };
  // Odd powers keep the order even across zero, as in (-2 .. 3) ** 3 = -8 .. 27, and so do even
  // powers from zero up.
  if (e % 2 != 0 || (lo_const && lv >= 0)) {
    range->left.set_node(alg_power_const(lo, e, context));
    range->right.set_node(alg_power_const(hi, e, context));
    finish_with_range();
    return true;
  }
  // Here the exponent is even and the range lies at or below zero, so the ends trade places: (-3
  // .. 0) ** 2 is 0 .. 9.
  if (hi_const && hv <= 0) {
    range->left.set_node(alg_power_const(hi, e, context));
    range->right.set_node(alg_power_const(lo, e, context));
    finish_with_range();
    return true;
  }
  algebra_bound bl, bh;
  // The range may cross zero, so both ends must be literals or signed infinities. This is the last
  // exit without a change; past it the old ends are freed.
  if (!alg_get_bound(lo, bl) || !alg_get_bound(hi, bh)) return false;
  algebra_bound low{0, 1}, high{0, -1};
  // The range is multiplied by itself end by end. For -3 .. 5 the products 9, -15 and 25 give -15
  // .. 25, which holds every square but is wider than the squares alone.
  alg_bound_extend(low, high, bl, bl);
  alg_bound_extend(low, high, bl, bh);
  alg_bound_extend(low, high, bh, bh);
  auto node_of = [&](const algebra_bound& b) {
    return b.infinity_sign != 0 ? alg_make_infinity(b.infinity_sign) : alg_make_node(b.value, n->type);
  };
  expr_dispose(lo);
  expr_dispose(hi);
  range->left.set_node(node_of(low));
  range->right.set_node(node_of(high));
  if (e == 2) {
    finish_with_range();
    return true;
  }
  alg_hash_expr(range);
  // The range now stands for the square, so the rest of the power is half the exponent: x ** 6 is
  // (x ** 2) ** 3.
  exponent->set_left_value(e / 2);
  alg_hash_expr(exponent);
  alg_hash_expr(n);
  return true;
}

}  // namespace lor
