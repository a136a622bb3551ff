// Two-version loops: a nest whose accepted ordering is legal only under run-time questions, made a
// two-version loop: IF (run-time test) the nest as written ELSE the transformed nest END IF, with
// message 180202 "Two-version loop was created here." on the IF.
//
// The run-time test (questions_runtime_test) is true when a dependence the questions stand for may
// exist, so the THEN version keeps the program's order. The nest is copied before itself (the copy
// is the version as written, paired statement by statement with the source, each pair of loops a
// loop clone), the two are enclosed in the IF, and the source nest, whose statements the
// dependence graph, the nest trees and the states describe, is rebuilt in place as the ELSE
// version. A question outside 1..300, one whose chain holds a permutation question, or one for
// which no test can be built leaves the nest as written with its loops' marks cleared.
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct loop_nest_tree;
struct statement_record;

// The message on the two-version IF.
constexpr int32_t two_version_msg_created = 180202;

// The two-version loop of the nest B under the question of record 1 of the tree. `made` gets the
// block of the rebuilt version (nil when no two-version loop was made).
void two_version_create_loop(block_record* outer, loop_nest_tree* tree, full_stmt_states& states, block_record*& made);

// The parts.
// Drops from the chain from `head` every question whose use count is 0; the new head.
int32_t two_version_prune_questions(int32_t head);
// Clears the marks (0x1, 0x2, 0x8, 0x10) of the loop records of B and every block under it, except
// the records shared with the nearest enclosing box.
void two_version_unmark_loops(block_record* outer);
// Gives the arrays of the copy whose subscripts name the copy's own loop (a current-iteration
// term of its block) new symbols of their own, declared as temporaries of the copy. The map holds
// one word per symbol: 0 not examined, -1 kept, else the replacing symbol.
void two_version_replace_symbols(block_record* copy, int32_t first_symbol_count);
// Whether a subscript of the reference's subscript chain holds a current-iteration term of the block.
bool two_version_subscripts_mention_block(const expression_node* reference, const block_record* block);
bool two_version_expr_mentions_block(const expression_node* expression, const block_record* block);
// A new symbol made as a copy of s's record (its own number, scope link and level; no name).
int32_t two_version_new_symbol_copy(int32_t s);
// The twin of a statement of the source nest in the copy (nil when none); valid until the next
// two-version loop.
statement_record* two_version_twin(const statement_record* source);

// Back to the start state (tests start each case clean).
void two_version_module_reset();

}  // namespace lor
