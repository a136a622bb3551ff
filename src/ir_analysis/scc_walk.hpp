// Sccwalk: a walk over the strongly-connected-component records of a loop body (the induction
// analysis's scc_table) that marks, per node, the dependences not carried at the node's loop
// level: nodes with flag 0x1 clear the codes of their items and have their arcs marked, the others
// get result bits 0x300000. IF and WHERE targets are left alone.
#pragma once
#include <cstdint>

namespace lor {

struct scc_item_cell;
struct scc_node;
struct scc_record;

// Visits record n, or every record when n is -1, unless its done mark is set.
void scc_walk_unvisited(int32_t n);
void scc_visit_record(scc_record* record);
void scc_walk_nodes(scc_node* first, scc_item_cell* items);
// Clears the codes 11 to 65 of the node's items that the node does not constrain.
void scc_clear_items(scc_node* node, scc_item_cell* items);

}  // namespace lor
