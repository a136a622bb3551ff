// Operatortables: which operand fields of an expression node hold operands, per operator code,
// and the printed forms of the operators.
//
// Every generic walk over expression trees (copy, free, search, retype, print) descends into
// exactly the fields these two tables mark: `left` when the left table marks the operator,
// `right` when the right table does. A field that is not marked may still hold a payload (a
// symbol number, an intrinsic code, a C type, a block); no walk treats it as a node.
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t operator_code_count = 267;  // operator codes 0..266

// Operator codes that other modules name.
enum : int32_t {
  op_none = 0,          // no operation; the code of a freed node
  op_ref_use = 1,       // variable reference, a plain use
  op_ref_def = 2,       // variable reference, the target of an assignment
  op_ref_read = 3,      // grouped with 1 as a reading reference
  op_ref_list = 4,      // a variable named in a list or a declaration
  op_intrinsic_name = 6,
  op_stmt_function = 7,
  op_negate = 9,
  op_cast = 10,
  op_add = 11,
  op_subtract = 12,
  op_multiply = 13,
  op_divide = 14,
  op_power = 15,
  op_concat = 16,
  op_lt = 18,
  op_gt = 22,
  op_ge = 23,
  op_not = 24,
  op_member = 43,
  op_deref = 44,
  op_address = 45,
  op_subscript = 54,
  op_paren = 55,
  op_section = 60,
  op_section_upper = 61,
  op_substring = 63,
  op_call = 64,
  op_intrinsic_call = 65,
  op_list = 72,
  op_range = 73,
  op_unmatched = 77,
  op_conditional_assignment = 79,  // condition left, the governed assignment right
  op_type_carrier = 149,
  op_type_carrier2 = 156,
  op_decl_item = 160,
  op_loop_index = 177,
  op_constant = 182,
  op_assign = 184,
  op_clause = 195,
  op_heading = 196,
  op_heading_name = 197,
  op_complex = 223,
  op_unused = 241,
  op_function_call = 254,
  op_intrinsic_call2 = 259,
  op_string_constant = 266,
};

struct operator_operand_tables_type {
  std::uint8_t left[operator_code_count];
  std::uint8_t right[operator_code_count];
};

extern operator_operand_tables_type operator_operand_tables;

// Builds both tables: every entry 1, then the entries of the operators without that operand 0.
// Also puts the free list of expression nodes back to empty.
void expr_operator_tables_init();
bool operator_tables_initialised();

// Whether the operator has an operand in `left` / `right`; false for a code outside 0..266.
inline bool op_has_left(int32_t op) {
  return op >= 0 && op < operator_code_count && operator_operand_tables.left[op] != 0;
}
inline bool op_has_right(int32_t op) {
  return op >= 0 && op < operator_code_count && operator_operand_tables.right[op] != 0;
}

// The printed form of an operator, for the printers of the output subsystem.
//
// `c_form` is the C printer's form as a template: "%L" and "%R" stand for the printed left and
// right operands, "%l" and "%r" for the payload words in `left` and `right` printed as numbers,
// "%N" for the name of the symbol in `right`, "%I" for the name of the intrinsic code in `left`,
// "%T" for the C type in `left`, "%B" for the number of the block in `left`, "%S" for the
// directive text of the code in `left`, "%V" for the value of the constant, "%G" for the sign
// text of an infinity ("+INF", "-INF" or "UNK"). nullptr: the C printer has no form for the
// operator and counts the node as unprintable. `precedence` is that of the printers' operator
// table (0: the text is no entry of it); `prefix` marks the prefix operators. `fortran_form` is
// the form of the Fortran-syntax printer, in the same notation, nullptr when it has none.
struct operator_form {
  const char* c_form;
  int32_t precedence;
  bool prefix;
  const char* fortran_form;
};

const operator_form& operator_printed_form(int32_t op);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void operator_tables_module_reset();

}  // namespace lor
