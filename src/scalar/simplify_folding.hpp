// The simplifier's operator rules for relations, .AND./.OR. and intrinsic calls: relations between
// integer values (or sums whose difference is a known integer) fold to .TRUE. or .FALSE., a
// comparison keeps its terms balanced only where that cannot overflow, .AND. and .OR. with a
// decided operand fold, and the integer intrinsics (conversions, ABS, MAX, MIN, DIM, MOD, SIGN)
// fold when every argument is a known integer. Each rule either leaves its result in the node's
// form and answers true, or answers false and the engine rebuilds the node.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct linear_form;

// Operators 18 <, 19 <=, 20 ==, 21 !=, 22 >, 23 >=.
bool simplify_fold_relation(expression_node*& cell, linear_form& form, linear_form& left, linear_form& right);
// Operators 25 (.AND.) and 27 (.OR.).
bool logical_shortcut(expression_node*& cell, linear_form& form, linear_form& left, linear_form& right);
// Operator 65; right holds the argument list as its one term. guarded: the list has an unsigned C
// type, so nothing folds and the list stays untouched.
bool simplify_fold_intrinsic(expression_node*& cell, linear_form& form, linear_form& left, linear_form& right,
                             bool guarded);

// A form that is a null pointer: no constant, and no term or one term that is 0 (a constant, or a
// variable whose value is 0) under casts and wrappers.
bool form_is_null_pointer(const linear_form& form);
// The address test of == (20) and != (21) against a null pointer: the form's one term is the
// address of a variable; then value and type of .FALSE. (==) or .TRUE. (!=).
bool address_compare_null(int32_t relation, const linear_form& form, int32_t& value, int32_t& type);
// The relation between two integers as the value and type of .TRUE. or .FALSE.
bool relation_fold_integers(int32_t relation, int32_t a, int32_t b, int32_t& value, int32_t& type);
// No constant type and one term without coefficient type whose expression, under wrappers, is a
// relation or a logical operator.
bool form_is_logical_valued(const linear_form& form);

// One folded argument of an intrinsic call.
struct intrinsic_argument {
  int32_t value = 0;
  int32_t type = 0;
};
// Simplifies every argument of the list into its own form; true (and the list disposed) when all
// are pure numbers, their pairs then in args[1..count]. Otherwise the list comes back simplified.
bool args_fold_constants(expression_node*& list, intrinsic_argument* args, int32_t count);

}  // namespace lor
