// DO-loop bounds: the trip count and raw trip count of a loop block, stored in the block's
// bound_expressions[block_bound_tripcount] and [block_bound_raw_tripcount] (a symbol number, or
// minus an expression number; 0 not known). Bounds that must be evaluated once are moved into
// compiler temporaries assigned before the loop.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// Fills the trip-count word (which 0) or the raw-trip-count word (which 1) of the loop; may fill
// the other word too and insert assignments before the loop. `scratch` receives the chain of
// inserted statements (a statement_record*, newest first, linked through scratch4).
void bounds_normalise_loop(block_record* loop, std::intptr_t& scratch, int32_t which);

// Fills the current-iteration word of the loop (the iteration number counted from 0); may
// move bounds into temporaries and insert statements, pushed on `scratch` as above.
void bounds_create_iteration_bounds(block_record* loop, std::intptr_t& scratch);

// The trip count of the inner loop of a strip-mined pair from the strip loop's clause chain:
// an upper bound A - B gives A, a constant c gives c + 1. False when the chain has no upper
// bound (the caller goes on with the loop's own bounds).
bool bounds_strip_inner_trip_count(block_record* loop, expression_node* strip_clauses);

// After the general form inserted the statements from the flow successor of `noted` up to the
// statement before the loop's DO, copies them before every other loop of the DO's clone group
// whose word of the same kind (trip count for raw 0, raw trip count for raw 1) is still 0 and
// whose loop was not deleted; the copies are pushed on `scratch`.
// With the loop's bounds as the statements read them (lower, upper, step; nil for none), only a
// clone with the same bounds takes them (iteration numbers of one clone group's loops count alike).
struct clone_bounds {
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
};
void bounds_copy_to_clones(block_record* loop, statement_record* noted, int32_t which, std::intptr_t& scratch,
                           const clone_bounds* bounds = nullptr);

// Whether a variable reference (operators 1 to 4) of the tree names the symbol; nil gives false.
bool temputil_expr_uses_symbol(const expression_node* tree, int32_t symbol);

// The intrinsic code of the guard MAX0(count, minimum).
constexpr int32_t bounds_intrinsic_max0 = 465;

}  // namespace lor
