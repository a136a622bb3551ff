// Global utilities: compiler temporaries, the C type of a temporary, private copies of the local
// variables of a statement range, and small symbol utilities (an integer as text in any base,
// the constant symbol of an integer, two type and symbol tests).
//
// A temporary is a scalar variable (class 15, shape 2) with flag_generated. Localizing renames,
// within a statement range, every expanded local variable whose first access in the range is a
// store to one fresh variable, and lists the fresh variables on the enclosing "start using
// temporaries" (104) and "stop using temporaries" (105) statements. A variable that is read
// before it is stored keeps its name; so does every symbol of the file level
// (kept_symbol_count and below).
#pragma once
#include <cstdint>

namespace lor {

struct adt_header;
struct c_type_node;
struct expression_node;
struct statement_record;

// A new temporary of the type (sym_new without template); returns its number.
int32_t sym_new_temp(int32_t type_code, bool is_unit_symbol);
// A temporary of the expression's type that also takes the expression's C type.
int32_t sym_new_temp_like(const expression_node* expression, bool is_unit_symbol);
// Gives the symbol the C type of the expression (adjusted as a parameter type): its IR type and,
// for a structure, its struct_def. Returns the chain recorded for the symbol; nil when the
// expression has no C type (the symbol is left alone).
c_type_node* sym_take_ctype_of_expr(const expression_node* expression, int32_t symbol);

// Renames the locally stored variables of first..last (lexical order, both included).
void stmt_range_localize_symbols(statement_record* first, statement_record* last);
// One expression of that pass (only meaningful inside stmt_range_localize_symbols).
void expr_localize_symbols(expression_node* tree);
// Lists the container's new variables on the kind-104 statement enclosing first and on its
// kind-105 statement. Nothing when the container is empty, when no start statement encloses
// first, or when the start statement has no stop statement after it.
void temporaries_list_locals(statement_record* first, statement_record* last, adt_header* container);

// Writes the value in the base (2..36; digits 0-9 then A-Z, a minus sign in front when negative)
// into the field of field_length characters, left-justified, blank-padded and cut to the field;
// returns the length of the text. A base outside 2..36 writes four blanks (as far as the field
// holds them) and returns 0.
int32_t int_to_text(int32_t value, char* field, int32_t field_length, int32_t base);
// The value's decimal text entered as an integer literal constant (literal kind 2).
int32_t sym_constant_from_int(int32_t value, int32_t& number);

// Codes 4 to 16: character, Hollerith, the logicals and the integers.
bool type_is_integral(int32_t type_code);
// cflags bit 0x2 (static), or level 0.
bool sym_is_static_storage(int32_t symbol);

// Sets the module's flag and clears its scratch state; the phases run it before they start.
void global_utilities_module_init();
bool global_utilities_initialised();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void global_utilities_module_reset();

}  // namespace lor
