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

// Operator codes (the `type_of_operation` of an expression node). One name per code; codes that
// no module names have none. L and R are the operands the operand tables mark; a field that is not
// marked holds the payload named in the comment.
enum : int32_t {
  op_none = 0,          // no operation; the code of a freed node
  op_ref_use = 1,       // variable reference, a plain use; `right` the symbol number
  op_ref_def = 2,       // variable reference, the target of an assignment
  op_ref_read = 3,      // grouped with 1 as a reading reference
  op_ref_list = 4,      // a variable named in a list or a declaration
  op_no_form = 5,                // written as nothing; its type and shape are left as set
  op_intrinsic_name = 6,  // an intrinsic named without arguments; `left` the intrinsic code
  op_stmt_function = 7,   // statement-function reference; `right` its number
  op_unary_plus = 8,    // R
  op_negate = 9,        // R
  op_cast = 10,         // R; `left` the C type node cast to
  op_add = 11,
  op_subtract = 12,
  op_multiply = 13,
  op_divide = 14,
  op_power = 15,
  op_concat = 16,       // concatenation (juxtaposed string literals in C)
  op_add2 = 17,                  // an arithmetic operator typed like op_add; no printed text
  // Relations 18..23 (op_is_relational).
  op_lt = 18,
  op_le = 19,
  op_eq = 20,
  op_ne = 21,
  op_gt = 22,
  op_ge = 23,
  op_not = 24,          // logical negation, R
  op_and = 25,          // logical and (C &&)
  op_and2 = 26,  // a logical operator typed like op_and; no printed text
  op_or = 27,           // logical or (C ||)
  op_xor = 28,          // logical exclusive or
  op_eqv = 29,          // logical equivalence
  op_neqv = 30,         // logical non-equivalence
  op_left_shift = 34,
  op_right_shift = 35,
  op_mod = 36,          // remainder (C %)
  op_bit_and = 37,
  op_bit_or = 38,
  op_bit_xor = 39,
  op_complement = 40,   // bitwise complement, R
  op_bit_eqv = 41,      // bitwise equivalence
  op_bit_neqv = 42,     // bitwise non-equivalence
  op_member = 43,       // member selection: `left` the structure, `right` the member reference
  op_deref = 44,        // R
  op_address = 45,      // R
  op_question = 46,     // conditional: the condition left, an op_colon node right
  op_colon = 47,        // the two alternatives of a conditional, L : R
  op_pointer_valued = 48,   // R, no printed form; pointer-valued (type 26)
  op_typed_like_operand = 49,  // R, no printed form; typed like its operand
  op_pointer_valued2 = 50,  // R, no printed form; pointer-valued (type 26)
  op_default_int_unary = 51,   // R, no printed form; typed with the default integer type
  op_default_int_unary2 = 52,  // the same
  op_default_real_unary = 53,  // R, no printed form; typed with the default real type
  op_subscript = 54,    // `left` the array or pointer, `right` the subscript (an op_list for several)
  op_paren = 55,        // parentheses, R
  op_star_subscript = 56,  // a leaf subscript that makes the reference array-valued, "*"
  op_minus_star_subscript = 57,  // the same, "-*"
  op_assumed_size = 58,   // the assumed-size declarator of a dimension in a declaration item
  op_bracket_subscript = 59,  // an array-valued subscript typed with the default integer type, "[" R "]"
  op_section = 60,        // section subscript: `left` the lower bound, `right` an op_section_upper
  op_section_upper = 61,  // `left` the upper bound of a section subscript
  op_section2 = 62,       // a further section subscript (array-valued)
  op_substring = 63,    // `left` the object, `right` a pair of the lower (left) and upper (right) bound
  op_call = 64,         // function call: `left` the function, `right` the argument list (op_list)
  op_intrinsic_call = 65,  // `left` the intrinsic code, `right` the argument list (op_list)
  op_argument_holder = 66,  // argument-list holder, R; a call form whose effects are not known
  op_reference_form = 67,   // typed and shaped like its left operand; base walks pass to the left
  op_list_holder = 68,      // list holder; its left list is untyped
  op_subroutine_call = 69,  // the call of a CALL statement: `left` the routine, `right` the arguments
  op_label_ref = 70,        // label reference; `right` the label
  op_ref_other = 71,        // a further symbol-reference form; `right` the symbol number
  op_list = 72,             // list cell: `left` the element, `right` the next cell
  op_range = 73,            // L : R
  op_pointer_pair = 74,     // POINTER declaration: `left` an op_ref_list of the pointer, `right` the pointee
  op_expanded = 75,         // marker of an expanded expression
  op_substituted_pair = 76,  // two expressions: the original left, its substituted value right (also
                             // a clause cell of a DO header)
  op_unmatched = 77,         // typed like its left operand; never matches without operands
  op_ipa_function = 78,      // marker of a routine handled interprocedurally
  op_conditional_assignment = 79,  // condition left, the governed assignment right
  op_transparent_typed = 80,  // transparent wrapper typed like its left operand; written as R
  op_placeholder = 81,       // a holder typed by the C type in `left`, R
  // Input/output control items 82..148 (keyword texts).
  op_io_control_list = 82,  // an I/O statement's control list (left) and item list (right); an item without keyword
  op_io_access = 83,
  op_io_associatevariable = 84,  // "ASSOCIATEVARIABLE="
  op_io_blank = 85,
  op_io_blocksize = 86,
  op_io_buffercount = 87,
  op_io_buffered = 88,
  op_io_bufs = 90,
  op_io_carriagecontrol = 91,    // "CARRIAGECONTROL="
  op_io_default_unit = 92,  // no keyword: the unit when none is given
  op_io_defaultfile = 93,
  op_io_direct = 94,
  op_io_disp = 95,
  op_io_dispose = 96,
  op_io_end = 97,
  op_io_err = 98,
  op_io_exist = 99,
  op_io_extendsize = 100,
  op_io_file = 101,
  op_io_fmt = 102,
  op_io_form = 103,
  op_io_formatted = 104,
  op_io_initialsize = 105,
  op_io_iolength = 106,
  op_io_iostat = 107,
  op_io_key = 108,
  op_io_keyed = 109,
  op_io_keyeq = 110,
  op_io_keyge = 111,
  op_io_keygt = 112,
  op_io_keyid = 113,
  op_io_keyle = 114,
  op_io_keylt = 115,
  op_io_keynxt = 116,
  op_io_keynxtne = 117,
  op_io_maxrec = 118,
  op_io_name = 119,
  op_io_named = 120,
  op_io_nextrec = 121,
  op_io_nml = 122,
  op_io_node = 123,
  op_io_nospanblocks = 124,
  op_io_num = 125,
  op_io_number = 126,
  op_io_opened = 127,
  op_io_organization = 128,      // "ORGANIZATION="
  op_io_readonly = 129,
  op_io_rec = 130,          // REC=, the record specifier
  op_io_recl = 131,
  op_io_recordsize = 132,
  op_io_recordtype = 133,
  op_io_sequential = 134,
  op_io_shared = 135,
  op_io_status = 136,
  op_io_strid = 137,
  op_io_type = 138,
  op_io_unformatted = 139,
  op_io_unit = 140,
  op_io_use = 141,
  op_io_useropen = 142,
  op_io_convert = 143,
  op_io_define_file = 144,
  op_io_u = 145,
  op_io_silent = 146,  // I/O items with no text, and no separator before them in a list
  op_io_silent2 = 147,  // the same
  op_io_value = 148,             // an I/O item written as its left operand
  op_type_carrier = 149,
  op_payload_item = 154,    // R; `left` a payload
  op_payload_item2 = 155,   // R; the low byte of `left` a payload
  op_type_carrier2 = 156,
  op_format_repeat = 157,        // a repeated group of FORMAT items: the count left, the items right
  op_decl_group = 158,      // named group of a declaration: `left` the structure or common block, `right` its list
  op_namelist_group = 159,  // `left` the namelist symbol, `right` a copy of its member list
  op_decl_item = 160,
  op_pointer_declarator = 161,  // L * R: a C declarator's pointer over the inner declarator in `left`;
  op_payload_leaf = 162,        // a leaf; the low 16 bits of `right` a payload
  op_star_leaf = 163,            // a leaf, "*"
                                // a declaration item's size or length suffix
  op_assumed_length = 164,  // the assumed length of a character length suffix
  // DO clause cells (`do_clause_cell`): the value left, the next cell right.
  op_do_index = 165,        // `left` the index reference
  op_do_initial = 166,
  op_do_limit = 167,
  op_do_step = 168,
  op_do_hic = 169,          // a further clause cell of a DO header, printed " (hic=" L ")"
  op_list_item = 170,  // a list-like item, written as nothing
  op_do_if = 171,           // run-time condition
  op_do_local = 172,        // local variable list
  op_do_lastlocal = 173,    // last-local variable list
  op_do_reduction = 174,    // reduction variable list
  // Per-loop placeholders 175..181: `left` the loop's block.
  op_loop_sdi = 175,        // "sdi#"
  op_tripcount = 176,       // "tc#", the trip count
  op_loop_index = 177,      // "i#", the iteration number counted from 0
  op_loop_li = 178,         // "l.i#"
  op_loop_ei = 179,         // "e.i#"
  op_loop_tt = 180,         // "tt#"
  op_raw_tripcount = 181,   // "ut#", the raw trip count
  op_constant = 182,        // constant; `left` the value of an integer constant
  op_array_reference_form = 183,  // a reference form that the array-reference pass rewrites
  op_assign = 184,          // `left` the target, `right` the value
  op_assign_to = 185,            // R " TO " L
  op_untyped_item2 = 186,   // the same
  op_dim_item = 187,        // "DIM="
  op_forall_item = 188,     // "FORALL=(" index ranges ")"
  op_mask_item = 189,       // "MASK="
  // Reduction nodes 190..194, 217, 221: `left` the block number (but 190), R.
  op_reduction = 190,
  op_c_reduction = 191,
  op_new_reduction = 192,
  op_reflexive_assign = 193,
  op_a_reduction = 194,
  op_clause = 195,          // directive clause cell: `left` the directive code, `right` the next cell
  op_heading = 196,         // heading of a unit header: `left` an op_heading_name, `right` the dummy arguments
  op_heading_name = 197,    // `right` an op_ref_list of the routine or entry name
  op_alt_return_label = 198,  // alternate-return label
  op_file_unit = 199,  // the file list of a program heading: "UNIT" `left` (a payload) ["[" R "]"]
  op_file_tape = 200,  // "TAPE" `left` (a payload) ["[" R "]"]
  op_file_input = 201,           // "INPUT"
  op_file_output = 202,          // "OUTPUT"
  op_file_punch = 203,           // "PUNCH"
  op_file_equate = 204,          // L "=" R
  op_ref_counted = 205,  // a symbol reference form counted by the reference walks: `right` the symbol, `left` a payload
  op_rlp = 206,  // "RLP", with "=" `right` when positive; a leaf compared by `right`
  op_guard_cell = 207,      // typed and shaped like its right operand
  op_csg = 208,  // "csg(" `right` "," `left` ")"
  op_csu = 209,  // "csu(" `right` "," `left` ")"
  op_vstart = 210,
  op_vstride = 211,         // `left` the block, R
  op_function_declarator = 212,  // a C declarator's function over the inner declarator in `left`'s left;
  op_data_repeat = 213,  // a repeated DATA value, untyped: L " * " R
                                 // in a DATA statement the pair of objects (left) and values (right)
  op_data = 214,            // a DATA statement's expression, R: a list cell holding the 212 pair
  op_event_action = 215,  // a leaf compared by `right`: 0 " .GO. ", 1 " .WAIT. "
  op_v_reduction = 217,
  op_paren_call = 218,           // "( " L "( " R " ) )"
  op_constant_leaf = 219,  // a constant-like leaf (the default real type when untyped), written as nothing
  op_vref = 220,            // L "Vref(" R ")"
  op_c_array_reduction = 221,
  op_array_constructor = 222,
  op_complex = 223,         // complex constructor from a real (left) and an imaginary (right) part
  op_io_fileopt = 224,
  op_heading_subroutine = 225,   // the name holder of a subroutine heading (op_heading_name's twin)
  op_derived_type_head = 226,  // the head of a derived-type declaration, "::"; `left` an op_ref_list of the type's name
  op_search_call = 227,     // a call that replaces a search loop; its parts 228..237
  op_search_a = 228,
  op_search_b = 229,
  op_search_expr1 = 230,
  op_search_expr2 = 231,
  op_search_ifexpr = 232,
  op_search_ifaction = 233,
  op_search_return = 234,
  op_search_continue = 235,
  op_search_else = 236,
  op_search_noelse = 237,
  op_io_stat = 238,              // "STAT="
  op_struct_value = 239,    // value of a structure type; `left` the structure symbol
  op_equals = 240,  // untyped: L " = " R
  op_unused = 241,          // no IR operation: a C operator without one, the sentinel index expressions,
                            // and the no-relation answer of the relation queries
  op_io_action = 242,
  op_io_advance = 243,
  op_io_delim = 244,
  op_io_eor = 245,
  op_io_pad = 246,
  op_io_position = 247,
  op_io_read = 248,
  op_io_readwrite = 249,
  op_io_size = 250,
  op_io_write = 251,
  op_structure_head = 252,  // a derived-type declaration head: `left` an op_ref_list of the structure, "( " L " ) "; `right` the declared variables
  op_decl_list = 253,  // list form of declarations (", "), walked through `right`
  op_function_call = 254,   // call of a function-typed expression (a pointer to a function allowed)
  op_pointer_assign = 255,  // " => "
  op_comma_pair = 256,           // " " L ["," R]
  op_pointer_assign2 = 257,      // " => ", a second pointer-style assignment
  op_use_only = 258,             // " ONLY : " R
  op_intrinsic_call2 = 259,  // intrinsic call of an intrinsic printed as a call (flag 0x400000)
  op_transparent = 260,  // transparent wrapper, printed as its operand R
  op_kept_type = 261,            // kept-type item
  op_infinity = 263,        // `left` the sign: +1, -1 or 0
  op_interval = 264,        // [L .. R], lower bound left, upper bound right
  op_typed_literal = 265,   // a literal leaf; `right` its payload
  op_string_constant = 266,  // `right` the constant-string record
};

// The variable references op_ref_use..op_ref_list.
constexpr bool op_is_reference(int32_t op) { return op >= op_ref_use && op <= op_ref_list; }
// The relations op_lt..op_ge.
constexpr bool op_is_relational(int32_t op) { return op >= op_lt && op <= op_ge; }
// The input/output control items (op_io_control_list, op_io_access ...).
constexpr int32_t op_io_items_first = 82;
constexpr int32_t op_io_items_last = 148;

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
  return op >= op_none && op < operator_code_count && operator_operand_tables.left[op] != 0;
}
inline bool op_has_right(int32_t op) {
  return op >= op_none && op < operator_code_count && operator_operand_tables.right[op] != 0;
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
