// The SCC DAG of a loop body for loop distribution: the strongly connected components of the
// current dependence graph (Tarjan's search over the arcs the component arc test accepts, sinks
// numbered first) with the per-item tables that go with them, and the work on the component DAG
// kept in the SCC table of restructure/makescc.hpp: levels, trip words, costs, merging through
// the table's spare record, the test that abandons an unprofitable split, the contiguity test of
// a component's skeleton, and the join test of two tentative loops.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct scc_member;
struct scc_node;
struct scc_record;

// The numbering and the per-item tables, indexed by item number - 1.
struct scc_component_numbering {
  int32_t count = 0;                // SCCs numbered 1 .. count
  std::vector<int32_t> item_scc;    // 0 none
  std::vector<int32_t> item_header; // the innermost construct header item around the item (0 top level)
  std::vector<int32_t> item_depth;  // its construct depth (0 top level)
};
scc_component_numbering& scc_components();
// The search's further per-item tables.
struct scc_item_tables_type {
  std::vector<std::uint8_t> self_arc;  // the item has an accepted arc to itself
  std::vector<int32_t> member_next;    // the next member of its SCC (the chain is circular)
};
scc_item_tables_type& scc_item_tables();
// The SCC number of the dependence item; 0 when it has none.
int32_t scc_component_of(int32_t item);
// The item's innermost enclosing construct header item and its construct depth; 0 for both when
// the item has no entry (top level).
int32_t scc_item_header(int32_t item);
int32_t scc_item_depth(int32_t item);

// The module's settings: the divisor of a concurrent component's cost, and whether only outer
// loops may be made concurrent (the tentative loop forms).
struct scc_settings_type {
  int32_t concurrent_cost_divisor = 4;
  bool outer_only_concurrency = false;
};
scc_settings_type& scc_settings();

// Sets the module flag and clears its state (the middle-bit mask is a constant here).
void scc_module_init();
bool scc_module_initialised();
void scc_module_clear();

// Numbers the components of the current graph; count, self-arc bytes and member chains set.
void scc_find_components();
// The level of every live component of the SCC table (-1 for merged ones); a component graph
// with a cycle reports "Loop in SCC DAG".
void scc_compute_levels();
// Whether the edges of the live components of the SCC table form a cycle. The table's edges are a
// subset of the arcs the component search follows, so no valid loop should give one; distribution
// checks all the same and leaves such a loop whole rather than stop the run.
bool scc_graph_has_cycle();
// The trip word (scratch2) of every component's outer tentative loop block.
void scc_loop_trip_counts();
// Cost and longest-path cost of every component; a lone loop-control component gets cost -1, the
// merged mark and loses its edges.
void scc_compute_costs();
// Costs without the constant, divided for concurrent outer loops.
void scc_scale_costs();
// Merges components: mode 0 pairwise where the merged skeleton keeps every member's loop chain,
// mode 1 along every edge.
void scc_merge_compatible(int32_t mode);
// True when the split is to be abandoned.
bool scc_distribution_pays();
// Loops of kinds 3 to 7 of the node list (and below) become serial; the reason goes to the loop
// record of each loop's block.
void scc_set_loop_kind(scc_node* nodes, int32_t reason);
// Whether the skeleton from the outer node inward is one chain with only openers (before) and
// closers (after) between levels; with allow, inner levels may start later and end earlier.
bool scc_members_contiguous(const scc_node* nest, const scc_member* members, bool allow);
// The direction marks (and, with decide, the loop forms) of the SCC's skeleton.
void scc_mark_all(scc_record* scc, bool decide);
// Whether two tentative DO loops may be joined: both DO statements flagged 0x400, equal direction
// words, neither's bounds mention the other's index or block, and no CALL among the items up to
// the later of the two loops' last items.
bool scc_pair_fusable(const scc_node* a, const scc_node* b);

}  // namespace lor
