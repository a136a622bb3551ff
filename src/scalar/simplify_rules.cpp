#include "scalar/simplify_rules.hpp"

#include "c_layer/ctypeexpr.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir/typecasting.hpp"
#include "scalar/simplifier.hpp"

#include <vector>

namespace lor {
namespace {

// Recursive rule calls (a subscript's base, a call's callee) go no deeper than this.
constexpr int32_t max_rule_depth = 64;

// The rules keep no state between calls but the depth of their own recursion.
struct rules_state {
  int32_t depth = 0;
};
rules_state rs;

bool is_logical(int32_t t) { return t >= 6 && t <= 10; }
bool is_integer(int32_t t) { return t >= 11 && t <= 16; }
bool is_integral(int32_t t) { return t >= 4 && t <= 16; }
bool is_reference(int32_t op) { return op_is_reference(op); }

bool allowed(int32_t bits) { return (simplify_mask() & bits) != 0; }

bool is_constant(const expression_node* e) { return e != nullptr && e->type_of_operation == op_constant; }
bool constant_is(const expression_node* e, int32_t v) { return is_constant(e) && e->left_value() == v; }
bool op_is(const expression_node* e, int32_t op) { return e != nullptr && e->type_of_operation == op; }

bool equal(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, false, true, false, false, false) == 0;
}
bool pure(const expression_node* e) { return !simplify_has_side_effects(e); }

const c_type_node* ctype_of(const expression_node* e) { return ctype_of_expression_shared(e); }
bool unsigned_ctype(const expression_node* e) {
  const c_type_node* t = ctype_of(e);
  return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0;
}

// The cell takes the node's operand on the side; the node itself is freed.
void replace_by_operand(expression_node*& cell, bool left_side) {
  expression_node* n = cell;
  expression_node* keep = nullptr;
  if (left_side) {
    keep = n->left_node();
    n->set_left_node(nullptr);
  } else {
    keep = n->right_node();
    n->set_right_node(nullptr);
  }
  expr_dispose(n);
  cell = keep;
}

// Whether a negation (or a product holding one) computed in the operand's type may move into the
// node above it: not when the operand is unsigned and narrower (-u is taken modulo the operand's
// width, then widened).
bool negation_movable(const expression_node* operand, const expression_node* sum) {
  const c_type_node* t = ctype_of(operand);
  if (t == nullptr || (t->qualifiers & ctype_qualifier_unsigned) == 0) return true;
  const c_type_node* s = ctype_of(sum);
  return s != nullptr && (s->qualifiers & ctype_qualifier_unsigned) != 0 && s->kind == t->kind;
}

// Removes the negations among the factors of a product or quotient; answers their parity. A
// quotient whose C type is unsigned keeps the negations of its operands: (-a)/b is not -(a/b) in
// unsigned arithmetic.
bool pull_negation_factors(expression_node* product, bool& removed) {
  bool odd = false;
  expr_walk_stack<expression_node*> pending;
  pending.push(product);
  while (!pending.empty()) {
    expression_node* n = pending.pop();
    if (n->type_of_operation == op_divide && unsigned_ctype(n)) continue;
    for (int side = 0; side < 2; ++side) {
      expr_word* slot = side == 0 ? n->right_slot() : n->left_slot();
      expression_node* operand = slot->node();
      if (operand == nullptr) continue;
      if (operand->type_of_operation == op_negate && negation_movable(operand, n)) {
        expression_node* inner = operand->right_node();
        operand->set_right_node(nullptr);
        expr_free_node(operand);
        slot->set_node(inner);
        odd = !odd;
        removed = true;
      } else if (operand->type_of_operation == op_multiply || operand->type_of_operation == op_divide) {
        pending.push(operand);
      }
    }
  }
  return odd;
}

// a + (-b), a + (-x)*y, a + c with c < 0, (-a) + b, c + b: the rules of 11 and 12. Answers whether
// the cell was rewritten; changed as the rule says.
bool rule_sum(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  const int32_t op = n->type_of_operation;
  if (!(allowed(simplify_allow_float_algebra) || is_integer(n->type))) return false;
  expression_node* r = n->right_node();
  expression_node* l = n->left_node();
  const int32_t other = op == op_add ? op_subtract : op_add;
  // The C types are looked at only where a negation would move (typing walks the operand).
  const bool right_moves = (op_is(r, op_negate) || op_is(r, op_multiply) || op_is(r, op_divide)) &&
                           negation_movable(r, n);
  if (right_moves && op_is(r, op_negate)) {
    expression_node* inner = r->right_node();
    r->set_right_node(nullptr);
    expr_free_node(r);
    n->set_right_node(inner);
    n->type_of_operation = other;
    changed = 1;
    return true;
  }
  if (right_moves && (op_is(r, op_multiply) || op_is(r, op_divide))) {
    bool removed = false;
    if (pull_negation_factors(r, removed)) n->type_of_operation = other;
    return removed;
  }
  int32_t negated = 0;
  if (is_constant(r) && r->left_value() < 0 && safe_negate(negated, r->left_value())) {
    r->set_left_value(negated);
    n->type_of_operation = other;
    return true;
  }
  if (op == op_add && op_is(l, op_negate) && negation_movable(l, n)) {
    expression_node* inner = l->right_node();
    l->set_right_node(nullptr);
    expr_free_node(l);
    n->set_left_node(r);
    n->set_right_node(inner);
    n->type_of_operation = op_subtract;
    changed = 1;
    return true;
  }
  if (op == op_add && is_constant(l) && l->left_value() < 0 && safe_negate(negated, l->left_value())) {
    l->set_left_value(negated);
    n->set_left_node(r);
    n->set_right_node(l);
    n->type_of_operation = op_subtract;
    return true;
  }
  return false;
}

expression_node* make_negation(expression_node* e) { return expr_make_op(nullptr, op_negate, e); }

bool rule_multiply(expression_node*& cell, std::uint8_t& changed, bool& retype) {
  expression_node* n = cell;
  expression_node* l = n->left_node();
  expression_node* r = n->right_node();
  // x * -1 as -x only where the product has x's type: an int times -1.0 is a double (-0.0 for 0).
  auto same_type = [n](const expression_node* x) { return x != nullptr && x->type == n->type; };
  if (constant_is(l, -1) && same_type(r)) {
    n->set_right_node(nullptr);
    expr_dispose(n);
    cell = make_negation(r);
    retype = true;
    return true;
  }
  if (constant_is(r, -1) && same_type(l)) {
    n->set_left_node(nullptr);
    expr_dispose(n);
    cell = make_negation(l);
    retype = true;
    return true;
  }
  const bool exact = is_logical(n->type) || is_integer(n->type);
  if (switch_block.mult_two_as_add != 0 && !exact) {
    // 2 * a as a + a needs an a without side effects: it is evaluated twice.
    if (constant_is(l, 2) && simplify_expr_is_simple(r) && pure(r)) {
      n->set_right_node(nullptr);
      expr_dispose(n);
      cell = expr_make_op(r, op_add, expr_copy(r));
      return true;
    }
    if (constant_is(r, 2) && simplify_expr_is_simple(l) && pure(l)) {
      n->set_left_node(nullptr);
      expr_dispose(n);
      cell = expr_make_op(l, op_add, expr_copy(l));
      return true;
    }
  }
  if (!allowed(simplify_allow_float_algebra) && !exact) return false;
  if (op_is(r, op_divide) && !is_integer(r->type) && constant_is(r->left_node(), 1)) {
    expression_node* b = r->right_node();
    r->set_right_node(nullptr);
    expr_dispose(r);
    n->set_right_node(b);
    n->type_of_operation = op_divide;
    expr_set_type(n);
    retype = true;
    changed = 1;
    return true;
  }
  return false;
}

bool rule_divide(expression_node*& cell, std::uint8_t& changed, bool& retype) {
  if (!allowed(simplify_allow_float_division)) return false;
  expression_node* n = cell;
  expression_node* l = n->left_node();
  expression_node* r = n->right_node();
  if (op_is(l, op_divide) && (!is_integer(l->type) || is_integer(n->type))) {
    expression_node* a = l->left_node();
    expression_node* b = l->right_node();
    if (is_integer(n->type) || is_integer(l->type)) {
      // Integer quotients chain only over positive constant divisors whose product fits:
      // (a / b) / c is a / (b * c) for truncating division, while b * c does not overflow.
      int32_t product = 0;
      if (!is_constant(b) || !is_constant(r) || b->left_value() <= 0 || r->left_value() <= 0 ||
          !safe_multiply(product, b->left_value(), r->left_value()))
        return false;
      l->set_left_node(nullptr);
      expr_dispose(l);
      expr_dispose(r);
      expression_node* c = expr_make_int_constant(product);
      n->set_left_node(a);
      n->set_right_node(c);
      expr_set_type(n);
      changed = 1;
      return true;
    }
    l->set_left_node(nullptr);
    l->set_right_node(nullptr);
    expr_free_node(l);
    expression_node* bc = expr_make_op(b, op_multiply, r);
    bc->type = n->type;
    n->set_left_node(a);
    n->set_right_node(bc);
    retype = true;
    changed = 1;
    return true;
  }
  if (op_is(r, op_divide) && !is_integer(r->type)) {
    expression_node* b = r->left_node();
    expression_node* c = r->right_node();
    r->set_left_node(nullptr);
    r->set_right_node(nullptr);
    expr_free_node(r);
    expression_node* ac = expr_make_op(l, op_multiply, c);
    n->set_left_node(ac);
    n->set_right_node(b);
    expr_set_type(n);
    retype = true;
    changed = 1;
    return true;
  }
  return false;
}

bool rule_not(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* r = n->right_node();
  if (r == nullptr) return false;
  const int32_t rop = r->type_of_operation;
  int32_t flipped = 0;
  switch (rop) {
    case op_le: flipped = 22; break;
    case op_ge: flipped = 18; break;
    case op_eq: flipped = 21; break;
    case op_ne: flipped = 20; break;
    default: break;
  }
  if (flipped != 0) {
    if (rop == op_le || rop == op_ge) {
      // !(a <= b) is a > b only where no operand can be NaN.
      const expression_node* a = r->left_node();
      const expression_node* b = r->right_node();
      const bool integral = a != nullptr && b != nullptr && is_integral(a->type) && is_integral(b->type);
      if (!integral && !allowed(simplify_allow_float_relations | simplify_allow_float_division)) return false;
    }
    r->type_of_operation = flipped;
    replace_by_operand(cell, false);
    changed = 1;
    return true;
  }
  if (rop == op_paren) {
    expression_node* inner = r->right_node();
    r->set_right_node(nullptr);
    expr_free_node(r);
    n->set_right_node(inner);
    changed = 1;
    return true;
  }
  return false;
}

bool rule_and_or(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* l = n->left_node();
  expression_node* r = n->right_node();
  if (l == nullptr || r == nullptr || !equal(l, r) || !pure(r)) return false;
  if (is_logical(l->type)) {
    replace_by_operand(cell, false);
  } else if (switch_block.logical_model == 1) {
    n->set_left_node(r);
    n->set_right_node(expr_make_int_constant(0));
    expr_dispose(l);
    n->type_of_operation = op_ne;
    expr_set_type(n);
  } else {
    return false;
  }
  changed = 1;
  return true;
}

bool rule_self_difference(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* l = n->left_node();
  expression_node* r = n->right_node();
  if (l == nullptr || r == nullptr || !equal(l, r) || !pure(l) || !pure(r)) return false;
  expression_node* c = nullptr;
  if (n->type_of_operation == op_xor) {
    int32_t v = 0, t = 0;
    if (!logical_false_value(v, t)) return false;
    c = expr_make_int_constant(v);
    if (t != 0) c->type = t;
  } else {
    // The constant prints as an int: only an int-typed x ^ x becomes it.
    const c_type_node* t = ctype_of(n);
    if (t == nullptr || t->kind != ctype_int || (t->qualifiers & ctype_qualifier_unsigned) != 0) return false;
    c = expr_make_int_constant(0);
    if (n->type != type_none) c->type = n->type;
  }
  expr_dispose(cell);
  cell = c;
  changed = 1;
  return true;
}

bool rule_bit_same(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* l = n->left_node();
  expression_node* r = n->right_node();
  if (l == nullptr || r == nullptr || !equal(l, r) || !pure(r)) return false;
  replace_by_operand(cell, false);
  changed = 1;
  return true;
}

bool rule_indirection(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* r = n->right_node();
  if (r == nullptr) return false;
  if (ctype_expr_is_function(r)) {
    replace_by_operand(cell, false);
    changed = 1;
    return true;
  }
  if (ctype_expr_is_function(n)) return false;
  const c_type_node* t = ctype_of(n);
  if (t == nullptr || !ctype_has_size(t)) return false;
  n->set_right_node(nullptr);
  expression_node* subscript = expr_make_op(r, op_subscript, expr_make_int_constant(0));
  subscript->type = n->type;
  subscript->shape = n->shape;
  expr_free_node(n);
  cell = subscript;
  changed = 1;
  return true;
}

bool rule_address(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* r = n->right_node();
  if (!op_is(r, op_subscript)) return false;
  expression_node* a = r->left_node();
  expression_node* i = r->right_node();
  r->set_left_node(nullptr);
  r->set_right_node(nullptr);
  expr_free_node(r);
  n->set_right_node(nullptr);
  const int32_t type = n->type;
  expr_free_node(n);
  if (constant_is(i, 0)) {
    expr_dispose(i);
    cell = a;
  } else {
    cell = expr_make_op(a, op_add, i);
    if (type != type_none) cell->type = type;
  }
  changed = 1;
  return true;
}

bool pointer_ctype(const expression_node* e) {
  const c_type_node* t = ctype_of(e);
  return t != nullptr && t->kind == ctype_pointer;
}

// Whether the object an operand designates lies in a const object: the operand or an object it
// is a member or element of has a const-qualified type (a member of `const struct s *a` is
// typed as declared in the structure, without the const that the access adds).
bool inside_const_object(const expression_node* e) {
  while (e != nullptr) {
    const c_type_node* t = ctype_of(e);
    if (t != nullptr && (t->qualifiers & ctype_qualifier_const) != 0) return true;
    const int32_t op = e->type_of_operation;
    if (op == op_member || op == op_subscript) {
      e = e->left_node();
    } else if (op == op_paren) {
      e = e->right_node();
    } else if (op == op_deref) {
      const c_type_node* p = ctype_of(e->right_node());
      return p != nullptr && p->next != nullptr && (p->next->qualifiers & ctype_qualifier_const) != 0;
    } else {
      return false;
    }
  }
  return false;
}

// A cast to a pointer whose target is not const, of an array inside a const object: it removes
// the const, and the store through it does not compile without it.
bool cast_removes_const(const c_type_node* target, const expression_node* operand) {
  if (target == nullptr || target->next == nullptr || (target->next->qualifiers & ctype_qualifier_const) != 0)
    return false;
  return inside_const_object(operand);
}

bool rule_subscript(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* base = n->left_node();
  expression_node* index = n->right_node();
  if (base == nullptr) return false;
  switch (base->type_of_operation) {
    case op_cast: {
      expression_node* operand = base->right_node();
      const c_type_node* target = base->left_ctype();
      const c_type_node* from = operand != nullptr ? ctype_of(operand) : nullptr;
      if (target == nullptr || from == nullptr || cast_removes_const(target, operand)) return false;
      if (simplify_pointer_types_match(target, from)) {
        base->set_right_node(nullptr);
        expr_free_node(base);
        n->set_left_node(operand);
      } else if (simplify_pointer_to_array(target, from)) {
        base->set_right_node(nullptr);
        expr_free_node(base);
        expression_node* element = expr_make_op(operand, op_subscript, expr_make_int_constant(0));
        n->set_left_node(element);
      } else {
        return false;
      }
      changed = 1;
      return true;
    }
    case op_add: {
      expression_node* p = base->left_node();
      expression_node* q = base->right_node();
      base->set_left_node(nullptr);
      base->set_right_node(nullptr);
      expr_free_node(base);
      expression_node* new_base = pointer_ctype(q) ? q : p;
      expression_node* offset = new_base == q ? p : q;
      n->set_left_node(new_base);
      if (constant_is(index, 0)) {
        expr_dispose(index);
        n->set_right_node(offset);
      } else {
        n->set_right_node(expr_make_op(offset, op_add, index));
      }
      changed = 1;
      return true;
    }
    case op_subtract: {
      expression_node* p = base->left_node();
      expression_node* q = base->right_node();
      if (pointer_ctype(q)) return false;  // a difference of pointers is no address
      base->set_left_node(nullptr);
      base->set_right_node(nullptr);
      expr_free_node(base);
      n->set_left_node(p);
      if (constant_is(index, 0)) {
        expr_dispose(index);
        n->set_right_node(make_negation(q));
      } else {
        n->set_right_node(expr_make_op(index, op_subtract, q));
      }
      changed = 1;
      return true;
    }
    case op_address:
      if (!constant_is(index, 0)) return false;
      {
        expression_node* x = base->right_node();
        base->set_right_node(nullptr);
        expr_dispose(n);
        cell = x;
      }
      changed = 1;
      return true;
    case op_subscript:
      if (rs.depth < max_rule_depth) {
        ++rs.depth;
        expression_node* b = base;
        simplify_node_rules(b, changed);
        n->set_left_node(b);
        --rs.depth;
      }
      return false;
    case op_paren: {
      expression_node* inner = base->right_node();
      base->set_right_node(nullptr);
      expr_free_node(base);
      n->set_left_node(inner);
      changed = 1;
      return true;
    }
    default:
      return false;
  }
}

bool rule_wrapper(expression_node*& cell, std::uint8_t& changed) {
  expression_node* r = cell->right_node();
  if (r == nullptr) return false;
  switch (r->type_of_operation) {
    case op_member: case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_deref:
    case op_address: case op_subscript: case op_paren: case op_substring: case op_intrinsic_call: case op_constant:
    case op_constant_leaf: case op_typed_literal:
      replace_by_operand(cell, false);
      changed = 1;
      return true;
    default:
      return false;
  }
}

void rule_call(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* callee = n->left_node();
  if (callee == nullptr || rs.depth >= max_rule_depth) return;
  ++rs.depth;
  simplify_node_rules(callee, changed);
  --rs.depth;
  if (op_is(callee, op_address) || op_is(callee, op_paren)) {
    expression_node* inner = callee->right_node();
    callee->set_right_node(nullptr);
    expr_free_node(callee);
    callee = inner;
    changed = 1;
  }
  n->set_left_node(callee);
}

// The argument cells of an intrinsic call; false when the list is not made of at most two cells.
bool call_arguments(expression_node* call, expression_node*& a1, expression_node*& a2, int32_t& count) {
  a1 = a2 = nullptr;
  count = 0;
  for (expression_node* c = call->right_node(); c != nullptr; c = c->right_node()) {
    if (c->type_of_operation != op_list) return false;
    if (++count > 2) return false;
    (count == 1 ? a1 : a2) = c->left_node();
  }
  return true;
}

int32_t conversion_type(int32_t family) {
  switch (family) {
    case 211: case intrinsic_real: case 625: return type_float;
    case intrinsic_dble: case 154: return type_double;
    case 549: case 551: return type_long_double;
    case intrinsic_cmplx: return type_complex_float;
    case 143: return type_complex_double;
    case 538: case 662: return type_complex_long_double;
    case 280: case 283: case intrinsic_int: case 488: return type_int;
    default: return 0;
  }
}

bool rule_intrinsic(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  const int32_t code = n->left_value();
  const int32_t generic = intrinsic_generic_code(code);
  const int32_t family = generic != 0 ? generic : code;
  expression_node* list = n->right_node();
  if (op_is(list, op_list) && list->left_node() == nullptr && list->right_node() == nullptr) {
    // The engine's empty cell of a call without arguments.
    expr_dispose(list);
    n->set_right_node(nullptr);
    return false;
  }
  expression_node *a1 = nullptr, *a2 = nullptr;
  int32_t count = 0;
  if (!call_arguments(n, a1, a2, count)) return false;
  const int32_t wanted = conversion_type(family);
  if (count == 1 && wanted != 0 && a1 != nullptr && a1->type == wanted) {
    bool removable = true;
    if (wanted == 14 && is_reference(a1->type_of_operation)) {
      const int32_t s = a1->right_value();
      const symbol_record* r = s >= 1 && s <= sym_count() ? sym_fetch(s) : nullptr;
      removable = r != nullptr && r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0;
    }
    if (removable) {
      list->set_left_node(nullptr);
      expr_dispose(n);
      cell = a1;
      changed = 1;
      return true;
    }
  }
  if ((family == 177 || family == 568 || family == 596) && count == 2) {
    expression_node* c1 = list;
    expression_node* c2 = list->right_node();
    expression_node* x = c1->left_node();
    expression_node* y = c2->left_node();
    std::uint8_t conv_changed = 0, failed = 0;
    typecast_operand(x, n->type, conv_changed, failed, simplify_mask());
    if (failed == 0) typecast_operand(y, n->type, conv_changed, failed, simplify_mask());
    c1->set_left_node(x);
    c2->set_left_node(y);
    if (failed != 0) return false;
    c1->set_left_node(nullptr);
    c2->set_left_node(nullptr);
    const int32_t type = n->type;
    expr_dispose(n);
    cell = expr_make_op(x, op_multiply, y);
    if (type != type_none) cell->type = type;
    changed = 1;
    return false;
  }
  if (family == 440 && count >= 1 && op_is(a1, op_concat)) {
    expression_node* a = a1->left_node();
    expression_node* b = a1->right_node();
    a1->set_left_node(nullptr);
    a1->set_right_node(nullptr);
    list->set_left_node(nullptr);
    expr_free_node(a1);
    expr_dispose(n);
    expression_node* ca = expr_make_call(440, expr_make_op(a, op_list, nullptr), false);
    expression_node* cb = expr_make_call(440, expr_make_op(b, op_list, nullptr), false);
    if (op_is(a, op_concat)) simplify_node_rules(ca, changed);
    if (op_is(b, op_concat)) simplify_node_rules(cb, changed);
    cell = expr_make_op(ca, op_add, cb);
    changed = 1;
    return false;
  }
  return false;
}

// --- The assigned variable to the front of its right-hand side. ---

int32_t promoted(int32_t t) { return is_integer(t) && t < 14 ? 14 : t; }

// Whether every operand of the sum or product tree e (through nodes of the operators given) is
// as wide as e: reassociating narrower operands could compute in a narrower type than C did.
bool uniform_width(const expression_node* e, int32_t op_a, int32_t op_b) {
  const int32_t want = promoted(e->type);
  expr_walk_stack<const expression_node*> pending;
  pending.push(e);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    if (n == nullptr) return false;
    if (n->type_of_operation == op_a || n->type_of_operation == op_b) {
      if (promoted(n->type) != want) return false;
      pending.push(n->left_node());
      pending.push(n->right_node());
    } else if (promoted(n->type) != want) {
      return false;
    }
  }
  return true;
}

// Takes the first operand equal to x out of the sum (or product) tree at the cell; true when
// found. An addition is searched left side first, a subtraction only on its minuend side (a
// quotient on its dividend, and only when it is not an integer quotient). The node that loses a
// side is replaced by its other side (a difference losing its minuend by the negation of its
// subtrahend, a quotient by 1 / divisor) and run through the rules again.
bool extract_term(expression_node*& cell, const expression_node* x, bool sum, std::uint8_t& changed) {
  const int32_t op_a = sum ? op_add : op_multiply;
  const int32_t op_b = sum ? op_subtract : op_divide;
  auto searchable = [&](const expression_node* n) {
    if (n == nullptr) return false;
    const int32_t op = n->type_of_operation;
    if (op == op_a) return true;
    return op == op_b && (sum || !is_integer(n->type));
  };
  struct entry {
    expression_node* node;
    std::size_t depth;
    bool check_right;
  };
  std::vector<entry> stack;
  std::vector<expression_node*> path;  // the nodes from the root down to the one searched
  if (!searchable(cell)) return false;
  stack.push_back({cell, 0, false});
  expression_node* parent = nullptr;
  bool left_side = false;
  while (!stack.empty() && parent == nullptr) {
    const entry e = stack.back();
    stack.pop_back();
    path.resize(e.depth);
    path.push_back(e.node);
    expression_node* n = e.node;
    if (!e.check_right) {
      expression_node* l = n->left_node();
      if (l != nullptr && equal(l, x)) {
        parent = n;
        left_side = true;
        break;
      }
      if (n->type_of_operation == op_a) stack.push_back({n, e.depth, true});
      if (searchable(l)) stack.push_back({l, e.depth + 1, false});
    } else {
      expression_node* r = n->right_node();
      if (r != nullptr && equal(r, x)) {
        parent = n;
        left_side = false;
        break;
      }
      if (searchable(r)) stack.push_back({r, e.depth + 1, false});
    }
  }
  if (parent == nullptr) return false;
  expression_node* replacement = nullptr;
  if (left_side) {
    expression_node* taken = parent->left_node();
    parent->set_left_node(nullptr);
    expr_dispose(taken);
    expression_node* other = parent->right_node();
    parent->set_right_node(nullptr);
    if (parent->type_of_operation == op_subtract) {
      replacement = make_negation(other);
    } else if (parent->type_of_operation == op_divide) {
      expression_node* one = expr_make_int_constant(1);
      one->type = 12;
      replacement = expr_make_op(one, op_divide, other);
      replacement->type = parent->type;
    } else {
      replacement = other;
    }
  } else {
    expression_node* taken = parent->right_node();
    parent->set_right_node(nullptr);
    expr_dispose(taken);
    replacement = parent->left_node();
    parent->set_left_node(nullptr);
  }
  const expression_node* gone = parent;
  expr_free_node(parent);
  simplify_node_rules(replacement, changed);
  // The parent's place: the slot of the node above it, or the cell.
  if (path.size() < 2) {
    cell = replacement;
  } else {
    expression_node* above = path[path.size() - 2];
    if (above->left_node() == gone)
      above->set_left_node(replacement);
    else
      above->set_right_node(replacement);
  }
  return true;
}

void move_target_first(expression_node* assignment, std::uint8_t& changed) {
  expression_node* x = assignment->left_node();
  expression_node* e = assignment->right_node();
  if (x == nullptr || e == nullptr) return;
  const int32_t op = e->type_of_operation;
  const bool sum = op == op_add || op == op_subtract;
  const bool product = op == op_multiply || (op == op_divide && !is_integer(e->type));
  if (!sum && !product) return;
  if (!uniform_width(e, sum ? op_add : op_multiply, sum ? op_subtract : op_divide)) return;
  if (!pure(e)) return;
  const int32_t type = e->type;
  expression_node* rest = e;
  if (!extract_term(rest, x, sum, changed)) return;
  // The copy is a read. An element or member target carries its store mark on the base variable
  // below the top node; left there, the later phases take the read for a second store.
  expression_node* target = expr_copy(x);
  expression_node* base = expr_base_variable_node(target, false);
  if (base != nullptr && base->type_of_operation == op_ref_def) base->type_of_operation = op_ref_use;
  if (target->type_of_operation == op_ref_def) target->type_of_operation = op_ref_use;
  expression_node* result = nullptr;
  if (sum) {
    result = expr_make_op(target, op_add, rest);
  } else if (op_is(rest, op_divide) && constant_is(rest->left_node(), 1)) {
    expression_node* one = rest->left_node();
    rest->set_left_node(target);
    expr_dispose(one);
    result = rest;
  } else {
    result = expr_make_op(target, op_multiply, rest);
  }
  if (type != type_none) result->type = type;
  simplify_node_rules(result, changed);
  assignment->set_right_node(result);
  changed = 1;
}

bool rule_assignment(expression_node*& cell, std::uint8_t& changed) {
  expression_node* n = cell;
  expression_node* l = n->left_node();
  if (op_is(l, op_ref_use)) l->type_of_operation = op_ref_def;
  expression_node* r = n->right_node();
  if (op_is(r, op_paren)) {
    expression_node* inner = r->right_node();
    r->set_right_node(nullptr);
    expr_free_node(r);
    n->set_right_node(inner);
    return true;
  }
  if (!allowed(simplify_allow_float_algebra) && !is_integer(n->type)) return false;
  if (r != nullptr && !is_constant(r) && simplify_move_target_first()) move_target_first(n, changed);
  return false;
}

}  // namespace

bool simplify_expr_is_simple(const expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_deref) e = e->right_node();
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  return is_reference(op) || op == op_subscript || op == op_constant || op == op_constant_leaf;
}

bool simplify_pointer_types_match(const c_type_node* a, const c_type_node* b) {
  if (a == nullptr || b == nullptr) return false;
  const bool a_ok = a->kind == ctype_array || a->kind == ctype_pointer;
  const bool b_ok = b->kind == ctype_array || b->kind == ctype_pointer;
  return a_ok && b_ok && ctype_lists_match(a->next, b->next, true, false);
}

bool simplify_pointer_to_array(const c_type_node* a, const c_type_node* b) {
  if (a == nullptr || b == nullptr || a->kind != ctype_pointer || b->kind != ctype_pointer) return false;
  const c_type_node* array = b->next;
  if (array == nullptr || array->kind != ctype_array) return false;
  return ctype_lists_match(a->next, array->next, false, false);
}

expression_node* simplify_apply_conversions(expression_node* e, int32_t /*type*/, std::uint8_t& flag) {
  c_type_node* result = nullptr;
  ctype_convert_expression(e, result);
  flag = 0;
  return e;
}

bool simplify_is_bit_symbol_use(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_ref_use) return false;
  const int32_t s = e->right_value();
  return s >= 1 && s <= sym_count() && sym_fetch(s)->type == type_bit;
}

void simplify_node_rules(expression_node*& cell, std::uint8_t& changed) {
  bool retype = false;
  // Each iteration makes at most one rewrite; a rewrite cannot grow the tree without bound, but
  // a bound on the iterations keeps a faulty cycle of rules from hanging the kernel.
  for (int32_t guard = 0; guard < 1000 && cell != nullptr; ++guard) {
    bool again = false;
    switch (cell->type_of_operation) {
      case op_add: case op_subtract: again = rule_sum(cell, changed); break;
      case op_multiply: again = rule_multiply(cell, changed, retype); break;
      case op_divide: again = rule_divide(cell, changed, retype); break;
      case op_le: case op_ge: break;
      case op_not: again = rule_not(cell, changed); break;
      case op_and: case op_or: again = rule_and_or(cell, changed); break;
      case op_xor: case op_bit_xor: again = rule_self_difference(cell, changed); break;
      case op_bit_and: case op_bit_or: again = rule_bit_same(cell, changed); break;
      case op_deref: again = rule_indirection(cell, changed); break;
      case op_address: again = rule_address(cell, changed); break;
      case op_subscript: again = rule_subscript(cell, changed); break;
      case op_paren: again = rule_wrapper(cell, changed); break;
      case op_call: rule_call(cell, changed); break;
      case op_intrinsic_call: again = rule_intrinsic(cell, changed); break;
      case op_assign: again = rule_assignment(cell, changed); break;
      default: break;
    }
    // A rule that changed the node's operands retypes it. The types are the IR's: the C
    // conversion pass is not run over the rewritten tree, since it stops the run on shapes the
    // phases build (typeless constants, for one); the rules that retype fire only where the
    // operand types already agree.
    if (retype && cell != nullptr) expr_set_type(cell);
    if (!again) break;
  }
}

}  // namespace lor
