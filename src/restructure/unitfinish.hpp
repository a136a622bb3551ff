// Unitfinish: turns a loop nest that the full loop engine has laid out anew as a tree of region
// records back into ordinary blocks, headers, ends, labels and IFs. The engine calls it right after
// its statement maker ran (inside the engine's heap mark) and goes on with the block it returns.
#pragma once
#include <cstdint>

#include "parallel/fullmake.hpp"

namespace lor {

struct block_record;

// Message of a DO loop left without statements.
constexpr int32_t unitfinish_msg_empty_loop_deleted = 70161;

// Finishes the nest R laid out as the regions in `regions` (the first level-1 region). `out` gets
// the block of the first non-empty top-level region (its box when the region is inside one), nil
// when every top-level region is empty. With suppress the reduction, WHERE and box-pair steps are
// left out.
void unit_finish_lowered(block_record* root, fullmake_region_record*& regions, block_record*& out, bool suppress);

// Step 1: outer counts of the loops' regions, and loops left without statements removed (70161).
// With top only `block` itself and its children, else also its following siblings.
void unitfinish_prepare_old_loops(block_record* block, bool top);
// Step 3: a null statement before every region that begins with a block IF or block WHERE.
void unitfinish_guard_block_starts(fullmake_region_record* first);
// Reduction and recurrence regions rewritten (their children are not visited).
void unitfinish_rewrite_reductions(fullmake_region_record* first);
// WHERE conversion of every FORALL region's new block.
void unitfinish_where_regions(fullmake_region_record* first);

}  // namespace lor
