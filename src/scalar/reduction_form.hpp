// Reductionform: one assignment recognised as a reduction of its target (a sum, product, logical
// AND or OR, or a MIN/MAX-family update) rewritten into the reduction-node form the parallel back
// end lowers: x = R(b# intrinsic(x, rest)), operator 191 naming the block of the reduction.
// A statement so rewritten is reported with message 260001 ("C concurrentized" in the listing).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// Rewrites the statement in place when it has an accepted form; otherwise leaves it unchanged.
// The statement's expression is the assignment or an operator-79 wrapper around it.
void reduction_to_call_form(statement_record* stmt, block_record* block);

// Finds the occurrence of target in the tree held at *holder along the chain of chain_operator
// (72: an argument list), takes it out and gives it in occurrence, the rest in rest (nil when
// nothing remains). Edits the tree in place; on failure (false) the tree is unchanged.
bool reduction_split_target(const expression_node* target, expression_node* holder, int32_t chain_operator,
                            expression_node*& occurrence, expression_node*& rest);

// Clears the module's working values.
void reduction_form_reset();

}  // namespace lor
