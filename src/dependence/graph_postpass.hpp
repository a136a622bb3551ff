// The per-loop post-pass over a built dependence graph, run before the loop engine and loop
// distribution use the arcs: it breaks the self arcs of statements that only update the element
// they read, runs reduction recognition (which marks the arcs reductions explain), and for a loop
// whose region flag rules out carried dependences removes every dependence the loop would carry.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

void dep_graph_postpass();
// Breaks the self flow arc (and the self anti arc) of every assignment that updates one element.
void dep_break_element_update_arcs();
// Whether the assignment stores into the very element its value reads (a[i] = a[i] + 1): the same
// base, members and index expressions on both sides; a constant subscript on the value side
// (a[i] = a[3]) passes too, since that statement only ever copies a[3] onto itself.
bool dep_is_same_element_update(const expression_node* assignment);
// The symbol at the base of a reference and the number of subscript and member levels above it;
// 0 when the base is no variable reference.
int32_t dep_reference_base_and_depth(const expression_node* reference, int32_t& depth);
// Breaks the arcs without "=" at the region's level, and clears "<" there on the others
// (reduction and broken arcs untouched).
void dep_break_region_carried_arcs();

}  // namespace lor
