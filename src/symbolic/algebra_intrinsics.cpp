/*
 * Simplifies calls to intrinsics by their numeric code, folding a call to a literal, a range, an
 * infinity, one of its arguments or an arithmetic expression. The dispatcher at the end normalizes
 * the argument list, maps the code to its family and hands the call to that family's handler. A
 * handler reads the arguments into a vector, builds the new term and then swaps it in through the
 * cell, which frees the old call node. Arguments are moved into the result rather than copied
 * where possible, so ownership has to be followed by hand. Hashes are refreshed from the operands
 * upwards after a change, since the equality and ordering steps work on hashed terms.
 */
#include "symbolic/algebra_intrinsics.hpp"

#include <algorithm>
#include <vector>

#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_builders.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/algebra_terms.hpp"

namespace lor {
namespace {

// The family lists.
constexpr int32_t max_family[] = {14, 17, 19, 28, 29, 168, 308, 309, 358, 359, 427, 428, 464, 465, 466};
constexpr int32_t min_family[] = {15, 18, 20, 30, 31, 169, 310, 311, 360, 361, 429, 430, 474, 475, 476};
constexpr int32_t abs_family[] = {6, 266};
constexpr int32_t positive_difference_family[] = {162};
constexpr int32_t sign_transfer_family[] = {332};
constexpr int32_t length_family[] = {440};
constexpr int32_t modulo_family[] = {481};
constexpr int32_t square_root_family[] = {636};
constexpr int32_t two_argument_product_family[] = {177, 568, 596};
constexpr int32_t conversion_family[] = {95, 140, 143, 154, 211, 280, 283, 317, 488, 538, 549, 551, 588, 625};
// Codes for calls that the rewrites below build themselves; each is a member of the matching
// family list above.
constexpr int32_t min_code = 474;
constexpr int32_t length_code = 440;

template <std::size_t n> bool member(const int32_t (&family)[n], int32_t code) {
  return std::find(std::begin(family), std::end(family), code) != std::end(family);
}

// Accepts null, so callers can test a child or the end of a list without a separate check.
bool is_op(const expression_node* n, int32_t op) { return n != nullptr && n->type_of_operation == op; }

// Returns a snapshot of the argument pointers, not ownership. It stays usable after the list cells
// are freed, which the rebuilding code relies on, but goes stale once an argument is replaced or
// the list is rebuilt.
std::vector<expression_node*> args_of(const expression_node* call) {
  std::vector<expression_node*> args;
  for (expression_node* c = call->right.node(); c != nullptr && c->type_of_operation == op_list; c = c->right.node())
    args.push_back(c->left.node());
  return args;
}

// The cells of the call's list freed; the arguments stay.
void free_cells(expression_node* call) {
  expression_node* c = call->right.node();
  while (c != nullptr && c->type_of_operation == op_list) {
    // The link must be read before the cell is cleared and freed. Clearing both sides detaches the
    // argument and the rest of the list from the cell being released.
    expression_node* next = c->right.node();
    c->left.clear();
    c->right.clear();
    expr_free_node(c);
    c = next;
  }
  call->right.clear();
}

// Builds from the last argument to the first, so that each cell is hashed after the rest of the
// list it links to. An empty vector gives a null list, and a null argument gives its cell type and
// shape 0.
expression_node* make_list(const std::vector<expression_node*>& args) {
  expression_node* list = nullptr;
  for (std::size_t i = args.size(); i-- > 0;) {
    expression_node* c = expr_new_node(true);
    c->type_of_operation = op_list;
    c->left.set_node(args[i]);
    c->right.set_node(list);
    c->type = args[i] != nullptr ? args[i]->type : 0;
    c->shape = args[i] != nullptr ? args[i]->shape : 0;
    alg_hash_expr(c);
    list = c;
  }
  return list;
}

// The vector must be taken from the call beforehand, because the old cells are gone before the new
// list is made. An argument left out of the vector is not disposed here; the caller has to do that
// or has moved it elsewhere.
void set_args(expression_node* call, const std::vector<expression_node*>& args) {
  free_cells(call);
  call->right.set_node(make_list(args));
  alg_hash_expr(call);
}

// The cell's call replaced by replacement; the call's node and list freed, its arguments disposed
// unless kept (those still used by the replacement).
void replace_call(alg_cell call, expression_node* replacement, const std::vector<expression_node*>& kept) {
  // Frees the call node itself, so the replacement must be complete, including type and shape
  // taken from the call, before this runs, and callers must not touch their old node pointer
  // afterwards. An argument placed anywhere inside the replacement has to be listed in kept, since
  // the search compares the argument pointers and does not look into the replacement.
  expression_node* n = call.get();
  for (expression_node* a : args_of(n))
    if (std::find(kept.begin(), kept.end(), a) == kept.end()) expr_dispose(a);
  free_cells(n);
  expr_free_node(n);
  call.set(replacement);
}

// Makes an integer literal with the call's type and then matches it to the call, so that folding
// does not change the type the surrounding expression sees.
expression_node* typed_literal(int32_t value, const expression_node* call, int32_t context) {
  expression_node* k = alg_make_node(value, call->type);
  alg_cell cell(k);
  alg_match_ctype(cell, call, context);
  return k;
}

expression_node* new_call(int32_t code, const std::vector<expression_node*>& args, const expression_node* like) {
  expression_node* call = expr_new_node(true);
  call->type_of_operation = op_intrinsic_call;
  call->set_left_value(code);
  call->type = like->type;
  call->shape = like->shape;
  call->right.set_node(make_list(args));
  alg_hash_expr(call);
  return call;
}

// Takes over both operands. The last parameter just supplies type and shape, so it may be a node
// that is freed later or one of the operands.
expression_node* binary(expression_node* l, int32_t op, expression_node* r, const expression_node* like) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->type = like->type;
  n->shape = like->shape;
  n->left.set_node(l);
  n->right.set_node(r);
  alg_hash_expr(n);
  return n;
}

}  // namespace

bool alg_is_max_intrinsic(int32_t code) { return member(max_family, code); }
bool alg_is_min_intrinsic(int32_t code) { return member(min_family, code); }
bool alg_is_abs_intrinsic(int32_t code) { return member(abs_family, code); }

// A zero from the table means there is no generic code, and the code then stands for its own
// family. Handlers and nested-call checks compare these mapped codes, so specific variants of one
// intrinsic are treated alike.
int32_t alg_intrinsic_family(int32_t code) {
  const int32_t generic = intrinsic_generic_code(code);
  return generic != 0 ? generic : code;
}

bool alg_same_intrinsic_call(const expression_node* a, const expression_node* b) {
  return is_op(a, op_intrinsic_call) && is_op(b, op_intrinsic_call) &&
         alg_intrinsic_family(a->left.value()) == alg_intrinsic_family(b->left.value());
}

// Links the tail's cells onto the last cell of the list, or makes the tail the whole list if it
// was empty. The tail cell is not cleared here, so the caller must not dispose the list through
// both cells. The chain is rehashed because a new end changes the hash of the cells before it.
void alg_append_list(alg_cell list, alg_cell tail) {
  expression_node* l = list.get();
  if (l == nullptr) {
    list.set(tail.get());
    return;
  }
  expression_node* last = l;
  while (is_op(last->right.node(), op_list)) last = last->right.node();
  last->right.set_node(tail.get());
  alg_rehash_chain(l);
}

// The code must be a family code, as inner calls are mapped before the comparison. Only the inner
// call's node and cells are freed; its arguments move to the outer call.
void alg_flatten_nested_calls(alg_cell call, int32_t code) {
  expression_node* n = call.get();
  std::vector<expression_node*> work = args_of(n);
  std::vector<expression_node*> out;
  bool changed = false;
  // MAX(a, MAX(b, c), d) becomes MAX(a, d, b, c): an inner call's arguments go to the end.
  for (std::size_t i = 0; i < work.size(); ++i) {
    expression_node* a = work[i];
    if (is_op(a, op_intrinsic_call) && alg_intrinsic_family(a->left.value()) == code) {
      for (expression_node* x : args_of(a)) work.push_back(x);
      free_cells(a);
      expr_free_node(a);
      changed = true;
      continue;
    }
    out.push_back(a);
  }
  if (changed) set_args(n, out);
}

// Keeps the last of several equal arguments: (a, b, a) becomes (b, a). A duplicate that is not
// replicable stays, since dropping it would change how often it is evaluated. The list head may be
// replaced, so the caller must rehash the node that holds the list.
void alg_drop_duplicate_arguments(alg_cell list) {
  expression_node* l = list.get();
  if (!is_op(l, op_list)) return;
  std::vector<expression_node*> args;
  for (expression_node* c = l; is_op(c, op_list); c = c->right.node()) args.push_back(c->left.node());
  std::vector<expression_node*> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < args.size() && !later; ++j) later = alg_exprs_equal(args[i], args[j]);
    if (later && alg_is_replicable(args[i]))
      expr_dispose(args[i]);
    else
      out.push_back(args[i]);
  }
  if (out.size() == args.size()) return;
  for (expression_node* c = l; is_op(c, op_list);) {
    expression_node* next = c->right.node();
    c->left.clear();
    c->right.clear();
    expr_free_node(c);
    c = next;
  }
  list.set(make_list(out));
}

// Checks just the first argument against the later ones and removes it when an equal one follows.
// The rest of the list is kept as it is, so its cells remain valid.
void alg_drop_duplicate_head(alg_cell list) {
  expression_node* l = list.get();
  if (!is_op(l, op_list) || !alg_is_replicable(l->left.node())) return;
  for (expression_node* c = l->right.node(); is_op(c, op_list); c = c->right.node()) {
    if (alg_exprs_equal(l->left.node(), c->left.node())) {
      expression_node* rest = l->right.node();
      expr_free_tree(l->left.node());
      l->left.clear();
      l->right.clear();
      expr_free_node(l);
      list.set(rest);
      return;
    }
  }
}

// Folds the literals, infinities and ranges of a MAX or MIN call. The steps run from strongest to
// weakest: an infinity that decides the result, then merging of literals, then a call left with
// one argument, then splitting into a range.
bool alg_minmax_literals(alg_cell call, int32_t code, int32_t context) {
  expression_node* n = call.get();
  // The direction comes from the max list alone: a code outside it is folded as a minimum, so
  // callers must pass a code of one of the two families.
  const bool is_max = alg_is_max_intrinsic(code);
  std::vector<expression_node*> args = args_of(n);
  bool have_literal = false, plus_inf = false, minus_inf = false, unsigned_inf = false, range = false;
  int32_t lo = 0, hi = 0;
  for (expression_node* a : args) {
    int32_t v = 0, s = 0;
    if (alg_get_constant(a, v)) {
      if (!have_literal) lo = hi = v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      have_literal = true;
    } else if (alg_get_infinity_sign(a, s)) {
      plus_inf = plus_inf || s == 1;
      minus_inf = minus_inf || s == -1;
      unsigned_inf = unsigned_inf || s == 0;
    } else if (is_op(a, alg_op_range)) {
      range = true;
    }
  }
  // Plus infinity decides a MAX and minus infinity a MIN. The other arguments are thrown away,
  // which is why the whole call must be replicable.
  if (((is_max && plus_inf) || (!is_max && minus_inf)) && alg_is_replicable(n)) {
    replace_call(call, alg_make_infinity(is_max ? 1 : -1), {});
    return true;
  }
  bool changed = false;
  if (have_literal) {
    // Each literal is overwritten with the winning value, and the duplicate removal then leaves
    // one. MAX(3, x, 7) has lo 3 and hi 7, becomes MAX(7, x, 7) and ends as MAX(x, 7).
    const int32_t chosen = is_max ? hi : lo;
    for (expression_node*& a : args) {
      int32_t v = 0;
      if (!alg_get_constant(a, v)) continue;
      expression_node* k = typed_literal(chosen, n, context);
      expr_dispose(a);
      a = k;
    }
    set_args(n, args);
    expression_node* before = n->right.node();
    const std::size_t count = args.size();
    alg_drop_duplicate_arguments(alg_right_cell(n));
    alg_hash_expr(n);
    changed = n->right.node() != before || args_of(n).size() != count;
  }
  // The arguments are read again because the literals were replaced and duplicates may have been
  // disposed. MAX(3, 7) has one argument by now and becomes 7.
  args = args_of(n);
  if (args.size() == 1) {
    replace_call(call, args[0], {args[0]});
    return true;
  }
  // MAX and MIN never decrease when an argument grows, so the ends can be taken separately: MAX([2
  // : i], j) becomes [MAX(2, j) : MAX(i, j)]. Arguments without a range appear in both ends, so
  // the call must be replicable.
  if ((unsigned_inf || range) && alg_is_replicable(n)) {
    expression_node* lower = alg_copy_rehashed(n);
    for (expression_node* c = lower->right.node(); is_op(c, op_list); c = c->right.node()) {
      expression_node* a = c->left.node();
      int32_t s = 0;
      if (is_op(a, alg_op_range)) {
        // The wanted end is detached first, so that disposing the range node takes just the other
        // end with it.
        expression_node* b = a->left.node();
        a->left.clear();
        expr_dispose(a);
        c->left.set_node(b);
      } else if (alg_get_infinity_sign(a, s) && s == 0) {
        // An infinity of unknown sign is taken as minus infinity in the lower end and as plus
        // infinity in the upper one, which covers both cases.
        a->set_left_value(-1);
        alg_hash_expr(a);
      }
    }
    for (expression_node* c = n->right.node(); is_op(c, op_list); c = c->right.node()) {
      expression_node* a = c->left.node();
      int32_t s = 0;
      if (is_op(a, alg_op_range)) {
        expression_node* b = a->right.node();
        a->right.clear();
        expr_dispose(a);
        c->left.set_node(b);
      } else if (alg_get_infinity_sign(a, s) && s == 0) {
        a->set_left_value(1);
        alg_hash_expr(a);
      }
    }
    alg_rehash_tree(lower);
    alg_rehash_tree(n);
    expression_node* r = expr_new_node(true);
    r->type_of_operation = alg_op_range;
    r->type = n->type;
    r->shape = n->shape;
    r->left.set_node(lower);
    r->right.set_node(n);
    alg_hash_expr(r);
    // The cell is set directly instead of through replace_call, because the original call lives on
    // as the upper end of the range.
    call.set(r);
    return true;
  }
  return changed;
}

namespace {

// Flattens, sorts, pulls out a common term and a common factor, folds the literals and finally
// wraps the result in what was pulled out. For example, MAX(n + i, n + j) becomes MAX(i, j) + n.
bool simplify_minmax(alg_cell call, int32_t code, int32_t context) {
  alg_flatten_nested_calls(call, code);
  expression_node* n = call.get();
  // Canonical order of the arguments.
  {
    std::vector<expression_node*> args = args_of(n);
    algebra_term_array array;
    termarray_init(array);
    // The term array is indexed from 1, hence the offset here and when the sorted terms are read
    // back.
    for (std::size_t i = 0; i < args.size(); ++i) termarray_set(array, static_cast<int32_t>(i) + 1, args[i]);
    termarray_sort(array);
    for (std::size_t i = 0; i < args.size(); ++i) args[i] = termarray_get(array, static_cast<int32_t>(i) + 1);
    termarray_free(array);
    set_args(n, args);
  }
  // The common term is removed from the arguments in place, so it has to be added back below
  // whatever the literal folding does with the call.
  expression_node* t = args_of(n).size() >= 2 ? alg_common_terms_list(alg_right_cell(n)) : nullptr;
  // A common factor moves outside only when it cannot be negative: x * MAX(i, j) is MAX(x * i, x * j)
  // for x >= 0 only. The extraction runs on a copy and is kept when the factor's sign allows it.
  expression_node* f = nullptr;
  if (args_of(n).size() >= 2) {
    expression_node* list = alg_copy_rehashed(n->right.node());
    f = alg_common_factor_list(alg_cell(list));
    // A missing factor gets class 7, which the test below rejects; the sign is asked for only when
    // there is a factor.
    const sign_class_code s = f == nullptr ? 7 : alg_sign_class(f, true);
    if (f != nullptr && (s == 1 || s == 2 || s == 3)) {
      // The factored copy replaces the original arguments, which are disposed first. In the other
      // branch the copy and its factor are discarded and the call keeps its unfactored arguments.
      for (expression_node* a : args_of(n)) expr_dispose(a);
      free_cells(n);
      n->right.set_node(list);
      alg_hash_expr(n);
    } else {
      expr_dispose(f);
      f = nullptr;
      expr_dispose(list);
    }
  }
  const bool changed = alg_minmax_literals(call, code, context);
  if (t == nullptr && f == nullptr) return changed;
  alg_normalize_stages(call, context);
  // The factor goes back before the term because it was taken out after it: the result is f *
  // MAX(...) + t, not f * (MAX(...) + t). The cell is read again each time, since the folding may
  // have replaced the call node.
  if (f != nullptr) call.set(binary(f, op_multiply, call.get(), f));
  if (t != nullptr) call.set(binary(t, op_add, call.get(), t));
  return true;
}

}  // namespace

bool alg_simplify_min(alg_cell call, int32_t code, int32_t context) { return simplify_minmax(call, code, context); }
bool alg_simplify_max(alg_cell call, int32_t code, int32_t context) { return simplify_minmax(call, code, context); }

void alg_abs_literal_factors(expression_node* product) {
  // Through product nodes only: a literal inside a sum factor keeps its sign.
  std::vector<expression_node*> pending{product};
  while (!pending.empty()) {
    expression_node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    int32_t v = 0;
    if (alg_get_constant(n, v)) {
      // INT32_MIN has no positive counterpart in 32 bits and keeps its sign. Otherwise the literal
      // is changed in place, so ABS(-3 * i) becomes ABS(3 * i).
      if (v < 0 && v != INT32_MIN) n->set_left_value(-v);
      alg_hash_expr(n);
    } else if (n->type_of_operation == op_multiply) {
      pending.push_back(n->left.node());
      pending.push_back(n->right.node());
    }
  }
  alg_rehash_tree(product);
}

// Nested calls of the same family are merged first, so ABS(ABS(x)) is handled as ABS(x).
// Constants, infinities, products and ranges are then treated in turn, and any other argument
// leaves the call in place.
bool alg_simplify_abs(alg_cell call, int32_t context) {
  expression_node* n = call.get();
  alg_flatten_nested_calls(call, alg_intrinsic_family(n->left.value()));
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 1) return false;
  expression_node* x = args[0];
  int32_t v = 0, s = 0;
  if (alg_get_constant(x, v)) {
    if (v == INT32_MIN) return false;
    replace_call(call, typed_literal(v < 0 ? -v : v, n, context), {});
    return true;
  }
  if (alg_get_infinity_sign(x, s)) {
    if (s != 0) {
      replace_call(call, alg_make_infinity(1), {});
      return true;
    }
    // With an unknown sign the result is [0 : +infinity]. The call node still supplies type and
    // shape here, so the range is built before the call is freed.
    expression_node* r = binary(alg_make_node(0, n->type), alg_op_range, alg_make_infinity(1), n);
    replace_call(call, r, {});
    return true;
  }
  if (is_op(x, op_multiply)) {
    alg_abs_literal_factors(x);
    alg_rehash_tree(n);
    return false;
  }
  if (is_op(x, alg_op_range)) {
    int32_t l = 0, h = 0;
    // A range starting at a constant of at least 0 is its own absolute value, whatever its upper
    // end: ABS([2 : n]) becomes [2 : n]. With a negative constant start the call is left alone.
    if (alg_get_constant(x->left.node(), l)) {
      if (l < 0) return false;
      expression_node* r = alg_copy_rehashed(x);
      alg_match_ctype(alg_cell(r), n, context);
      replace_call(call, r, {});
      return true;
    }
    // Reached when the lower end is not a constant, so only a constant upper end can still help.
    // The old range is dropped or rebuilt from a copy, hence the replicable test.
    if (!alg_get_constant(x->right.node(), h) || !alg_is_replicable(x)) return false;
    expression_node* r = nullptr;
    if (h <= 0) {
      // Every value lies in [l : h] <= 0, so its absolute value lies in [-h : -l].
      if (h == INT32_MIN) return false;
      // Negation swaps the ends: [m : -2] becomes [2 : -m]. The lower end is copied because
      // replace_call disposes the original range.
      expression_node* minus_l = alg_negate(alg_copy_rehashed(x->left.node()), context);
      r = binary(alg_make_node(-h, n->type), alg_op_range, minus_l, n);
    } else {
      // l is unknown: |l| may exceed h.
      r = binary(alg_make_node(0, n->type), alg_op_range, alg_make_infinity(1), n);
    }
    alg_rehash_tree(r);
    replace_call(call, r, {});
    return true;
  }
  return false;
}

// A factor common to both arguments moves outside, so MOD(n * i, n * j) becomes MOD(i, j) * n, and
// two integer constants are then evaluated.
bool alg_simplify_mod(alg_cell call, int32_t context) {
  expression_node* n = call.get();
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 2) return false;
  expression_node* list = n->right.node();
  expression_node* f = alg_common_factor_pair(alg_left_cell(list), alg_left_cell(list->right.node()));
  alg_rehash_chain(list);
  alg_hash_expr(n);
  // Taking out the factor may have replaced the terms in the list cells, so the earlier snapshot
  // can no longer be used.
  args = args_of(n);
  int32_t a = 0, b = 0;
  bool changed = f != nullptr;
  if (alg_get_integer_constant(args[0], a) && alg_get_integer_constant(args[1], b) && b != 0) {
    // Division truncates towards zero, so the result has the sign of the first argument: for -7
    // and 3 the quotient is -2 and the remainder -7 + 6 = -1. A divisor of -1 is answered directly
    // because INT32_MIN / -1 overflows; a zero divisor was excluded above.
    const int32_t r = b == -1 ? 0 : a - (a / b) * b;
    replace_call(call, typed_literal(r, n, context), {});
    changed = true;
  }
  if (f != nullptr) {
    alg_normalize_stages(call, context);
    // The cell holds either the call or the literal that replaced it, so the operand is taken from
    // the cell and not from the old node pointer.
    call.set(binary(call.get(), op_multiply, f, call.get()));
  }
  return changed;
}

// Rewrites the call as a - MIN(a, b): arguments 7 and 3 give 7 - 3 = 4, and 3 and 7 give 3 - 3 =
// 0. The first argument then occurs twice and must be replicable, while the second is moved into
// the MIN call.
bool alg_simplify_positive_difference(alg_cell call, int32_t context) {
  expression_node* n = call.get();
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 2 || !alg_is_replicable(args[0])) return false;
  expression_node* min = new_call(min_code, {alg_copy_rehashed(args[0]), args[1]}, n);
  expression_node* r = binary(args[0], op_add, alg_negate(min, context), n);
  // Both original arguments now belong to the new expression, the second one inside the nested
  // MIN, so both must be kept.
  replace_call(call, r, {args[0], args[1]});
  return true;
}

bool alg_simplify_sign_transfer(alg_cell call, int32_t context) {
  expression_node* n = call.get();
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 2) return false;
  int32_t va = 0, vb = 0, s = 0;
  // An infinity of unknown sign stays one whatever the second argument is. That argument is
  // dropped, so the call must be replicable.
  if (alg_get_infinity_sign(args[0], s) && s == 0) {
    if (!alg_is_replicable(n)) return false;
    replace_call(call, alg_make_infinity(0), {});
    return true;
  }
  // INT32_MIN is refused because its magnitude does not fit in 32 bits.
  if (!alg_get_constant(args[0], va) || va == INT32_MIN) return false;
  const int32_t magnitude = va < 0 ? -va : va;
  if (alg_get_constant(args[1], vb)) {
    replace_call(call, typed_literal(vb > 0 ? magnitude : vb == 0 ? 0 : -magnitude, n, context), {});
    return true;
  }
  if (alg_get_infinity_sign(args[1], s)) {
    replace_call(call, s == 0 ? alg_make_infinity(0) : typed_literal(s > 0 ? magnitude : -magnitude, n, context), {});
    return true;
  }
  return false;
}

// The length of a concatenation becomes the sum of two length calls, one for each operand. A
// longer concatenation is split one level at a time, as an operand that is itself a concatenation
// stays inside its new call.
bool alg_simplify_length_of_concatenation(alg_cell call, int32_t /*context*/) {
  expression_node* n = call.get();
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 1 || !is_op(args[0], op_concat)) return false;
  expression_node* cat = args[0];
  expression_node* p = cat->left.node();
  expression_node* q = cat->right.node();
  // The operands are detached so that replace_call, which disposes the concatenation as an unkept
  // argument, does not take them along.
  cat->left.clear();
  cat->right.clear();
  expression_node* r = binary(new_call(length_code, {p}, n), op_add, new_call(length_code, {q}, n), n);
  replace_call(call, r, {});
  return true;
}

bool alg_simplify_square_root(alg_cell call, int32_t /*context*/) {
  expression_node* n = call.get();
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 1) return false;
  int32_t v = 0, k = 0;
  if (alg_get_constant(args[0], v)) {
    const int32_t r = alg_isqrt(v);
    // Only perfect squares fold: 49 gives 7, while 50 stays because no integer squares to it. The
    // product is formed in 64 bits so that the check cannot overflow.
    if (v < 0 || static_cast<int64_t>(r) * r != v) return false;
    replace_call(call, alg_make_node(r, n->type), {});
    return true;
  }
  expression_node* y = args[0];
  // The exponent must be divisible by 4 so that the halved one is still even and the result cannot
  // turn negative: y ** 8 becomes y ** 4, but y ** 6 would become y ** 3, which is negative for
  // negative y.
  if (is_op(y, op_power) && alg_get_integer_constant(y->right.node(), k) && k % 4 == 0) {
    y->right.node()->set_left_value(k / 2);
    // The exponent is rehashed before the power node, whose hash depends on it.
    alg_hash_expr(y->right.node());
    alg_hash_expr(y);
    replace_call(call, y, {y});
    return true;
  }
  return false;
}

// Both arguments are matched to the call's type before the product is built, so the multiplication
// is done in the result type and not in the possibly narrower type of the arguments.
bool alg_simplify_two_argument_product(alg_cell call, int32_t context) {
  expression_node* n = call.get();
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 2) return false;
  alg_cell a(args[0]), b(args[1]);
  alg_match_ctype(a, n, context);
  alg_match_ctype(b, n, context);
  replace_call(call, binary(args[0], op_multiply, args[1], n), {args[0], args[1]});
  return true;
}

// A literal is copied and converted to the call's type; another argument replaces the call only if
// it already has that type. Otherwise the conversion stays, since removing it would change the
// type of the expression.
bool alg_simplify_conversion(alg_cell call, int32_t context) {
  expression_node* n = call.get();
  std::vector<expression_node*> args = args_of(n);
  if (args.size() != 1) return false;
  expression_node* x = args[0];
  if (alg_is_literal_constant(x)) {
    expression_node* c = alg_copy_rehashed(x);
    alg_match_ctype(alg_cell(c), n, context);
    replace_call(call, c, {});
    return true;
  }
  if (x != nullptr && x->type == n->type) {
    replace_call(call, x, {x});
    return true;
  }
  return false;
}

bool alg_simplify_intrinsic_call(alg_cell call, int32_t context) {
  expression_node* n = call.get();
  if (!is_op(n, op_intrinsic_call)) return false;
  // The arguments are normalized before the handler looks at them, as most folds need an argument
  // already reduced to a constant, range or infinity. The call is rehashed because its list may
  // have changed.
  alg_normalize_stages(alg_right_cell(n), context);
  alg_hash_expr(n);
  // The family code is computed once and passed on for MAX and MIN, whose nested-call check
  // expects the mapped code and not the one stored in the call.
  const int32_t family = alg_intrinsic_family(n->left.value());
  if (alg_is_max_intrinsic(family)) return alg_simplify_max(call, family, context);
  if (alg_is_min_intrinsic(family)) return alg_simplify_min(call, family, context);
  if (member(abs_family, family)) return alg_simplify_abs(call, context);
  if (member(positive_difference_family, family)) return alg_simplify_positive_difference(call, context);
  if (member(sign_transfer_family, family)) return alg_simplify_sign_transfer(call, context);
  if (member(length_family, family)) return alg_simplify_length_of_concatenation(call, context);
  if (member(modulo_family, family)) return alg_simplify_mod(call, context);
  if (member(square_root_family, family)) return alg_simplify_square_root(call, context);
  if (member(two_argument_product_family, family)) return alg_simplify_two_argument_product(call, context);
  if (member(conversion_family, family)) return alg_simplify_conversion(call, context);
  return false;
}

}  // namespace lor
