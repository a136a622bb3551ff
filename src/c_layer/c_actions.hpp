// C actions: program-unit boundaries, block scopes and the symbols carried across units, on the
// IR's symbol table; the typedef test the scanner asks; and the services the parser's rules call
// directly.
//
// The parser reads a file one program unit at a time (the file-level declarations in front of a
// function, and the function). cunit_start runs before its first token: the symbols the previous
// routine made are dropped (or, with keep_file_scope_symbols, the external ones are carried over
// under new numbers), the per-unit C type data is handed back, and the marks are set. cunit_end
// runs after its last token: the closed block scopes are flattened into the routine's scope, the
// per-unit C type table is built and unnamed symbols are named.
//
// Marks kept in the symbol table's cells: kept_symbol_count is the parse-time limit,
// c_layer_marks[0] the unit-start mark (symbols above it were made by the current routine),
// c_layer_marks[1] the symbol count when the unit began.
//
// The declare action is cdecl_declare (c_declare.hpp), the expression actions are in
// c_expression_actions.hpp. Statement building is not here yet.
#pragma once
#include <cstdint>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

// Name spaces of the C actions (the symbol table's name tables).
constexpr int32_t c_actions_space_ordinary = 0;
constexpr int32_t c_actions_space_tag = 2;
constexpr int32_t c_actions_space_member = 3;
constexpr int32_t c_actions_space_label = 5;
constexpr int32_t c_actions_space_literal = 6;

// --- Units. ---

void cunit_start();
void cunit_end();
// The mark symbols above which the current routine made; the unit's base mark (the symbol count
// at its end).
int32_t cunit_start_mark();
int32_t cunit_base_mark();
// The main_program attribute: sets the main-program flag, makes the routine being defined (the
// first class-2 symbol not named "main") the main program, and the unit's class 4.
void cunit_mark_main();
bool cunit_main_program_flag();
// A new symbol; its number.
int32_t cunit_new_symbol();
// The symbol gives up its name (an outer symbol of the name becomes visible again) and is unnamed.
void cunit_unbind(int32_t symbol);

// What flattening does with a block-scope symbol.
enum : int32_t {
  flatten_name_free = 0,           // the symbol keeps its name
  flatten_name_taken = 1,          // another symbol (other) holds the name: the symbol is unnamed
  flatten_duplicate_external = 2,  // it duplicates an external symbol (other), which stands for it
  flatten_structure_field = 3,     // a structure field, left alone
};
int32_t cunit_flatten_status(counted_string name, int32_t symbol, int32_t& other, bool look);

// --- Scopes. ---

void cscope_open();
// Closes a compound statement's scope, except the function body's (level 2), and keeps its chain
// for flattening at unit end.
void cscope_close();
// Save the current scope's chain head; put it back as the current scope's chain, binding every
// name on it again (a function definition's parameters, after the declarator closed their scope).
void cscope_save_head();
void cscope_restore_head();
bool cscope_is_current(int32_t symbol);

// --- Symbols. ---

// The token's name in the name space: an ordinary name, member or label found or made at the
// current level, a tag found at any level or made here; returns the symbol number.
int32_t c_actions_declare_name(counted_string name, int32_t space);
// True when the name is an ordinary identifier declared as a typedef: its symbol, chain and
// words, word C without the typedef bit and the 0x100 mark.
bool c_actions_is_typedef_name(counted_string name, cscan_typedef_info& info);

void c_actions_asm_definition(expression_node* expression);

// --- Statements and loops (not built yet). ---

void cside_emit_pending_directives(token_record* statement);

// The module initialiser: sets the flag, clears the carry state and runs the initialisers of the
// C front end's other modules.
void c_actions_module_init();
bool c_actions_initialised();
// Back to the start state, before any run began (tests start each case clean).
void c_actions_module_reset();

}  // namespace lor
