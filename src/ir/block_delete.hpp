// Block deletion: takes a block out of the tree and lifts its children into its place.
#pragma once

#include "ir/blocks.hpp"

namespace lor {

// Removes the block from the tree, its children taking its place in the sibling list (and one
// depth less when it was a loop level); disposes its owned bound expressions; with the assertion
// switch on, drops its assertions. The record goes on block_free_list. Statements that pointed to
// the block are left alone: callers move them first. Returns the block.
block_record* block_delete(block_record* block);
// For each child C of the block, every block of C's subtree whose related_block is the block gets C.
void block_reparent_children(block_record* block);
// In the sibling list from `first` and all descendants, related_block equal to old_block becomes new_block.
void block_replace_parent_ref_step(block_record* first, const block_record* old_block, block_record* new_block);

}  // namespace lor
