// The carried-direction marks of a component's tentative loops (the skeleton nodes of the SCC
// table) and the choice of their loop forms: a loop that carries nothing inside its component
// becomes concurrent, or keeps its kind with the not-carried form flags.
#pragma once
#include <cstdint>

namespace lor {

struct scc_member;
struct scc_node;
struct scc_item_cell;

// Direction bits kept by the middle-bit mask's complement: every "=" bit and bits 0 and 31.
constexpr std::uint32_t scc_middle_bits = 0x80000000u | 0x24924925u;

// The OR of the direction words of the item's out-arcs that the SCC table's arc test accepts and
// whose sink is in the same component; reduction arcs give only their "=" bits to a reduction
// member (class 11 to 65).
std::uint32_t scc_item_direction_bits(int32_t item, int32_t class_code);
// Resets the nodes (and everything below them), then for the members from the outer node's first
// item to the last sibling's last item marks each loop node on the member's chain: carried marks,
// the direction bits of its depth, the reduction mark; with decide, the loop forms.
void scc_mark_direction_flags(scc_node* nodes, scc_member* members, int32_t decide);
// The same over a chain of item cells (their codes as the reduction classes).
void scc_mark_direction_flags(scc_node* nodes, scc_item_cell* items, int32_t decide);
// The loop forms of the nodes from their marks.
void scc_choose_loop_forms(scc_node* nodes);

}  // namespace lor
