// Side-effect lowering in expressions (see the header).
#include "c_layer/c_side_effects.hpp"

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_initializers.hpp"
#include "c_layer/constexpr.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

constexpr int32_t symbol_class_constant = 16;

// A placeholder keeps its bookkeeping in its operand fields: left holds the type chain, scratch0
// the temporary's number, scratch1 the previous and right the next placeholder of the same
// temporary. Code that walks operands must therefore stop here, or it would follow right into
// another part of the program.
bool is_placeholder(const expression_node* e) { return e != nullptr && e->type_of_operation == op_placeholder; }
bool is_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

// The local copy of a chain without the first node's typedef marks; nil gives nil.
c_type_node* local_copy(const c_type_node* chain) {
  if (chain == nullptr) return nullptr;
  c_type_node* copy = ctype_copy_chain(chain, false);
  ctype_clear_typedef_marks(copy, copy);
  return copy;
}

// A new pointer node (count 0, the given qualifiers) to `to`.
c_type_node* pointer_to(c_type_node* to, std::uint32_t qualifiers) {
  c_type_node* p = ctype_new_node(false);
  p->kind = ctype_pointer;
  p->qualifiers = qualifiers;
  p->next = to;
  return p;
}

// The last placeholder of the chain through p.
expression_node* chain_end(expression_node* p) {
  while (p->right.node() != nullptr) p = p->right.node();
  return p;
}


// A null left builds a one-operand form, as cexpr_lower_logical does for op_not.
expression_node* make_binary(expression_node* left, int32_t op, expression_node* right) {
  return expr_make_op(left, op, right);
}

// A conditional statement form: cond ? (true_side : false_side).
expression_node* make_conditional_form(expression_node* cond, expression_node* true_side,
                                       expression_node* false_side) {
  // Both sides are side-effect lists and either may be null: an && or || has no false side, and a
  // void conditional may have nothing to do on one of them.
  expression_node* colon = expr_new_node(true);
  colon->type_of_operation = op_colon;
  colon->left.set_node(true_side);
  colon->right.set_node(false_side);
  expression_node* question = expr_new_node(true);
  question->type_of_operation = op_question;
  question->left.set_node(cond);
  question->right.set_node(colon);
  return question;
}

// A new placeholder of the same temporary as p, linked at the end of p's chain.
expression_node* append_placeholder(expression_node* p) {
  // Since the end is looked up first, p may be any placeholder of the temporary, not just its
  // latest one.
  expression_node* end = chain_end(p);
  // Passing the number on makes this another use of the same temporary; a zero here would ask for
  // a new one.
  expression_node* q = cexpr_new_temp_ref(p->left.ctype(), end->scratch0.value());
  // The chain already is a local copy: share it rather than copy again.
  q->left.set_ctype(end->left.ctype());
  q->type = end->type;
  q->shape = end->shape;
  cside_link_placeholder_after(end, q);
  return q;
}

// Whether the postfix value may be recomputed from the updated variable: an integer of int's width
// or wider. A narrower type (or a bit field) wraps on the store, so updated - 1 is not the old value.
bool recomputable_postfix(const expression_node* copy, const c_type_node* ctype) {
  if (copy->type < 11 || copy->type > 16) return false;
  // Without a type chain the node's own type number decides, and then 11 to 13 are refused as
  // well.
  if (ctype == nullptr) return copy->type >= 14;
  // Example of the wrap: an unsigned char holding 255 is stored as 0 after ++, and 0 - 1 gives -1
  // instead of 255. Kinds not named here make cexpr_lower_incdec save the old value in a
  // temporary.
  return ctype->kind == ctype_int || ctype->kind == ctype_long || ctype->kind == ctype_long_long ||
         ctype->kind == ctype_enum;
}

bool is_volatile_variable(const expression_node* target) {
  const int32_t symbol = target->right_value();
  // Symbol numbers run from 1 to sym_count(); the test must come before sym_fetch, and a number
  // outside the range counts as not volatile.
  if (symbol < 1 || symbol > sym_count()) return false;
  const c_type_node* chain = sym_fetch(symbol)->ctype;
  return chain != nullptr && (chain->qualifiers & ctype_qualifier_volatile) != 0;
}

bool is_scalar_constant_ref(const expression_node* e) {
  if (!is_reference(e)) return false;
  const int32_t symbol = e->right_value();
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* s = sym_fetch(symbol);
  return s->symbol_class == symbol_class_constant && s->shape == expr_shape_scalar;
}

// A shallow copy: its operand fields still point at the nodes of the source, so cexpr_copy_tree
// has to replace or relink them before the copy can be used on its own.
expression_node* copy_one(const expression_node* from) {
  expression_node* to = expr_new_node(false);
  *to = *from;
  return to;
}

}  // namespace

expression_node* cexpr_make_assign(expression_node* target, expression_node* value) {
  expression_node* node = expr_new_node(true);
  node->type_of_operation = op_assign;
  node->set_left_node(target);
  node->set_right_node(value);
  // The assignment takes its type from the target, not from the value. With a null target, type
  // and shape stay as the new node has them.
  if (target != nullptr) {
    node->type = target->type;
    node->shape = target->shape;
  }
  return node;
}

int32_t cside_placeholder_number(const expression_node* placeholder) { return placeholder->scratch0.value(); }
expression_node* cside_placeholder_previous(const expression_node* placeholder) { return placeholder->scratch1.node(); }
expression_node* cside_placeholder_next(const expression_node* placeholder) { return placeholder->right.node(); }

// Makes a placeholder that is not yet linked to any chain; the caller links it when the temporary
// already has others. A null ctype gives an untyped one, for callers that then share the type
// chain, type and shape of an existing placeholder.
expression_node* cexpr_new_temp_ref(c_type_node* ctype, int32_t number) {
  expression_node* p = expr_new_node(true);
  p->type_of_operation = op_placeholder;
  // Number 0 asks for a new temporary; any other number, negative ones included, names an existing
  // one.
  p->scratch0.set_value(number != 0 ? number : cexpr_next_temporary_number());
  if (ctype == nullptr) return p;
  c_type_node* chain = nullptr;
  // A temporary for an array holds a pointer to its first element: the array node is replaced by a
  // pointer node with the same qualifiers, so array of int becomes pointer to int.
  if (ctype->kind == ctype_array) {
    chain = pointer_to(local_copy(ctype->next), ctype->qualifiers);
  } else if (ctype->kind == ctype_function) {
    // For a function the whole chain is kept below the new pointer node, since the pointer is to
    // the function itself and not to its result.
    chain = pointer_to(local_copy(ctype), ctype->qualifiers);
  } else {
    chain = local_copy(ctype);
  }
  p->left.set_ctype(chain);
  cexpr_set_type_from_chain(p, chain);
  return p;
}

void cside_link_placeholder_after(expression_node* after, expression_node* p) {
  // The old successor must be read before after->right is overwritten, or the rest of the chain is
  // lost. Inserting p into A, C gives A, p, C with both directions updated.
  expression_node* next = after->right.node();
  p->scratch1.set_node(after);
  p->right.set_node(next);
  if (next != nullptr) next->scratch1.set_node(p);
  after->right.set_node(p);
  // A negated (address) temporary stays negated in every placeholder.
  if (after->scratch0.value() < 0 && p->scratch0.value() > 0) p->scratch0.set_value(-p->scratch0.value());
}

void cexpr_save_in_temp(expression_node** list, expression_node** value, c_type_node* ctype) {
  // A value with a const member cannot be assigned to a temporary: it stays where it is, evaluated
  // after the side effects already listed.
  if (cinit_has_const_member(ctype)) return;
  // The first placeholder is the one stored into; the second, made below, is the value the caller
  // goes on with. Callers must allow for the early return, which leaves both the list and the
  // value as they were.
  expression_node* target = cexpr_new_temp_ref(ctype, 0);
  *list = cexpr_list_append(*list, cexpr_make_assign(target, *value));
  expression_node* use = cexpr_new_temp_ref(nullptr, target->scratch0.value());
  use->left.set_ctype(target->left.ctype());
  use->type = target->type;
  use->shape = target->shape;
  cside_link_placeholder_after(target, use);
  *value = use;
}

bool cexpr_temp_types_differ(const c_type_node* a, const c_type_node* b) {
  if (ctype_differs(a, b, false)) return true;
  // int and unsigned int count as different here even where ctype_differs finds them equal. The
  // exemption for bit fields looks at the first argument alone, so the order of the arguments
  // matters.
  return a != nullptr && b != nullptr && a->kind != ctype_bit_field &&
         (a->qualifiers & ctype_qualifier_unsigned) != (b->qualifiers & ctype_qualifier_unsigned);
}

// Copies a tree, with one effect on the source: each placeholder in it gains a new neighbour in
// its chain, which is why the const is cast away below. A null tree gives null.
expression_node* cexpr_copy_tree(const expression_node* expr) {
  if (expr == nullptr) return nullptr;
  // An explicit stack, left operands before right ones: a statement of a hundred thousand terms
  // nests as deep as it is long.
  struct pending_copy {
    const expression_node* from;
    // Where the copy's address goes: the result pointer for the root, otherwise the left or right
    // field of a parent that is already copied.
    expression_node** slot;
  };
  expression_node* result = nullptr;
  expr_walk_stack<pending_copy> pending;
  pending.push({expr, &result});
  while (!pending.empty()) {
    const pending_copy item = pending.pop();
    const expression_node* from = item.from;
    expression_node* to = copy_one(from);
    *item.slot = to;
    const int32_t op = from->type_of_operation;
    if (op == op_placeholder) {
      // The shallow copy brought the source's links along. They are cleared before the copy is
      // inserted directly behind its source, so a chain P1, P2 with both in the tree becomes P1,
      // P1', P2, P2'. The type chain in left stays shared.
      to->scratch1.clear();
      to->right.clear();
      cside_link_placeholder_after(const_cast<expression_node*>(from), to);
      continue;
    }
    // Right is pushed first so that left is popped and copied first. Where the operator has no
    // such operand the field is left as copied, because it may hold something other than a node,
    // such as a reference's symbol number.
    if (op_has_right(op)) {
      to->right.clear();
      if (from->right.node() != nullptr)
        pending.push({from->right.node(), reinterpret_cast<expression_node**>(&to->right)});
    }
    if (op_has_left(op)) {
      to->left.clear();
      if (from->left.node() != nullptr)
        pending.push({from->left.node(), reinterpret_cast<expression_node**>(&to->left)});
    }
  }
  return result;
}

expression_node* cexpr_lower_conditional(expression_node** list, expression_node* cond, expression_node* true_list,
                                         expression_node* true_value, expression_node* false_list,
                                         expression_node* false_value, c_type_node* ctype) {
  // Folding is tried only while no side effects are listed, neither before the conditional nor on
  // either side. Thus 1 ? a : b becomes a cast of a to the result type, and the cast keeps that
  // type even if a's own differs.
  if (*list == nullptr && true_list == nullptr && false_list == nullptr) {
    std::uint8_t is_constant = 0;
    int32_t value = 0;
    cexpr_eval_constant(cond, is_constant, value, 0, 0, 0);
    if (is_constant != 0) {
      expression_node* cast = expr_new_node(true);
      cast->type_of_operation = op_cast;
      c_type_node* chain = local_copy(ctype);
      cast->set_left_ctype(chain);
      cast->set_right_node(value != 0 ? true_value : false_value);
      cexpr_set_type_from_chain(cast, chain);
      expression_node* dropped = value != 0 ? false_value : true_value;
      expr_dispose(dropped);
      expr_dispose(cond);
      return cast;
    }
  }
  const bool void_result = ctype == nullptr || ctype->kind == ctype_void;
  if (void_result) {
    // With no result to keep, each side's value becomes the last element of its own list, after
    // that side's side effects.
    if (true_value != nullptr) true_list = cexpr_list_append(true_list, true_value);
    if (false_value != nullptr) false_list = cexpr_list_append(false_list, false_value);
    *list = cexpr_list_append(*list, make_conditional_form(cond, true_list, false_list));
    // The caller still gets a node to use as the value: a constant 0 under a cast, with its type
    // forced to 0 after the chain has set it.
    expression_node* cast = expr_new_node(true);
    cast->type_of_operation = op_cast;
    c_type_node* chain = local_copy(ctype);
    cast->set_left_ctype(chain);
    cast->set_right_node(expr_make_int_constant(0));
    cexpr_set_type_from_chain(cast, chain);
    cast->type = 0;
    return cast;
  }
  // A temporary of a type with a const member cannot be assigned: an error.
  if (cinit_has_const_member(ctype)) cinit_refuse_const_assignment();
  // One temporary T, assigned on both sides; the value is a further placeholder of T.
  expression_node* temp = cexpr_new_temp_ref(ctype, 0);
  // The store goes behind the side's own effects, so the value is computed after them. For c ?
  // (i++, x) : y the true side becomes the update of i, then T = x; the false side is T = y, and T
  // is read after the conditional.
  true_list = cexpr_list_append(true_list, cexpr_make_assign(temp, true_value));
  expression_node* false_target = append_placeholder(temp);
  false_list = cexpr_list_append(false_list, cexpr_make_assign(false_target, false_value));
  *list = cexpr_list_append(*list, make_conditional_form(cond, true_list, false_list));
  return append_placeholder(temp);
}

expression_node* cexpr_lower_assignment(expression_node** list, expression_node* target, expression_node* value,
                                        c_type_node* ctype) {
  // A placeholder that already has the right type is used directly, without a second temporary. In
  // a = p[i] = c the inner assignment yields a placeholder of T, and the outer one can store that
  // same T when the types agree.
  if (!(is_placeholder(value) && !cexpr_temp_types_differ(value->left.ctype(), ctype)))
    cexpr_save_in_temp(list, &value, ctype);
  expression_node* stored = value;
  const bool stored_is_constant = stored->type_of_operation == op_constant || is_scalar_constant_ref(stored);
  *list = cexpr_list_append(*list, cexpr_make_assign(target, stored));
  // The value of the assignment expression: a re-read of a plain, non-volatile variable (or of a
  // bit field, whose width the stored value does not have); otherwise the temporary that holds the
  // stored value in the target's type, since a re-read of anything else may read another object
  // when the store changed its address (x = a[a[0]] = 5).
  const bool bit_field = ctype != nullptr && ctype->kind == ctype_bit_field;
  // For a plain variable, x = 5 lists T = 5 and x = T, and the value is a fresh read of x.
  bool reread = bit_field;
  if (!reread && is_reference(target) && !is_volatile_variable(target)) reread = !stored_is_constant;
  if (reread) return cexpr_copy_tree(target);
  // The stored value is not a placeholder when cexpr_save_in_temp declined to make a temporary;
  // the value is then a copy of the stored tree, since the tree itself now belongs to the
  // assignment.
  if (!is_placeholder(stored)) return cexpr_copy_tree(stored);
  expression_node* use = cexpr_new_temp_ref(nullptr, stored->scratch0.value());
  use->left.set_ctype(stored->left.ctype());
  use->type = stored->type;
  use->shape = stored->shape;
  cside_link_placeholder_after(stored, use);
  return use;
}

expression_node* cexpr_lower_compound_assignment(expression_node** list, expression_node* target,
                                                 expression_node* value, int32_t code, c_type_node* ctype) {
  // Operators in this range become one call with the target and the value as arguments. The call
  // is itself the result and is not added to the list, so its effect happens where the caller
  // places it.
  if (code >= cop_multiply_assign && code <= cop_bit_or_assign) {
    expression_node* base = expr_base_variable_node(target, false);
    if (base != nullptr) base->type_of_operation = op_ref_read;
    expression_node* args = cexpr_list_append(cexpr_list_append(nullptr, target), value);
    expression_node* call = expr_make_call(pseudo_intrinsic_of_c_operator(code), args, false);
    cexpr_set_type_from_chain(call, ctype);
    return call;
  }
  const int32_t op = ir_operator_of_c_operator(code);
  // The read uses a copy because the target node itself becomes the left side of the store. From
  // here on the rules of a plain assignment apply to target = target op value.
  expression_node* e = make_binary(cexpr_copy_tree(target), op, value);
  cexpr_set_type_from_chain(e, ctype);
  return cexpr_lower_assignment(list, target, e, ctype);
}

expression_node* cexpr_lower_incdec(expression_node** list, expression_node* target, bool increment, bool prefix,
                                    c_type_node* ctype) {
  // Taken before the update is built. For a prefix form this copy is evaluated after the listed
  // store and so reads the new value.
  expression_node* result = cexpr_copy_tree(target);
  const bool recompute = !prefix && recomputable_postfix(result, ctype);
  // The save must be listed before the store below; otherwise the temporary would receive the
  // updated value.
  if (!prefix && !recompute) cexpr_save_in_temp(list, &result, ctype);
  expression_node* updated = make_binary(cexpr_copy_tree(target), increment ? op_add : op_subtract,
                                         expr_make_int_constant(1));
  updated->type = target->type;
  updated->shape = target->shape;
  *list = cexpr_list_append(*list, cexpr_make_assign(target, updated));
  // With an int i of 5, i++ lists i = i + 1, and the value i - 1 gives 6 - 1 = 5 without a
  // temporary.
  if (recompute) {
    expression_node* old = make_binary(result, increment ? op_subtract : op_add, expr_make_int_constant(1));
    old->type = result->type;
    old->shape = result->shape;
    return old;
  }
  return result;
}

expression_node* cexpr_lower_logical(expression_node** list, expression_node* left, bool is_and,
                                     expression_node* right_list, expression_node* right) {
  // Without side effects on the right the operator can stay in one expression. With them, they
  // must run only if the left value calls for it, which needs the conditional statement below.
  if (right_list == nullptr) {
    expression_node* node = make_binary(left, is_and ? op_and : op_or, right);
    node->type = 14;
    node->shape = expr_shape_scalar;
    return node;
  }
  c_type_node* int_type = ctype_new_node(false);
  // Comparing with 0 turns each operand into 0 or 1. For 7 && r the temporary first gets 1, the
  // condition holds, the effects of r run and the temporary gets r != 0.
  expression_node* left_test = make_binary(left, op_ne, expr_make_int_constant(0));
  left_test->type = 14;
  left_test->shape = expr_shape_scalar;
  expression_node* save = cexpr_new_temp_ref(int_type, 0);
  *list = cexpr_list_append(*list, cexpr_make_assign(save, left_test));
  expression_node* test = append_placeholder(save);
  // For || the test is negated: a left value of 7 saves 1, the condition fails, the right side is
  // skipped and the saved 1 remains as the result.
  expression_node* cond = is_and ? test : make_binary(nullptr, op_not, test);
  if (!is_and) {
    cond->type = 14;
    cond->shape = expr_shape_scalar;
  }
  expression_node* inner = append_placeholder(save);
  expression_node* right_test = make_binary(right, op_ne, expr_make_int_constant(0));
  right_test->type = 14;
  right_test->shape = expr_shape_scalar;
  // The right operand's effects come before the store that tests its value, and both sit inside
  // the conditional.
  right_list = cexpr_list_append(right_list, cexpr_make_assign(inner, right_test));
  *list = cexpr_list_append(*list, make_conditional_form(cond, right_list, nullptr));
  // The final read follows the conditional, so it yields the left result when the right side was
  // skipped and the right result otherwise.
  return append_placeholder(save);
}

}  // namespace lor
