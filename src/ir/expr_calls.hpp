// Call queries: whether a node is a call, whether a tree holds one and which it meets first, for
// each of the meanings of "a call" that the phases ask about.
//
// The call operators: op_call (64) calls a function of the program, by name or through a pointer;
// op_function_call (254) calls a host builtin (a routine the front end binds as one);
// op_intrinsic_call (65) and op_intrinsic_call2 (259, an intrinsic printed as a call) call an
// intrinsic, whose effects the intrinsic table tells; op_subroutine_call (69) is the call of a
// CALL statement (the runtime's reduction updates); op_argument_holder (66), op_reference_form
// (67) and op_paren_call (218) are call forms of other front ends, whose effects are not known.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

enum class call_meaning : int32_t {
  // op_call: a call of a function of the program.
  function,
  // op_call or op_function_call: a function of the program or a host builtin.
  function_or_builtin,
  // op_call whose callee is no intrinsic-class symbol (a callee that is no symbol counts); the
  // arguments of an intrinsic's op_call are not searched.
  program_function,
  // Every call whose effects the intrinsic table does not tell: 64, 66, 67, 69, 254, 259.
  unknown_effects,
  // A call that may have side effects: op_call, op_subroutine_call, and op_function_call unless
  // its callee is a symbol bound to a builtin routine (flag_builtin_routine).
  side_effects,
  // Every call operator: 64, 65, 66, 67, 69, 218, 254, 259.
  any_form,
};

// Whether the node is a call of the meaning; false for nil.
bool expr_is_call(const expression_node* node, call_meaning which);

// The first call of the meaning in preorder, left operand before right; nil when there is none.
// Nothing below a placeholder (81) is looked at: its right links the front end's chain of
// temporaries, no operand.
const expression_node* expr_first_call(const expression_node* tree, call_meaning which);

// Whether the tree holds a call of the meaning; false for nil.
bool expr_holds_call(const expression_node* tree, call_meaning which);

}  // namespace lor
