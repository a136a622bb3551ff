// Cpragma: directive cells, their kinds and codes, and the builders behind the pragma rules of the
// grammar.
//
// A directive becomes a chain of cells hung on a directive statement (kind 173):
//   - a directive cell is an expression node of operator 195 whose left word holds a directive
//     code (a plain integer) and whose right operand is the next element of the chain;
//   - a cell is followed by its argument, if it has one, and the argument by the next cell;
//     argument elements are list nodes (operator 72) holding one element each as their left
//     operand; a reader tells cells from argument elements by the operator; a chain ends at a
//     null right operand.
// Arguments when a cell is added: a list is linked as it is; a directive cell of another code
// continues the chain (a "name" clause, or the option cells of a directive); any other expression,
// and a schedule-kind cell (836..840), is wrapped in one list node first.
// An iterate clause is the DO clause chain 165 (index reference) -> 166 (start) -> 167 (end) ->
// 168 (step) through right operands, each expression the left operand of its node.
//
// The grammar asks for cells by kind (1..89); adding a cell applies the kind's side effect on the
// kernel options (15, 16, 25, 34) or the directive mark (the open loop context's pragma_seen, or
// outside loops the unit's root block marked not optimized).
#pragma once
#include <cstdint>

#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/c_tokens.hpp"
#include "foundation/rtlib.hpp"
#include "ir/directive_codes.hpp"

namespace lor {

struct block_record;
struct expression_node;

// Statement words of a directive statement.
constexpr std::uint32_t directive_stmt_flag = 0x4000;            // stmt_flags
constexpr std::uint32_t directive_untyped_ref_flag = 0x100000;   // stmt_flags
constexpr std::uint32_t directive_stmt_mark = 0x400000;          // stmt_marks (the second flag word)
// The root block's mark: optimization inhibited by concurrentization pragmas (block_flags2); the
// block's option-level word (feature_flags) is cleared with it.
constexpr std::uint32_t directive_inhibit_flag = 0x800000;

constexpr int32_t directive_kind_count = 89;

// The code of a kind 1..89; 0 outside. The table is filled by directive_kinds_init (the pragma
// keyword table's initialiser runs it).
int32_t directive_kind_code(int32_t kind);
void directive_kinds_init();

// Appends a cell of the kind's code with its argument at the end of the chain in *chain_ref (the
// chain when it was empty), then applies the kind's side effect.
void directive_cell_add(expression_node** chain_ref, int32_t kind, expression_node* argument);
// The same by code, appending to the line chain of the pragma lines (257, 370, 379; 370 and 379
// have the side effects of kinds 35 and 37).
void directive_cell_add_by_code(int32_t code, expression_node* argument);
// The directive statement of a chain: kind 173 with the chain and the current line, flags 0x4000
// (and 0x100000 with an untyped reference), mark 0x400000, linked to nothing; it is first and last
// of the pair. Without a chain the pair is empty.
void directive_statement_make(statement_fragment& pair, expression_node* chain);
// Whether a symbol reference (operator 4) of type code 0 occurs in the tree.
bool directive_has_untyped_ref(const expression_node* expression);
// Appends a list node holding a reference to the symbol of the name; an unknown name is error 31
// at the current token and becomes a variable (class 15, type 14, shape 2, no C type).
// Returns the new list node.
expression_node* directive_name_list_add(expression_node** list_ref, counted_string name);
// directive_name_list_add remembers the last list it extended, so long lists grow in constant time
// per name; the pragma lines forget it at the start of every line and unit.
void directive_list_cache_clear();
// *out = a reference (operator 4) to the symbol.
void directive_symref(expression_node** out, int32_t symbol);
// *out = the iterate clause of the index reference and the three expressions.
void directive_iterate_clause(expression_node** out, expression_node* index, expression_node* start,
                              expression_node* end, expression_node* step);
// Chain b appended at the end of chain a (following right operands); a, or b when a is empty.
expression_node* directive_chain_append(expression_node* a, expression_node* b);

// The directive mark for the parallel directives: the open loop or switch context's pragma_seen,
// else the root block inhibited.
void directive_mark_region();
// The root block marked not optimized by pragmas (flag 0x800000, its option-level word cleared).
void directive_inhibit_block(block_record* block);

// --- The grammar's names for the builders. ---

// directive_cell_add.
void pragma_directive_add(expression_node** chain, int32_t kind, expression_node* operand);
// directive_statement_make into the pragma token's fragment.
void pragma_directive_statement(token_record* pragma_token, expression_node* chain);
// directive_chain_append of the two chains.
expression_node* pragma_clause_join(expression_node** a, expression_node** b);
// directive_iterate_clause into *destination; returns it.
expression_node* pragma_make_iterate(expression_node** destination, expression_node* index,
                                     expression_node* first, expression_node* limit, expression_node* step);
// A list of the two references into *destination; returns it.
expression_node* pragma_make_linkage_pair(expression_node** destination, expression_node* name,
                                          expression_node* other);
// directive_symref into *destination; returns it.
expression_node* pragma_make_symbol_ref(expression_node** destination, int32_t symbol);
// directive_name_list_add.
expression_node* pragma_list_add_name(expression_node** list, counted_string name);

// Back to the start state (tests start each case clean).
void pragma_actions_module_reset();

}  // namespace lor
