// Full engine: the full loop engine's pass over a program unit. The phase sequence runs it twice per
// optimised unit: the concurrentization pass (vector switch off, loop orders searched) and the
// vector pass (concurrency and the order search off). The pass walks the block tree for loop
// nests, builds each nest's dependence graph, forces the engine switches from the nest's outermost
// loop and hands the nest to full_process_nest (full_nest); a nest the processing rebuilt is walked
// again inside, in the rebuilt-nest mode, where only loops without inner loops are nests.
//
// The engine switches the pass forces per nest live with the modules that read them (the cycle
// step, the order expansion, the validation, the legality tests, reduction classification,
// concurrentization and the stride comparison); the pass saves them at its start and puts them
// back at its end, so that after a pass every one holds its value from before the pass.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The pass over the current unit; nothing at all without a root block.
void full_run_engine();

// The walk over a sibling list from `first`: mode 0 the whole unit, 1 inside a rebuilt nest; with
// only_first the walk stops after the first block.
void full_walk_nests(block_record* first, int32_t mode, bool only_first);
// Forces the engine switches from the nest's outermost loop block.
void full_set_nest_switches(block_record* root);
// Builds the nest's dependence graph and runs the post-pass; a failed build's status is reported
// on the loop (90890, 90454, 90889, 90888). Answers whether the graph was built.
bool full_build_nest_graph(block_record* root);
// Clears the vector-candidate bit of every block of the sibling list and below whose constant trip
// count is known and below its minimum vector length.
void full_clear_vector_marks(block_record* block);
// Whether a block of the sibling list, or a descendant, is a box (kind 8), of kind 5 to 7, or of
// kind 4 or 5.
bool full_tree_has_box(const block_record* list);
bool full_tree_has_loop_kind5_7(const block_record* list);
bool full_tree_has_loop_kind4_5(const block_record* list);
// The first child of the first box met depth-first in the list; the list itself when none.
block_record* full_first_box_body(block_record* list);
// Releases the bound-condition pool and clears the flags of the modules the pass initialised.
void full_engine_reset_flags();

// The switches of the pass that live here: the search strategy (1 the queue search; the nest-tree
// expansion otherwise), whether a rebuilt nest is walked again, and the statement kind that ends a
// WHILE loop counting as a loop end for synchronization.
struct full_engine_switches {
  bool order_strategy = true;
  bool two_version_rewalk = true;
  bool kind61_loop_ends = true;
};
full_engine_switches& full_engine_settings();

// The loop-ordering switch: the order search runs only while it is on (default 1). The phase
// sequence turns it off for the vector pass; screening sets it per loop from the loop's levels.
std::uint8_t& full_engine_loop_ordering();
// The nest's ordering limit: the LIMIT option of the nest's outermost loop (its order_limit word),
// set by the walk before each nest.
int32_t& full_nest_order_limit();
// The list of header clauses dropped while a nest is finished: a chain of argument cells
// (operator 72), cleared before a nest and disposed after it.
expression_node*& full_dropped_clauses();
// The nests the last pass handed to the nest processing (tests read it).
int32_t full_engine_nests_processed();

// Back to the start values (tests start each case clean).
void full_engine_module_reset();

}  // namespace lor
