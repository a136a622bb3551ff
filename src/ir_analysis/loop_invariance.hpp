// Loop invariance targets (part of the loop clone groups' module, above the IR since it reads data
// flow's sets of defining statements).
//
// A loop's invariance target, stored in its related_block, is the loop itself or the outermost
// enclosing block of the walked region (enclosing blocks of kinds 1 to 8) over which the loop's
// initial value, limit and step are defined by none of that block's statements, as data flow's
// sets of defining statements tell.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// Computes the invariance targets of the loops of the region at b (nil: the whole unit).
void loop_invariance_targets(block_record* b);
void loop_invariance_walk(block_record* first);
void loop_invariance_target_of(block_record* loop);
// The per-loop sets of referenced symbols and the placement blocks of the loops under b (nil: the
// whole unit), which the loop engine asks for when the C data analysis of pointer formals is on.
// Seam until the loop-cloning module builds the reference sets: nothing is built, and every loop
// keeps the placement block the earlier passes gave it (the loop itself unless the invariance
// targets above were computed).
void loop_refsets_build(block_record* b);
// Whether none of the three is defined by a statement of the block.
bool loop_bounds_invariant_in(const block_record* block, const expression_node* limit,
                              const expression_node* initial, const expression_node* step);
// Whether the expression uses a value defined by a statement of the set (or a placeholder of the
// block itself).
bool expr_defined_in_set(const expression_node* e, const block_record* block, const std::uint32_t* set);

}  // namespace lor
