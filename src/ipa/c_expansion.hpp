// Cexpansion: the C view of an expansion in line. The translation of the saved symbols of the
// classes C produces (from the C scope rules: the caller's own symbol, a copy, or a refusal; whole
// structure and enum definitions copied or paired), and the binding of the formals to the actual
// arguments (substitution, copy or cast) with the result temporary.
#pragma once
#include <cstdint>

namespace lor {

struct c_type_node;
class expr_word;
struct expression_node;
struct statement_record;

void c_expansion_init();
bool c_expansion_initialised();
void c_expansion_clear_initialised();

// The caller's symbol for a saved symbol (classes 2 for the routine itself, 3, 10, 11, 12, 15,
// 21, 22, 23); 0 when the routine cannot be expanded.
int32_t cexp_translate_symbol(int32_t saved_symbol);
// The status of a saved symbol's name in the caller's scopes: 0 none usable, 1 a visible symbol
// that may not stand for it, 2 one that may (visible), 3 untranslatable (structure fields). A
// visible local that hides a global's name gives the name up (the names-changed flag).
int32_t cexp_address_status(int32_t saved_symbol, int32_t& visible);
// Whether a saved file-scope symbol may be the caller's symbol: one of internal linkage only in
// a caller unit of the routine's own file.
bool cexp_linkage_allows(int32_t saved_symbol, int32_t caller_symbol);

// Copies of a saved definition into the new caller tag, and pairings with an existing one.
void cexp_copy_structure(int32_t caller_tag, int32_t saved_tag);
void cexp_copy_enum_tag(int32_t caller_tag, int32_t saved_tag);
bool cexp_match_structure_fields(int32_t caller_tag, int32_t saved_tag);
void cexp_match_enum_members(int32_t caller_tag, int32_t saved_tag);
void cexp_match_field_tags(int32_t caller_field, int32_t saved_field);

// Sets the failure flag; every symbol made for the expansion becomes an unnamed plain integer
// variable that is never declared.
void cexp_fail();
void cexp_note_new_symbol(int32_t symbol);

// The type tests of the binding.
bool cexp_types_alike(const c_type_node* a, const c_type_node* b);
bool cexp_pointer_compatible(const c_type_node* formal, const c_type_node* actual);
// True when no cast from the actual's type to the formal's may be made.
bool cexp_cast_forbidden(const c_type_node* formal, const c_type_node* actual);
// An object actual (member access, subscript) whose type suits neither test: the failure flag
// and true.
bool cexp_object_unsuited(const c_type_node* formal, const expression_node* actual);
bool cexp_formal_actual_pointers(int32_t formal, const expression_node* actual);
bool cexp_actual_is_call(const expression_node* actual);
// True when the slot's actual was wrapped in a cast to the formal's type, or the expansion failed.
bool cexp_cast_actual(int32_t formal, expr_word* actual_slot);

// Binds the formals of the saved header statement to the call's actuals and makes the result
// temporary; answers through the failure flag and expansion_state.
void cexp_bind_formals(int32_t saved_header, statement_record* candidate);

}  // namespace lor
