// Parloop (module Parallelloops): the clean-ups over loops that were, or were about to be, made
// concurrent or vector: loops whose bodies have become empty are deleted (70161), loops that run
// exactly once are collapsed into their body (70535) or, when concurrent or vector, made serial
// (270321), the final value of the index of a deleted loop is assigned after it where it is used,
// and labels are settled before the printer runs. A collapsed loop that headed a parallel region
// takes the region's directives with it (a region that holds a further pfor keeps them; a region
// whose end is not found keeps them too).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

constexpr int32_t msg_empty_loop_deleted = 70161;    // "DO loop which had no executable statements was deleted."
constexpr int32_t msg_one_trip_loop_deleted = 70535;  // "A DO loop with a trip-count of one was deleted."
constexpr int32_t msg_unspecified_label = 60001;      // "No message specified."

void parloop_init();
bool parloop_initialised();
void parloop_clear_initialised();
// Back to the start values (tests start each case clean).
void parloop_module_reset();

// Deletes the concurrent or vector loops (either of the bits 0x401) of the block tree from the
// block (nil: the unit's root block) whose bodies hold only targets entered from inside the loop,
// CONTINUE, null, deleted and END DO statements; an empty box of such a loop is dissolved.
void parloop_prune_empty_loops(block_record* block);
// The loops of the unit with either of the bits 0x401 whose trip count folds to 1: a serial DO
// loop (kind 1) is collapsed into its body (its index replaced by the initial value), a concurrent
// or vector one made serial with 270321. With flag set the collapsed statements are rewritten
// through the temporary utilities, and the flag goes on to the serialization.
void parloop_fix_one_trip_loops(int32_t flag);
// After a loop that is removed: when its index is in the block's symbol set, I = T * S + L (T the
// trip count, S the step) right after the loop, through the temporary utilities with rewrite set;
// the index joins the final-value lists of the loops around.
void parloop_set_final_index(block_record* loop, int32_t rewrite);
// Targets without a label get one; other labelled statements take the replacement label stored
// with their label symbol (60001 on a user statement that keeps no source text of its own).
void parloop_fix_statement_labels();

}  // namespace lor
