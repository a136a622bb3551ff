// Cexpractions: the expression actions. The parser's expression checker (cexpr_make_tree) types each C
// operator and then calls cexpr_build_operator, which turns the parser's operator code (201..256)
// into the operator's IR node: plain operators through the IR operator table, calls (plain,
// intrinsic, builtin), casts, the side-effecting operators kept inside expressions as calls of
// the pseudo-intrinsics 495..509, string concatenation and __builtin_alignof (intrinsic 713).
//
// Also here: the C type of an operator's result (cexpr_result_ctype), the notes for pointer
// analysis (address-taken and address-valued symbols), expression lists of operator-72 cells, the
// completeness and register tests, and the copy of an initializer into the per-file pool.
//
// Node conventions: call (64) callee left, arguments right; intrinsic call (65) code in the left
// slot, arguments right; builtin call (254) callee left, arguments right; cast (10) target chain in
// the left slot, operand right; integer constant (182) value in the left slot; grouping (55),
// indirection (44) and the unary operators the operand right; list cell (72) element left, next
// cell right, the first cell of a list built by the appends caching its last cell in scratch0;
// '?' (46) condition left and the ':' node (47) right.
//
// Outside constant expressions the side-effecting operators are lowered by c_side_effects.
#pragma once
#include <cstdint>

#include "c_types/cpdata_type_node.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

// --- Operator codes (the parser's c_operator_code). ---
enum : int32_t {
  cop_paren = 201,
  cop_subscript = 202,
  cop_call = 203,
  cop_member = 204,
  cop_indirection = 205,      // unary *
  cop_question = 206,
  cop_colon = 207,
  cop_comma = 208,            // ',' and LIST_EXPR
  cop_negate = 209,           // unary -
  cop_address = 210,          // unary &
  cop_plus = 211,             // unary +
  cop_complement = 212,
  cop_not = 213,              // !
  cop_cast = 214,
  cop_multiply = 215,
  cop_divide = 216,
  cop_mod = 217,
  cop_add = 218,              // binary +
  cop_minus = 219,            // binary -
  cop_left_shift = 220,
  cop_right_shift = 221,
  cop_lt = 222,
  cop_gt = 223,
  cop_le = 224,
  cop_ge = 225,
  cop_eq = 226,
  cop_ne = 227,
  cop_bit_and = 228,
  cop_bit_xor = 229,
  cop_bit_or = 230,
  cop_and = 231,
  cop_or = 232,
  cop_reserved = 233,         // no IR operator; typed like an operand
  cop_range = 234,            // L : R
  cop_assign = 235,
  cop_ref_use = 236,          // the references, as op_ref_use..op_ref_list
  cop_ref_def = 237,
  cop_ref_read = 238,
  cop_ref_list = 239,
  cop_constant = 240,
  cop_multiply_assign = 241,  // '*=' .. '|=' (MUL_ASSIGN .. OR_ASSIGN)
  cop_divide_assign = 242,
  cop_mod_assign = 243,
  cop_add_assign = 244,
  cop_subtract_assign = 245,
  cop_left_shift_assign = 246,
  cop_right_shift_assign = 247,
  cop_bit_and_assign = 248,
  cop_bit_xor_assign = 249,
  cop_bit_or_assign = 250,
  cop_postinc = 251,
  cop_postdec = 252,
  cop_preinc = 253,
  cop_predec = 254,
  cop_concat = 255,
  cop_alignof = 256,
};
constexpr int32_t cop_first = cop_paren;
constexpr int32_t cop_last = cop_alignof;

// Inline marks on a called function's reference (left slot).
constexpr int32_t cexpr_inline_mark = 555;
constexpr int32_t cexpr_noinline_mark = 777;
// The pseudo-intrinsic of __builtin_alignof.
constexpr int32_t cexpr_alignof_intrinsic = 713;

// The two translation tables; 241 and 0 outside 201..256.
int32_t ir_operator_of_c_operator(int32_t code);
int32_t pseudo_intrinsic_of_c_operator(int32_t code);

// The IR node of the operator over the operands (either may be null). *ctype is the result's
// chain computed by cexpr_result_ctype; the action may replace it and sets the node's type code
// and shape from the final chain. A code outside 201..256 builds an operator-241 node.
expression_node* cexpr_build_operator(expression_node* left, int32_t code, expression_node* right,
                                      c_type_node** ctype);

// The C type chain of the result of the operator from its operands' chains; may be a new chain
// from the unit's pool, an operand's chain itself, or null.
c_type_node* cexpr_result_ctype(int32_t code, c_type_node* left, c_type_node* right);

// False for a null chain, an array whose count is below 1, and a struct or union whose tag symbol
// is below 1 or has type code 0.
bool ctype_is_complete(const c_type_node* ctype);
// A variable reference (through grouping) to a register variable; always false with
// ignore_register.
bool cexpr_is_register_variable(const expression_node* expr);

// --- Expression lists (operator-72 cells). ---

// Appends the item (a list cell is linked in as it stands, anything else wrapped in a new cell);
// returns the list. A null list gives the new list. Constant time for lists built by these
// appends: the first cell caches the last one (scratch0, with a back link in the last cell's
// scratch1), so repeated appends to one list do not walk it.
expression_node* cexpr_list_append(expression_node* list, expression_node* item);
// Appends the item in a new cell, a list cell too (an argument that is itself a list).
expression_node* cexpr_list_append_tail(expression_node* head, expression_node* item);
// Stores left and right into the node's operand slots, each only when not null.
void cexpr_set_operands(expression_node* left, expression_node* node, expression_node* right);

// --- Pointer-analysis notes. ---

void cexpr_note_address_of(expression_node* expr);
// Returns the chain it examined last.
c_type_node* cexpr_note_array_address(expression_node* expr);
void cexpr_note_modified_base(expression_node* expr);
void cexpr_note_pointer_args(expression_node* list);

// A deep copy whose nodes are initializer records (outliving the unit); a cast's target chain is
// copied into the run's pool. Null gives null.
expression_node* cexpr_copy_to_initializer_pool(const expression_node* expr);

// The next front-end temporary number of the file (1, 2, ...).
int32_t cexpr_next_temporary_number();

// The module initialiser (once per file): fills the tables, clears the state.
void cexpractions_module_init();
bool cexpractions_initialised();
// Back to the start state (tests).
void cexpractions_module_reset();

}  // namespace lor
