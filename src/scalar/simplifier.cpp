/*
 * Simplifies expression trees by turning each subtree into a linear form: a constant plus a list
 * of terms, each an expression with an integer coefficient. An explicit stack of frames drives the
 * work: a frame detaches its node's operands, waits for their forms, then tries the operator's own
 * rule and otherwise rebuilds the node around the simplified operands. Ownership of nodes and
 * terms moves up with the forms, from a child's result into its parent's left or right form, until
 * the root form is turned back into one expression. The options, change flags, term storage and
 * frame stacks sit in one shared state object, which nested runs use too.
 */
#include "scalar/simplifier.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctype_conversions.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_options.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir/value_store.hpp"
#include "scalar/simplify_folding.hpp"
#include "scalar/simplify_rules.hpp"

namespace lor {

// The structural lookup of a long sum's terms.
struct form_index {
  // Holds borrowed pointers: the terms belong to the form's list, so a term has to leave the index
  // before it is freed. Different expressions can share a hash, so a hit still needs a full
  // comparison.
  std::unordered_multimap<std::uint64_t, product_rec*> terms;
};

namespace {

// One level of the engine's explicit stack: a node whose operands are being simplified.
struct engine_frame {
  // Owned by the frame until a rule disposes of it or hands it to the result, which sets it to
  // null. A null node at the start stands for an operand that is absent.
  expression_node* node = nullptr;
  int32_t parent = -1;  // -1: the result goes to the caller
  char side = 0;        // 'L' or 'R': the parent's operand this frame makes
  // Set for the right operand of op_member, so that rule_variable neither replaces it by a
  // constant nor tests it for volatile reads.
  bool member = false;
  // 0 while the operands are still inside the node, 1 once they have been taken out; a frame in
  // stage 1 that is back on top of the stack has its operand forms ready.
  std::uint8_t stage = 0;
  // Child frames fill left and right through deliver; result is what this frame passes on.
  linear_form left, right, result;
  // The operands' C types arrive together with their forms, because by the time this node is typed
  // its operands are no longer attached to it.
  const c_type_node* left_ctype = nullptr;
  const c_type_node* right_ctype = nullptr;
  const c_type_node* own_ctype = nullptr;
};

// Nested engine runs (the arguments of foldable intrinsic calls) beyond this depth leave the
// call's arguments alone.
constexpr int32_t max_engine_depth = 64;
// Sums with at least this many terms look their terms up by structure.
constexpr int32_t index_threshold = 16;
// A form with more terms than this is not rescaled term by term (negated, multiplied or divided),
// and a sum whose right form is that long and much longer than its left one is not merged: the
// node keeps its operands, so that chains leaning right cost no quadratic time.
constexpr int32_t max_rescaled_terms = 256;

// Shared by all runs. simplify_expr resets the flags and the mask at its start, while nested runs
// add to them.
struct simplifier_state {
  bool registered = false;
  typed_registry<product_rec> terms;
  std::uint8_t reportable = 0;
  std::uint8_t quiet = 0;
  bool move_target_first = false;
  int32_t mask = simplify_all_permissions;
  bool pairwise = false;
  // Kept apart from reportable so that the outcome of the last finished simplify_expr can still be
  // asked for.
  bool last_reportable = false;
  // The number of engine runs in progress, which is also the index of the next run's stack.
  int32_t depth = 0;
  // Each stack is held by pointer: a nested run may grow this outer vector while an outer run
  // still holds a reference to its own stack, and that reference has to stay valid.
  std::vector<std::unique_ptr<std::vector<engine_frame>>> stacks;
};
simplifier_state st;

// These predicates rest on the numeric order of the IR type codes, so a renumbering of the codes
// has to be followed here and wherever two types are compared with < or larger().
bool is_logical(int32_t t) { return t >= 6 && t <= 10; }
bool is_integer(int32_t t) { return t >= 11 && t <= 16; }
bool is_real(int32_t t) { return t >= 17 && t <= 19; }
bool is_real_or_complex(int32_t t) { return t >= 17 && t <= 22; }
bool is_numeric(int32_t t) { return t >= 11 && t <= 22; }
// Wider than the logical and integer ranges together: codes 4 and 5 count as well.
bool is_integral(int32_t t) { return t >= 4 && t <= 16; }

// True when at least one of the given bits is set in the mask, not only when all of them are.
bool allowed(int32_t bits) { return (st.mask & bits) != 0; }

// Operators that count as a bare operand. Their forms get compound 0, and form_rebuild_node uses
// the same test to notice an argument that has shrunk to one of them.
bool is_primary(int32_t op) {
  switch (op) {
    case op_member: case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_subscript:
    case op_substring: case op_list_holder: case op_constant: case op_constant_leaf: case op_typed_literal: return true;
    default: return false;
  }
}

// The operators whose C type is read from the node itself, before its operands are taken out
// (leaves, casts, relations, intrinsic calls).
bool ctype_from_node(int32_t op) {
  switch (op) {
    case op_cast: case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_lt: case op_le:
    case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and: case op_or: case op_xor:
    case op_intrinsic_call: case op_placeholder: case op_tripcount: case op_loop_index: case op_raw_tripcount:
    case op_constant: case op_constant_leaf: case op_typed_literal:
      return true;
    default:
      return false;
  }
}

bool kind_is(const c_type_node* t, std::uint32_t kind) { return t != nullptr && t->kind == kind; }
bool ctype_unsigned(const c_type_node* t) { return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0; }
bool pointer_or_array(const c_type_node* t) { return kind_is(t, ctype_pointer) || kind_is(t, ctype_array); }

bool promotes_single_operand(int32_t op) {
  switch (op) {
    case op_unary_plus: case op_negate: case op_add: case op_subtract: case op_multiply: case op_divide: case op_mod:
    case op_complement: case op_colon: return true;
    default: return false;
  }
}

// The C type of a generic binary operator from its operands' types (as the C type utilities type
// an expression tree), without walking the operands again.
const c_type_node* binary_ctype(int32_t op, const c_type_node* left, const c_type_node* right) {
  const bool lp = pointer_or_array(left);
  const bool rp = pointer_or_array(right);
  // Pointer arithmetic keeps the pointer's type, whichever side it is on; only the difference of
  // two pointers is an integer, of the ptrdiff type.
  if (lp || rp) {
    if (op == op_subtract && lp && rp) return ctype_ptrdiff_type();
    return lp ? left : right;
  }
  c_type_node* result = ctype_usual_binary_conversions(const_cast<c_type_node*>(left), const_cast<c_type_node*>(right));
  if (result == nullptr || ctype_unsigned(result)) return result;
  // Only integer kinds and enums go on from here; a floating result has no signedness to correct.
  if (!(result->kind <= ctype_long_long || result->kind == ctype_enum)) return result;
  if (!ctype_unsigned(left) && !ctype_unsigned(right)) return result;
  // In value-preserving mode unsignedness carries over only from two operands of the same kind,
  // int or wider. An unsigned short beside an int therefore leaves the converted result as it is,
  // while in the other mode the result is made unsigned.
  if (switch_block.value_preserving_arithmetic != 0 &&
      !(left != nullptr && right != nullptr && left->kind == right->kind && left->kind >= ctype_int))
    return result;
  // The qualifiers are changed on a copy, so that the node the conversion returned stays as it was
  // for its other users.
  c_type_node* copy = ctype_new_node(false);
  *copy = *result;
  copy->qualifiers = (copy->qualifiers & ~ctype_qualifier_signed) | ctype_qualifier_unsigned;
  return copy;
}

// Runs while the node's operands are detached, so it works from the types that the operand frames
// delivered. Null means that the type is not known.
const c_type_node* generic_ctype(const expression_node* node, const c_type_node* lt, const c_type_node* rt) {
  const int32_t op = node->type_of_operation;
  switch (op) {
    // Dereferencing a pointer gives the type it points to, but dereferencing a function gives the
    // function again, as in C.
    case op_deref: return rt != nullptr && rt->kind != ctype_function ? rt->next : rt;
    // A new pointer node is built from the generic pointer and aimed at the operand's type; an
    // operand of unknown type gives a pointer to void.
    case op_address: {
      c_type_node* pointer = ctype_new_node(false);
      *pointer = *ctype_standard_node(ctstd_generic_pointer);
      pointer->next = const_cast<c_type_node*>(rt != nullptr ? rt : ctype_standard_node(ctstd_void));
      return pointer;
    }
    case op_subscript: return lt != nullptr ? lt->next : nullptr;
    // A call through a function pointer is first taken down to the function type, whose next link
    // is the return type. A callee that is not known to be a function counts as returning int.
    case op_call: case op_function_call: {
      const c_type_node* t = lt;
      if (kind_is(t, ctype_pointer) && kind_is(t->next, ctype_function)) t = t->next;
      return kind_is(t, ctype_function) ? t->next : ctype_standard_node(ctstd_int);
    }
    default: break;
  }
  if (op == op_member || op == op_paren) return rt;
  if (op == op_list) return node->right_node() != nullptr ? rt : lt;
  const bool has_left = op_has_left(op);
  const bool has_right = op_has_right(op);
  if (has_left && has_right) {
    if (node->left_node() == nullptr && lt == nullptr) return nullptr;
    return binary_ctype(op, lt, rt);
  }
  if (!has_left && !has_right) return nullptr;
  // With a single operand, only the operators listed in promotes_single_operand apply the integer
  // promotions; the others pass the operand's type through.
  const c_type_node* t = has_left ? lt : rt;
  return promotes_single_operand(op) ? ctype_promote_arith(const_cast<c_type_node*>(t)) : t;
}

// --- Terms. ---

product_rec* term_new() {
  // Registering here on first use spares the callers an initialization order.
  simplify_register_terms();
  return new (st.terms.take()) product_rec{};
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  // The old hash is shifted into the new one, so the result depends on the order in which values
  // are mixed in, and a - b and b - a do not hash alike by design.
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// A hash that agrees for trees expr_match finds equal with references of operators 1-4 alike.
std::uint64_t structural_hash(const expression_node* root) {
  if (root == nullptr) return 0;
  std::uint64_t h = 0x51ed27ull;
  expr_walk_stack<const expression_node*> pending;
  // An explicit stack replaces recursion, so that a very deep tree cannot exhaust the call stack.
  pending.push(root);
  while (!pending.empty()) {
    const expression_node* e = pending.pop();
    if (e == nullptr) {
      // An absent operand is mixed in too, so that it leaves a trace in the hash.
      h = mix(h, 1);
      continue;
    }
    // Nothing may be mixed in that expr_match ignores: two trees it calls equal would then land in
    // different buckets and never merge. That is why references share one operator value here.
    int32_t op = e->type_of_operation;
    const bool reference = op_is_reference(op);
    h = mix(h, static_cast<std::uint64_t>(reference ? 1 : op));
    h = mix(h, static_cast<std::uint64_t>(e->type));
    if (op != op_type_carrier2) h = mix(h, static_cast<std::uint64_t>(e->shape));
    // Symbol numbers and constant values; block payloads are addresses and stay out of the hash.
    if (reference) h = mix(h, e->right.raw());
    if (op == op_constant) h = mix(h, e->left.raw());
    if (op_has_left(op)) pending.push(e->left.node());
    if (op_has_right(op)) pending.push(e->right.node());
  }
  return h;
}

std::uint64_t term_hash(product_rec* t) {
  // The hash is computed once and kept, with a separate flag because 0 is a valid hash (a term
  // without an expression has it). The expression must therefore not change while its term is
  // indexed.
  if (t->hashed == 0) {
    t->hash = structural_hash(t->expression);
    t->hashed = 1;
  }
  return t->hash;
}

// A term with side effects merges with nothing (find_match passes it by), so the lookup leaves it
// out: a sum of many equal volatile reads would otherwise fill one bucket with all of them.
void index_add(form_index* index, product_rec* t) {
  if (t->side_effects == 0) index->terms.emplace(term_hash(t), t);
}

void index_remove(form_index* index, product_rec* t) {
  if (t->side_effects != 0) return;
  // Several terms can share the hash, so the entry is found by the address of the term and not by
  // its expression.
  auto range = index->terms.equal_range(term_hash(t));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == t) {
      index->terms.erase(it);
      return;
    }
  }
}

void index_drop(linear_form& form) {
  delete form.index;
  form.index = nullptr;
}

void index_build(linear_form& form) {
  index_drop(form);
  form.index = new form_index;
  for (product_rec* t = form.terms; t != nullptr; t = t->next) index_add(form.index, t);
}

// Takes the whole list out of a form (the form keeps its header).
product_rec* take_list(linear_form& form) {
  // The returned terms stay linked to each other and now belong to the caller. The constant, the
  // types and the flags remain in the form.
  product_rec* list = form.terms;
  form.terms = nullptr;
  form.count = 0;
  form.pointer_count = 0;
  index_drop(form);
  return list;
}

bool equal_expressions(const expression_node* a, const expression_node* b) {
  // expr_match returns 0 for a match.
  return expr_match(a, b, false, false, true, false, false, false) == 0;
}

// The first term of the form that t may merge into: no side effects, an equal expression.
product_rec* find_match(linear_form& form, product_rec* t) {
  // Short forms are scanned directly. From 16 terms on the index is built on the first lookup, and
  // once it exists it stays in use even if merging brings the count below the threshold.
  if (form.count >= index_threshold || form.index != nullptr) {
    if (form.index == nullptr) index_build(form);
    auto range = form.index->terms.equal_range(term_hash(t));
    product_rec* best = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
      product_rec* s = it->second;
      if (s->side_effects == 0 && equal_expressions(s->expression, t->expression)) {
        best = s;
        break;
      }
    }
    return best;
  }
  for (product_rec* s = form.terms; s != nullptr; s = s->next)
    if (s->side_effects == 0 && equal_expressions(s->expression, t->expression)) return s;
  return nullptr;
}

// A term without an expression is a plain number and never a pointer.
bool term_is_pointer(const product_rec* t) {
  return t->expression != nullptr && t->expression->type == type_address;
}

int32_t pointer_terms(const linear_form& form) { return form.pointer_count; }

int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

// --- Building expressions. ---

expression_node* make_constant(int32_t value, int32_t type) { return simplify_make_constant(value, type); }

// A cast of the expression to the IR type, with the standard C type of that type. An IR type
// that has none (an address: which pointer type it is lies in the operands) gets no cast, which
// would print as (void): the expression keeps its own type.
expression_node* cast_to_type(expression_node* e, int32_t type) {
  const c_type_node* standard = ctype_standard_for_ir_type(type);
  if (standard == nullptr || standard->kind == ctype_void) return e;
  expression_node* c = expr_make_op(nullptr, op_cast, e);
  // The cast gets its own copy of the standard type, not the shared node.
  c->set_left_ctype(ctype_copy_chain(standard, false));
  c->type = type;
  c->shape = expr_shape_scalar;
  return c;
}

// Whether a value of the expression, put into a sum of the wide result type, must be widened
// first: an integer narrower than a 64-bit result (a constant prints as an int), or, for a real
// result, an integer or a narrower real.
bool narrow_for(const expression_node* e, int32_t result_type) {
  if (e == nullptr) return false;
  const int32_t t = e->type;
  if (result_type == type_long || result_type == type_long_long) {
    // Even a constant typed long counts as narrow, because its literal would be read as an int.
    if (e->type_of_operation == op_constant) return true;
    return t >= 11 && t <= type_int;
  }
  if (is_real(result_type)) {
    if (e->type_of_operation == op_constant) return !is_real(t);
    return (is_integer(t) || is_real(t)) && t < result_type;
  }
  return false;
}

bool wide_result(int32_t result_type) { return result_type == type_long || result_type == type_long_long || is_real(result_type); }

// A new binary node through the rewrite rules; a difference of two pointers is a long.
expression_node* combine(expression_node* left, int32_t op, expression_node* right, std::uint8_t& changed) {
  expression_node* n = expr_make_op(left, op, right);
  if (op == op_subtract && left != nullptr && right != nullptr && left->type == type_address &&
      right->type == type_address)
    n->type = type_long;
  // The rules run last, when the type of a pointer difference has already been set, and they may
  // replace the node.
  simplify_node_rules(n, changed);
  return n;
}

// The expression of one term, as a value of the form's result type.
expression_node* term_to_expr(product_rec* t, int32_t result_type, linear_form& form) {
  // The expression is taken out of the term, so the caller can free the term afterwards without
  // losing it.
  expression_node* e = t->expression;
  t->expression = nullptr;
  // A term without an expression is a number whose value is the coefficient itself.
  if (e == nullptr) return make_constant(t->coefficient, t->coefficient_type);
  int32_t coefficient_type = t->coefficient_type;
  // The product has to be computed in the wide type, not widened after it was computed in the
  // narrow one: with an int i, coefficient 3 and a long result, this gives (long)i * 3.
  if (t->coefficient != 1 && wide_result(result_type) && narrow_for(e, result_type))
    coefficient_type = larger(coefficient_type, result_type);
  // An int index that is scaled inside an address sum is computed as a long: p + 4 * i becomes p +
  // (long)i * 4. Coefficients 1 and -1 need no product and are left out.
  if (result_type == type_address && t->coefficient != 1 && t->coefficient != -1 && e->type >= type_integer_default &&
      e->type <= type_int)
    coefficient_type = larger(coefficient_type, type_long);
  if (coefficient_type != type_none) {
    if (e->type >= coefficient_type)
      form.reportable_change = 1;
    else
      e = cast_to_type(e, coefficient_type), form.reportable_change = 1;
  }
  // Coefficient 1 needs no operator, and -1 becomes a negation, which combine_signed later turns
  // into a subtraction where it can.
  if (t->coefficient == 1) return e;
  if (t->coefficient == -1) return expr_make_op(nullptr, op_negate, e);
  return expr_make_op(e, op_multiply, make_constant(t->coefficient, coefficient_type != type_none ? coefficient_type : type_none));
}

// acc op h, with the wider type first where both would sum in a narrower type than the result.
void widen_pair(expression_node*& acc, expression_node*& h, int32_t result_type) {
  if (!wide_result(result_type)) return;
  // Looks through a negation, because the cast belongs on the value inside it: -(long)i.
  expression_node* a = acc->type_of_operation == op_negate ? acc->right_node() : acc;
  expression_node* b = h->type_of_operation == op_negate ? h->right_node() : h;
  // One operand that is already wide is enough, since C then converts the other one by itself.
  if (!narrow_for(a, result_type) || !narrow_for(b, result_type)) return;
  // The new term gets the cast unless it is a constant, in which case the sum so far does: i and j
  // give i + (long)j, while i and 5 give (long)i + 5.
  expression_node*& target = b->type_of_operation != op_constant ? h : acc;
  if (target->type_of_operation == op_negate) {
    target->set_right_node(cast_to_type(target->right_node(), result_type));
    // The operand now has a wider type, so the negation has to be typed again.
    expr_set_type(target);
  } else {
    target = cast_to_type(target, result_type);
  }
}

// combine of the rest (acc, left) and a term h with the sign rules of the linear builder.
expression_node* combine_signed(expression_node* acc, expression_node* h, int32_t result_type, std::uint8_t& changed) {
  // Widening comes first, while both negations are still in place for it to look through; the sign
  // cases below take them apart.
  widen_pair(acc, h, result_type);
  const bool rn = acc->type_of_operation == op_negate;
  const bool hn = h->type_of_operation == op_negate;
  // The sign cases are (-r) + (-h) = -(r + h), (-r) + h = h - r and acc + (-h) = acc - h, so a
  // negation survives only when both sides are negative.
  if (rn && hn) {
    expression_node* r = acc->right_node();
    expression_node* hh = h->right_node();
    // The operands are detached before their negations are freed, because they live on in the new
    // node.
    acc->set_right_node(nullptr);
    h->set_right_node(nullptr);
    expr_free_node(acc);
    expr_free_node(h);
    expression_node* sum = combine(r, op_add, hh, changed);
    return expr_make_op(nullptr, op_negate, sum);
  }
  if (rn) {
    expression_node* r = acc->right_node();
    acc->set_right_node(nullptr);
    expr_free_node(acc);
    return combine(h, op_subtract, r, changed);
  }
  if (hn) {
    expression_node* hh = h->right_node();
    h->set_right_node(nullptr);
    expr_free_node(h);
    return combine(acc, op_subtract, hh, changed);
  }
  return combine(acc, op_add, h, changed);
}

// Builds a left-leaning sum from the back of the vector to the front and frees the terms on the
// way. Terms are pushed at the head of a form, so this restores source order: the vector c, b, a
// gives (a + b) + c. The vector must not be empty.
expression_node* sum_build_linear(std::vector<product_rec*>& terms, linear_form& form) {
  const int32_t rt = form.result_type;
  expression_node* acc = term_to_expr(terms.back(), rt, form);
  term_free(terms.back());
  // Counts down from the last but one term to index 0; a single term skips the loop.
  for (std::size_t k = terms.size() - 1; k-- > 0;) {
    expression_node* h = term_to_expr(terms[k], rt, form);
    term_free(terms[k]);
    acc = combine_signed(acc, h, rt, form.reportable_change);
  }
  return acc;
}

// Adds neighbours in pairs, level by level, so that the tree's height grows with the logarithm of
// the number of terms: four terms give (t0 + t1) + (t2 + t3), two levels deep where the linear
// builder needs three.
expression_node* sum_build_pairwise(std::vector<product_rec*>& terms, linear_form& form) {
  const int32_t rt = form.result_type;
  std::vector<product_rec*> level = terms;
  while (level.size() > 1) {
    std::vector<product_rec*> next;
    std::size_t k = 0;
    for (; k + 1 < level.size(); k += 2) {
      product_rec* a = level[k];
      product_rec* b = level[k + 1];
      // A negative coefficient is moved to the right side, where it can become a subtraction.
      if (a->coefficient < 0 && b->coefficient >= 0) std::swap(a, b);
      int32_t op = op_add;
      int32_t negated = 0;
      // The smallest int has no negation; such a term keeps its coefficient and is added.
      if (b->coefficient < 0 && safe_negate(negated, b->coefficient)) {
        op = op_subtract;
        b->coefficient = negated;
      }
      expression_node* ea = term_to_expr(a, rt, form);
      expression_node* eb = term_to_expr(b, rt, form);
      widen_pair(ea, eb, rt);
      expression_node* n = combine(ea, op, eb, form.reportable_change);
      term_free(a);
      term_free(b);
      product_rec* t = term_new();
      t->expression = n;
      next.push_back(t);
    }
    // With an odd number of terms the last one goes up to the next level unpaired.
    if (k < level.size()) next.push_back(level[k]);
    if (next.size() > 1) form.reportable_change = 1;
    level.swap(next);
  }
  expression_node* e = term_to_expr(level[0], rt, form);
  term_free(level[0]);
  return e;
}

// Products first, then the other non-constant terms, then the constants; each group in order.
void float_terms_reorder(std::vector<product_rec*>& terms) {
  auto group = [](const product_rec* t) {
    if (t->expression == nullptr || t->expression->type_of_operation == op_constant) return 2;
    return t->expression->type_of_operation == op_multiply ? 0 : 1;
  };
  // The sort is stable, so the order within a group is kept. The linear builder starts from the
  // back, so there the constants come first in the finished sum.
  std::stable_sort(terms.begin(), terms.end(),
                   [&](const product_rec* a, const product_rec* b) { return group(a) < group(b); });
}

// Pointer terms go last, so that the sum starts from the pointer (the positive one last of all):
// p - q + i, never i - q + p.
void pointer_terms_last(std::vector<product_rec*>& terms) {
  auto group = [](const product_rec* t) {
    if (!term_is_pointer(t)) return 0;
    return t->coefficient > 0 ? 2 : 1;
  };
  // For p - q + i the order becomes i, q with -1, p with 1; built from the back, that reads (p -
  // q) + i, in which no step adds a pointer to a pointer.
  std::stable_sort(terms.begin(), terms.end(),
                   [&](const product_rec* a, const product_rec* b) { return group(a) < group(b); });
}

// --- The node's own side effects. ---

bool volatile_type(const c_type_node* t) { return t != nullptr && ctype_is_volatile(t, false); }

}  // namespace

// --- Module state. ---

int32_t simplify_mask() { return st.mask; }
bool simplify_move_target_first() { return st.move_target_first; }
// Returned by reference so that callers can set the flag during a run; simplify_expr clears it at
// its start and merges the result's own flag into it at the end.
std::uint8_t& simplify_reportable_flag() { return st.reportable; }
std::uint8_t& simplify_quiet_flag() { return st.quiet; }
bool simplify_pairwise() { return st.pairwise; }
void simplify_set_pairwise(bool value) { st.pairwise = value; }
bool simplify_reportable_change() { return st.last_reportable; }

void simplify_register_terms() {
  // Repeated calls do nothing until simplifier_module_reset clears the mark.
  if (st.registered) return;
  st.terms.register_type(cs("simplify.product_rec"), 200);
  st.registered = true;
}
bool simplify_terms_registered() { return st.registered; }

// Replaces the whole state, the frame stacks and the term storage included, so it must not be
// called during a run or while terms are still held.
void simplifier_module_reset() { st = simplifier_state{}; }

// --- Predicates. ---

expression_node* simplify_make_constant(int32_t value, int32_t type) {
  if (value == INT32_MIN && type <= type_int) {
    // The literal -2147483648 is a long in C: the smallest int is written as -2147483647 - 1.
    expression_node* c = expr_make_op(simplify_make_constant(-INT32_MAX, type), op_subtract,
                                      simplify_make_constant(1, type));
    // With type_none the node keeps the type it was made with.
    if (type != type_none) c->type = type;
    return c;
  }
  expression_node* c = expr_make_int_constant(value);
  if (type != type_none) c->type = type;
  return c;
}

bool simplify_is_zero_constant(const expression_node* e) {
  // Only a plain op_constant counts; a zero behind a cast or in another literal node does not.
  return e != nullptr && e->type_of_operation == op_constant && e->left_value() == 0;
}

// Judges this node alone and does not look at its operands. The C type is passed in when the
// operands are detached and the node could no longer be typed; with null it is derived from the
// intact tree.
bool simplify_node_has_side_effects(const expression_node* e, const c_type_node* ctype) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_call:
    case op_function_call: {
      const expression_node* callee = e->left_node();
      // Only a callee named directly can be looked up; a call through any other expression counts
      // as having side effects. The symbol number is checked against the table before it is
      // fetched.
      if (callee != nullptr && (callee->type_of_operation == op_ref_use || callee->type_of_operation == op_ref_list)) {
        const int32_t s = callee->right_value();
        if (s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & flag_builtin_routine) != 0) return false;
      }
      return true;
    }
    case op_intrinsic_call:
    case op_intrinsic_call2: {
      std::uint32_t flags = 0;
      return (intrinsic_flags(e->left_value(), flags) & intrinsic_flag_side_effect) != 0;
    }
    case op_argument_holder: return true;
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_member: case op_deref:
    case op_subscript:
      // A read of a volatile object is a side effect.
      return volatile_type(ctype != nullptr ? ctype : ctype_of_expression_shared(e));
    default: return false;
  }
}

bool simplify_has_side_effects(const expression_node* e) {
  if (e == nullptr) return false;
  expr_walk_stack<const expression_node*> pending;
  pending.push(e);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    if (n == nullptr) continue;
    // The tree is intact here, so the node's C type can be derived and none is passed.
    if (simplify_node_has_side_effects(n, nullptr)) return true;
    const int32_t op = n->type_of_operation;
    if (op_has_right(op)) pending.push(n->right_node());
    if (op_has_left(op)) pending.push(n->left_node());
  }
  return false;
}

bool value_fits_type(int32_t type, int32_t value) {
  // As an unsigned number a negative value is larger than 1, so this single comparison accepts
  // exactly 0 and 1.
  if (is_logical(type)) return static_cast<std::uint32_t>(value) <= 1u;
  if (is_integer(type)) return safe_is_representable(type, value);
  return is_real_or_complex(type);
}

bool const_subst_allowed(int32_t type) {
  // Also keeps the option table below from being indexed with codes outside the logical and
  // numeric ranges.
  if (!is_logical(type) && !is_numeric(type)) return false;
  switch (type) {
    case type_logical8: case type_int: case type_float: case type_double: case type_complex_float: return true;
    default: return switch_block.const_subst[type] != 0;
  }
}

// --- Forms. ---

void form_init(linear_form& form) {
  // Frees the lookup but not the terms: a form that still owns terms has to go through form_clear,
  // or they are lost.
  index_drop(form);
  form = linear_form{};
}

// Frees the expression along with the term but does not unlink the term, so it must already be out
// of its list and index. Null is accepted.
void term_free(product_rec*& term) {
  if (term == nullptr) return;
  expr_dispose(term->expression);
  st.terms.free(term);
}

// Frees all terms. Without reinit the constant, types and flags survive, which lets callers read
// the flags afterwards; with it the form goes back to its defaults.
void form_clear(linear_form& form, bool reinit) {
  product_rec* t = take_list(form);
  while (t != nullptr) {
    product_rec* next = t->next;
    term_free(t);
    t = next;
  }
  if (reinit) form_init(form);
}

// Passes on the list and the lookup by plain copy and resets the source, so that they keep one
// owner. The target's old terms are not freed, so it has to be empty.
void form_move(linear_form& to, linear_form& from) {
  to = from;
  from = linear_form{};
}

product_rec* form_push_term(linear_form& form, expression_node* expression, int32_t coefficient,
                            int32_t coefficient_type, bool side_effects) {
  // The form takes over the expression; a null expression makes the term a plain number equal to
  // its coefficient. The head of the list is used, so a form lists its terms in the reverse of the
  // order they were pushed.
  product_rec* t = term_new();
  t->expression = expression;
  t->coefficient = coefficient;
  t->coefficient_type = coefficient_type;
  t->side_effects = side_effects ? 1 : 0;
  t->next = form.terms;
  if (form.terms != nullptr) form.terms->prev = t;
  form.terms = t;
  ++form.count;
  if (term_is_pointer(t)) ++form.pointer_count;
  if (form.index != nullptr) index_add(form.index, t);
  return t;
}

namespace {
// Like form_push_term, for a term that already exists: its coefficient, flags and cached hash are
// kept. It must not be linked into another list.
void push_existing(linear_form& form, product_rec* t) {
  t->prev = nullptr;
  t->next = form.terms;
  if (form.terms != nullptr) form.terms->prev = t;
  form.terms = t;
  ++form.count;
  if (term_is_pointer(t)) ++form.pointer_count;
  if (form.index != nullptr) index_add(form.index, t);
}
}  // namespace

void form_unlink(linear_form& form, product_rec* t) {
  // The index is updated while the term still has its expression and flags, which are needed to
  // find its entry. The unlinked term then belongs to the caller.
  if (form.index != nullptr) index_remove(form.index, t);
  if (t->prev != nullptr)
    t->prev->next = t->next;
  else
    form.terms = t->next;
  if (t->next != nullptr) t->next->prev = t->prev;
  t->next = t->prev = nullptr;
  --form.count;
  if (term_is_pointer(t)) --form.pointer_count;
}

void form_copy(linear_form& to, const linear_form& from) {
  form_init(to);
  to.empty = from.empty;
  to.quiet_change = from.quiet_change;
  to.reportable_change = from.reportable_change;
  to.compound = from.compound;
  to.result_type = from.result_type;
  to.constant = from.constant;
  to.constant_type = from.constant_type;
  to.zero_terms = from.zero_terms;
  // The copy runs from the last term to the first, because each push goes to the head; the copy
  // thus ends up in the same order.
  const product_rec* last = from.terms;
  while (last != nullptr && last->next != nullptr) last = last->next;
  for (const product_rec* t = last; t != nullptr; t = t->prev) {
    product_rec* c = form_push_term(to, expr_copy(t->expression), t->coefficient, t->coefficient_type, t->side_effects != 0);
    // An equal tree has an equal hash, so it is carried over and not computed again. The index is
    // not copied: find_match builds one when it needs it.
    c->hash = t->hash;
    c->hashed = t->hashed;
  }
}

void form_drop_zero_terms(linear_form& form) {
  // form_multiply raises this mark, so forms without cancelled terms skip the walk.
  if (form.zero_terms == 0) return;
  form.zero_terms = 0;
  for (product_rec* t = form.terms; t != nullptr;) {
    // Read before the term is unlinked and freed.
    product_rec* next = t->next;
    if (t->coefficient == 0) {
      form_unlink(form, t);
      term_free(t);
    }
    t = next;
  }
}

bool form_has_side_effects(const linear_form& form) {
  for (const product_rec* t = form.terms; t != nullptr; t = t->next)
    if (t->side_effects != 0) return true;
  return false;
}

void form_set_constant(linear_form& form, int32_t value, int32_t type) {
  // The old terms are freed, but the remaining header fields stay, apart from those set here.
  form_clear(form, false);
  form.constant = value;
  form.constant_type = type;
  form.result_type = type;
  form.reportable_change = 1;
}

// Consumes both operand forms and the node. The constants are folded, then each right term either
// merges into an equal left term or joins the list. For (2 * i + 3) - (i + 1) the constants give 2
// and the coefficients 2 - 1 = 1, so the result is i + 2.
void form_add(int32_t op, expression_node*& cell, linear_form& result, linear_form& left, linear_form& right) {
  const std::uint8_t reportable = left.reportable_change | right.reportable_change;
  const std::uint8_t quiet = left.quiet_change | right.quiet_change;
  form_init(result);
  result.reportable_change = reportable;
  result.quiet_change = quiet;
  // Stays true as long as the folding succeeds. After the first failure it is never set again, so
  // the remaining right terms join the list without being merged.
  bool flag = true;
  int32_t c = right.constant;
  if (op == op_subtract) flag = safe_negate(c, right.constant);
  int32_t sum = 0;
  if (flag) flag = safe_add(sum, left.constant, c);
  if (flag) {
    if (left.constant_type != 0 && right.constant_type != 0) result.reportable_change = 1;
    result.constant = sum;
    result.constant_type = larger(left.constant_type, right.constant_type);
  } else {
    // When the constants overflow, the left one stays the form's constant and the right one
    // becomes a term: 2147483647 + 1 is kept as a sum of two numbers. For a subtraction the loop
    // below negates that term along with the others.
    result.constant = left.constant;
    result.constant_type = left.constant_type;
    form_push_term(right, nullptr, right.constant, right.constant_type, false);
  }
  result.result_type = cell != nullptr ? cell->type : 0;
  // The result's list starts as the left one (with its lookup).
  result.terms = left.terms;
  result.count = left.count;
  result.pointer_count = left.pointer_count;
  result.zero_terms = left.zero_terms;
  result.index = left.index;
  // The list and its lookup now belong to the result; without this, clearing the left form would
  // free them a second time.
  left.terms = nullptr;
  left.count = 0;
  left.pointer_count = 0;
  left.index = nullptr;
  product_rec* t = take_list(right);
  while (t != nullptr) {
    product_rec* next = t->next;
    // The term is cut out of its old list before it is merged or pushed, so no link leads back to
    // a freed neighbour.
    t->next = t->prev = nullptr;
    if (next != nullptr) next->prev = nullptr;
    product_rec* s = flag ? find_match(result, t) : nullptr;
    if (s != nullptr) {
      // Two equal pointers can cancel in a difference but cannot be added, so p + p is never
      // turned into 2 * p.
      const bool pointers = s->expression != nullptr && t->expression != nullptr &&
                            s->expression->type == type_address && t->expression->type == type_address;
      int32_t merged = 0;
      if (op == op_add && pointers)
        flag = false;
      else if (!(op == op_add ? safe_add(merged, s->coefficient, t->coefficient)
                              : safe_subtract(merged, s->coefficient, t->coefficient)))
        flag = false;
      if (flag) {
        result.reportable_change = 1;
        s->coefficient = merged;
        // A difference of pointers counts in a long (ptrdiff_t on this host).
        if (pointers) s->coefficient_type = type_long;
        // The merged coefficient takes the widest type among both coefficients and the expression,
        // so the product is not computed more narrowly than the two terms were.
        s->coefficient_type = larger(larger(s->coefficient_type, t->coefficient_type),
                                     t->expression != nullptr ? t->expression->type : 0);
        // A coefficient other than 1 is printed as a factor and so needs a type; it gets at least
        // an int.
        if (s->coefficient_type == 0 && s->coefficient != 1)
          s->coefficient_type = larger(type_int, typeoptions.default_integer_type);
        term_free(t);
        // x - x cancels completely and the term disappears. Nothing is lost by that, because
        // find_match returns no term with side effects.
        if (s->coefficient == 0) {
          form_unlink(result, s);
          term_free(s);
        }
        t = next;
        continue;
      }
    }
    // In a subtraction a right term that found no partner enters the sum with its sign reversed.
    if (op == op_subtract) {
      int32_t negated = 0;
      if (safe_negate(negated, t->coefficient)) {
        t->coefficient = negated;
      } else {
        // The smallest coefficient: two halves, each negated.
        const int32_t half = t->coefficient / 2;
        product_rec* h = term_new();
        h->expression = expr_copy(t->expression);
        h->coefficient = -half;
        h->coefficient_type = t->coefficient_type;
        h->side_effects = t->side_effects;
        // For -2147483648 half is -1073741824, so the copy and this term each get 1073741824;
        // together they make 2147483648, which no single coefficient could hold. Both are pushed
        // without a search for a match, which would join them again.
        t->coefficient = -(t->coefficient - half);
        push_existing(result, t);
        push_existing(result, h);
        t = next;
        continue;
      }
    }
    push_existing(result, t);
    t = next;
  }
  // Only the operator node itself is left to free, since its operands were taken out before.
  expr_dispose(cell);
}

bool form_multiply(linear_form& result, linear_form& factor, linear_form& form, expression_node*& cell) {
  // Multiplies every part of the form by the number in factor: 3 * (2 * i + 4) becomes 6 * i + 12.
  // All checks come before the first change, so on false both operands are intact and the caller
  // can rebuild the node.
  const int32_t c = factor.constant;
  int32_t product = 0;
  if (!safe_multiply(product, c, form.constant)) return false;
  // A factor of 1 changes no coefficient, so it is let through even for a long form.
  if (form.count > max_rescaled_terms && c != 1) return false;
  for (const product_rec* t = form.terms; t != nullptr; t = t->next) {
    int32_t p = 0;
    if (!safe_multiply(p, c, t->coefficient)) return false;
    // A factor of 0 would remove the term, and with it a call or volatile read that still has to
    // take place.
    if (p == 0 && t->expression != nullptr &&
        (t->side_effects != 0 || simplify_has_side_effects(t->expression)))
      return false;
    // A coefficient that cannot be negated would later be split into two copies of the term:
    // not for a term with side effects.
    if (p == INT32_MIN && t->side_effects != 0) return false;
    // A pointer term keeps coefficient 1 or -1.
    if (term_is_pointer(t) && c != 1) return false;
  }
  const bool had_constant_type = form.constant_type != 0;
  const std::uint8_t form_reportable = form.reportable_change, form_quiet = form.quiet_change;
  form_move(result, form);
  result.result_type = cell != nullptr ? cell->type : result.result_type;
  expr_dispose(cell);
  result.reportable_change = 1;
  result.constant = product;
  // Without a typed constant there was nothing to distribute over, so 3 * i by itself is not
  // reported as a change; only the operands' own changes count. The loop below reports it after
  // all when a term already had a typed coefficient, as in 3 * (2 * i).
  if (had_constant_type) {
    result.constant_type = larger(result.constant_type, factor.constant_type);
  } else {
    result.reportable_change = factor.reportable_change | form_reportable;
    result.quiet_change = factor.quiet_change | form_quiet;
  }
  for (product_rec* t = result.terms; t != nullptr; t = t->next) {
    // Cannot overflow: the same product passed safe_multiply in the checking loop.
    t->coefficient *= c;
    if (t->coefficient == 0) result.zero_terms = 1;
    if (t->coefficient_type != 0) result.reportable_change = 1;
    t->coefficient_type = larger(t->coefficient_type, factor.constant_type);
  }
  form_clear(factor, true);
  return true;
}

void form_to_expr(expression_node*& cell, linear_form& form) {
  // Whatever the form holds, it ends up as a single term with coefficient 1 that carries the
  // complete expression.
  expr_dispose(cell);
  // An absent operand becomes a term with a null expression, so that form_take_expr gives null
  // back for it.
  if (form.empty != 0) {
    form_clear(form, false);
    form_push_term(form, nullptr, 1, 0, false);
    return;
  }
  form_drop_zero_terms(form);
  if (form.terms != nullptr) {
    // The constant joins the head of the list, and as the linear builder starts from the back it
    // is added last, as in i + 3, unless one of the sorts below moves it. A typed constant that
    // came to 0 just vanishes, which counts as a change.
    if (form.constant != 0)
      form_push_term(form, make_constant(form.constant, form.constant_type), 1, 0, false);
    else if (form.constant_type != 0)
      form.reportable_change = 1;
    std::vector<product_rec*> terms;
    terms.reserve(static_cast<std::size_t>(form.count));
    bool effects = false;
    for (product_rec* t = take_list(form); t != nullptr; t = t->next) {
      terms.push_back(t);
      effects = effects || t->side_effects != 0;
    }
    // The links are cleared only now, because the loop above still follows them.
    for (product_rec* t : terms) t->next = t->prev = nullptr;
    const bool floating = is_real_or_complex(form.result_type);
    if (allowed(simplify_allow_float_algebra) && floating) float_terms_reorder(terms);
    if (std::any_of(terms.begin(), terms.end(), term_is_pointer)) pointer_terms_last(terms);
    // Pairwise building changes the order of evaluation, so it takes the caller's request, the
    // option and a real or complex result together.
    expression_node* e = (st.pairwise && switch_block.tree_height_reduction != 0 && floating)
                             ? sum_build_pairwise(terms, form)
                             : sum_build_linear(terms, form);
    // The sum may have come out in another type than the node had. A logical result is masked with
    // 1, a narrower sum is cast up, and a wider one is kept as it is.
    if (e->type != form.result_type && form.result_type != 0) {
      if (is_logical(form.result_type)) {
        e = expr_make_op(e, op_and, make_constant(1, form.result_type));
        e->type = form.result_type;
      } else if (e->type < form.result_type) {
        e = cast_to_type(e, form.result_type);
        form.reportable_change = 1;
      } else {
        form.reportable_change = 1;
      }
    }
    form_push_term(form, e, 1, 0, effects);
  } else {
    form_push_term(form, make_constant(form.constant, form.result_type), 1, 0, false);
  }
  // The constant is now part of the expression; left here it would count twice when the form is
  // used again.
  form.constant = 0;
}

expression_node* form_take_expr(linear_form& form) {
  expression_node* none = nullptr;
  // The caller owns the returned tree, which is null for an absent operand. The form loses its
  // terms but keeps its flags, which form_rebuild_node reads afterwards.
  form_to_expr(none, form);
  product_rec* t = form.terms;
  expression_node* e = t->expression;
  t->expression = nullptr;
  form_clear(form, false);
  return e;
}

namespace {

bool wide_integer(int32_t type) { return type == type_long || type == type_long_long; }
bool long_number(const linear_form& f) { return form_is_number(f) && wide_integer(f.result_type); }

// Whether a constant of a 64-bit type must keep that type where it stands: it prints as an int
// literal, which computes differently beside an int or unsigned operand, as a shift count's
// subject, or as the argument of a call.
bool needs_long_literal(int32_t op, const expression_node* other) {
  switch (op) {
    case op_unary_plus: case op_negate: case op_add: case op_subtract: case op_multiply: case op_divide: case op_power:
    case op_left_shift: case op_right_shift: case op_mod: case op_bit_and: case op_bit_or: case op_bit_xor:
    case op_complement: case op_question: case op_colon: case op_list:
      return true;
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge:
      // Beside a signed operand an int literal compares the same as a long one; beside an unsigned
      // operand it would be converted to unsigned first.
      return other != nullptr && ctype_unsigned(ctype_of_expression_shared(other));
    default:
      return false;
  }
}

}  // namespace

void form_rebuild_node(expression_node*& node, linear_form& form, linear_form& left, linear_form& right,
                       const c_type_node* node_ctype) {
  // The fallback when no rule applies: the node gets its simplified operands back and becomes the
  // only term of the form.
  const int32_t op = node->type_of_operation;
  // The node has no operands at this point, so the test relies on the C type passed in.
  bool effects = simplify_node_has_side_effects(node, node_ctype);
  const std::uint8_t left_compound = left.compound;
  // These facts are read now because form_take_expr below empties the operand forms.
  const bool right_long = op_has_right(op) && long_number(right);
  const bool left_long = op_has_left(op) && long_number(left);
  if (op_has_right(op)) {
    effects = effects || form_has_side_effects(right);
    node->set_right_node(form_take_expr(right));
    form.reportable_change |= right.reportable_change;
    form.quiet_change |= right.quiet_change;
  }
  form_clear(right, true);
  if (op_has_left(op)) {
    effects = effects || form_has_side_effects(left);
    node->set_left_node(form_take_expr(left));
    form.reportable_change |= left.reportable_change;
    form.quiet_change |= left.quiet_change;
  }
  form_clear(left, true);
  // The cast keeps the width visible: a long 1 shifted left by n must not be printed as 1 << n,
  // which would shift an int.
  if (right_long && needs_long_literal(op, op_has_left(op) ? node->left_node() : nullptr)) {
    node->set_right_node(cast_to_type(node->right_node(), node->right_node()->type));
    form.reportable_change = 1;
  }
  if (left_long && needs_long_literal(op, node->right_node())) {
    node->set_left_node(cast_to_type(node->left_node(), node->left_node()->type));
    form.reportable_change = 1;
  }
  if (op == op_list && left_compound != 0) {
    // An argument written as an expression never turns into a bare variable or constant.
    expression_node* element = node->left_node();
    // For an argument x + 0 the sum shrinks to x, and the parentheses keep it an expression: f(x +
    // 0) becomes f((x)).
    if (element != nullptr && is_primary(element->type_of_operation)) {
      expression_node* wrapper = expr_make_op(nullptr, op_paren, element);
      node->set_left_node(wrapper);
    }
  } else {
    simplify_node_rules(node, form.reportable_change);
  }
  form_clear(form, false);
  // Read after the node rules have run, since they may have replaced the node or changed its type.
  form.result_type = node != nullptr ? node->type : 0;
  form_push_term(form, node, 1, 0, effects);
  // The term owns the node from here on.
  node = nullptr;
}

// --- The engine. ---

namespace {

// The form becomes the operand's form with the node's type; the node goes.
void drop_node(engine_frame& f, linear_form& operand, std::uint8_t reportable) {
  // Read first, because the node is disposed of at the end. Used where the operand's form already
  // is the value, as in +x, x / 1 or a cast to the operand's own type.
  const int32_t type = f.node->type;
  form_clear(f.result, true);
  form_move(f.result, operand);
  f.result.result_type = type;
  f.result.reportable_change = reportable;
  f.result.quiet_change = 1;
  expr_dispose(f.node);
}

// The form becomes the constant with the node's type as result type and constant type.
void absorb_constant(engine_frame& f, int32_t value) {
  // Discards both operand forms, so a rule must have made sure beforehand that no side effect goes
  // with them.
  const int32_t type = f.node->type;
  form_clear(f.result, false);
  f.result.constant = value;
  f.result.constant_type = type;
  f.result.result_type = type;
  f.result.reportable_change = 1;
  form_clear(f.left, true);
  form_clear(f.right, true);
  expr_dispose(f.node);
}

void leaf_term(engine_frame& f, bool effects) {
  f.result.result_type = f.node->type;
  form_push_term(f.result, f.node, 1, 0, effects);
  f.node = nullptr;
}

// A character constant other than one plain printable character ('a', L'a') keeps its text:
// the value the front end records for a character outside the basic set (L'\u00c4' written in
// UTF-8, 'ab') is not the one the host compiler gives it.
bool unsure_character_literal(int32_t symbol, const symbol_record* r) {
  if (r->symbol_class != sym_class_constant) return false;
  char name[8] = {};
  int32_t length = 0;
  sym_name(symbol, name, sizeof name, length);
  // Skips the L of a wide literal, so that both kinds are checked from the opening quote.
  const int32_t start = length >= 1 && name[0] == 'L' ? 1 : 0;
  if (length <= start || name[start] != '\'') return false;
  const unsigned char c = static_cast<unsigned char>(name[start + 1]);
  // 'a' has length 3 with the closing quote at index 2, and L'a' has length 4 with it at index 3;
  // both are plain. An escape such as '\n' is one character longer than that and is not.
  const bool plain = length == start + 3 && name[start + 2] == '\'' && c >= 0x20 && c < 0x7f && c != '\\' &&
                     c != '\'';
  return !plain;
}

bool rule_variable(engine_frame& f) {
  expression_node* n = f.node;
  const int32_t t = n->type;
  const int32_t s = n->right_value();
  // A member name is no variable, so no known value may replace it, and the symbol number has to
  // lie within the table before it is fetched.
  if (!f.member && (is_logical(t) || is_numeric(t)) && s >= 1 && s <= sym_count()) {
    const symbol_record* r = sym_fetch(s);
    // An unsigned variable's value as a plain int constant would change the conversions of the
    // operators around it (u < s compares as unsigned).
    if ((r->flags & flag_value_known) != 0 && const_subst_allowed(r->type) && !ctype_symbol_is_unsigned(s) &&
        value_fits_type(t, r->value) && !unsure_character_literal(s, r)) {
      form_clear(f.result, false);
      f.result.constant = r->value;
      f.result.constant_type = t;
      f.result.result_type = t;
      // Putting in a known value is a quiet change, which is not reported by itself.
      f.result.quiet_change = 1;
      expr_dispose(f.node);
      return true;
    }
  }
  leaf_term(f, !f.member && simplify_node_has_side_effects(n, f.own_ctype));
  return true;
}

bool rule_negate(engine_frame& f) {
  linear_form& r = f.right;
  const int32_t t = f.node->type;
  int32_t c = 0;
  // Works on the whole form: -(2 * i + 3) becomes -2 * i - 3. Every value is tested before any is
  // changed, so a false return leaves the operand as it was.
  if (!safe_negate(c, r.constant) || !value_fits_type(t, c)) return false;
  // -(0.0) is -0.0, which no integer constant prints as.
  if (is_real_or_complex(t) && r.terms == nullptr) return false;
  if (r.count > max_rescaled_terms) return false;
  for (const product_rec* p = r.terms; p != nullptr; p = p->next) {
    int32_t v = 0;
    if (!safe_negate(v, p->coefficient) || !value_fits_type(t, v)) return false;
  }
  for (product_rec* p = r.terms; p != nullptr; p = p->next) p->coefficient = -p->coefficient;
  r.constant = c;
  // drop_node always marks a quiet change; the operand's own mark is put back after it.
  const std::uint8_t quiet = r.quiet_change;
  drop_node(f, r, 1);
  f.result.quiet_change = quiet;
  return true;
}

bool rule_cast(engine_frame& f) {
  const c_type_node* target = f.node->left_ctype();
  const c_type_node* operand = f.right_ctype;
  if (operand == nullptr || target == nullptr) return false;
  // A cast to the type the operand already has is dropped, whatever the operand is. Past this
  // point only numbers are folded.
  if (ctype_lists_match(target, operand, true, true)) {
    drop_node(f, f.right, f.right.reportable_change);
    return true;
  }
  if (ctype_unsigned(target) || !form_is_number(f.right)) return false;
  if (switch_block.keep_plain_char_casts != 0 && target->kind == ctype_char &&
      (target->qualifiers & ctype_qualifier_signed) == 0)
    return false;
  int32_t v = f.right.constant;
  switch (target->kind) {
    case ctype_char: case ctype_short: case ctype_int: break;
    case ctype_float:
      // A float constant prints as a double literal outside ANSI mode; only exact values fold.
      if (switch_block.ansi_mode == 0 || v > (1 << 24) || v < -(1 << 24) || !is_real(f.node->type)) return false;
      break;
    case ctype_double: case ctype_long_double:
      if (!is_real(f.node->type)) return false;
      break;
    default:
      // A long constant would print as an int literal: the cast stays.
      return false;
  }
  const_convert_by_ctype(v, target);
  absorb_constant(f, v);
  return true;
}

bool rule_add(engine_frame& f, int32_t op) {
  // Reordering a real sum can change its rounding, so reals are merged only when the mask permits
  // it.
  if (!(allowed(simplify_allow_float_algebra) ||
        (is_integral(f.left.result_type) && is_integral(f.right.result_type))))
    return false;
  const int32_t pl = pointer_terms(f.left), pr = pointer_terms(f.right);
  // C has no sum of two pointers; the one combination let through is a difference with a single
  // pointer on each side.
  if (pl + pr > 1 && !(op == op_subtract && pl == 1 && pr == 1)) return false;
  // With 300 right terms and 50 left ones the node is kept, as 300 exceeds 4 * 50; with 80 left
  // ones the forms are merged.
  if (f.right.count > max_rescaled_terms && f.right.count > 4 * f.left.count) return false;
  linear_form sum;
  form_add(op, f.node, sum, f.left, f.right);
  form_clear(f.left, true);
  form_clear(f.right, true);
  form_clear(f.result, true);
  form_move(f.result, sum);
  return true;
}

bool rule_multiply(engine_frame& f) {
  form_drop_zero_terms(f.left);
  form_drop_zero_terms(f.right);
  if (!((is_integer(f.left.result_type) && is_integer(f.right.result_type)) ||
        allowed(simplify_allow_float_algebra)))
    return false;
  linear_form product;
  bool done = false;
  // One side has to be a number. When both are, the left form has no terms, so the second branch
  // takes it as the factor: 3 * 4 scales the form 4 by 3.
  if (f.left.terms != nullptr && form_is_number(f.right))
    done = form_multiply(product, f.right, f.left, f.node);
  else if (form_is_number(f.left))
    done = form_multiply(product, f.left, f.right, f.node);
  if (!done) return false;
  // The terms a factor 0 cancelled go now, so that the product counts as the number it is.
  form_drop_zero_terms(product);
  form_clear(f.left, true);
  form_clear(f.right, true);
  form_clear(f.result, true);
  form_move(f.result, product);
  return true;
}

bool rule_divide(engine_frame& f) {
  form_drop_zero_terms(f.left);
  form_drop_zero_terms(f.right);
  linear_form& l = f.left;
  linear_form& r = f.right;
  const int32_t t = f.node->type;
  if (r.terms != nullptr) {
    // 0 / x is 0 only for integers (not for a floating x, which may be 0 or NaN), and only when
    // evaluating the divisor has no side effect.
    if (form_is_number(l) && l.constant == 0 && is_integral(t) && !form_has_side_effects(r)) {
      absorb_constant(f, 0);
      return true;
    }
    return false;
  }
  if (r.empty != 0) return false;
  const int32_t d = r.constant;
  // A division by zero is not folded; the node is rebuilt as written.
  if (d == 0) return false;
  if (d == 1) {
    form_clear(r, true);
    drop_node(f, l, 1);
    f.result.reportable_change = 1;
    return true;
  }
  // Apart from the divisor 1, only integer quotients are folded.
  if (!is_integer(t)) return false;
  if (l.terms != nullptr) {
    if (l.count > max_rescaled_terms) return false;
    // The quotient -2147483648 / -1 does not fit, and in C++ even its remainder is undefined, so
    // that pair is excluded before % is evaluated.
    auto divisible = [d](int32_t v) { return !(v == INT32_MIN && d == -1) && v % d == 0; };
    // A sum is divided only when the constant and every coefficient divide evenly: (6 * i + 4) / 2
    // becomes 3 * i + 2, while (6 * i + 3) / 2 stays, because truncation applies to the whole sum
    // and not to its parts.
    if (!divisible(l.constant)) return false;
    for (const product_rec* p = l.terms; p != nullptr; p = p->next)
      if (!divisible(p->coefficient) || (term_is_pointer(p))) return false;
    l.constant /= d;
    l.constant_type = larger(l.constant_type, r.constant_type);
    for (product_rec* p = l.terms; p != nullptr; p = p->next) {
      p->coefficient /= d;
      p->coefficient_type = larger(p->coefficient_type, r.constant_type);
    }
    form_clear(r, true);
    drop_node(f, l, 1);
    f.result.reportable_change = 1;
    return true;
  }
  int32_t q = 0;
  if (form_is_number(l) && l.empty == 0 && safe_divide(q, l.constant, d) && value_fits_type(t, q)) {
    absorb_constant(f, q);
    return true;
  }
  return false;
}

bool rule_power(engine_frame& f) {
  form_drop_zero_terms(f.left);
  form_drop_zero_terms(f.right);
  if (!form_is_number(f.right)) return false;
  const int32_t e = f.right.constant;
  // The exponent 0 is left alone, and a negative one fails the test e >= 1 further down.
  if (e == 0) return false;
  if (e == 1) {
    form_clear(f.right, true);
    drop_node(f, f.left, 1);
    f.result.reportable_change = 1;
    return true;
  }
  int32_t v = 0;
  if (form_is_number(f.left) && e >= 1 && safe_power(v, f.left.constant, e) && value_fits_type(f.node->type, v)) {
    absorb_constant(f, v);
    return true;
  }
  return false;
}

int32_t truth_of(const linear_form& form) {
  if (!form_is_number(form)) return truth_undecided;
  // The constant's own type decides how it is read as a truth value; the form's type serves only
  // when the constant has none.
  return logical_truth_of_value(form.constant, form.constant_type != 0 ? form.constant_type : form.result_type);
}

bool absorb_logical(engine_frame& f, bool value) {
  int32_t v = 0, type = 0;
  const bool known = value ? logical_true_value(v, type) : logical_false_value(v, type);
  // Without a known value for the wanted truth nothing has been touched yet, and the node can
  // still be rebuilt.
  if (!known) return false;
  absorb_constant(f, v);
  // The constant gets the type that belongs to the logical value, while the result type stays that
  // of the node.
  if (type != type_none) f.result.constant_type = type;
  return true;
}

bool rule_not(engine_frame& f) {
  const int32_t truth = truth_of(f.right);
  if (truth == truth_undecided) return false;
  return absorb_logical(f, truth != truth_true);
}

bool rule_neqv(engine_frame& f) {
  const int32_t a = truth_of(f.left), b = truth_of(f.right);
  // Both sides have to be known; the result is then true exactly when they differ.
  if (a == truth_undecided || b == truth_undecided) return false;
  return absorb_logical(f, a != b);
}

bool rule_remainder(engine_frame& f) {
  form_drop_zero_terms(f.left);
  form_drop_zero_terms(f.right);
  if (!form_is_number(f.left) || !form_is_number(f.right)) return false;
  if (!(allowed(simplify_allow_float_algebra) ||
        (is_integral(f.left.result_type) && is_integral(f.right.result_type))))
    return false;
  int32_t q = 0, p = 0, r = 0;
  // The remainder is a - (a / b) * b, with every step checked: for 17 and 5 the quotient is 3, the
  // product 15 and the remainder 2. A failure at any step leaves the node to be rebuilt.
  if (!safe_divide(q, f.left.constant, f.right.constant) || !safe_multiply(p, q, f.right.constant) ||
      !safe_subtract(r, f.left.constant, p) || !value_fits_type(f.node->type, r))
    return false;
  absorb_constant(f, r);
  return true;
}

bool rule_bits(engine_frame& f, int32_t op) {
  form_drop_zero_terms(f.left);
  form_drop_zero_terms(f.right);
  if (!form_is_number(f.left) || !form_is_number(f.right)) return false;
  const std::uint32_t a = static_cast<std::uint32_t>(f.left.constant);
  const std::uint32_t b = static_cast<std::uint32_t>(f.right.constant);
  // Computed on unsigned copies, so that the sign bit is treated like any other. The last case is
  // an exclusive or: 6 and 3 give 4 from a & ~b and 1 from b & ~a, together 5.
  const std::uint32_t v = op == op_bit_and ? (a & b) : op == op_bit_or ? (a | b) : ((a & ~b) | (b & ~a));
  absorb_constant(f, static_cast<int32_t>(v));
  return true;
}

bool rule_complement(engine_frame& f) {
  if (!form_is_number(f.right)) return false;
  absorb_constant(f, static_cast<int32_t>(~static_cast<std::uint32_t>(f.right.constant)));
  return true;
}

bool rule_wrapper(engine_frame& f) {
  // Parentheses go only around a number; around anything else they are kept by the rebuild,
  // because they can fix the order of evaluation.
  if (!form_is_number(f.right)) return false;
  const std::uint8_t rep = f.right.reportable_change;
  absorb_constant(f, f.right.constant);
  // Losing the parentheses is not itself a reportable change, so the operand's mark replaces the
  // one absorb_constant set.
  f.result.reportable_change = rep;
  f.result.quiet_change = 1;
  return true;
}

bool rule_constant(engine_frame& f) {
  expression_node* n = f.node;
  // A constant with a C type of its own other than int (an unsigned or long size, for example)
  // keeps its node, so that its type stays what C computes with.
  const c_type_node* own = n->constant_ctype();
  // So does the constant -2147483648 of an int type: it prints as a long literal.
  const bool long_literal = n->left_value() == INT32_MIN && n->type <= type_int;
  if (long_literal ||
      (own != nullptr && !(own->kind == ctype_int && (own->qualifiers & ctype_qualifier_unsigned) == 0))) {
    leaf_term(f, false);
    f.result.quiet_change = 1;
    return true;
  }
  form_clear(f.result, false);
  f.result.constant = n->left_value();
  f.result.constant_type = n->type;
  f.result.result_type = n->type;
  f.result.quiet_change = 1;
  expr_dispose(f.node);
  return true;
}

// Step 5: the operator's own rule; false falls back to the generic rebuild.
bool apply_rule(engine_frame& f) {
  // On true the result holds the value and the node has been consumed. On false the node and both
  // operand forms must still be usable, because form_rebuild_node takes them next.
  const int32_t op = f.node->type_of_operation;
  switch (op) {
    case op_ref_use: return rule_variable(f);
    case op_unary_plus:
      if (!is_numeric(f.node->type)) return false;
      drop_node(f, f.right, f.right.reportable_change);
      return true;
    case op_negate: return rule_negate(f);
    case op_cast: return rule_cast(f);
    case op_add: case op_subtract: return rule_add(f, op);
    case op_multiply: return rule_multiply(f);
    case op_divide: return rule_divide(f);
    case op_power: return rule_power(f);
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge:
      return simplify_fold_relation(f.node, f.result, f.left, f.right);
    case op_not: return rule_not(f);
    case op_and: case op_or: return logical_shortcut(f.node, f.result, f.left, f.right);
    case op_xor: return rule_neqv(f);
    case op_mod: return rule_remainder(f);
    case op_bit_and: case op_bit_or: case op_bit_neqv: return rule_bits(f, op);
    case op_complement: return rule_complement(f);
    case op_paren: return rule_wrapper(f);
    case op_transparent_typed:
      // This wrapper is dropped only when something reportable happened inside it; otherwise it is
      // rebuilt around its operand.
      if (f.right.reportable_change == 0) return false;
      drop_node(f, f.right, f.right.reportable_change);
      return true;
    case op_loop_sdi: case op_tripcount: case op_loop_index: case op_loop_ei: case op_loop_tt: case op_raw_tripcount:
      // A loop value that has no type yet gets one from its loop, so that the sum around it can
      // compare types.
      if (f.node->type == type_none) f.node->type = expr_loop_index_type(f.node->left_block());
      leaf_term(f, false);
      return true;
    case op_constant: return rule_constant(f);
    default: return false;
  }
}

std::vector<engine_frame>& engine_stack() {
  // Each depth has its own stack, so a nested run cannot disturb the frames of the run that
  // started it. The stacks are kept and reused by later runs.
  while (static_cast<int32_t>(st.stacks.size()) <= st.depth)
    st.stacks.push_back(std::make_unique<std::vector<engine_frame>>());
  std::vector<engine_frame>& s = *st.stacks[static_cast<std::size_t>(st.depth)];
  s.clear();
  return s;
}

void deliver(std::vector<engine_frame>& stack, linear_form& out, const c_type_node** out_ctype) {
  engine_frame& f = stack.back();
  if (f.parent < 0) {
    form_move(out, f.result);
    if (out_ctype != nullptr) *out_ctype = f.own_ctype;
  } else {
    // The parent is found by index, because the vector may have moved its frames since the child
    // was pushed. It lies below the child and outlives the pop.
    engine_frame& p = stack[static_cast<std::size_t>(f.parent)];
    if (f.side == 'L') {
      form_move(p.left, f.result);
      p.left_ctype = f.own_ctype;
    } else {
      form_move(p.right, f.result);
      p.right_ctype = f.own_ctype;
    }
  }
  // Ends the life of f; its result has been moved out by now.
  stack.pop_back();
}

bool is_untouched_whole(int32_t op) {
  return op == op_io_silent || op == op_io_silent2 || (op >= op_type_carrier && op <= op_decl_group) ||
         (op >= op_function_declarator && op <= op_data);
}

void engine_begin(std::vector<engine_frame>& stack, std::size_t idx, linear_form& out, const c_type_node** out_ctype) {
  // This reference is good only until the first push_back below, which may move the frames; after
  // that only local variables are used.
  engine_frame& f = stack[idx];
  form_init(f.result);
  form_init(f.left);
  form_init(f.right);
  expression_node* node = f.node;
  // An absent operand still has to be delivered, as an empty form, so that the parent is finished
  // in the usual way.
  if (node == nullptr) {
    f.result.empty = 1;
    f.result.compound = 0;
    deliver(stack, out, out_ctype);
    return;
  }
  const int32_t op = node->type_of_operation;
  if (is_primary(op)) f.result.compound = 0;
  // Has to happen before the operands are detached, since these operators are typed from the
  // intact node.
  if (ctype_from_node(op)) f.own_ctype = ctype_of_expression_shared(node);
  // The argument list is not opened here: it becomes one unsimplified term of the right form, and
  // simplify_fold_intrinsic decides what happens to it. No child is pushed, so this frame is
  // finished in the next round.
  if (op == op_intrinsic_call) {
    expression_node* list = node->right_node();
    f.right_ctype = list != nullptr ? ctype_of_expression_shared(list) : nullptr;
    node->set_right_node(nullptr);
    if (list != nullptr) {
      f.right.result_type = list->type;
      form_push_term(f.right, list, 1, 0, simplify_has_side_effects(list));
    } else {
      f.right.empty = 1;
    }
    f.stage = 1;
    return;
  }
  if (is_untouched_whole(op)) {
    f.result.result_type = node->type;
    form_push_term(f.result, node, 1, 0, simplify_has_side_effects(node));
    f.node = nullptr;
    deliver(stack, out, out_ctype);
    return;
  }
  // Set before the children are pushed: when they have delivered and are gone, this frame is on
  // top again and goes to engine_finish.
  f.stage = 1;
  const bool has_left = op_has_left(op);
  const bool has_right = op_has_right(op);
  expression_node* left = nullptr;
  expression_node* right = nullptr;
  if (has_left) {
    left = node->left_node();
    node->set_left_node(nullptr);
  }
  if (has_right) {
    right = node->right_node();
    node->set_right_node(nullptr);
  }
  const int32_t parent = static_cast<int32_t>(idx);
  // The right operand is processed first (it is pushed last).
  if (has_left) {
    engine_frame child;
    child.node = left;
    child.parent = parent;
    child.side = 'L';
    stack.push_back(child);
  }
  if (has_right) {
    engine_frame child;
    child.node = right;
    child.parent = parent;
    child.side = 'R';
    // A right operand of op_member names a member and must not be treated as a variable.
    child.member = op == op_member;
    stack.push_back(child);
  }
}

void engine_finish(std::vector<engine_frame>& stack, linear_form& out, const c_type_node** out_ctype) {
  engine_frame& f = stack.back();
  expression_node* node = f.node;
  const int32_t op = node->type_of_operation;
  // The remaining operators can be typed only now, from the C types their operands delivered.
  if (!ctype_from_node(op)) f.own_ctype = generic_ctype(node, f.left_ctype, f.right_ctype);
  // The rules compute with signed 32-bit values, which does not match C's unsigned arithmetic.
  // With an unsigned operand no operator rule is tried, and the node is rebuilt around its
  // simplified operands.
  const bool guard = ctype_unsigned(f.left_ctype) || ctype_unsigned(f.right_ctype);
  // Saved because the rules and the rebuild may overwrite the form; it describes the expression as
  // written, which form_rebuild_node needs for call arguments.
  const std::uint8_t compound = f.result.compound;
  bool absorbed = false;
  if (op == op_intrinsic_call) {
    // Beyond the depth limit the flag is also set, which stops further nesting through intrinsic
    // arguments.
    absorbed = simplify_fold_intrinsic(f.node, f.result, f.left, f.right, guard || st.depth >= max_engine_depth);
  } else if (!guard) {
    absorbed = apply_rule(f);
  }
  if (!absorbed) form_rebuild_node(f.node, f.result, f.left, f.right, f.own_ctype);
  f.result.compound = compound;
  // Operand terms that were not used are released here, as popping the frame would not free them.
  form_clear(f.left, true);
  form_clear(f.right, true);
  deliver(stack, out, out_ctype);
}

void engine_run(expression_node*& cell, linear_form& out, bool member, const c_type_node** out_ctype) {
  std::vector<engine_frame>& stack = engine_stack();
  // Raised after this run has picked its stack, so that a nested run gets the next one.
  ++st.depth;
  engine_frame root;
  root.node = cell;
  root.member = member;
  // The tree belongs to the root frame from here on; the caller's cell stays null.
  cell = nullptr;
  stack.push_back(root);
  while (!stack.empty()) {
    const std::size_t idx = stack.size() - 1;
    // Only the top frame is worked on, so a parent waits until all the frames pushed above it have
    // been delivered.
    if (stack[idx].stage == 0)
      engine_begin(stack, idx, out, out_ctype);
    else
      engine_finish(stack, out, out_ctype);
  }
  --st.depth;
}

}  // namespace

void simplify_to_form(expression_node*& cell, linear_form& form, bool member) {
  simplify_register_terms();
  // Uses the mask and flags as they stand, so it can serve inside a run of simplify_expr. Old
  // terms of the form are freed first, and the cell is null afterwards.
  form_clear(form, true);
  engine_run(cell, form, member, nullptr);
}

bool simplify_expr(expression_node*& cell, int32_t move_target_first, int32_t mask) {
  if (cell == nullptr) return false;
  simplify_register_terms();
  // Resets the shared flags and options, so calling this inside a run would overwrite those of the
  // outer run.
  st.reportable = 0;
  st.quiet = 0;
  st.move_target_first = move_target_first != 0;
  st.mask = mask;
  linear_form result;
  engine_run(cell, result, false, nullptr);
  expression_node* none = nullptr;
  form_to_expr(none, result);
  // Merged and not assigned, because the flags may have been set directly during the run.
  st.reportable |= result.reportable_change;
  st.quiet |= result.quiet_change;
  product_rec* t = result.terms;
  cell = t != nullptr ? t->expression : nullptr;
  // Detached so that clearing the form does not free the tree that was just handed back.
  if (t != nullptr) t->expression = nullptr;
  form_clear(result, true);
  st.last_reportable = st.reportable != 0;
  // True for quiet changes as well; simplify_reportable_change tells the two kinds apart.
  return st.reportable != 0 || st.quiet != 0;
}

bool simplify_expr_optioned(expression_node*& cell, int32_t move_target_first, int32_t mask) {
  // Pairwise building holds for this one call only, and it is off afterwards whatever it was
  // before.
  st.pairwise = switch_block.tree_height_reduction != 0;
  const bool changed = simplify_expr(cell, move_target_first, mask);
  st.pairwise = false;
  return changed;
}

}  // namespace lor
