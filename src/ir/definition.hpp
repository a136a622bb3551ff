// Definition: the declaration statements the phases write for symbols they create or bring in
// after parsing (runtime routines, temporaries, expanded routines' symbols, C-layer symbols).
//
// A declaration is a non-executable statement whose expression is a head (operator 160: the
// keyword code in `left`, the declared type in `type`, the items along the chain of right
// operands), possibly under a size suffix (161: head, integer constant of the byte size). Items
// are argument-list cells (72). decl_build_symbol adds one symbol, by its class, to the open
// statement of its kind (type declaration, EXTERNAL-like lists, PARAMETER, COMMON, NAMELIST,
// statement functions), starting a new statement when the open one is full: 30 items per type
// statement and per keyword-75, keyword-28 and keyword-8 list, 5 per PARAMETER statement, 50
// members per COMMON statement.
//
// Statements go after positions the module keeps: the insertion point at the top of the unit
// (found once per unit), the PARAMETER anchor, the last declaration written, and the DATA and
// statement-function positions. definition_save_state / definition_restore_state carry the
// positions across the program-unit queue.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// Declaration keyword codes the module and its users name (the printers own their texts).
enum : int32_t {
  decl_kw_none = 0,
  decl_kw_type1 = 11,
  decl_kw_type2 = 17,
  decl_kw_type3 = 14,
  decl_kw_character = 21,
  decl_kw_complex = 24,
  decl_kw_common = 23,
  decl_kw_keyword8 = 8,
  decl_kw_external_both = 28,
  decl_kw_double_complex = 38,
  decl_kw_double = 40,
  decl_kw_external = 75,
  decl_kw_integer = 90,
  decl_kw_intrinsic = 96,
  decl_kw_logical = 101,
  decl_kw_pointer = 119,
  decl_kw_keyword120 = 120,
  decl_kw_real = 127,
  decl_kw_record = 128,
  decl_kw_dimension = 135,
  decl_kw_keyword147 = 147,
  decl_kw_derived_type = 149,
};

// Statement kinds the module writes.
enum : int32_t {
  decl_stmt_statement_function = 137,
  decl_stmt_common = 138,
  decl_stmt_record = 148,
  decl_stmt_parameter = 155,
  decl_stmt_declaration = 156,
  decl_stmt_namelist = 157,
  decl_stmt_pointer = 167,
};

// Limits per statement.
constexpr int32_t decl_type_item_limit = 30;
constexpr int32_t decl_parameter_item_limit = 5;
constexpr int32_t decl_list_item_limit = 30;
constexpr int32_t decl_common_member_limit = 50;

// --- Set-up and positions. ---

// Sets the flag, clears every position, slot, list and count and decl_mark_bit, and finds the
// insertion point from the unit's first statement (DATA stops, PARAMETER does not).
void definition_module_init();
bool definition_initialised();
void definition_set_initialised(bool value);
// Forgets everything (flag included), without looking at the unit; tests start clean with it.
void definition_module_reset();

// Finds the statement after which top-of-unit declarations go and empties every slot and list.
void decl_find_insertion_point(statement_record* start, bool data_stops, bool parameter_stops);
statement_record* decl_insertion_point();
void decl_set_insertion_point(statement_record* stmt);
statement_record* decl_parameter_anchor();
statement_record* decl_last_declaration();
void decl_set_last_declaration(statement_record* stmt);
statement_record* decl_data_position();
statement_record* decl_function_position();
// The statement-mark bit (0..31) that declarations get while the parallel-runtime switch is on.
int32_t& decl_mark_bit();
// The statement mark for a statement the module (or the structure kit) writes.
void decl_mark_statement(statement_record* stmt);
// The parallel words: the last COMMON head and statement and the last item added.
expression_node* decl_last_common_head();
statement_record* decl_last_common_statement();
expression_node* decl_last_item_added();

// last declaration when set, else the PARAMETER anchor when set, else the insertion point.
statement_record* decl_append_point();

// --- Building. ---

void decl_build_symbol(int32_t symbol);
// Appends the item to the statement of the slot, writing that statement first when the slot is
// empty (after the insertion point when keyword is 28 or at_top is set, which it becomes; else
// after decl_append_point, and it becomes the last declaration).
void decl_add_item(statement_record*& slot, int32_t keyword, expression_node* item, bool at_top, int32_t type,
                   int32_t symbol);
expression_node* decl_item(int32_t symbol, bool with_length, bool with_dimensions);
expression_node* decl_type_head(int32_t keyword, int32_t type, int32_t symbol);
// A bare head (operator 160) of the keyword and type, without operands.
expression_node* decl_head_node(int32_t keyword, int32_t type);
// A node of the operator without operands (58 assumed size, 164 length "*").
expression_node* decl_leaf_node(int32_t op);
int32_t decl_type_keyword(int32_t type, int32_t symbol);
expression_node* decl_bound_expr(int32_t bound_symbol);
// Sets the statement-function position from the first executable statement after the
// declarations (or the first statement function, when asked).
void decl_find_first_executable(bool stop_at_statement_functions);
// Writes a DATA-like statement at the DATA position; returns it.
statement_record* decl_data_statement(int32_t kind, expression_node* expression);
// The DATA item (operator 212 over the list of the object and the list of the value): in a list
// cell that is returned when list is set; otherwise written as a DATA statement whose expression
// is returned.
expression_node* decl_data_item(expression_node* object, expression_node* value, bool list);
void decl_common_block(int32_t common_block, bool no_statement);
void decl_parameter_item(int32_t constant);
statement_record* decl_record_variable(int32_t variable);
statement_record* decl_pointer_statement(int32_t pointer, int32_t pointee, bool list);
void decl_keyword8_list(int32_t symbol);
expression_node* decl_statement_function_expr(int32_t symbol);
statement_record* decl_last_implicit(statement_record* from, statement_record* to, bool& found);

// The blank common block: a common-block symbol without a name.
bool sym_is_blank_common(int32_t symbol);

// --- Across the program-unit queue. ---

// The module's saved state (a heap block of level 0).
struct definition_state;
definition_state* definition_save_state();
// Puts the saved state back, frees the block and clears the cell; nil does nothing.
void definition_restore_state(definition_state*& cell);

}  // namespace lor
