// Unit flag walk: gives DO-like loops a fresh index of the loop-index type when their index is of
// another integer type (as the flags ask) or is not a plain variable reference. The old index
// still sees the right values: in the body through a copy or a renaming, after the loop through
// an assignment of its final value on the loop's exit edge. No phase runs it.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// Stores the flags (f0 kind 4, f1 kind 5, f2 kind 1, f3 kind 3, f4 kind 7, f5 kind 6 ask for the
// retyping of an integer index; f6 takes the final value from the trip-count word and, for kind
// 1, assigns the old index before and after the loop instead), clears the recorded cells and
// walks from the block, or from the unit's root when it is nil.
void unit_flag_walk_retype_indices(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, block_record* block);
// The walk over a sibling list, each block after its children.
void unit_flag_walk_blocks(block_record* first);
// Records the index, lower-bound, upper-bound and step cells of a clause list.
void unit_flag_walk_scan_clauses(expression_node* expression);
// unit_flag_walk_retype when the recorded index is of an integer type other than 14 (11-13, 15, 16).
void unit_flag_walk_retype_if_integer(statement_record* header, bool on_header_exit);
// unit_flag_walk_retype when the recorded index is not a plain reference (operators 1 to 3).
void unit_flag_walk_retype_if_not_reference(statement_record* header, bool on_header_exit);
// The new index, the copy or renaming in the body and the final value on the exit edge.
void unit_flag_walk_retype(statement_record* header, bool on_header_exit);
// In the statements strictly inside the block, references to the old symbol refer to the new one.
void unit_flag_walk_rename_in_body(block_record* block, int32_t old_symbol, int32_t new_symbol);

// Back to the start state (tests start each case clean).
void unit_flag_walk_reset();

}  // namespace lor
