/*
 * Folds comparisons, two-operand logical operators and intrinsic calls whose outcome follows from
 * known integers, working on operands already split into linear forms (a constant plus a list of
 * terms). The three entry points share one contract: true means the result is in the node's form
 * and the node has been disposed of, while false means the caller goes on with the left and right
 * forms, which may have been changed. Relations are decided from the difference of the two sides,
 * logical operators from a side with a known truth value, and calls from an argument list in which
 * each element is a number. The rules read the simplifier's permission mask and the language and
 * logical-model settings in switch_block, and argument folding also adds to the simplifier's
 * change flags.
 */
#include "scalar/simplify_folding.hpp"

#include <vector>

#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

// Type codes 11 to 16 count as integers. The remaining numeric codes, 17 to 22, make a comparison
// subject to the floating-point permissions in simplify_fold_relation.
bool is_integer(int32_t t) { return t >= 11 && t <= 16; }
bool is_numeric(int32_t t) { return t >= 11 && t <= 22; }
bool allowed(int32_t bits) { return (simplify_mask() & bits) != 0; }

// The form becomes .TRUE. or .FALSE. (value and logical type), the node goes; false when the
// model has no such value.
bool fold_truth(expression_node*& node, linear_form& form, linear_form& left, linear_form& right, bool value) {
  // The truth value is looked up before anything is cleared, so a failed lookup leaves the node
  // and the forms as they were.
  int32_t v = 0, type = 0;
  if (!(value ? logical_true_value(v, type) : logical_false_value(v, type))) return false;
  // Read now because the node is disposed of below, while its type is still needed for the result
  // and as the fallback constant type.
  const int32_t node_type = node->type;
  form_clear(left, true);
  form_clear(right, true);
  form_clear(form, false);
  form.constant = v;
  form.constant_type = type != type_none ? type : node_type;
  form.result_type = node_type;
  form.reportable_change = 1;
  expr_dispose(node);
  return true;
}

// The default branch stands for >=, so callers must pass one of the six relation operators;
// another code would silently be treated as >=.
bool relation_holds(int32_t relation, int32_t a, int32_t b) {
  switch (relation) {
    case op_lt: return a < b;
    case op_le: return a <= b;
    case op_eq: return a == b;
    case op_ne: return a != b;
    case op_gt: return a > b;
    default: return a >= b;
  }
}

// A side that the balancing may leave: a pure number, or one term of coefficient 1 with no
// constant beside it.
bool plain_side(const linear_form& f) {
  if (form_is_number(f)) return true;
  return f.count == 1 && f.constant == 0 && f.terms->coefficient == 1 && f.terms->expression != nullptr;
}

// A substituted pair continues through its left operand, while parentheses and casts continue
// through their right one. With casts false the walk stops at a cast, so the caller sees the cast
// itself.
const expression_node* under_wrappers(const expression_node* e, bool casts) {
  while (e != nullptr &&
         (e->type_of_operation == op_paren || e->type_of_operation == op_substituted_pair ||
             (casts && e->type_of_operation == op_cast)))
    e = e->type_of_operation == op_substituted_pair ? e->left_node() : e->right_node();
  return e;
}

}  // namespace

// The term's coefficient is not examined, because a multiple of zero is still zero. A variable
// qualifies only as a use reference to a symbol whose flags mark its value as known and whose
// value is 0.
bool form_is_null_pointer(const linear_form& form) {
  if (form.constant != 0) return false;
  if (form.terms == nullptr) return true;
  if (form.count > 1) return false;
  const expression_node* e = form.terms->expression;
  while (e != nullptr && (e->type_of_operation == op_cast || e->type_of_operation == op_paren)) e = e->right_node();
  if (e == nullptr) return false;
  if (e->type_of_operation == op_ref_use) {
    const int32_t s = e->right_value();
    // The index is checked against 1..sym_count() before the symbol is fetched; an index outside
    // that range means "not known to be null".
    if (s < 1 || s > sym_count()) return false;
    const symbol_record* r = sym_fetch(s);
    return (r->flags & flag_value_known) != 0 && r->value == 0;
  }
  return e->type_of_operation == op_constant && e->left_value() == 0;
}

// Works by peeling the term down to an address operator and then following member selections to
// their base, so the address of a.b.c is judged by a. The base must be a reference; an address
// computed in another way stays undecided. A cast around the address also leaves it undecided,
// since casts are not looked through here.
bool address_compare_null(int32_t relation, const linear_form& form, int32_t& value, int32_t& type) {
  if (relation != op_eq && relation != op_ne) return false;
  if (form.count != 1 || form.constant != 0 || form.terms->coefficient != 1) return false;
  const expression_node* e = under_wrappers(form.terms->expression, false);
  if (e == nullptr || e->type_of_operation != op_address) return false;
  const expression_node* v = e->right_node();
  while (v != nullptr && v->type_of_operation == op_member) v = v->left_node();
  if (v == nullptr || !op_is_reference(v->type_of_operation)) return false;
  return relation == op_eq ? logical_false_value(value, type) : logical_true_value(value, type);
}

bool relation_fold_integers(int32_t relation, int32_t a, int32_t b, int32_t& value, int32_t& type) {
  return relation_holds(relation, a, b) ? logical_true_value(value, type) : logical_false_value(value, type);
}

// The count is tested first, which is what makes the later access to form.terms valid.
// logical_shortcut relies on this test to pass an operand through unchanged, since such an
// expression already yields a truth value.
bool form_is_logical_valued(const linear_form& form) {
  if (form.constant_type != 0 || form.count != 1 || form.constant != 0) return false;
  const product_rec* t = form.terms;
  if (t->coefficient_type != 0 || t->coefficient != 1) return false;
  const expression_node* e = t->expression;
  while (e != nullptr && e->type_of_operation == op_paren) e = e->right_node();
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  return (op >= op_lt && op <= op_and) || (op >= op_or && op <= op_neqv);
}

// First come pointer tests, then two plain integers, then the difference left - right. If the
// difference keeps terms, the sides may be replaced by a balanced pair. That last case also
// returns false, so false does not mean that the operands are unchanged.
bool simplify_fold_relation(expression_node*& node, linear_form& form, linear_form& left, linear_form& right) {
  const int32_t relation = node->type_of_operation;
  // Pointer comparisons: only the test of an address against a null pointer.
  if (right.result_type == type_address || (switch_block.simplify_c_rules != 0 && left.result_type == type_address)) {
    if (relation != op_eq && relation != op_ne) return false;
    int32_t v = 0, t = 0;
    bool known = false;
    // Either side may be the null one. The relation needs no mirroring when the sides are
    // exchanged, because == and != are symmetric.
    if (form_is_null_pointer(right))
      known = address_compare_null(relation, left, v, t);
    else if (form_is_null_pointer(left))
      known = address_compare_null(relation, right, v, t);
    if (!known) return false;
    return fold_truth(node, form, left, right, relation == op_ne);
  }
  if (!is_numeric(left.result_type) || !is_numeric(right.result_type)) return false;
  const bool integers = is_integer(left.result_type) && is_integer(right.result_type);
  if (!integers) {
    // The float-division permission admits all six relations on floating operands; the
    // float-relations permission admits only the ordering ones, not == or !=.
    if (!allowed(simplify_allow_float_division) &&
        !(allowed(simplify_allow_float_relations) && relation != op_eq && relation != op_ne))
      return false;
  }
  // Two integer constants are compared directly rather than subtracted, so operands far apart,
  // such as the smallest integer and 1, cannot overflow on the way to the answer.
  if (integers && form_is_number(left) && form_is_number(right)) {
    int32_t v = 0, t = 0;
    // This call serves as a check that the logical model can supply the value; fold_truth then
    // looks it up again for the form.
    if (!relation_fold_integers(relation, left.constant, right.constant, v, t)) return false;
    return fold_truth(node, form, left, right, relation_holds(relation, left.constant, right.constant));
  }
  // Both sides are cleared once the difference has been formed, so these copies are the way back
  // to the original comparison. Each later exit must either move them back through restore or
  // clear them.
  linear_form left_copy, right_copy;
  form_copy(left_copy, left);
  form_copy(right_copy, right);
  // Recorded before the subtraction, because afterwards x - x and 2 - 2 both look like a
  // difference without terms.
  const bool had_terms = left.terms != nullptr || right.terms != nullptr;
  expression_node* one_l = expr_make_int_constant(1);
  expression_node* one_r = expr_make_int_constant(1);
  // The two ones take on the result types of the sides, where these are set, so that the
  // subtraction handed to form_add is typed like the comparison's operands.
  if (left.result_type != 0) one_l->type = left.result_type;
  if (right.result_type != 0) one_r->type = right.result_type;
  expression_node* scratch = expr_make_op(one_l, op_subtract, one_r);
  linear_form d;
  form_add(op_subtract, scratch, d, left, right);
  form_clear(left, true);
  form_clear(right, true);
  auto restore = [&]() {
    form_clear(left, true);
    form_clear(right, true);
    form_move(left, left_copy);
    form_move(right, right_copy);
  };
  if (d.terms == nullptr) {
    // A floating comparison whose terms cancelled compares an expression with itself (x != x,
    // x <= x): NaN decides it, so it never folds.
    if (!integers && had_terms) {
      form_clear(d, true);
      restore();
      return false;
    }
    // With no terms left, the sign of the constant decides. For i + 3 < i + 5 the difference is
    // -2, and -2 < 0 holds, so the comparison becomes .TRUE.
    const bool holds = relation_holds(relation, d.constant, 0);
    form_clear(d, true);
    form_clear(left_copy, true);
    form_clear(right_copy, true);
    return fold_truth(node, form, left, right, holds);
  }
  // Splitting the difference by sign makes sense only if both signs occur, and only if each
  // negative number can be negated. The smallest integer has no positive counterpart, so finding
  // it as the constant or as a coefficient rules the split out.
  bool positive = false, negative = false, negatable = true;
  int32_t negated = 0;
  if (d.constant != 0 || d.constant_type != 0) (d.constant < 0 ? negative : positive) = true;
  if (d.constant < 0 && !safe_negate(negated, d.constant)) negatable = false;
  for (const product_rec* t = d.terms; t != nullptr; t = t->next) {
    (t->coefficient < 0 ? negative : positive) = true;
    if (t->coefficient < 0 && !safe_negate(negated, t->coefficient)) negatable = false;
  }
  // Nonnegative parts stay on the left and negative parts change sides with their sign flipped.
  // For 2*i < i + j the difference i - j yields i < j.
  if (positive && negative && negatable) {
    form_init(left);
    form_init(right);
    left.result_type = right.result_type = d.result_type;
    left.reportable_change = right.reportable_change = d.reportable_change;
    left.quiet_change = right.quiet_change = d.quiet_change;
    // Keep the terms' order: walk from the last one, pushing each at the front of its side.
    product_rec* last = d.terms;
    while (last->next != nullptr) last = last->next;
    for (product_rec* t = last; t != nullptr;) {
      // The predecessor must be read before the term is unlinked and freed.
      product_rec* prev = t->prev;
      form_unlink(d, t);
      if (t->coefficient < 0) {
        product_rec* n = form_push_term(right, t->expression, -t->coefficient, t->coefficient_type, t->side_effects != 0);
        // The expression is the same one, so its hash and hashed mark carry over to the new term.
        n->hash = t->hash;
        n->hashed = t->hashed;
      } else {
        product_rec* n = form_push_term(left, t->expression, t->coefficient, t->coefficient_type, t->side_effects != 0);
        n->hash = t->hash;
        n->hashed = t->hashed;
      }
      // The expression now belongs to the pushed term. Detaching it keeps term_free from releasing
      // it along with the old one.
      t->expression = nullptr;
      term_free(t);
      t = prev;
    }
    // Negating is possible here because negatable has already excluded a constant without a
    // positive counterpart.
    if (d.constant < 0) {
      left.constant = 0;
      left.constant_type = 0;
      right.constant = -d.constant;
      right.constant_type = d.constant_type;
    } else {
      right.constant = 0;
      left.constant = d.constant;
      left.constant_type = d.constant_type;
    }
  } else {
    // Without a split the original sides come back from the copies, and only their constants can
    // still move below.
    form_copy(left, left_copy);
    form_copy(right, right_copy);
  }
  form_clear(d, true);
  // Constant balancing.
  int32_t v = 0;
  // Gathers the constants on one side: i + 3 < 10 becomes i < 7, and 10 > i + 3 becomes 7 > i.
  // When both sides have terms the right side is tried first and the left second. If the
  // subtraction would overflow, the constants stay where they are.
  if (left.terms != nullptr && right.terms == nullptr) {
    if (safe_subtract(v, right.constant, left.constant)) right.constant = v, left.constant = 0;
  } else if (left.terms != nullptr && right.terms != nullptr) {
    if (safe_subtract(v, right.constant, left.constant))
      right.constant = v, left.constant = 0;
    else if (safe_subtract(v, left.constant, right.constant))
      left.constant = v, right.constant = 0;
  } else if (left.terms == nullptr) {
    if (safe_subtract(v, left.constant, right.constant)) left.constant = v, right.constant = 0;
  }
  // A balanced comparison can overflow where the original did not (i + 1 < j as i < j - 1 for
  // j the smallest integer): it is kept only when each side is a pure number or a lone term, and
  // only when something moved.
  const bool moved = left.count != left_copy.count || right.count != right_copy.count ||
                     left.constant != left_copy.constant || right.constant != right_copy.constant;
  // For i + 1 < j the steps above give i < j - 1. The right side is then a term with a constant
  // beside it, so it is not plain and the original comparison is put back.
  if (!moved || !plain_side(left) || !plain_side(right)) {
    restore();
    return false;
  }
  for (linear_form* side : {&left, &right}) {
    // Terms may have changed sides or disappeared, so the side's type is taken again from its
    // remaining term.
    if (side->terms != nullptr && side->terms->expression != nullptr) side->result_type = side->terms->expression->type;
    side->reportable_change = 1;
  }
  form_clear(left_copy, true);
  form_clear(right_copy, true);
  // The comparison itself is still undecided: the caller rebuilds the node from the new left and
  // right, whose change marks record the rewrite.
  return false;
}

// Tries the right operand as the known one first, then the left. A dominating value (.FALSE. for
// .AND., .TRUE. for .OR.) decides the whole expression, while a neutral value leaves the other
// operand as the result. An undecided side moves on to the next pass.
bool logical_shortcut(expression_node*& node, linear_form& form, linear_form& left, linear_form& right) {
  const int32_t op = node->type_of_operation;
  const int32_t dominating = op == op_and ? truth_false : truth_true;
  const int32_t neutral = op == op_and ? truth_true : truth_false;
  for (int pass = 0; pass < 2; ++pass) {
    linear_form& constant_side = pass == 0 ? right : left;
    linear_form& other = pass == 0 ? left : right;
    const bool other_is_left = pass == 0;
    // The left side is evaluated first in C: it may be dropped only when none of its terms has
    // a side effect.
    const bool may_drop = !(other_is_left && switch_block.simplify_c_rules != 0) || !form_has_side_effects(other);
    int32_t truth = truth_undecided;
    if (form_is_number(constant_side))
      truth = logical_truth_of_value(constant_side.constant, constant_side.constant_type != 0
                                                                 ? constant_side.constant_type
                                                                 : constant_side.result_type);
    if (truth == truth_undecided) continue;
    // Under the C rules f() && 0 keeps its call, since dropping the left operand would lose the
    // side effect. In 0 && f() the right operand may go, because C would not evaluate it.
    if (truth == dominating && may_drop) {
      return fold_truth(node, form, left, right, dominating == truth_true);
    }
    if (truth == neutral) {
      if (form_is_logical_valued(other)) {
        const int32_t type = node->type;
        form_clear(constant_side, true);
        form_clear(form, false);
        form_move(form, other);
        form.result_type = type;
        form.reportable_change = 1;
        expr_dispose(node);
        return true;
      }
      const int32_t model = switch_block.logical_model;
      // The operand is not known to be a relation or logical operator, so under this model it is
      // not passed through as it stands: x .AND. .TRUE. becomes the test x != 0.
      if (model == 1) {
        const int32_t type = node->type;
        expression_node* relation = expr_new_node(true);
        relation->type_of_operation = op_ne;
        relation->type = type != type_none ? type : type_int;
        relation->shape = expr_shape_scalar;
        linear_form zero;
        zero.result_type = 14;
        zero.constant_type = 14;
        // The operand is moved out before the forms are cleared, so its terms survive to become
        // the left side of the new relation.
        linear_form moved;
        form_move(moved, other);
        form_clear(constant_side, true);
        form_clear(form, false);
        form_rebuild_node(relation, form, moved, zero, nullptr);
        form.reportable_change = 1;
        expr_dispose(node);
        return true;
      }
      // These models accept the operand itself as the result, retyped to the node's type. Under
      // the remaining models the node is kept.
      if (model == 2 || model == 4 || model == 6) {
        const int32_t type = node->type;
        form_clear(constant_side, true);
        form_clear(form, false);
        form_move(form, other);
        form.result_type = type;
        form.reportable_change = 1;
        expr_dispose(node);
        return true;
      }
      return false;
    }
  }
  return false;
}

// The count must equal the number of list cells and args must have count + 1 entries, because the
// pairs start at index 1. The caller skips the call for an empty list, for which all_numbers would
// stay true.
bool args_fold_constants(expression_node*& list, intrinsic_argument* args, int32_t count) {
  std::vector<linear_form> forms(static_cast<std::size_t>(count));
  int32_t k = 0;
  bool all_numbers = true;
  for (expression_node* c = list; c != nullptr && k < count; c = c->right_node(), ++k) {
    expression_node* element = c->left_node();
    // The element is detached from its cell before being simplified, so the list does not keep a
    // pointer to an expression that the form has taken over.
    c->set_left_node(nullptr);
    simplify_to_form(element, forms[static_cast<std::size_t>(k)], false);
    simplify_reportable_flag() |= forms[static_cast<std::size_t>(k)].reportable_change;
    simplify_quiet_flag() |= forms[static_cast<std::size_t>(k)].quiet_change;
    if (!form_is_number(forms[static_cast<std::size_t>(k)])) all_numbers = false;
  }
  // The pairs are filled in only if every argument is a number. One symbolic argument means that
  // all forms are turned back into list elements and args stays unset.
  if (all_numbers) {
    for (int32_t j = 0; j < count; ++j) {
      const linear_form& f = forms[static_cast<std::size_t>(j)];
      args[j + 1].value = f.constant;
      args[j + 1].type = f.constant_type != 0 ? f.constant_type : f.result_type;
      form_clear(forms[static_cast<std::size_t>(j)], true);
    }
    expr_dispose(list);
    return true;
  }
  k = 0;
  for (expression_node* c = list; c != nullptr && k < count; c = c->right_node(), ++k) {
    linear_form& f = forms[static_cast<std::size_t>(k)];
    // The change flag is read again after the expression is taken from the form, so that a change
    // recorded by that step counts too.
    c->set_left_node(form_take_expr(f));
    simplify_reportable_flag() |= f.reportable_change;
    form_clear(f, true);
  }
  return false;
}

namespace {

// The fold of the family over the arguments 1..k; true with the value and whether it must fit
// the node's type.
bool fold_family(int32_t family, const intrinsic_argument* a, int32_t k, int32_t& value, bool& range_test) {
  // The range test is on by default because a result may be too large for the node's type. The
  // cases that yield a fixed 0 or 1 switch it off.
  range_test = true;
  switch (family) {
    case 16: case 34: case intrinsic_dble: case 154: case 211: case 279: case 280: case 283: case intrinsic_int: case 326:
    case 488: case 549: case 551: case 559: case intrinsic_real: case 667:
      if (k != 1) return false;
      value = a[1].value;
      return true;
    case 6: case 266:
      // The smallest integer is refused, as its negation does not fit in 32 bits.
      if (k != 1 || a[1].value == INT32_MIN) return false;
      value = a[1].value < 0 ? -a[1].value : a[1].value;
      return true;
    case 98:
      // This case and the next two fold at a single argument value, where the result is a whole
      // number; other arguments leave the call in place.
      if (k != 1 || a[1].value != 0) return false;
      value = 1;
      range_test = false;
      return true;
    case 38: case 42: case 619: case 642:
      if (k != 1 || a[1].value != 0) return false;
      value = 0;
      range_test = false;
      return true;
    case 8:
      if (k != 1 || a[1].value != 1) return false;
      value = 0;
      range_test = false;
      return true;
    case 28: case intrinsic_max: case intrinsic_max0: case 466:
    case 30: case intrinsic_min: case intrinsic_min0: case 476: {
      if (k < 1) return false;
      // Decides the direction for the shared loop: for arguments 3, 7, 5 the result is 7 when
      // maximum is set and 3 otherwise.
      const bool maximum = family == 28 || (family >= 464 && family <= 466);
      value = a[1].value;
      for (int32_t j = 2; j <= k; ++j)
        value = maximum ? (a[j].value > value ? a[j].value : value) : (a[j].value < value ? a[j].value : value);
      return true;
    }
    case 162: case 278:
      if (k != 2) return false;
      // The positive difference: 7 and 3 give 4, while 3 and 7 give 0. The subtraction is checked,
      // since a large first argument and a negative second one can exceed the range.
      if (a[2].value >= a[1].value) {
        value = 0;
        return true;
      }
      return safe_subtract(value, a[1].value, a[2].value);
    case intrinsic_mod: {
      if (k != 2) return false;
      int32_t q = 0, p = 0;
      // The remainder is built from the quotient: for 17 and 5, q is 3, p is 15 and the value is
      // 2. If one of the three checked steps fails, the call stays.
      return safe_divide(q, a[1].value, a[2].value) && safe_multiply(p, q, a[2].value) &&
             safe_subtract(value, a[1].value, p);
    }
    case 332: case 617:
      // Combines the magnitude of the first argument with the sign of the second: 5 and -2 give
      // -5. A zero second argument counts as positive, so -5 and 0 give 5.
      if (k != 2 || a[1].value == INT32_MIN) return false;
      value = a[1].value < 0 ? -a[1].value : a[1].value;
      if (a[2].value < 0) value = -value;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool simplify_fold_intrinsic(expression_node*& node, linear_form& form, linear_form& left, linear_form& right,
                             bool guarded) {
  const int32_t code = node->left_value();
  std::uint32_t flags = 0;
  intrinsic_flags(code, flags);
  const bool foldable = (flags & intrinsic_flag_side_effect3) == 0;
  // Leaves before right is touched, so the caller still finds the argument list in its term, with
  // its elements not simplified here.
  if (guarded || !foldable) return false;
  const int32_t generic = intrinsic_generic_code(code);
  // Specific names fold under their generic code when they have one, so fold_family does not need
  // a label for each of them.
  const int32_t family = generic != 0 ? generic : code;
  // The argument list is the right form's one term.
  expression_node* list = nullptr;
  if (right.terms != nullptr) {
    list = right.terms->expression;
    // The list is detached first; otherwise clearing the right form with its expressions would
    // dispose of it.
    right.terms->expression = nullptr;
  }
  form_clear(right, true);
  int32_t count = 0;
  for (const expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) ++count;
  // One extra entry, because the argument pairs are numbered from 1.
  std::vector<intrinsic_argument> args(static_cast<std::size_t>(count) + 1);
  bool constants = false;
  if (count > 0) constants = args_fold_constants(list, args.data(), count);
  if (constants) {
    int32_t value = 0;
    bool range_test = true;
    // A value that the node's type cannot represent is not folded: converting 300 to a type that
    // ends at 127 remains a call.
    if (fold_family(family, args.data(), count, value, range_test) &&
        (!range_test || value_fits_type(node->type, value))) {
      const int32_t type = node->type;
      form_clear(left, true);
      form_clear(form, false);
      form.constant = value;
      form.constant_type = type;
      form.result_type = type;
      form.reportable_change = 1;
      expr_dispose(node);
      return true;
    }
  }
  // When all arguments were numbers but the call did not fold, args_fold_constants has already
  // disposed of the list, so it must be built anew from the pairs.
  if (constants || list == nullptr) {
    // The list again from the pairs, last argument first so that their order stays.
    expression_node* rebuilt = nullptr;
    for (int32_t j = count; j >= 1; --j) {
      expression_node* c =
          simplify_make_constant(args[static_cast<std::size_t>(j)].value, args[static_cast<std::size_t>(j)].type);
      rebuilt = expr_make_op(c, op_list, rebuilt);
      rebuilt->type = c->type;
    }
    // A call without arguments still gets one empty list cell, so that list is not null when its
    // type is read below.
    if (rebuilt == nullptr) rebuilt = expr_make_op(nullptr, op_list, nullptr);
    list = rebuilt;
  }
  right.result_type = list->type;
  // Puts the list back as the right form's single term with coefficient 1, the shape in which it
  // arrived, so the caller can rebuild the call.
  form_push_term(right, list, 1, 0, simplify_has_side_effects(list));
  return false;
}

}  // namespace lor
