// Cdecl: the declare action. One C declarator, with its specifiers folded into its chain, becomes a
// symbol of the IR: the storage class is checked against the scope, a redeclaration is merged with
// the earlier one, the symbol gets its class, IR type, shape, rank, flags and chain, its
// declaration line, its checked initializer and its dimension records; a function definition
// starts the routine (the unit's class and name, the unit-start mark, the per-routine options).
//
// The parser calls cdecl_declare once per declarator, after it has found or made the declarator's
// symbol in the current scope and composed its chain (declarator nodes outermost first, then a
// copy of the specifier chain).
//
// Specifier words (token_record A, B, C) become the symbol's flags, flags2 and cflags; their bits
// are the symbol record's (flag_auto ... cflag_const, symutil.hpp).
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

// Declares the symbol. symbol, chain, the three words and the initializer may be replaced (a
// definition of a declared name gets a new symbol; a dropped initializer becomes null). in_struct:
// a struct or union member list is being parsed; is_definition: the declarator of a function
// definition; line: the declarator's physical line; again: the parser re-enters a declarator that
// was declared once (only the redeclaration rules, the psect and the initializer are handled).
// Errors are C front-end messages on the current token.
void cdecl_declare(int32_t& symbol, c_type_node*& chain, int32_t& flags, int32_t& flags2, int32_t& storage,
                   bool in_struct, bool is_definition, expression_node*& initializer, int32_t line, bool again);

// ORs into the qualifier word the ctype_qualifier_bits the three specifier words ask for; signed
// and unsigned are skipped on a pointer node.
void cdecl_specifier_qualifiers(int32_t kind, int32_t flags, int32_t flags2, int32_t storage,
                                std::uint32_t& qualifiers);

// Merges the specifier `second` into `first` (the parser joins a specifier to the ones before it):
// duplicate const or volatile is error 101; the chains are joined, the words or-ed, the qualifiers
// of the side without a type copied onto the type's first node; a psect or an _align operand goes
// into the first node's handle with its node flag (alignment: the current _align unit, 0 BYTE to 5
// OCTAWORD, 9 PAGE); last the chain is folded (ctype_combine_specifiers).
void cdecl_merge_specifiers(token_record* first, token_record* second, int32_t alignment);

// Makes sure a chain exists (a new local int node); moves the const and volatile bits of leading
// array nodes onto the first node after them; at parameter scope outside a member list a leading
// array node becomes a pointer and the leading nodes lose their typedef marks.
void cdecl_prepare_chain(c_type_node*& chain, bool in_struct);
// Walks both chains while their kinds agree: a missing struct, union, enum or array tag_or_count
// (below 1) of the old chain is taken from the new; the new qualifiers are or-ed into the old node,
// extern staying only when both have it.
void cdecl_merge_old_chain(c_type_node* old_chain, const c_type_node* new_chain);
// The psect number of the first node with ctype_flag_psect; 0 none.
int32_t cdecl_psect_of_chain(const c_type_node* chain);
// Clears the symbol's cflag_tag_unnamed mark; a file-level symbol older than the unit that is not
// first on the current scope's chain moves to its head.
void cdecl_move_to_scope_head(int32_t symbol);
// Moves a just-declared symbol from the head of the current scope's chain to the head of the file
// scope's, at level 0.
void cdecl_move_to_file_scope(int32_t symbol);
// Dimension records of an array symbol: lower bound the constant "0" (long), upper bound the
// constant count - 1 (cdecl_int_constant) for a count of 1 or more, else "0"; one per array node
// from the first.
void cdecl_set_dimensions(int32_t symbol, const c_type_node* chain, int32_t rank);
// The integer constant symbol of the value (class 16, shape 2, IR type 14, C type int); a value
// past 32 bits is the long literal "<value>L", whose value is not known to the IR.
int32_t cdecl_int_constant(int64_t value);
// Turns the directive chains waiting for the next declaration into class-0 symbols. The pending
// directive lists come with the pragma actions: nothing waits yet.
void cdecl_flush_pending_directives();

// Set by every declaration: the file has declarations (the per-file driver reads and clears it).
bool cdecl_declaration_seen();
void cdecl_clear_declaration_seen();

// Start of a run (tests start clean): the "0" constant is forgotten, the flag cleared.
void cdecl_module_reset();

}  // namespace lor
