// DO-loop bounds: the trip count and raw trip count of a loop block, stored in the block's
// bound_expressions[block_bound_tripcount] and [block_bound_raw_tripcount] (a symbol number, or
// minus an expression number; 0 not known). Bounds that must be evaluated once are moved into
// compiler temporaries assigned before the loop.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// Fills the trip-count word (which 0) or the raw-trip-count word (which 1) of the loop; may fill
// the other word too and insert assignments before the loop. `scratch` receives the chain of
// inserted statements (a statement_record*, newest first, linked through scratch4).
void bounds_normalise_loop(block_record* loop, std::intptr_t& scratch, int32_t which);

// Whether a variable reference (operators 1 to 4) of the tree names the symbol; nil gives false.
bool temputil_expr_uses_symbol(const expression_node* tree, int32_t symbol);

// The intrinsic code of the guard MAX0(count, minimum).
constexpr int32_t bounds_intrinsic_max0 = 465;

}  // namespace lor
