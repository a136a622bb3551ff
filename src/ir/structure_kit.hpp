// Structure kit: structure (record) types built field by field, variables of a structure type, and
// the declaration statements of an existing structure.
//
// A structure is a symbol of class 21: `rank` its size in bytes so far (the offset of the next
// field), `length` its alignment (the least common multiple of its fields' alignments), `dims`
// its first field, `last_sym` its last field. A field is a symbol of class 22 in name space 3:
// `value` its structure, `offset` its byte offset, `last_sym` its size, `next_sym` the next field,
// `cflags` the union and map marks (0x1000 a union begins at it, 0x4000 a map begins at it, 0x8000
// a map ends after it, 0x2000 a union ends after it).
//
// Layout follows the host's natural alignment: a field of alignment 0 is aligned to its type's
// natural alignment (its size; half the size for a complex type, the pointer size for a
// structure-typed field), padding goes into character-array fields named "%FILL", and the end of
// a structure pads its size to the structure's alignment, so sizes and offsets agree with the host
// C compiler's for the same struct. An alignment of 1 packs the field. Maps of a union all begin
// at the union's start; the union's size is its largest map.
//
// Every building operation writes its statement after the position statement and makes it the
// position statement; a nested structure is written before the header of the structure that
// contains it. Statements are declarations of the Definition module (definition.hpp).
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"
#include "ir/symutil.hpp"

namespace lor {

struct expression_node;
struct statement_record;

// structkit_state codes.
enum : int32_t {
  structkit_idle = 0,
  structkit_begun = 1,
  structkit_nested_pending = 2,
  structkit_field_added = 3,
  structkit_ended = 4,
  structkit_variable_declared = 5,
  structkit_union_begun = 6,
  structkit_map_begun = 7,
  structkit_map_ended = 8,
  structkit_union_ended = 9,
};

// Keywords of structure declarations (their statement kinds are named in ir/stmtutil.hpp).
enum : int32_t {
  structkit_kw_structure = 144,
  structkit_kw_end_structure = 64,
  structkit_kw_end_type = 66,
  structkit_kw_union = 151,
  structkit_kw_end_union = 67,
  structkit_kw_map = 102,
  structkit_kw_end_map = 59,
};

// --- Building a structure. ---

// Begins the structure of the name (name space 2, or 7 when not tagged) and returns its symbol;
// nested saves the context of the structure being built, whose field the new structure becomes
// when it ends.
int32_t structkit_begin_structure(counted_string name, int32_t line, bool tagged, bool nested);
// Aligns the structure's size for a field of the type (alignment 0: the type's natural one).
void structkit_align_field(int32_t type, int32_t alignment);
// The common step of the add operations: bounds nil for a scalar field; structure for type 27.
int32_t structkit_add_field(counted_string name, int32_t type, int32_t size, const bound_pair* bounds,
                            int32_t element_count, int32_t rank, int32_t structure, expression_node* initial_value,
                            bool descriptor);
int32_t structkit_add_scalar_field(counted_string name, int32_t type, int32_t size, expression_node* initial_value,
                                   int32_t alignment, bool descriptor);
int32_t structkit_add_array_field(counted_string name, int32_t type, int32_t element_size, const bound_pair* bounds,
                                  int32_t element_count, int32_t rank, int32_t alignment, bool descriptor);
int32_t structkit_add_record_field(counted_string name, int32_t structure, int32_t alignment, bool descriptor);
int32_t structkit_add_record_array_field(counted_string name, int32_t structure, const bound_pair* bounds,
                                         int32_t element_count, int32_t rank, int32_t alignment, bool descriptor);
// An unnamed field of the structure's type, aligned to the structure's alignment.
int32_t structkit_add_nested_field(int32_t structure);
// n > 0: a "%FILL" field of n characters.
void structkit_add_padding(int32_t n);
// Writes END STRUCTURE. For a nested structure the outer context comes back and, when it was
// pending, the finished structure becomes its field, whose number nested_field receives (0
// otherwise); else END STRUCTURE becomes the Definition module's insertion point. Returns the
// END STRUCTURE statement.
statement_record* structkit_end_structure(int32_t& nested_field);
void structkit_begin_union();
void structkit_begin_map();
void structkit_end_map();
void structkit_end_union();
void structkit_reset();

// --- Variables of a structure type. ---

int32_t structkit_declare_record(int32_t structure);
int32_t structkit_declare_record_array(int32_t structure, const bound_pair* bounds, int32_t rank);
int32_t structkit_new_record_variable();
int32_t structkit_new_record_array(const bound_pair* bounds, int32_t rank);
statement_record* structkit_record_statement(expression_node* item);

// --- Declaring an existing structure. ---

// Writes the structure's declaration (derived-type form with flags2 0x1000, else the STRUCTURE
// form) before the place, or after the given statement, or after the Definition module's last
// declaration position. True when the symbol number is below 1; a number above the table does
// nothing; a symbol of another class than 21 is the internal error "Not a STRUCTURE".
bool structkit_declare_structure(int32_t structure, statement_record* place, statement_record* after,
                                 bool attributes);
void structkit_declare_record_structure(int32_t structure);
void structkit_declare_derived_type(int32_t structure, bool attributes);
statement_record* structkit_marker_statement(int32_t keyword, int32_t kind, statement_record* before);
expression_node* structkit_bound_expr(int32_t bound_symbol);
void structkit_set_position();
void structkit_push_context();
void structkit_pop_context();

// --- State. ---

void structure_kit_module_init();
bool structure_kit_initialised();
int32_t structkit_state();
int32_t structkit_current_structure();
statement_record* structkit_position();
statement_record* structkit_header();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void structure_kit_module_reset();

}  // namespace lor
