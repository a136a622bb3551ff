/*
 * Decides whether a node is a call under the meaning a caller asks about, and finds the first such
 * node in a tree. The node test compares operators and, for two of the meanings, also looks the
 * callee up in the symbol table. The search runs that test inside the shared preorder walk, and
 * the yes/no query only checks whether the search found a node. Nothing is kept between queries.
 */
#include "ir/expr_calls.hpp"

#include "ir/expr_preorder.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// The symbol a callee reference names; 0 when the callee is no reference.
int32_t callee_symbol(const expression_node* call) {
  const expression_node* callee = call->left_node();
  return callee != nullptr && op_is_reference(callee->type_of_operation) ? callee->right_value() : 0;
}

bool calls_builtin_routine(const expression_node* call) {
  const int32_t s = callee_symbol(call);
  // The range test must precede sym_fetch: callee_symbol answers 0 for a callee that is no
  // reference, and such a call counts as not builtin.
  return s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & flag_builtin_routine) != 0;
}

bool calls_intrinsic_symbol(const expression_node* call) {
  const int32_t s = callee_symbol(call);
  return s >= 1 && s <= sym_count() && sym_fetch(s)->symbol_class == sym_class_intrinsic;
}

}  // namespace

bool expr_is_call(const expression_node* node, call_meaning which) {
  if (node == nullptr) return false;
  const int32_t op = node->type_of_operation;
  switch (which) {
    case call_meaning::function: return op == op_call;
    case call_meaning::function_or_builtin: return op == op_call || op == op_function_call;
    case call_meaning::program_function: return op == op_call && !calls_intrinsic_symbol(node);
    case call_meaning::unknown_effects:
      return op == op_call || op == op_argument_holder || op == op_reference_form || op == op_subroutine_call ||
             op == op_function_call || op == op_intrinsic_call2;
    case call_meaning::side_effects:
      return op == op_call || op == op_subroutine_call || (op == op_function_call && !calls_builtin_routine(node));
    case call_meaning::any_form:
      return op == op_call || op == op_intrinsic_call || op == op_argument_holder || op == op_reference_form ||
             op == op_subroutine_call || op == op_paren_call || op == op_function_call || op == op_intrinsic_call2;
  }
  return false;
}

const expression_node* expr_first_call(const expression_node* tree, call_meaning which) {
  return expr_preorder(tree, [which](const expression_node* n) {
    // The match is tested before any descent, so an outer call wins over calls in its arguments:
    // for f(g(x)) under call_meaning::function the answer is the call of f.
    if (expr_is_call(n, which)) return preorder_step::stop;
    const int32_t op = n->type_of_operation;
    if (op == op_placeholder) return preorder_step::skip;
    // The remaining op_call of a program-function search is an intrinsic's: not searched.
    if (which == call_meaning::program_function && op == op_call) return preorder_step::skip;
    return preorder_step::descend;
  });
}

bool expr_holds_call(const expression_node* tree, call_meaning which) { return expr_first_call(tree, which) != nullptr; }

}  // namespace lor
