// Boxpairs: brackets the pieces of each distributed loop of a laid-out nest in one box.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct fullmake_region_record;

void box_pairs_module_init();
bool box_pairs_initialised();
// The box pairs of the nest whose first level-1 region is `first`: the regions made from one
// source loop (flag 1) are enclosed from the first piece to the last in a box block that takes the
// source loop's original-loop record and symbol sets; boxed regions get flag 128. Nothing happens
// when the nest's first piece already lies inside a box.
void box_pairs_bracket(fullmake_region_record* first);
// Whether the block has an enclosing block of kind 8.
bool box_pairs_inside_box(const block_record* block);
// Whether `last` follows `first` along the same-source chain before a region already boxed.
bool box_pairs_reachable(const fullmake_region_record* first, const fullmake_region_record* last);
// Brings the two regions to one level under one parent.
void box_pairs_same_level(fullmake_region_record*& first, fullmake_region_record*& last);
// Back to the start values (tests start each case clean).
void box_pairs_seam_reset();

}  // namespace lor
