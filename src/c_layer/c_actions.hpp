// Cactions: the services of the C actions (symbols and scopes, unit boundaries, the expression,
// statement and type builders) that the C parser's rules call directly.
//
// Seam. The symbol, type, expression and statement building of the C actions is not built yet.
// What stands here does the conservative minimum that parsing needs:
// - ordinary names, tags, members and labels get symbol numbers of this module, entered per scope;
//   a symbol declared with the typedef specifier is a typedef name, which the scanner's typedef
//   test asks for through Cactions_istypedef (the innermost declaration of a name decides);
// - "__builtin_va_list", a builtin type of the host compiler that survives preprocessing, is a
//   predefined typedef name at file level;
// - scopes open and close as the rules say; the end of a unit closes every scope but the file's;
// - type nodes are plain nodes of the parser's per-unit pool;
// - no IR expression, statement or directive is built: builders give back no expression and
//   leave the fragments empty.
#pragma once
#include <cstdint>

#include "c_layer/c_scanner.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

// Name spaces of the C actions.
constexpr int32_t cactions_space_ordinary = 0;
constexpr int32_t cactions_space_tag = 2;
constexpr int32_t cactions_space_member = 3;
constexpr int32_t cactions_space_label = 5;
constexpr int32_t cactions_space_literal = 6;

// --- Units and scopes. ---

// Start and end of a program unit. The start also makes this module the scanner's typedef test.
void cactions_unit_begin();
void cactions_unit_end();

void cactions_scope_open();
void cactions_scope_close();
// The intermediate representation's closing of the current symbol scope, which the declarator
// rules of parameter lists call with four zeros; here it closes the C actions' current scope.
void scope_leave(int32_t a, int32_t b, int32_t c, int32_t d);
// The number of scopes open above the file's (0 at file level).
int32_t cactions_scope_depth();

// --- Symbols. ---

// Looks the name up in the space of the current scope and enters it there when absent; returns the
// symbol number (1 and up).
int32_t cactions_declare_name(counted_string name, int32_t space);
// A new unnamed symbol; returns its number.
int32_t cactions_new_symbol();
int32_t cactions_new_anonymous_symbol();
// Declares (or, with only_check 1, only checks the initializer of) a symbol with its type and its
// specifier words. Here: records whether the symbol is a typedef (word C bit 0x4) and its words.
void cactions_declare_symbol(int32_t symbol, c_type_node*& type, int32_t& word_a, int32_t& word_b,
                             int32_t& word_c, std::uint8_t in_structure, int32_t definition,
                             expression_node* initializer, int32_t line, int32_t only_check);
// True when the name's innermost ordinary declaration is a typedef: its symbol, type and words,
// word C without the bits 0x4 and 0x100.
bool Cactions_istypedef(counted_string name, cscan_typedef_info& info);
bool cactions_symbol_in_current_scope(int32_t symbol);

void cactions_remember_parameters();
void cactions_restore_parameters();
void cactions_note_tag_declaration(c_type_node* type);
void cactions_main_program();
void cactions_asm_definition(expression_node* expression);

// --- Types. ---

// ORs into the qualifier word the ctype_qualifier_bits of the three specifier words (const,
// volatile, signed, unsigned, register, static, extern, the VAX classes, restrict). The parser asks
// it for int nodes only; what pointer nodes skip comes with the C actions' own version.
void ctype_specifier_bits(int32_t kind, int32_t word_a, int32_t word_b, int32_t word_c,
                          std::uint32_t& qualifiers);

// --- Expressions, statements and loops. ---

// The IR of an operator over two IR operands, storing the result's C type; none here.
expression_node* cexpr_build_operator(expression_node* left, int32_t op, expression_node* right,
                                      c_type_node** type);
// List building of IR expressions; the list comes back unchanged here.
expression_node* cexpr_list_append(expression_node* list, expression_node* expression);
expression_node* cexpr_list_append_tail(expression_node* list, expression_node* expression);

void citer_push_loop_context(int32_t kind, int32_t line);
void cside_emit_pending_directives(token_record* statement);
// The source line that statements made next receive.
void cstmt_set_current_line(int32_t line);
int32_t cstmt_current_line();

// Start of a run (and of each test): no symbols but the predefined ones, file scope only.
void cactions_reset();

// Back to the start state, before any run began (tests start each case clean).
void cactions_module_reset();

}  // namespace lor
