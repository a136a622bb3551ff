// Flow components (Biconnect): numbers the items of the current dependence graph by the control
// flow that ties them, for the constraint arcs of loop distribution. The region's statements and
// their flow links are an undirected graph in which loops are opened up (a loop header's exit edge
// and the back edge are left out; the loop end leads on to the statement after the loop). Its
// biconnected components come from a depth-first search over an edge stack; an articulation item
// stays in the component where it has the most edges (the first on ties). Every block of the
// region that control may leave other than through its end (a jump out, RETURN, STOP, side
// effects, an alternate return, or a block entered from outside) becomes one component of its
// own. Each component is then widened to the span between its first and last item, overlapping
// components merge, and the result is numbered 1, 2, ... in item order into each item's
// component_number (0: in no component).
//
// Straight-line code gives every flow edge a component of its own, so consecutive items never
// share a number; IF constructs, jumps and escaping blocks give larger components.
//
// The search runs on an explicit stack with working arrays from the heap, so regions of any size
// need no deep recursion. A loop header without two successors and two predecessors is an internal
// error ("Not enough successors", "Not enough predecessors") that stops the run.
#pragma once

namespace lor {

struct block_record;
struct statement_record;

// Computes component_number for every item of the current graph.
void flow_components_number_items();
// The neighbour reached from statement S through its flow successor s; nil for none.
statement_record* flow_components_successor_of(const statement_record* stmt, statement_record* successor);
// The neighbour reached from statement S through its flow predecessor p; nil for none.
statement_record* flow_components_predecessor_of(statement_record* predecessor, const statement_record* stmt);
// Whether the block is b or nested in b; a missing block counts as within.
bool flow_components_block_within(const block_record* block, const block_record* b);

void flow_components_module_init();
bool flow_components_initialised();

}  // namespace lor
