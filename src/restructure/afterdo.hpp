// Afterdo: the after-DO repair, the core of unit finishing. It takes the old loops' headers, ends
// and continue targets out of the nest, builds a block with a header and an end for every
// non-empty region (loopstmts), links the new blocks into a tree in the old nest's place and runs
// branch removal and the two passes of the IF reconnection at their places.
#pragma once
#include <cstdint>

#include "parallel/fullmake.hpp"

namespace lor {

struct block_record;
struct statement_record;

// The whole repair of the nest R laid out as the regions in `regions`.
void unit_repair_after_do(fullmake_region_record*& regions, block_record* root);

// A region ending in a GO TO that only leads to a null statement before a loop end takes that
// null statement as its last (for the first region, its same-source chain and all children).
void afterdo_take_trailing_null(fullmake_region_record* first);
// Takes the block's header, end and fall-through continue target out (recursive over children).
void afterdo_strip_old_loop(block_record* block);
// Takes X out of the lexical list; in P's successors every entry equal to old_succ_entry becomes S,
// in S's predecessors every entry equal to old_pred_entry becomes P (a nil side is skipped).
void stmt_unlink_bypass(statement_record* p, statement_record* s, statement_record* x,
                        const statement_record* old_succ_entry, const statement_record* old_pred_entry);
// Marks a region empty when it has no non-empty child and only CONTINUE, null, target and deleted
// statements (children first).
void afterdo_mark_empty(fullmake_region_record* region);
// Links the new blocks of a level into a tree, at `depth` (children at depth + 1).
void afterdo_link_blocks(fullmake_region_record* first, int32_t depth);
// The reference block of the region's new block.
void afterdo_set_reference_block(fullmake_region_record* region);
// Block references in the guard lists of the region and its descendants follow the new blocks.
void afterdo_fix_guard_refs(fullmake_region_record* region);

// The nest's state the building step reads: the depth of the old root (D).
int32_t afterdo_root_depth();

}  // namespace lor
