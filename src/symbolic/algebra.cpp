/*
 * Turns an expression tree, held through a cell that points at its root, into its normal shape by
 * rewriting it in place. Control enters at the root operator: lists are handled element by
 * element, a few carrier operators only get fresh signatures, and other roots go through the
 * staged sequence. The prepass walks cells on its own stack and re-enters the whole sequence for
 * operands that stand alone, such as subscripts and call arguments. A stage may replace or free
 * the node in a cell, so code here reads the cell again after each step instead of keeping the old
 * pointer.
 */
#include "symbolic/algebra.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/algebra_scratch.hpp"

#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra_fold.hpp"
#include "symbolic/algebra_intrinsics.hpp"
#include "symbolic/algebra_rewrite.hpp"
#include "symbolic/algebra_terms.hpp"
#include "symbolic/algebra_unify.hpp"

namespace lor {
namespace {

struct algebra_state {
  bool initialised = false;
  int32_t trace_level = 0;
  std::uint8_t trace_flag = 0;
};
algebra_state st;

bool is_integer_type(int32_t type) { return type_is_integer(type); }

void trace(const expression_node*, int32_t, const char*) {
  // The trace hook is silent; the stage labels stay in the calls for readers of the sequence.
  alg_trace_hook(0, 0, st.trace_level, st.trace_flag, 0);
}

// A new binary node typed and shaped as the first operand, hashed.
expression_node* make_binary(expression_node* l, int32_t op, expression_node* r) {
  expression_node* n = expr_make_op(l, op, r);
  if (l != nullptr) {
    n->type = l->type;
    n->shape = l->shape;
  }
  // The hash mixes the signatures of both operands, so l and r must already be hashed when they
  // arrive here.
  alg_hash_expr(n);
  return n;
}

// Whether a named constant's value may replace the reference.
bool named_constant_value(const expression_node* ref, int32_t& value) {
  // The tests run from cheap to specific, and the symbol number is checked against the table's
  // range before it is fetched.
  const int32_t rtype = ref->type;
  if (rtype < 6 || rtype > 22) return false;
  const int32_t symbol = ref->right.value();
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* s = sym_fetch(symbol);
  if ((s->flags & flag_value_known) == 0 || ctype_symbol_is_unsigned(symbol)) return false;
  const int32_t stype = s->type;
  const bool always = stype == 10 || stype == 14 || stype == 17 || stype == 18 || stype == 20;
  // The range test stands before the table lookup because stype is the index into the switch
  // table.
  const bool switched = stype >= 6 && stype <= 22 && switch_block.alg_named_constant[stype] != 0;
  if (!always && !switched) return false;
  const int32_t v = s->value;
  bool fits = false;
  // The value has to fit the type of the reference, not that of the symbol: a value of 2 is
  // refused for a reference of type 9, which takes only 0 and 1.
  if (rtype == 9)
    fits = v == 0 || v == 1;
  else if (is_integer_type(rtype))
    fits = safe_is_representable(rtype, v);
  else if (rtype >= 17 && rtype <= 22)
    fits = true;
  if (!fits) return false;
  value = v;
  return true;
}

bool wrapper_removable_operand(int32_t op) {
  return op_is_reference(op) || (op >= op_lt && op <= op_and) || (op >= op_or && op <= op_neqv) ||
         (op >= op_bit_and && op <= op_complement) || (op >= op_member && op <= op_address) || op == op_subscript ||
         op == op_paren || op == op_substring || op == op_intrinsic_call || op == op_constant ||
         op == op_constant_leaf || op == op_typed_literal;
}

// The cell takes the node's right operand; the node is freed.
void lift_right(alg_cell cell) {
  expression_node* n = cell.get();
  // The operand is detached before its parent is freed and goes into the cell last. A missing
  // operand leaves the cell null, which the loop in prepass_node checks for.
  expression_node* operand = n->right.node();
  n->right.clear();
  expr_free_node(n);
  cell.set(operand);
}

// The integer relation a op b in the e >= 0, e == 0, e != 0 form.
void relation_form(expression_node* n, int32_t context) {
  // Example: i < 5 is first turned round to 5 >= i + 1. The right side is then negated to i * -1 +
  // -1 and added to the left, which gives 5 + (i * -1 + -1) >= 0.
  const int32_t op = n->type_of_operation;
  expression_node* a = n->left.node();
  expression_node* b = n->right.node();
  auto plus_one = [context](expression_node* x) {
    // The literal 1 takes the type of x and, where needed, a cast to its C type, so the sum is not
    // computed in a different type from its operand.
    expression_node* one = alg_make_node(1, x->type);
    alg_match_ctype(alg_cell(one), x, context);
    return make_binary(x, op_add, one);
  };
  if (op == op_lt) {  // a < b: b >= a + 1
    n->left.set_node(b);
    n->right.set_node(plus_one(a));
    n->type_of_operation = op_ge;
  } else if (op == op_le) {  // a <= b: b >= a
    n->left.set_node(b);
    n->right.set_node(a);
    n->type_of_operation = op_ge;
  } else if (op == op_gt) {  // a > b: a >= b + 1
    n->right.set_node(plus_one(b));
    n->type_of_operation = op_ge;
  }
  // The operands are read again because the cases above may have swapped or replaced them.
  a = n->left.node();
  b = n->right.node();
  // A relation that already compares with 0 needs only its hash; going on would add a pointless
  // negated zero to the left side.
  if (alg_is_constant_value(b, 0) && b->type_of_operation == op_constant) {
    alg_hash_expr(n);
    return;
  }
  expression_node* neg = alg_negate(b, context);
  expression_node* zero = alg_make_node(0, neg->type);
  alg_match_ctype(alg_cell(zero), neg, context);
  n->left.set_node(make_binary(a, op_add, neg));
  n->right.set_node(zero);
  alg_hash_expr(n);
}

// The node rule of the prepass at cell; whether the walk descends.
bool prepass_node(alg_cell cell, int32_t context) {
  // A rule that puts another node into the cell loops, so the newcomer gets its own rule too.
  // False means the operands are finished or there are none to visit; true sends the walk down
  // into them.
  for (;;) {
    expression_node* n = cell.get();
    if (n == nullptr) return false;
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_ref_use: {
        int32_t v = 0;
        if (named_constant_value(n, v)) {
          // The reference becomes a literal in place and keeps its own type and shape rather than
          // those of the symbol.
          const int32_t type = n->type;
          const int32_t shape = n->shape;
          n->type_of_operation = op_constant;
          n->right.clear();
          n->set_left_value(v);
          n->type = type;
          n->shape = shape;
          alg_hash_expr(n);
        }
        return false;
      }
      case op_unary_plus:
        lift_right(cell);
        continue;
      case op_negate: {
        expression_node* operand = n->right.node();
        n->right.clear();
        expr_free_node(n);
        // The sign is pushed into the operand: -(a + 3) becomes a * -1 + -3. The loop then looks
        // at whatever node now heads the cell.
        cell.set(alg_negate(operand, context));
        if (operand == nullptr) return false;
        continue;
      }
      case op_subtract:
        n->type_of_operation = op_add;
        // i - 3 becomes i + -3, so later stages meet sums only. Ancestors keep their old hashes
        // until alg_prepass ends.
        n->right.set_node(alg_negate(n->right.node(), context));
        alg_hash_expr(n);
        return true;
      case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: {
        const expression_node* a = n->left.node();
        const expression_node* b = n->right.node();
        // Unsigned relations stay as written, because a wrapped difference is never negative. For
        // 5u < 3u the rewritten form would test 3 - 6 >= 0, which holds after wrapping although
        // the relation is false.
        if (a != nullptr && b != nullptr && is_integer_type(a->type) && is_integer_type(b->type) &&
            !alg_relation_unsigned(a, b)) {
          // C compares in the promoted type: a short beside an unsigned short is an int.
          c_type_node* common = alg_relation_ctype(a, b);
          // Promotion may replace either operand, so a and b must not be used after this;
          // relation_form fetches them from n again.
          alg_promote_to(alg_left_cell(n), common);
          alg_promote_to(alg_right_cell(n), common);
          relation_form(n, context);
        }
        return true;
      }
      case op_member: case op_subscript: case op_substring:
        // Each operand is normalised as an expression of its own, through all stages. The walk
        // therefore does not descend again, and only this node's hash has to follow.
        alg_normalize_stages(alg_left_cell(n), context);
        alg_normalize_stages(alg_right_cell(n), context);
        alg_hash_expr(n);
        return false;
      case op_deref: case op_address:
        alg_normalize_stages(alg_right_cell(n), context);
        alg_hash_expr(n);
        return false;
      case op_paren: {
        // Integer wrappers vanish at once. For other types the grouping can matter, since
        // floating-point sums are not associative, so the wrapper goes only if the context asks
        // for it or the operand is of a listed kind.
        if (is_integer_type(n->type) || (context & alg_context_drop_wrappers) != 0) {
          lift_right(cell);
          continue;
        }
        alg_normalize_stages(alg_right_cell(n), context);
        // Read after the stages have run, because they may have reduced the operand to something
        // simpler whose wrapper can go.
        const expression_node* operand = n->right.node();
        if (operand != nullptr && wrapper_removable_operand(operand->type_of_operation)) {
          lift_right(cell);
          continue;
        }
        alg_hash_expr(n);
        return true;
      }
      case op_call: case op_subroutine_call: {
        for (expression_node* c = n->right.node(); c != nullptr && c->type_of_operation == op_list;
             c = c->right.node()) {
          expression_node* arg = c->left.node();
          // A wrapped argument keeps its wrapper: only the inside is normalised. Handing over the
          // argument's own cell would let the prepass strip the wrapper from an integer.
          if (arg != nullptr && arg->type_of_operation == op_paren)
            alg_normalize_stages(alg_right_cell(arg), context), alg_hash_expr(arg);
          else
            alg_normalize_stages(alg_left_cell(c), context);
        }
        // The list is rehashed from its end forwards and the call last, since each hash reads the
        // signatures below it.
        alg_rehash_chain(n->right.node());
        alg_hash_expr(n);
        return false;
      }
      case op_intrinsic_call:
        return alg_simplify_intrinsic_call(cell, context);
      default:
        return true;
    }
  }
}

bool recompute_only(int32_t op) {
  return op == op_io_silent || op == op_io_silent2 || (op >= op_type_carrier && op <= op_decl_group) ||
         op == op_decl_item || op == op_function_declarator || op == op_data_repeat || op == op_data;
}

void run_stages(alg_cell root, int32_t context) {
  alg_prepass(root, context);
  trace(root.get(), 10, "after prepass_expr");
  alg_fold(root, context);
  trace(root.get(), 10, "after fold_expr");
  // A root reduced to a single literal or reference has no terms left to rewrite or sort.
  // Call-like roots do not count as atoms here and carry on.
  if (alg_is_atom(root.get(), false)) return;
  alg_rewrite(root, context);
  trace(root.get(), 10, "after rewrite_expr");
  alg_fold(root, context);
  trace(root.get(), 10, "after rewrite/fold_expr");
  alg_right_associate_and_sort(root);
  trace(root.get(), 10, "after sort_expr");
  alg_fold(root, context);
  trace(root.get(), 10, "after sort/fold_expr");
  alg_unify(root, context);
  trace(root.get(), 10, "after unify_expr");
  alg_fold(root, context);
  // A fold that negates a product below a node it has passed (x / -1) can leave a factor 1 there:
  // one more pass takes it out.
  alg_fold(root, context);
  trace(root.get(), 10, "after fold_expr");
}

}  // namespace

bool alg_normalize_expr(alg_cell root, int32_t context) {
  // Stale marks go; the call and infinity flags are computed afresh at once, since the prepass
  // already asks whether terms may be dropped.
  alg_rehash_tree_cleared(root.get());
  return alg_normalize_stages(root, context);
}

bool alg_normalize_stages(alg_cell root, int32_t context) {
  expression_node* n = root.get();
  if (n == nullptr) return false;
  trace(n, 5, "incoming exp");
  const int32_t op = n->type_of_operation;
  if (op == op_list) {
    for (expression_node* c = n; c != nullptr && c->type_of_operation == op_list; c = c->right.node()) {
      alg_normalize_stages(alg_left_cell(c), context);
      // A chain may end in a node that is not a list; that tail is normalised as the last element.
      if (c->right.node() != nullptr && c->right.node()->type_of_operation != op_list) {
        alg_normalize_stages(alg_right_cell(c), context);
        break;
      }
    }
    alg_rehash_chain(n);
  } else if (recompute_only(op)) {
    alg_rehash_tree(n);
  } else {
    run_stages(root, context);
  }
  trace(root.get(), 5, "outgoing exp");
  return false;
}

void alg_prepass(alg_cell root, int32_t context) {
  // Node rule at each cell, then its operands; an explicit stack keeps long chains off the call
  // stack. Ancestors of changed nodes are rehashed at the end.
  scratch_vector<alg_cell> pending_scratch;
  std::vector<alg_cell>& pending = *pending_scratch;
  pending.push_back(root);
  while (!pending.empty()) {
    const alg_cell c = pending.back();
    pending.pop_back();
    // Operands are taken from the cell only after its rule has finished, so the cells pushed below
    // lie in a node that its own rule can no longer free. The right one is pushed first, so the
    // left is visited first.
    if (!prepass_node(c, context)) continue;
    expression_node* n = c.get();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op_has_right(op) && n->right.node() != nullptr) pending.push_back(alg_right_cell(n));
    if (op_has_left(op) && n->left.node() != nullptr) pending.push_back(alg_left_cell(n));
  }
  alg_rehash_tree(root.get());
}

bool alg_is_atom(const expression_node* node, bool other) {
  if (node == nullptr) return false;
  const int32_t op = node->type_of_operation;
  if (op_is_reference(op) || op == op_loop_sdi || op == op_tripcount || op == op_loop_index ||
      op == op_constant || op == op_constant_leaf || op == op_typed_literal || op == op_infinity)
    return true;
  switch (op) {
    case op_member: case op_deref: case op_address: case op_subscript: case op_paren: case op_substring: case op_call:
    case op_intrinsic_call: case op_subroutine_call:
      return other;
    default:
      return false;
  }
}

bool alg_normalize_read_integer(alg_cell root, int32_t& value, int32_t context) {
  alg_normalize_expr(root, context);
  if (alg_get_integer_constant(root.get(), value) && root.get()->type_of_operation == op_constant) return true;
  // The constant test writes the value before it checks the type, so a literal of a non-integer
  // type has already been stored by now and must be wiped. Callers have to use the result to tell
  // failure from a real 0.
  value = 0;
  return false;
}

// Skips the clearing pass, so the signatures must be current on entry.
bool alg_normalize_read_integer_stages(alg_cell root, int32_t& value, int32_t context) {
  alg_normalize_stages(root, context);
  if (alg_get_integer_constant(root.get(), value) && root.get()->type_of_operation == op_constant) return true;
  value = 0;
  return false;
}

void algebra_module_init() {
  st.initialised = true;
  st.trace_level = 0;
  st.trace_flag = 0;
}
bool algebra_initialised() { return st.initialised; }
void algebra_module_reset() { st = algebra_state{}; }

}  // namespace lor
