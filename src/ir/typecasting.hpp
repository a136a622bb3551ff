// Typecasting: makes an expression take a wanted type code, and retypes whole trees.
//
// A conversion wraps the expression in calls of conversion intrinsics (INT, DBLE, CMPLX), retypes
// it in place where no call is needed, or rewrites an integer constant to the new width. The
// conversion table says which intrinsic leads one step from a source type (row) towards a target
// type (column); the specific table names, for a generic intrinsic and a type, the specific
// intrinsic that serves it (with the defined intrinsics only MAX -> MAX0 and MIN -> MIN0 for type
// 14). Both are built once per input file by typecasting_module_init, after the intrinsic table
// and the default type codes are set.
#pragma once
#include <cstdint>

namespace lor {

class expr_word;
struct expression_node;

constexpr int32_t retype_only_code = 393;  // conversion table: set the type field, no call

struct conversion_tables_type {
  int32_t conversion_table[28][28];    // [source type][target type]: an intrinsic code, 393 or 715
  int32_t specific_table[716][28];     // [generic][type]: the specific intrinsic; its own row: none
};
const conversion_tables_type& conversion_tables();

// Builds both tables and sets the initialised flag.
void typecasting_module_init();
bool typecasting_initialised();

// Converts the expression the cell holds (an operand field, or a caller's variable) to the target
// type. changed: a conversion call was inserted; failed: no conversion is known, or it needed a
// fourth step. A target of 0 changes nothing.
void typecast_operand(expr_word& cell, int32_t target_type, std::uint8_t& changed, std::uint8_t& failed,
                      int32_t mode);
void typecast_operand(expression_node*& cell, int32_t target_type, std::uint8_t& changed, std::uint8_t& failed,
                      int32_t mode);
// The conversion loop on the cell; sets typecast_changed and ORs into typecast_failed.
void typecast_insert_conversions(expr_word& cell, int32_t target_type);
void typecast_begin(expression_node* expression, bool retype);
void typecast_end(expression_node* expression);

// Retypes the tree bottom-up: every operator's operands get the type the operator needs and generic
// intrinsics take their specific forms. The root node itself is never replaced.
void typecast_tree(expr_word& cell, bool retype, std::uint8_t& changed, std::uint8_t& failed, int32_t mode);
void typecast_tree(expression_node*& cell, bool retype, std::uint8_t& changed, std::uint8_t& failed, int32_t mode);
void typecast_tree_walk(expression_node* node);
// The type of the operands taken together: the result type of their difference.
int32_t typecast_common_operand_type(expression_node* node);
// Gives at most count cells (all for a negative count) the type, converting their arguments.
void typecast_argument_list(expression_node* first_cell, int32_t type, int32_t count);
// Replaces the intrinsic of a call (operator 65) by its specific form for the type; false when
// there is none. Another operator is the internal error "not an intrinsic function call ".
bool typecast_select_specific(expression_node* call, int32_t type);
// The real type that goes with a type: 22 gives 19, 21 gives 18, every other code 17.
int32_t typecast_select_real_type(int32_t type);

// Registration steps of the initialiser.
void conversion_register(int32_t source_type, int32_t code);
void specific_register(int32_t generic, int32_t result_type, int32_t specific, int32_t argument_type);

// The flags of the last begin..end bracket and the mode word of the last public call.
bool typecast_failed();
bool typecast_changed();
int32_t typecast_mode();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void typecasting_module_reset();

}  // namespace lor
