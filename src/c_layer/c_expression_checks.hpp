// Cexprcheck: C expression checking and tree building. Every operator the expression rules reduce
// passes through Make_tree, which makes the operator's token the node of its operands.
//
// Seam. Type checks, result types, IR building and side-effect lists are not built yet. What stands
// here builds the token tree (the operands on the node's arms; an argument list as a chain of list
// nodes through right arms, each holding its argument on its left arm) and answers the parser's
// questions about it: the lvalue and constant forms are judged from the tree alone, and the type
// predicates let a missing type pass, as every type check does.
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_type_node.hpp"

namespace lor {

// The node of an operator over its operands (either may be null); for LIST_EXPR, l is the list so
// far and r the new element, and the list comes back. Without an operator: error 3, null.
token_record* Make_tree(token_record* o, token_record* l, token_record* r);

// The form of an lvalue: names, subscripts, indirections, members; parenthesised lvalues; casts
// and calls of lvalues only outside strict ANSI mode. Null is a form.
bool cexpr_is_lvalue_form(const token_record* t);
// A modifiable lvalue: false for null and for a tree that is no lvalue form; the type tests pass.
bool cexpr_is_lvalue(const token_record* t);
// False when the tree holds a call, an assignment, an increment or decrement, or a comma.
bool cexpr_is_constant_form(const token_record* t);
bool cexpr_types_assignable(token_record* target, token_record* value);
void cexpr_concat_strings(token_record* first, token_record* next);
// Debug print of a token tree on the C front end's report stream; prints nothing here.
void cexpr_dump_tree(const token_record* t, int32_t indent);

// Type predicates; a null type passes.
bool ctype_is_integral(const c_type_node* type);
bool ctype_is_scalar(const c_type_node* type);
bool ctype_is_array(const c_type_node* type);
bool ctype_is_void(const c_type_node* type);

}  // namespace lor
