// Loop distribution's component search results: the number of SCCs and each dependence item's SCC
// number, with the queries the SCC table construction uses.
//
// Seam until loop distribution builds its component search: the numbering is whatever was stored
// here (empty at start), members never count as contiguous and no arc is marked.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct scc_member;
struct scc_node;
struct scc_record;

struct scc_component_numbering {
  int32_t count = 0;                // SCCs numbered 1 .. count
  std::vector<int32_t> item_scc;    // indexed by item number - 1; 0 none
  std::vector<int32_t> item_header; // the innermost construct header item around the item (0 top level)
  std::vector<int32_t> item_depth;  // its construct depth (0 top level)
};
scc_component_numbering& scc_components();
// The SCC number of the dependence item; 0 when it has none.
int32_t scc_component_of(int32_t item);
// The item's innermost enclosing construct header item and its construct depth; 0 for both when
// the item has no entry (top level).
int32_t scc_item_header(int32_t item);
int32_t scc_item_depth(int32_t item);

// Whether the members under the nest form an unbroken run of statements.
bool scc_members_contiguous(const scc_node* nest, const scc_member* members, bool whole);
// Sets the direction flags of the SCC's arcs.
void scc_mark_all(scc_record* scc, bool not_lone_control);

}  // namespace lor
