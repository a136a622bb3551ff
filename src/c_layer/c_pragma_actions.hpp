// Cpragma: the directive builders of the C actions that the pragma rules call: directive cells and
// their chains, the statement that carries a chain, and the operands of clauses.
//
// Seam. Directive cells, their kind-to-code table and their side effects on the kernel options are
// not built yet: the builders make nothing and give back no expression, and a directive statement
// leaves its fragment empty.
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

// Appends a directive cell of the kind (1..89), with its operand, to the chain in the word.
void pragma_directive_add(expression_node** chain, int32_t kind, expression_node* operand);
// The directive statement of a chain in the pragma token's fragment (none: an empty fragment).
void pragma_directive_statement(token_record* pragma_token, expression_node* chain);
// Chain A followed by chain B, or the one that is not empty.
expression_node* pragma_clause_join(expression_node** a, expression_node** b);
expression_node* pragma_make_iterate(expression_node** destination, expression_node* index,
                                     expression_node* first, expression_node* limit, expression_node* step);
expression_node* pragma_make_linkage_pair(expression_node** destination, expression_node* name,
                                          expression_node* other);
expression_node* pragma_make_symbol_ref(expression_node** destination, int32_t symbol);
// Appends a reference to the symbol of the name to the list in the word.
expression_node* pragma_list_add_name(expression_node** list, counted_string name);

}  // namespace lor
