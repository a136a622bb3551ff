// C expression checks: C expression checking and tree building. Every operator the expression rules reduce
// passes through cexpr_make_tree: the operator's token becomes the node of its operands, the operand
// types are checked operator by operator (the C messages on the tokens), the node's C type is
// computed, its IR expression built through the expression actions, and the side-effect list of
// the statements the expression needs is joined from its operands'.
//
// A missing type passes every check, so one error does not cascade on the same operand. Inside
// constant expressions (the parser's constant depth above 0) plain IR trees are built and no
// side-effect statement is collected; elsewhere assignments, increments, logical and conditional
// operators and calls go through the side-effect lowering (c_expression_actions.hpp).
//
// The dialect switches read here (switch block): ansi_mode (strict ANSI), keyword_const,
// keyword_volatile, string_concatenation, assignment_mismatch_warning (messages 30 and 43 are
// warnings), struct_pointer_mix_error (74, 77 and 43 of unrelated pointers are errors),
// pointer_integer_mix_error (149 is an error), pointer_rule_b (a pointer compared with an integer
// is warning 43), pointer_rule_c (a pointer equal to an unsigned integer is accepted),
// pointer_rule_d (else that is warning 43), pointer_rule_a (void pointers mix with any pointer),
// array_address_ansi ('&' of a named array keeps the array type).
#pragma once
#include <cstdint>
#include <string>

#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_type_node.hpp"

namespace lor {

// The node of an operator over its operands (either may be null); for LIST_EXPR, l is the list so
// far and r the new element, and the list comes back. Without an operator: error 3, null.
token_record* cexpr_make_tree(token_record* o, token_record* l, token_record* r);

// __builtin_va_arg(ap, type): a builtin call (254) of the keyword's callee over ap and a type-name
// node (a cast, 10, of nothing to the type); its result type is the type.
token_record* cexpr_make_va_arg(token_record* keyword, token_record* ap, token_record* type_name);

// --- Predicates on token trees. ---

// Names, subscripts, indirections, '->'; a member by its structure; parentheses by their operand;
// calls and casts by their operand only outside strict ANSI. Null is a form.
bool cexpr_is_lvalue_form(const token_record* t);
// A modifiable lvalue: a complete, non-array, non-const lvalue form.
bool cexpr_is_lvalue(const token_record* t);
// False when the tree holds a call, an assignment, an increment or decrement, or a comma.
bool cexpr_is_constant_form(const token_record* t);
bool cexpr_is_null_pointer_constant(const token_record* t);
bool cexpr_is_string_literal_tree(const token_record* t);

// 1 when acceptable.
bool cexpr_types_assignable(token_record* target, token_record* value);
bool cexpr_compound_operands_ok(token_record* l, int32_t code, token_record* r);
bool cexpr_branch_types(token_record* l, token_record* r, c_type_node** result);

// The ctype_qualifier_bits of the three specifier words of a declaration token.
std::uint32_t cexpr_specifier_qualifier_bits(int32_t word_a, int32_t word_b, int32_t word_c);

// Joins adjacent string literals: next joins first's right-arm chain and first's IR becomes the
// concatenation; error 86 on next when string concatenation is off. cexpr_start_strings (the
// first literal of a juxtaposition) lets the joins that follow take one step each.
void cexpr_start_strings(token_record* first);
void cexpr_concat_strings(token_record* first, token_record* next);

// Debug printers (nothing in the kernel calls them; the parser's dump does, when asked).
void cexpr_dump_tree(const token_record* t, int32_t indent);
void cexpr_dump_titled_tree(const token_record* t, const char* title);
// The text forms, for tests and the printers above.
void cexpr_dump_tree_text(const token_record* t, int32_t indent, std::string& out);
void ctype_dump(const c_type_node* type, std::string& out);

// --- Type predicates; a null type passes unless stated. ---

bool ctype_is_integral(const c_type_node* type);
bool ctype_is_scalar(const c_type_node* type);
bool ctype_is_arithmetic(const c_type_node* type);
bool ctype_is_void(const c_type_node* type);
bool ctype_is_pointer_like(const c_type_node* type);
bool ctype_is_struct(const c_type_node* type);
bool ctype_is_array(const c_type_node* type);
bool ctype_is_void_pointer(const c_type_node* type);
// Not a function, nor a pointer to a function.
bool ctype_is_object_pointer(const c_type_node* type);
// False for null: int, long or long long with the unsigned bit.
bool ctype_is_unsigned_integer(const c_type_node* type);
// False for null: a function, or a decayed designator (a pointer with count word 1 to a function).
bool ctype_is_function_designator(const c_type_node* type);
// False for null.
bool ctype_is_bit_field(const c_type_node* type);
// False for a struct or union whose tag is not defined and an array with a count below 1.
bool ctype_is_complete_object(const c_type_node* type);
// True when either is null; false unless both are pointer-like; else ctype_types_compatible.
bool ctype_pointers_compatible(const c_type_node* a, const c_type_node* b);

}  // namespace lor
