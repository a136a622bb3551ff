// The nest-level window: direction words and index expressions describe at most 10 loop levels,
// so before a graph is built for a range of sibling blocks whose nest is deeper, the depths of the
// blocks are lowered so that the deepest leaf of the range sits at level 10, and raised again
// after the graph was used. Loop blocks are the kinds 1 to 8; a block's depth counts the loop
// blocks enclosing it, itself included.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

struct nest_window_state {
  bool initialised = false;
  int32_t max_leaf_depth = 0;  // the deepest leaf of the last scan
  bool exceeds = false;        // the last scanned range cannot be windowed
  int32_t shift = 0;           // subtracted by the last shift down (kept when not positive)
};
const nest_window_state& nest_window();

void nest_window_module_init();
// Scans the sibling range first..last (last may be first): the deepest leaf, and whether some block
// of the range lies 10 or more levels above it.
void nest_window_nest_exceeds_window(block_record* first, block_record* last);
// Lowers the depths so the deepest leaf is at 10 (nothing when it already fits); last nil: the
// first block alone.
void nest_window_levels_shift_down(block_record* first, block_record* last);
// Undoes the last shift down.
void nest_window_levels_shift_up(block_record* first, block_record* last);

// The size screen: whether the block has too many statements (90430) or loop orderings (90431)
// to analyse; reports it on the block's first statement, records reason 25 or 26 in its loop
// record, and answers true when over a limit. No phase calls it.
constexpr int32_t nest_statement_limit = 100;
constexpr int32_t nest_ordering_limit = 50;
bool nest_window_block_too_large(block_record* block, bool quiet);

// Back to the start values (tests start each case clean).
void nest_window_reset();

}  // namespace lor
