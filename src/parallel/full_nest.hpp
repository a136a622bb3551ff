// Full nest: the fate of one loop nest in a pass of the full loop engine. The pass driver
// (full_engine) calls full_process_nest with the nest's dependence graph built and the engine
// switches forced for the nest. The processing numbers the nest's loops, lets the order search
// make the candidate orderings as nest trees, runs the cycle step of the vector pass over every
// innermost loop of every tree, tries the orderings one by one (validation, concurrentization,
// the stride comparison against the best so far, the earlier ordering winning ties), marks the
// loops of the chosen ordering in their original-loop records for the listing and the back end,
// and has the nest rebuilt in place or as a two-version loop (version_choice).
//
// Reasons left in the original-loop record of the nest's loops: 26 "Too many loop orderings."
// (with the limit) when the order search or the choice met more orderings than the nest's limit,
// 24 "No parallelism detected." for a single loop that is neither examined for cycles nor a
// concurrent candidate, 23 "Scalar mode determined best." where no ordering was accepted, or for a
// loop of the accepted ordering that runs nowhere in parallel; both 23 and 24 come with the
// dependence report of the nest's statements (140201).
#pragma once
#include <cstdint>
#include <vector>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct loop_nest_tree;
struct statement_record;

// The nest's fate. new_block gets the block the rebuild returns (nil when nothing was rebuilt or a
// two-version loop was made); concurrentize allows the concurrentization step. True when the
// nest's statements were rebuilt.
bool full_process_nest(block_record* nest, block_record*& new_block, bool concurrentize);

// The cycle step over every tree of the list (vector pass only), from loop 1 of the first tree;
// true when the nest's outermost loop was examined.
bool full_cycles_all_trees(loop_nest_tree* first);
// One tree from loop n on, its alternatives after each entry and the tree's next alternative.
void full_cycles_walk_tree(loop_nest_tree* tree, int32_t n);

// The choice among the orderings of the trees from `first_tree`: the nest's arrays (states 1..last)
// receive the best ordering's. True when an ordering was accepted.
bool full_choose_order(int32_t first, int32_t last, loop_nest_tree* first_tree, full_nest_arrays& best,
                       block_record* outer);
// The initial state code of a statement of the nest by its kind (before any ordering).
int32_t full_initial_state(const statement_record* stmt);
// Fills the statement-to-loop map of the nest as written: each statement 1..last to the innermost
// loop of the tree whose range holds it.
void full_map_statements(loop_nest_tree* tree, int32_t last, order_statement_owners& owners);

// The marking step over the chosen trees. The per-loop marks, indexed by the loops' numbers.
struct full_loop_marks {
  bool partly_serial = false;
  bool parallel_somewhere = false;
  bool last_level = false;
};
// False when the marking gave up (nothing written: the nest is not rebuilt).
bool full_mark_loop_kinds(int32_t loops, loop_nest_tree* tree, const full_stmt_states& states);
void full_mark_walk_loops(loop_nest_tree* tree, int32_t loop, const full_stmt_states& states, bool all_siblings);
void full_mark_statement_levels(int32_t first, int32_t last, int32_t loop, loop_nest_tree* tree,
                                const full_stmt_states& states);
// The marks the last marking step made (tests read them), by loop number from 1.
const std::vector<full_loop_marks>& full_marks();

// What the last call of full_process_nest did (tests read it).
struct full_nest_outcome {
  int32_t loops = 0;
  int32_t trees = 0;            // trees of the nest's list after the order search
  int32_t orderings_tried = 0;  // selections of the choice loop
  bool accepted = false;
  bool gave_up = false;         // the marking step gave up
  bool rebuilt = false;
};
const full_nest_outcome& full_last_nest();

// Back to the start state (tests start each case clean).
void full_nest_module_reset();

}  // namespace lor
