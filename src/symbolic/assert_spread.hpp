// Assertspread: carries the facts of the assertion database along when the block tree changes.
// Both walks go through the oracle's guarded copy and drop, so they do nothing while the
// assertions switch is off.
#pragma once

namespace lor {

struct block_record;

// Copies the source block's facts into the block and every block below it (the block first,
// then each child's subtree in sibling order), except into the source itself, for blocks of
// kinds 1 to 7; blocks of other kinds get nothing, but their children are still visited.
void assertdb_spread_to_blocks(block_record* source, block_record* block);
// Post-order over the block and the blocks below it: a box (kind 8) from "BEGIN USING
// TEMPORARY" (102) to "END USING TEMPORARY" (103) whose first statement follows a directive
// statement with code 342 loses its assertions and is dissolved (its block deleted).
void assertdb_drop_guarded_blocks(block_record* block);

void assert_spread_module_init();
bool assert_spread_initialised();
// Back to the start state (tests start each case clean).
void assert_spread_module_reset();

}  // namespace lor
