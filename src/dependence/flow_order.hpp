// The flow-order tables of the current dependence graph: the flow links of the region's statements
// become a flow graph over items, cut into groups (straight-line chains of items), and the reach
// matrix says which group execution can go on to from which. The execution-order directions
// (exec_order) and the graph dump read them; the graph build makes them after the items, atoms and
// index expressions.
//
// A loop's back edge is not an edge here (a DO header and its end lead only to the next item), so
// a loop alone does not make its body reach itself; the loop levels carry that order.
#pragma once

namespace lor {

struct statement_record;

// Fills the items' group, position and next links, the group heads, the reach matrix (closed
// transitively) and the forward flags from the items of dep_graph(). A matrix that the heap cannot
// hold sets the graph status to 1 (out of space) and leaves the tables empty.
void dep_build_flow_tables();

// The statement a flow successor stands for: through a chain of null statements (kind 79) with one
// successor each to the first statement after it; the successor itself when the chain branches or
// ends on nothing.
statement_record* dep_flow_real_successor(statement_record* successor);

}  // namespace lor
