// Loop restructuring's marking of dependence arcs from the direction vectors of an SCC node.
//
// Seam until loop restructuring builds it: no arc flags are set.
#pragma once
#include <cstdint>

namespace lor {

struct scc_node;
struct scc_item_cell;

// For the node's items from its first item on, sets arc flags from the direction bits of each level.
void scc_mark_direction_flags(scc_node* node, scc_item_cell* items, int32_t flag);

}  // namespace lor
