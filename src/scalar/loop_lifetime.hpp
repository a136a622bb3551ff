// Loop lifetime sets: the two block symbol sets of every loop (block_sets.hpp), filled with the
// variables each enclosing loop writes (first set) and reads (second set), then cut down by the
// lifetime sets to those live at the loop's exit and entry edges (mode 0), or replaced by exactly
// those (mode 1).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The analysis in mode 0 or 1; nothing when the unit has no symbols.
void lifetime_analysis(int32_t mode);
// (Re)builds both block-set tables, or releases them when no loop asks for them.
bool lifetime_allocate_block_sets();
// The capacity C of the tables for a unit of n_blocks blocks.
int32_t lifetime_block_set_capacity(int32_t n_blocks);
// A block of kind 1..7 in the tree (block, children, following siblings) with feature bit
// 0x8000, 0x800 or 0x2.
bool lifeset_tree_needs_sets(const block_record* block);
int32_t lifeset_original_symbol(int32_t symbol);

}  // namespace lor
