// Computeexprsize and the size queries of Globalutilities: byte sizes of expressions and symbols,
// character lengths (as a constant when they are known, as a length expression otherwise),
// integer folding of constant expressions, and the report of a symbol too large for the host.
//
// Sizes are signed 32-bit byte counts; -1 means not known. A character length comes back as four
// results: the length when constant, a length expression (nil when constant; the caller owns
// it), a constant flag and an ok flag. Length expressions are of size_type.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

int32_t expr_byte_size(const expression_node* expression);
// For expr_byte_size: the array-valued part of a member-selection chain (nil when none), and the
// array member met on the way (nil when none).
const expression_node* expr_size_find_array_member(const expression_node* member_selection,
                                                        const expression_node*& array_member);
// The size of the symbol's C type (64 bits: an array may pass 2 GB).
int64_t ctype_size_of_symbol(int32_t symbol);
// The symbol's byte size. When it is not constant (a character length that is an expression),
// constant becomes false, length_expression receives the expression and the result is 0.
int32_t sym_byte_size(int32_t symbol, bool& constant, bool no_length_evaluation, expression_node*& length_expression);
// The size as an expression of size_type: an integer constant when constant, else the length
// expression.
expression_node* sym_size_node(int32_t symbol, bool no_length_evaluation);
// Message 10980: the symbol's size exceeds the host's address range.
void sym_report_too_large(int32_t symbol);

struct char_length {
  int32_t length = 0;
  expression_node* expression = nullptr;
  bool constant = true;
  bool ok = true;
};
// upper_bound_allowed: a length that is not known may be given by an upper bound of it.
char_length expr_char_length(const expression_node* expression, bool upper_bound_allowed);
char_length sym_char_length(int32_t symbol, bool upper_bound_allowed);
// The constant character length of the expression, or -1 (a length expression is disposed).
int32_t expr_constant_character_length(const expression_node* expression);
// A structure-typed symbol takes the expression's structure; a character symbol its length (a
// constant, or a new temporary holding the length expression).
void sym_set_length_from_expr(const expression_node* expression, int32_t symbol);

// Whether the expression evaluates to an integer constant; value receives it (0 when not).
bool expr_fold_to_int(const expression_node* expression, int32_t& value);
// The symbol's integer value. Symbol 0: 1 when nil is allowed, else not constant. A symbol without
// a constant value sets not_constant and reference receives a new reference (operator 1) to it.
int32_t sym_constant_value(int32_t symbol, bool nil_allowed, bool& not_constant, expression_node*& reference);
// The symbol's type, looking through pointers and arrays to the element type; 0 for no symbol,
// a dimension record, or a pointer without a C type.
int32_t sym_element_type_code(int32_t symbol);

}  // namespace lor
