// C declarations printer. Writes C declarations for the symbols of the IR: function
// headers, the declarations of a scope (the file scope, a function's scope, a region routine's),
// old-style parameter declarations, structure, union and enumeration definitions, typedefs and
// variables with their storage classes and initializers.
//
// It decides which symbols get a declaration (cprint_symbol_is_declarable), declares first what
// a declaration needs (structure and enumeration tags, typedefs, the symbols an initializer uses),
// joins the declarators of one unnamed structure or enumeration type into one declaration (the
// open list, closed by cprint_end_declaration_list), writes "#pragma pack( n )" before a structure
// whose packing value changes and, with line directives on, "# N "file"" lines before declarations.
// All text goes through cprint_output with no output context; types through cprint_types,
// initializers and bounds through cprint_expression. Initializer lists, scope chains and type chains
// are walked without recursion on their long arms.
//
// Symbol words read: class, scope_next, type, flags (flag_value_is_expression: a text symbol of
// class 0; flag_generated: referenced, set by the marking pass on symbols made after parsing;
// flag_value_known: an enumerator's integer value; flag_auto; flag_ipa_copy: never declared),
// flags2 (the VAX attributes and the variant bits), cflags (cflag_extern, cflag_typedef,
// cflag_string_literal: never declared, cflag_static, cflag_register; cflag_tag_is_union), name,
// value_expr (the initializer, or a text symbol's expression), value, level, the member and
// enumerator links (rank, dims, last_sym, next_sym).
//
// The printer marks live in the symbol's decl_link word (the output step's declaration scratch);
// the bits are named below. The printed mark persists with the symbol, so a file-scope symbol is
// declared once per output file; a file-scope symbol printed while only declared (extern without
// initializer, tentative, an incomplete array, a structure or enumeration without its body) keeps
// the state it was printed in and, when it is later completed, is declared again, complete, by the
// next unit's cprint_declare_file_scope.
//
// Lazy initialisation: cprint_decl_module_init runs on first use; the unit printer runs it when its
// flag is clear and clears the flag again at its end, so each unit starts with no open list, the
// last packing value 0, parameter mode and cprint_force_declarations off.
#pragma once
#include <cstdint>

namespace lor {

struct c_type_node;
struct expression_node;
struct scope_record;
struct symbol_record;

// --- Printer marks (bits of symbol_record::decl_link). ---
constexpr std::intptr_t cprint_mark_trace_printed = 0x1;      // printed (trace form)
constexpr std::intptr_t cprint_mark_no_initializer = 0x2;     // declared without its initializer
constexpr std::intptr_t cprint_mark_dependencies = 0x4;       // its dependencies were declared
constexpr std::intptr_t cprint_mark_forward = 0x8;            // a forward declaration was written
constexpr std::intptr_t cprint_mark_in_progress = 0x10;       // its declaration is being written
constexpr std::intptr_t cprint_mark_printed = 0x100;          // the declaration has been written
// What a file-scope declaration held when it was printed (compared when it may have been completed).
constexpr std::intptr_t cprint_mark_had_initializer = 0x1000;  // with its initializer
constexpr std::intptr_t cprint_mark_was_definition = 0x2000;   // not extern
constexpr std::intptr_t cprint_mark_had_body = 0x4000;         // a tag with members or enumerators
constexpr std::intptr_t cprint_mark_was_complete = 0x8000;     // no array of unknown count
constexpr std::intptr_t cprint_mark_completion_bits = 0xF000;
constexpr std::intptr_t cprint_mark_awaits_completion = 0x10000;  // printed only declared

// --- Deciding and declaring. ---

// Whether the symbol gets a declaration: class 0 only as a text symbol; never classes 2, 4, 16, 18,
// 19, 22; otherwise unless it has no C type and is no structure, was made after parsing and is not
// referenced (force off), was printed (force off), is marked never declared, or is a variant
// structure. The host compiler's predefined names (__builtin_va_list, __va_list_tag) never are.
bool cprint_symbol_is_declarable(const symbol_record* symbol);
bool cprint_symbol_is_declarable(int32_t symbol);

// Declares what s needs first (cprint_declare_dependencies with the context symbol c and
// declare_tags), then s itself unless it was printed. parameters: a function definition's
// parameter list (nil otherwise); no_initializer: declare it without its initializer.
void cprint_declare_symbol(int32_t s, const expression_node* parameters, bool no_initializer, int32_t context,
                           bool declare_tags);
// Writes the declaration of s (text symbols, structures, enumerations, function headers, variables).
void cprint_declaration(int32_t s, const expression_node* parameters, bool no_initializer, bool declare_tags);
// The structure, enumeration and typedef declarations s's type needs, once per symbol.
void cprint_declare_dependencies(int32_t s, int32_t context, bool declare_tags);
// The walk of cprint_declare_dependencies over one type chain.
void cprint_declare_type_dependencies(const c_type_node* chain, int32_t s, bool s_is_typedef, int32_t context,
                                      bool through_pointer, bool declare_tags);
// The symbols s's initializer refers to, declared before s.
void cprint_declare_initializer_symbols(int32_t s);

// --- Scopes and lists. ---

// The declarations of a scope: cprint_declare_scope_symbols of its first symbol, then the open
// list is closed.
void cprint_declare_scope(const scope_record* scope);
// The same for the outermost (file) scope; the unit printer calls it once per unit. It first
// reopens the file-scope symbols printed only declared that have been completed since.
void cprint_declare_file_scope();
// Follows the scope chain from `first` (skipping class 19) up to the first symbol of an earlier
// unit that was printed, and declares the declarable ones not yet printed, oldest first.
void cprint_declare_scope_symbols(int32_t first);
// Old-style parameter declarations: for each symbol reference of the list (op_list cells linked
// through right), cprint_declare_symbol; "static " is not written meanwhile.
void cprint_declare_list_symbols(const expression_node* list);
// When a declaration list is open: ";" and cprint_decl_new_line; the list is closed.
void cprint_end_declaration_list();
// cprint_flush_line and cprint_new_line with a blank label.
void cprint_decl_new_line();

// --- What other printers use. ---

// Writes the symbol's name; an unnamed structure (class 21) is written as its body, an unnamed
// enumeration tag (class 23) as its body, any other unnamed symbol as nothing.
void cprint_symbol_name(int32_t s);
// "{ ", the members one level deeper, "} " (only when the structure has members); marks s printed.
void cprint_struct_body(int32_t s);
// " { " the enumerators " }" with only the values that do not follow from the previous one;
// marks s printed.
void cprint_enum_body(int32_t s);
// Storage-class words of s ("typedef ", "static ", "extern " ... and the VAX words).
void cprint_storage_class(int32_t s, bool has_initializer);
// An initializer: a list as "{ " elements ", " " }" (a new line before a nested list and after
// every 16 elements of a line), anything else as one expression.
void cprint_initializer(const expression_node* initializer);
// "#pragma pack( n )" on a line of its own when s's packing value differs from the last written.
void cprint_pack_pragma(int32_t s);
// The line directive of a declaration (line directives on only).
void cprint_symbol_line_directive(int32_t s);
// Whether s can join the open declaration list.
bool cprint_joins_declaration_list(int32_t s);
// Whether the chain's base is an unnamed structure, union or enumeration.
bool cprint_anonymous_tag_base(const c_type_node* chain);
// Whether the expression refers to a symbol whose declaration is in progress.
bool cprint_expr_mentions_pending(const expression_node* expression);
// Whether the expression holds an annotation node (op_clause) numbered 257 or 890.
bool cprint_expr_has_hidden_annotation(const expression_node* expression);

// The marking pass of a region routine's header: mark mode makes the symbols the expression (and
// their types) refer to declarable again; unmark mode takes the referenced bit back.
enum cprint_mark_mode : int32_t {
  cprint_mark_mode_mark = 0,
  cprint_mark_mode_unmark = 1,
};
void cprint_mark_referenced_symbols(const expression_node* expression, cprint_mark_mode mode);

// Its printed mark, unless cprint_force_declarations is on (then false).
bool cprint_symbol_printed(int32_t s);
// While on, printed symbols and symbols made after parsing are declared again (the statement
// printer sets it around a private-variable list).
bool& cprint_force_declarations();

// A forward declaration "struct name ;" of a tag not yet declared (nothing calls it).
void cprint_forward_tag(int32_t s);

// Positions the read column of a text unit: reads its next line when it holds none, then sets the
// column to min(column - 1, line length) when the column is positive; a column past the line sets
// the unit's end-of-line flag (nothing calls it).
void unit_seek_column(int32_t unit, int32_t column);

// --- Life. ---

// Closes the list, last packing value 0, no seen table, parameter mode and force off; sets the flag.
void cprint_decl_module_init();
bool cprint_decl_initialised();
// The unit printer clears the flag again after a unit when it ran the initialiser itself.
void cprint_decl_set_initialised(bool value);
// Back to the start state, before any initialiser ran (tests start each case clean).
void cprint_decl_module_reset();

}  // namespace lor
