#include "parallel/fix_expression.hpp"

#include <cstdlib>
#include <limits>

#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "parallel/expr_simplified.hpp"

namespace lor {
namespace {

bool is_integer_type(int32_t type) { return type >= type_integer_default && type <= type_long_long; }

bool int_constant(const expression_node* e, int64_t& value) {
  if (e == nullptr || e->type_of_operation != op_constant || !is_integer_type(e->type)) return false;
  value = e->left_value();
  return true;
}
bool is_int_constant(const expression_node* e) {
  int64_t v = 0;
  return int_constant(e, v);
}

bool fits(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

int32_t flipped(int32_t op) { return op == op_gt ? op_lt : op_gt; }

bool is_comparison(const expression_node* c) {
  return c != nullptr && (c->type_of_operation == op_gt || c->type_of_operation == op_lt);
}

expression_node* typed_constant(int64_t v, int32_t type) {
  expression_node* c = expr_make_int_constant(static_cast<int32_t>(v));
  if (is_integer_type(type)) c->type = type;
  return c;
}

// The condition being normalised: its holder, and the rewrites of its sides.
struct condition {
  expression_node*& c;

  expression_node* left() const { return c->left_node(); }
  expression_node* right() const { return c->right_node(); }

  // The right side becomes R op k (folded in 64 bits when R is a constant; false, with nothing
  // changed, when that result leaves 32 bits), the left side `keep` (a part of the old left side,
  // whose other nodes are freed), and the comparison flips when asked.
  bool rewrite(expression_node* keep, int32_t op, int64_t k, bool flip) {
    expression_node* r = right();
    int64_t rv = 0;
    expression_node* new_right = nullptr;
    if (int_constant(r, rv)) {
      int64_t v = 0;
      if (op == op_add) v = rv + k;
      else if (op == op_subtract) v = rv - k;
      else if (op == op_multiply) v = rv * k;
      else if (k != 0) v = rv / k;
      else return false;
      if (!fits(v)) return false;
      new_right = typed_constant(v, r->type);
      expr_free_tree(r);
    } else {
      if (op == op_divide && k == 0) return false;
      new_right = expr_make_op(r, op, expr_make_int_constant(static_cast<int32_t>(k)));
      new_right->type = r->type;
      new_right = expr_take_simplified(new_right);
    }
    replace_left(keep);
    c->set_right_node(new_right);
    if (flip) c->type_of_operation = flipped(c->type_of_operation);
    return true;
  }

  // The left side becomes `keep`, a subtree of it; the rest of the old left side is freed.
  void replace_left(expression_node* keep) {
    expression_node* old = left();
    if (old == keep) return;
    detach(old, keep);
    expr_free_tree(old);
    c->set_left_node(keep);
  }

  // Clears the field of the tree that holds `part`, so that freeing the tree spares it.
  static bool detach(expression_node* tree, const expression_node* part) {
    if (tree == nullptr) return false;
    const int32_t op = tree->type_of_operation;
    if (op_has_left(op)) {
      if (tree->left_node() == part) {
        tree->set_left_node(nullptr);
        return true;
      }
      if (detach(tree->left_node(), part)) return true;
    }
    if (op_has_right(op)) {
      if (tree->right_node() == part) {
        tree->set_right_node(nullptr);
        return true;
      }
      if (detach(tree->right_node(), part)) return true;
    }
    return false;
  }
};

bool binary(const expression_node* e, int32_t op) { return e != nullptr && e->type_of_operation == op; }

// One pass of constant moving (each rule at most once).
void move_constants(condition& k) {
  int64_t c = 0;
  if (!is_comparison(k.c)) return;
  if (expression_node* l = k.left(); binary(l, op_subtract) && int_constant(l->right_node(), c))
    k.rewrite(l->left_node(), op_add, c, false);
  if (expression_node* l = k.left(); binary(l, op_add) && int_constant(l->right_node(), c))
    k.rewrite(l->left_node(), op_subtract, c, false);
  if (expression_node* l = k.left(); binary(l, op_multiply)) {
    expression_node* y = l->left_node();
    expression_node* z = l->right_node();
    if (!is_int_constant(y) && int_constant(z, c) && c != 0)
      k.rewrite(y, op_divide, c, c < 0);
    else if (int_constant(y, c) && c != 0)
      k.rewrite(z, op_divide, c, c < 0);
  }
  if (expression_node* l = k.left(); binary(l, op_divide) && int_constant(l->right_node(), c) && c != 0)
    k.rewrite(l->left_node(), op_multiply, c, c < 0);
}

// Decides a comparison whose left side is an integer constant; false when it is not one.
bool decide_constant(expression_node*& cond, int32_t& is_false) {
  int64_t l = 0;
  int64_t r = 0;
  if (!int_constant(cond->left_node(), l)) return false;
  if (!int_constant(cond->right_node(), r)) return false;
  const int32_t op = cond->type_of_operation;
  is_false = ((op == op_gt && l < r) || (op == op_lt && l > r)) ? 1 : 0;
  expr_dispose(cond);
  return true;
}

// The estimate with the default trip count for every unknown factor: true when it reaches the
// constant right side of a greater-than.
bool estimate_holds(const expression_node* cond) {
  int64_t r = 0;
  if (cond->type_of_operation != op_gt || !int_constant(cond->right_node(), r)) return false;
  const int32_t g = fixexpr_degree(cond->left_node());
  int64_t e = 1;
  for (int32_t i = 0; i < g && e < r; ++i) e *= switch_block.default_trip_count;
  return e >= r;
}

bool equal_trees(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, true, true, false, false, false) == 0;
}

// A factor of the product L that is a quotient by an integer constant c gives its numerator to
// the product, and the right side is multiplied by c. False, with nothing changed, when the factor
// is no such quotient or R * c leaves 32 bits.
bool absorb_quotient(condition& k, expression_node* l, bool left_factor) {
  expression_node* q = left_factor ? l->left_node() : l->right_node();
  int64_t c = 0;
  if (!binary(q, op_divide) || !int_constant(q->right_node(), c) || c == 0) return false;
  int64_t rv = 0;
  if (int_constant(k.right(), rv) && !fits(rv * c)) return false;
  expression_node* numerator = q->left_node();
  q->set_left_node(nullptr);
  if (left_factor)
    l->set_left_node(numerator);
  else
    l->set_right_node(numerator);
  expr_free_tree(q);
  return k.rewrite(l, op_multiply, c, c < 0);
}

// The product rules after the simplification; at most one applies.
void move_product_factors(condition& k) {
  if (!is_comparison(k.c) || !binary(k.left(), op_multiply)) return;
  expression_node* l = k.left();
  expression_node* y = l->left_node();
  expression_node* z = l->right_node();
  int64_t c = 0;
  if (!is_int_constant(y) && int_constant(z, c) && c != 0) {
    k.rewrite(y, op_divide, c, c < 0);
    return;
  }
  if (!is_int_constant(y) && !is_int_constant(z) && !binary(y, op_divide) && !binary(z, op_divide) &&
      binary(y, op_subtract)) {
    expression_node* a = y->left_node();
    expression_node* b = y->right_node();
    if (binary(b, op_divide) && int_constant(b->right_node(), c) && c == 2 && equal_trees(a, b->left_node())) {
      // (A - A/2) * Z op R becomes A * Z op R * 2.
      expression_node* r = k.right();
      int64_t rv = 0;
      if (int_constant(r, rv) && !fits(rv * 2)) return;
      y->set_left_node(nullptr);
      l->set_right_node(nullptr);
      expression_node* product = expr_make_op(a, op_multiply, z);
      product->type = l->type;
      expr_free_tree(l);
      k.c->set_left_node(product);
      expression_node* right = k.right();
      if (int_constant(right, rv)) {
        k.c->set_right_node(typed_constant(rv * 2, right->type));
        expr_free_tree(right);
      } else {
        expression_node* twice = expr_make_op(right, op_multiply, expr_make_int_constant(2));
        twice->type = right->type;
        k.c->set_right_node(expr_take_simplified(twice));
      }
      return;
    }
  }
  // Y * (V / c) op R becomes Y * V op R * c; (U / c) * Z op R becomes U * Z op R * c.
  if (!is_int_constant(y) && absorb_quotient(k, l, false)) return;
  if (absorb_quotient(k, l, true)) return;
  if (int_constant(y, c) && c != 0) k.rewrite(z, op_divide, c, c < 0);
}

}  // namespace

int32_t fixexpr_isqrt(int32_t value) {
  if (value <= 0) return 0;
  int64_t x = value;
  int64_t next = x;
  for (int32_t steps = 0; steps <= 20; ++steps) {
    next = (value / x + x) / 2;
    if (std::llabs(next - x) < 1) break;
    x = next;
  }
  return static_cast<int32_t>(next);
}

int32_t fixexpr_degree(const expression_node* e) {
  if (e == nullptr) rt_report_missing_return("Fixexpression_getexpressls4or");
  const int32_t d = switch_block.default_trip_count;
  const int32_t op = e->type_of_operation;
  auto operand = [](const expression_node* n) {
    if (n == nullptr) rt_report_missing_return("Fixexpression_getexpressls4or");
    return n;
  };
  switch (op) {
    case op_ref_use: {
      const int32_t s = e->right_value();
      if (s > 0) {
        const symbol_record* r = sym_fetch(s);
        if ((r->flags & flag_value_known) != 0 && r->value < d) return 0;
      }
      return 1;
    }
    case op_add:
    case op_subtract: {
      const int32_t a = fixexpr_degree(operand(e->left_node()));
      const int32_t b = fixexpr_degree(operand(e->right_node()));
      return a > b ? a : b;
    }
    case op_multiply:
      return fixexpr_degree(operand(e->left_node())) + fixexpr_degree(operand(e->right_node()));
    case op_divide:
      return fixexpr_degree(operand(e->left_node())) - fixexpr_degree(operand(e->right_node()));
    case op_paren:
      return fixexpr_degree(operand(e->right_node()));
    case op_constant:
      return is_integer_type(e->type) && e->left_value() < d ? 0 : 1;
    default:
      return 1;
  }
}

void fixexpr_drop_small_terms(expression_node*& slot) {
  const int64_t d = switch_block.default_trip_count;
  expression_node* x = slot;
  while (x != nullptr) {
    const int32_t op = x->type_of_operation;
    int64_t c = 0;
    if ((op == op_add || op == op_subtract) && int_constant(x->left_node(), c) && std::llabs(c) < d) {
      expression_node* small = x->left_node();
      x->set_left_node(nullptr);
      expr_free_tree(small);
      if (op == op_subtract) {
        // c - Y becomes -Y; the walk goes on in Y.
        x->type_of_operation = op_negate;
        x->left.clear();
        expression_node* y = x->right_node();
        fixexpr_drop_small_terms(y);
        x->set_right_node(y);
        return;
      }
      expression_node* y = x->right_node();
      x->set_right_node(nullptr);
      expr_free_tree(x);
      slot = y;
      x = y;
      continue;
    }
    if ((op == op_add || op == op_subtract) && int_constant(x->right_node(), c) && std::llabs(c) < d) {
      expression_node* y = x->left_node();
      x->set_left_node(nullptr);
      expr_free_tree(x);
      slot = y;
      x = y;
      continue;
    }
    if (op == op_member || op == op_subscript) return;
    if (op_has_left(op) && x->left_node() != nullptr) {
      expression_node* l = x->left_node();
      fixexpr_drop_small_terms(l);
      x->set_left_node(l);
    }
    if (op_has_right(op) && x->right_node() != nullptr) {
      expression_node* r = x->right_node();
      fixexpr_drop_small_terms(r);
      x->set_right_node(r);
    }
    return;
  }
}

void fixexpr_normalise(expression_node*& cond, int32_t& is_false) {
  if (cond == nullptr) return;
  is_false = 0;
  cond = expr_take_simplified(cond);
  if (cond == nullptr) return;
  int64_t v = 0;
  if (int_constant(cond, v)) {
    is_false = v == 0 ? 1 : 0;
    expr_dispose(cond);
    return;
  }
  condition k{cond};
  // (c1 - X) > c2 becomes X < c1 - c2.
  if (cond->type_of_operation == op_gt && binary(cond->left_node(), op_subtract)) {
    expression_node* l = cond->left_node();
    int64_t c1 = 0;
    int64_t c2 = 0;
    if (int_constant(l->left_node(), c1) && int_constant(cond->right_node(), c2) && fits(c1 - c2)) {
      expression_node* x = l->right_node();
      expression_node* r = cond->right_node();
      cond->set_right_node(typed_constant(c1 - c2, r->type));
      expr_free_tree(r);
      k.replace_left(x);
      cond->type_of_operation = op_lt;
    }
  }
  for (int pass = 0; pass < 2; ++pass) move_constants(k);
  if (!is_comparison(cond)) return;
  if (decide_constant(cond, is_false)) return;
  if (estimate_holds(cond)) {
    expr_dispose(cond);
    return;
  }
  cond = expr_take_simplified(cond);
  if (cond == nullptr) return;
  if (op_has_left(cond->type_of_operation) && cond->left_node() != nullptr) {
    expression_node* l = cond->left_node();
    fixexpr_drop_small_terms(l);
    cond->set_left_node(l);
    cond = expr_take_simplified(cond);
    if (cond == nullptr) return;
  }
  if (int_constant(cond, v)) {
    is_false = v == 0 ? 1 : 0;
    expr_dispose(cond);
    return;
  }
  move_product_factors(k);
  if (!is_comparison(cond)) return;
  if (decide_constant(cond, is_false)) return;
  if (int64_t r = 0; int_constant(cond->right_node(), r)) {
    expression_node* l = cond->left_node();
    if (binary(l, op_multiply) && equal_trees(l->left_node(), l->right_node())) {
      expression_node* old = cond->right_node();
      cond->set_right_node(typed_constant(fixexpr_isqrt(static_cast<int32_t>(r)), old->type));
      expr_free_tree(old);
      k.replace_left(l->left_node());
    }
    if (estimate_holds(cond)) {
      expr_dispose(cond);
      return;
    }
  }
  if (int_constant(cond, v)) {
    is_false = v == 0 ? 1 : 0;
    expr_dispose(cond);
  }
}

}  // namespace lor
