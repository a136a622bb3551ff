// C expression printer. Writes one expression tree of the IR as C text on the
// current C output line (cprint_output): the C form of each node, parentheses by the precedences
// of the keyword table, blanks around the spaced operators while operator spacing is on (off
// inside subscripts and assignment cells). Constructs of the IR that have no C form are written in
// a fixed bracketed notation, or left out. Deep trees are walked with an explicit stack.
//
// Every routine takes, after its own arguments, the output context of cprint_output; callers
// outside this module pass the default one (none, marker kind 0).
#pragma once
#include <cstdint>

#include "output/cprint_output.hpp"

namespace lor {

struct expression_node;

// Writes the expression; nil writes nothing.
void cprint_expression(const expression_node* expression, const cprint_context& context = {});

// Writes the operator's text from the keyword table: a spaced row while operator spacing is on
// as one blank, the text, one blank; any other defined row as its text; an undefined row (and a
// code outside 0..266) as "?<" code ">?".
void cprint_operator_text(int32_t operator_code, const cprint_context& context = {});

// Writes a reference to the symbol: "<s>" outside the unit's symbols, the substitute expression of
// a symbol that carries one, the name (a label without its first character), or "<parent/s>" for
// an unnamed symbol.
void cprint_symbol_ref(int32_t symbol, const cprint_context& context = {});

// Writes a type-keyword node (op_decl_item): a keyword code in its left word, or, with 0 there, the
// word of its type code.
void cprint_type_keyword(const expression_node* node, const cprint_context& context = {});

// Whether an intrinsic code has one of the special forms of cprint_intrinsic_form.
bool cprint_is_special_intrinsic(int32_t intrinsic_code);
// Writes a call of a special intrinsic (casts, MAX and MIN as conditionals, MOD, increments,
// assignment operators, alignof, DOTPRODUCT) with the argument list node (nil: no arguments).
void cprint_intrinsic_form(int32_t intrinsic_code, const expression_node* arguments,
                           const cprint_context& context = {});

// Writes the expression bare when it is a symbol reference (op_ref_use..op_ref_list), member
// selection (op_member), subscript (op_subscript) or parentheses (op_paren), otherwise as
// "( " expression " )".
void cprint_postfix_operand(const expression_node* expression, const cprint_context& context = {});

// The module initialiser: sets the flag and allocates the name buffer.
void cprint_expression_init();
bool cprint_expression_initialised();
// The unit printer clears the flag again after a unit when it ran the initialiser itself.
void cprint_expression_set_initialised(bool value);

// The mask with bits max(lo, 0) to min(hi, 31) set; 0 when hi < lo.
std::uint32_t bit_range_mask(int32_t lo, int32_t hi);

// Back to the start state, before any initialiser ran (tests start each case clean).
void cprint_expression_reset();

}  // namespace lor
