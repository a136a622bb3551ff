// Candidate screen: loop candidate screening. Before any dependence test, a pass over the unit decides
// which DO loops can be vector candidates and which concurrent candidates at all, from what their
// bodies hold (statement kinds, operators, types, symbol attributes, calls, intrinsics, branches).
// Each obstacle is recorded as a reason code (loop_reasons) that queues its message on the
// statement and, for loop-level reasons, on the loop; the pass clears the blocks' candidate
// marks, marks the statements that cannot run in vector form or concurrently, and stores each
// loop's first reasons in its original-loop record. The expression screens are cand_screens.
//
// The phase sequence runs the pass twice per unit with the pass argument 1: first for concurrency
// (the vector switch forced off), then for vector form (the concurrency and loop-ordering
// switches forced off).
//
// The block words read and written: the parallel flag word (block_flags: the candidate marks
// 0x400 and 0x800, block_flag_inherited_exclusion, and block_flag_expanded_routine as the
// excluded-in-IPA-mode mark); the directive marks (block_flags2: block_flag2_directive_inside as
// serial asserted here, block_flag2_serial_with_enclosing, block_flag2_calls_vector_safe,
// block_flag2_option34 as the calls-concurrent mark, block_flag2_not_optimized as the
// optimization-disabled region, block_flag2_exclusion_to_propagate); the option levels
// (feature_flags: feature_optimize_1 optimization enabled, feature_optimize_2 and 3 the two
// per-loop switches); the scratch word scratch1 (calls-concurrent propagated). Statements are
// numbered in their scratch1 word.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The pass over the current unit; nothing without a root block.
void cand_screen_unit(int32_t pass);
// The block walk over a sibling chain: the out flags are set when a block of the chain is not a
// vector (concurrent) candidate; propagate is the propagate-exclusion flag.
void cand_walk_blocks(block_record* first, bool& any_not_vector, bool& any_not_concurrent, bool propagate);
// Screens one candidate DO loop statement by statement.
void cand_screen_loop(block_record* loop);
// The symbol of the first index cell (operator 165) whose operand is a scalar definition
// reference (operator 2); 0 otherwise.
int32_t cand_loop_index_symbol(const expression_node* do_expression);
// Every flow successor of the statement lies in its block at or after it (by scratch number).
bool cand_goto_is_local_forward(const statement_record* stmt);
// From the block up to (not including) the unit's root: every block with a loop record loses
// both candidate marks and takes the reason, which is queued on its first statement.
void cand_mark_enclosing_serial(block_record* block, int32_t reason);
// The same over a whole subtree, children before their parent; the loop records take reason 3.
void cand_mark_nested_serial(block_record* first_child, int32_t reason);
// Gives every block of the subtree (children and siblings, depth first) the bits in its
// directive word and a scratch word of 1.
void cand_propagate_block_bits(block_record* first, std::uint32_t bits);

}  // namespace lor
