// Cdecl: C declarations from token lists. The declaration rules of the parser hand it specifier
// tokens, declarators with their chains of derived types, pointer chains, parameter lists,
// structure member lists and enumerator lists as they are parsed. It collects the specifier
// keywords into the three specifier words of a token, builds and combines type chains, declares
// symbols, members, enumerators and tags through the C actions, records function prototypes and
// checks calls against them, checks old-style parameter declarations, resolves member references
// and offsetof, and gives identifiers, constants and strings their IR expression and C type.
//
// A declarator token carries its symbol in `symbol` and its derived nodes (outermost last
// pushed, first in the chain) in exp.exp_type; a function node keeps its declarator's parameter
// tokens (a permanent copy) in parameter_tokens.
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "ir/symutil.hpp"

namespace lor {

// The specifier words of the keywords (token_record words A, B and C) become the symbol's flags,
// flags2 and cflags; their bits are the symbol record's (flag_auto ... cflag_const, symutil.hpp).

// k_print_flags of specifier tokens.
constexpr int32_t cdecl_print_psect_name = 16;
constexpr int32_t cdecl_print_align_byte = 32;

// --- Names and primaries. ---

// The token's symbol in the name space (0 ordinary, 2 tag, 5 label, 6 literal; an ordinary name
// inside a structure body outside an enumerator list is a member, space 3) into `symbol`; the
// type and the words A, B, C are cleared.
void cdecl_bind_identifier(token_record* token, int32_t space);
void cdecl_unnamed_field(token_record* token);
// The IR expression and C type of an identifier, constant or string literal.
void ctoken_make_primary(token_record* token, int32_t space, std::uint8_t implicit_function);
// A copy of the token tree in the parser's permanent pool (types in the run's type pool); null
// for null.
token_record* ctoken_permanent_copy(const token_record* token);

// --- Specifiers. ---

void cdecl_add_specifier_keyword(token_record* token, int32_t keyword_code);
void cdecl_set_base_type(token_record* token, int32_t kind, int32_t tag, int32_t reference_flag);
void cdecl_mark_variant_struct(token_record* token);
void cdecl_mark_variant_union(token_record* token);
void cdecl_set_alignment(token_record* argument);
void cdecl_expand_typedef_name(token_record* type_name);
// The value of the last _align argument (0 byte ... 9 page, 8 after a bad argument).
int32_t cdecl_alignment();

// --- Declarators. ---

// Appends list 2 at the end of list 1's right-arm chain; nothing when list 1 is null.
void cons_token_lists(token_record* list1, token_record* list2);
void cdecl_push_derived_type(token_record* token, int32_t kind, token_record* operand);
void clean_pointers(token_record* pointer_chain, token_record* declarator);
void cdecl_clear_declarator(token_record* token);
c_type_node* combine_type_lists(c_type_node* base, c_type_node* declarator_chain);
void ctype_copy_chain_into(c_type_node* chain, c_type_node*& destination, int32_t pool);
// cdecl_define_prototype for every function node of the chain, innermost first.
void cdecl_define_nested_prototypes(c_type_node* chain, token_record* declarator);
void declare_symbol(token_record* specifier, token_record* declarator, int32_t definition,
                    expression_node* initializer, int32_t only_check);
void cdecl_scope_open();
void cdecl_scope_close();

// --- Structures, unions and enumerations. ---

void cdecl_open_tag_body(token_record* tag, int32_t enumeration);
void cdecl_struct_depth_inc();
int32_t struct_nesting_count();
// Enters every member of the list in the structure (error 84 on a member named like a later one).
void add_fields(int32_t structure, token_record* members);
void finish_struct(token_record* specifier, token_record* tag, token_record* members);
void cdecl_set_aggregate_kind(std::uint8_t is_struct);
void cdecl_declare_fields(token_record* specifier, token_record* declarators);
void cdecl_enum_begin(std::uint8_t globalref);
void cdecl_finish_enum(token_record* result, token_record* tag, token_record* enumerators,
                       std::uint8_t globalref);
void cdecl_declare_enumerator(token_record* enumerator, expression_node* value);
void cdecl_declare_enumerator_value(token_record* enumerator, token_record* value, std::uint8_t globalref);
// Returns the new enumerator, whose left arm links the preceding ones.
token_record* cdecl_append_enumerator(token_record* preceding, token_record* enumerator);

// --- Functions, members, calls. ---

void cdecl_check_old_style_parameters(token_record* function, token_record* declarations);
void cdecl_define_prototype(token_record* declarator, const char* name, std::uint8_t definition,
                            c_type_node* function_node);
void cexpr_resolve_member(token_record* structure, token_record* member, int32_t op);
// offsetof(type, member designators): designators is null or the list (through `right`) of the
// steps after the first member: a member name, or a '[' token holding its index expression.
void cexpr_make_offsetof(token_record* type, token_record* member, token_record* result,
                         token_record* designators = nullptr);
void cdecl_check_call(token_record* call);

// The library pass (the inline/IPA library's units) records no prototypes and compares no calls;
// it gives each function node its parameter type list instead. Off in the per-file pass.
void cdecl_set_library_pass(bool on);
bool cdecl_library_pass();

// Start of a unit's parse: no open structure body. Start of a run: also the enumeration state.
void cdecl_unit_reset();
void cdecl_reset();

}  // namespace lor
