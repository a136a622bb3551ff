// Version choice: how a nest whose ordering the full loop engine accepted is rebuilt. When the
// ordering is legal only under run-time questions and two-version loops are on, the nest becomes
// a two-version loop (two_version); otherwise it is laid out anew from its statement states
// (fullmake), finished into blocks (unit_finish_lowered) and, when concurrentizing, given its
// synchronization statements (insert_syncs), all under one heap mark.
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct loop_nest_tree;

// The block the in-place rebuild returns; nil after a two-version loop.
block_record* full_choose_two_version(block_record* outer, loop_nest_tree* tree, full_stmt_states& states);
// The head of the question chain of the loops from record n of the tree on (siblings, inner loops
// and linked trees); 0 when none asks one.
int32_t full_find_version_question(loop_nest_tree* tree, int32_t n);
// Appends a question with its own chain to the chain (head, tail). The head is negative only
// while every question merged into it was negative.
void full_merge_question(int32_t& head, int32_t& tail, int32_t question);
// The in-place rebuild: made records, finishing, synchronization; the block of the first region.
block_record* full_rebuild_in_place(block_record* outer, loop_nest_tree* tree, full_stmt_states& states,
                                    bool second_version);

}  // namespace lor
