// Loop invariance targets (part of the loop clone groups' module, above the IR since it reads data
// flow's sets of defining statements).
//
// A loop's invariance target, stored in its related_block, is the loop itself or the outermost
// enclosing block of the walked region (enclosing blocks of kinds 1 to 8) over which the loop's
// initial value, limit and step are defined by none of that block's statements, as data flow's
// sets of defining statements tell.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;

// Computes the invariance targets of the loops of the region at b (nil: the whole unit).
void loop_invariance_targets(block_record* b);
void loop_invariance_walk(block_record* first);
void loop_invariance_target_of(block_record* loop);
// The per-loop sets of referenced symbols and the placement blocks (the invariance targets above)
// of the loops under b widened to its outermost enclosing box (nil: the whole unit). The whole
// unit's build forgets every earlier set.
void loop_refsets_build(block_record* b);
// The symbols a loop's statements referenced at the last build, in increasing order; nil when no
// set was built for the loop or its first or last statement changed since.
const std::vector<int32_t>* loop_refset_of(const block_record* loop);
// Whether the loop references the symbol; true when the loop has no set.
bool loop_refset_contains(const block_record* loop, int32_t symbol);
// Whether none of the three is defined by a statement of the block.
bool loop_bounds_invariant_in(const block_record* block, const expression_node* limit,
                              const expression_node* initial, const expression_node* step);
// Whether the expression uses a value defined by a statement of the set (or a placeholder of the
// block itself).
bool expr_defined_in_set(const expression_node* e, const block_record* block, const std::uint32_t* set);

}  // namespace lor
