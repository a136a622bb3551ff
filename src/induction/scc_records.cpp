/*
 * Holds the SCC table and the storage for the member cells, edge cells and skeleton nodes. The
 * stores are deques because adding at the end leaves existing elements in place, so pointers
 * handed out earlier stay good. A release ends the life of those pointers, with nodes released
 * separately from members and edges.
 */
#include "induction/scc_records.hpp"

#include <deque>

namespace lor {
namespace {

scc_table_type table;
scc_item_directions_type directions;
// Member and edge cells live until the store is released.
std::deque<scc_member> member_store;
std::deque<scc_edge_cell> edge_store;
std::deque<scc_node> node_store;

}  // namespace

scc_table_type& scc_table() { return table; }
scc_item_directions_type& scc_item_directions() { return directions; }

std::uint32_t scc_item_direction_word(int32_t item) {
  const dynarray_descriptor& d = directions.words;
  // Items outside the bounds read as 0; with lo at 1, item 3 reads element 2.
  if (d.addr == nullptr || item < d.lo || item > d.hi) return 0;
  return static_cast<const std::uint32_t*>(d.addr)[item - d.lo];
}

bool sccrec_node_single_statement(const scc_record* record) { return record->nodes == nullptr; }

scc_member* sccrec_add_member(scc_record* scc, int32_t item, int32_t value) {
  member_store.push_back(scc_member{item, nullptr, value, nullptr});
  scc_member* m = &member_store.back();
  scc_member** tail = &scc->members;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = m;
  return m;
}

// Keeps one cell per target, ordered by target number. A repeated edge only adds its flags: the
// first pair of items stays and pred_count does not rise.
void sccrec_add_edge(scc_record* from, scc_record* to, std::uint32_t flags, int32_t source_item, int32_t target_item) {
  scc_edge_cell** at = &from->succ_edges;
  while (*at != nullptr && (*at)->target->number < to->number) at = &(*at)->next;
  if (*at != nullptr && (*at)->target == to) {
    (*at)->edge_flags |= flags;
    return;
  }
  edge_store.push_back(scc_edge_cell{to, *at, flags, source_item, target_item});
  *at = &edge_store.back();
  ++to->pred_count;
}

bool sccrec_node_class_test(const dependence_arc*, int32_t) { return false; }

scc_node* sccrec_new_node(block_record* block, int32_t value) {
  scc_node& n = node_store.emplace_back();
  n.block = block;
  n.value = value;
  if (block != nullptr && block->block_kind >= 0 &&
      block->block_kind <= block_kind_region) n.construct_class = block->block_kind;
  return &n;
}

void sccrec_release_nodes() { node_store.clear(); }

void sccrec_store_release() {
  member_store.clear();
  edge_store.clear();
}

}  // namespace lor
