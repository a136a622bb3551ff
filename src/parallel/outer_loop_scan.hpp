// Outer-loop scan (module Concurrencyscan): the minimum-work test of every outermost concurrent
// loop (block kind 4) of the unit. A loop with too little work becomes a serial DO loop with
// message 270321 (its original loop record gets reason 31 and its threshold); a loop whose work
// depends on its trip count gets a run-time condition cell (171) on its DO statement, ANDed onto
// one that is already there. Concurrent loops inside a concurrent loop are never tested.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The phase over the current unit.
void par_scan_outer_loops();
// The walk over a sibling chain.
void par_scan_blocks(block_record* first);
// The test of one loop (only outside every concurrent loop).
void par_minwork_test_loop(block_record* loop);
// Attaches the condition to the DO clause chain: ANDed onto the 171 cell's value (the old value
// left), or in a new 171 cell after the step cell (after the upper-bound cell without one).
void par_attach_loop_condition(expression_node* chain, expression_node* condition);
// The 171 cell of the chain (true), or the cell after which one belongs (false).
bool par_find_condition_cell(expression_node* chain, expression_node*& cell);
// Back to the start values (tests start each case clean).
void outer_loop_scan_module_reset();

}  // namespace lor
