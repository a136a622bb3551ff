// Insertsyncs: the synchronization of a rebuilt nest's concurrent loops. For each dependence that
// concurrentization resolved by synchronization (a request on the per-loop cell of its group's
// source statement) a SEND SYNC (statement kind 72) follows the source, after the outermost
// construct inside the concurrent loop that holds it, and a WAIT SYNC (kind 73) precedes the sink,
// before the outermost inner loop inside the concurrent loop that holds it. Both name a
// synchronization variable (one per base symbol, distance and source statement) and an iteration:
// the SEND its own, the WAIT the iteration |d| steps back (one step without a distance). The
// parallel lowering turns the pairs into runtime calls; a SEND-WAIT pair for iterations before
// the loop's first counts as satisfied.
//
// Scalar expansion of marked statements (expand_scalars) runs where it is on; a loop whose
// statements were expanded has its local reduction statements made CONTINUE.
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct fullmake_region_record;
struct loop_nest_tree;
struct statement_record;
struct sync_request;
struct symbol_record;

// The entry: the made records of the rebuilt nest (their new blocks built), the first nest tree,
// the states.
void insertsyncs(fullmake_region_record* regions, loop_nest_tree* tree, full_stmt_states& states);
// Every made record, depth first, whose new block is a concurrent loop (kind 4).
void insert_syncs_walk(fullmake_region_record* regions, full_stmt_states& states);
// One concurrent loop: NB the new block, L the source block.
void insert_syncs_loop(block_record* new_block, block_record* source, full_stmt_states& states);
// One SEND/WAIT pair for source s, sink t (graph numbers), distance d (-1: none).
void insert_syncs_make_pair(int32_t s, int32_t t, int32_t d, sync_request* request, block_record* new_block);
// The variable of (base symbol, distance, source statement); `found` tells whether it existed.
// The table grows: every key has a variable of its own.
symbol_record* insert_syncs_find_sync_variable(int32_t base, int32_t distance, int32_t source, bool& found);
// The insertion points moved out of inner constructs: the source to the end of the outermost
// construct inside the concurrent loop that holds it, the sink to the outermost inner loop that
// holds it. An ELSE IF sink without a block IF before it stops the run ("no if before elseif").
void insert_syncs_place(statement_record* do_stmt, statement_record*& source, statement_record*& sink);
// Removes the body of an IF whose statement was expanded.
void insert_syncs_drop_if_body(statement_record* if_stmt);

// The variables of the last call (tests read them): one entry per distinct key.
int32_t insert_syncs_variable_count();

// Back to the start state (tests start each case clean).
void insert_syncs_module_reset();

}  // namespace lor
