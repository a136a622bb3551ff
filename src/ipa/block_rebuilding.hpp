// Block rebuilding after an expansion in line: the copied statements, so far a lexical chain with
// translated expressions, become part of the caller. The call is replaced by the result
// temporary (plain form, 160001) or by the reversible pair of the call as it stood and its copy
// (operator 76), or removed (a CALL statement); RETURNs become jumps to a join point and
// assignments to the result temporary; the chain is spliced in before the call; every flow link
// of the copy is rebuilt from the saved routine's links; the saved block and source-loop trees are
// grafted under the call's block.
//
// It works on expansion_state: the call statement and mode, the new list, the RETURN chain, the
// saved tables and the correspondence from saved statements to their copies.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct original_loop_record;
struct statement_record;

constexpr int32_t msg_call_replaced = 160001;
constexpr int32_t msg_not_inlined_empty = 280446;

// The whole rebuild of one successful expansion.
void rebuild_block();
// Grafts copies of the saved block and source-loop trees under the call's block.
void munch_block();

// Copies of the saved trees: the sibling chain from the saved block (or loop) under the parent,
// after the previous sibling; null for none.
block_record* rebuild_copy_block_tree(int32_t saved_block, block_record* parent, block_record* previous);
void rebuild_copy_block_record(int32_t saved_block, block_record* block);
original_loop_record* rebuild_copy_loop_tree(int32_t saved_loop, original_loop_record* parent,
                                             original_loop_record* previous);

// In a's successors the slot holding b gets c; in b's predecessors the slot holding a is cleared.
void rebuild_redirect_edge(statement_record* a, statement_record* b, statement_record* c);
// b into the first free slot of a's successors, a into the first free slot of b's predecessors;
// a full array grows by one.
void rebuild_add_edge(statement_record* a, statement_record* b);
// Makes a label statement to serve as the join.
void rebuild_make_join_label(statement_record*& join);
// An expansion that produced no executable statement.
void rebuild_empty_body();

// A bit of the block flags of every block of the sibling chain and their descendants, or of the
// block and each of its ancestors below the unit's root block.
void rebuild_clear_block_bit_subtree(block_record* chain, int32_t bit);
void rebuild_set_block_bit_subtree(block_record* chain, int32_t bit);
void rebuild_clear_block_bit_chain(block_record* block, int32_t bit);
void rebuild_set_block_bit_chain(block_record* block, int32_t bit);

}  // namespace lor
