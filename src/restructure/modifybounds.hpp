// Modifybounds: writes the new bounds of interchanged triangular loops into the DO headers of a
// laid-out nest, rebases the loop index in the body when the lower bound changed, and appends the
// engine's clause value to the headers.
#pragma once
#include <cstdint>

#include "parallel/fullmake.hpp"

namespace lor {

// Walks the region tree (children before their parent) and rewrites the bounds of every region
// with a new lower-bound formula; an empty region without a next sibling stops the run.
void modifybounds_delete_loops(fullmake_region_record*& regions);
// Rewrites the DO bounds of the region and queues message 100164 on its header.
void modifybounds_modify_bounds(fullmake_region_record* region);
// The expression of a bound formula, seen from the region (tag 7 searches its parent chain); nil
// for an unknown tag.
expression_node* modifybounds_formula_to_expr(const fullmake_bound_formula* formula, fullmake_region_record* region);
// A copy of an index-expression tree: invalid operands become nil, block loop indexes (175)
// references to the loop's index symbol.
expression_node* modifybounds_copy_expr(const expression_node* tree);
// The argument cells of a MIN (tag 5) or MAX (tag 6) formula, nested ones of the same tag flattened.
expression_node* modifybounds_minmax_args(const fullmake_bound_formula* formula, fullmake_region_record* region);
// Every use of the block's loop index in the body becomes (index + new) - old, unless the bounds
// are equal.
void modifybounds_rebase_index(const expression_node* old_lower, const expression_node* new_lower, block_record* block);
// Appends the clause cell (operator 169) of the region's third engine word to its DO header.
void modifybounds_add_clause(fullmake_region_record* region);
// The index symbol of the block's DO header; without an index cell the run stops.
int32_t modifybounds_block_index(const block_record* block);

}  // namespace lor
