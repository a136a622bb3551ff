/*
 * Keeps the SCC table, the per-item chains and the record store of loop distribution in one static
 * state, and answers questions about arcs and members from them. Records come from a free list
 * when it has one, else from a deque, and freeing only puts them back on the list; the memory goes
 * when the store is released, which ends every pointer handed out. sccrec_module_init comes first,
 * since it fills the level masks. The arc filter reads the chains and their marks, so its answer
 * for the same arc can change as these are set.
 */
#include "ir_analysis/scc_records.hpp"

#include <deque>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/nonserial_blocks.hpp"

namespace lor {

// All zero until sccrec_module_init fills it; sccrec_module_reset leaves the filled values in
// place.
std::uint32_t scc_level_masks[11] = {};

namespace {

// The stores are deques because growing one at its end does not move the records already in it,
// and these link to each other by plain pointers.
struct sccrec_state {
  bool initialised = false;
  scc_table_type table;
  scc_item_directions_type directions;
  sccrec_item_chains_type chains;
  // Free lists: nodes through next sibling, edges through next edge, members through next member.
  scc_node* free_nodes = nullptr;
  scc_edge_cell* free_edges = nullptr;
  scc_member* free_members = nullptr;
  // The kit's store: every record made since the last release.
  std::deque<scc_node> node_store;
  std::deque<scc_edge_cell> edge_store;
  std::deque<scc_member> member_store;
  std::deque<sccrec_range_cell> range_store;
};
sccrec_state st;

// The loop nest takes precedence over the node list when a record has both.
const scc_node* sccrec_skeleton(const scc_record* r) { return r->loop_nest != nullptr ? r->loop_nest : r->nodes; }

}  // namespace

scc_table_type& scc_table() { return st.table; }
scc_item_directions_type& scc_item_directions() { return st.directions; }
sccrec_item_chains_type& sccrec_item_chains() { return st.chains; }

std::uint32_t scc_item_direction_word(int32_t item) {
  const dynarray_descriptor& d = st.directions.words;
  if (d.addr == nullptr || item < d.lo || item > d.hi) return 0;
  return static_cast<const std::uint32_t*>(d.addr)[item - d.lo];
}

void sccrec_module_init() {
  st.initialised = true;
  st.table = scc_table_type{};
  st.directions = scc_item_directions_type{};
  st.chains = sccrec_item_chains_type{};
  st.free_nodes = nullptr;
  st.free_edges = nullptr;
  st.free_members = nullptr;
  scc_level_masks[0] = 0;
  scc_level_masks[1] = 15;
  // Each level adds its three bits: level 2 gives 15 | (7 << 4) = 127, and level 10 ends at bit
  // 30, so bit 31 is in no mask.
  for (int32_t k = 2; k <= 10; ++k)
    scc_level_masks[k] = scc_level_masks[k - 1] | (7u << (3 * k - 2));
}

bool sccrec_initialised() { return st.initialised; }

void sccrec_module_reset() {
  sccrec_store_release();
  st = sccrec_state{};
}

scc_node* sccrec_new_node(block_record* block, int32_t value) {
  scc_node* n = st.free_nodes;
  if (n != nullptr)
    st.free_nodes = n->next;
  else
    n = &st.node_store.emplace_back();
  *n = scc_node{};
  n->block = block;
  n->value = value;
  if (block != nullptr && block->block_kind >= block_kind_none && block->block_kind <= block_kind_region)
    n->construct_class = block->block_kind;
  return n;
}

// Range cells have no free list; each call takes a new one from the store.
sccrec_range_cell* sccrec_new_range(block_record* block) {
  sccrec_range_cell* c = &st.range_store.emplace_back();
  c->block = block;
  return c;
}

// A recycled cell still holds its old contents, including its link into the free list, so the
// caller has to set every field, as sccrec_edge_make does.
scc_edge_cell* sccrec_edge_alloc() {
  scc_edge_cell* e = st.free_edges;
  if (e != nullptr) {
    st.free_edges = e->next;
    return e;
  }
  return &st.edge_store.emplace_back();
}

scc_edge_cell* sccrec_edge_make(scc_record* target, scc_edge_cell* next, std::uint32_t flags, int32_t a, int32_t b) {
  scc_edge_cell* e = sccrec_edge_alloc();
  *e = scc_edge_cell{target, next, flags, a, b};
  return e;
}

void sccrec_add_edge(scc_record* from, scc_record* to, std::uint32_t flags, int32_t source_item, int32_t target_item) {
  scc_edge_cell** at = &from->succ_edges;
  for (scc_edge_cell* e = *at; e != nullptr; e = e->next)
    if (e->target == to) {
      // The merged edge keeps the items of the first arc and does not raise pred_count, which
      // therefore counts distinct predecessors and not arcs.
      e->edge_flags |= flags;
      return;
    }
  while (*at != nullptr && (*at)->target->number <= to->number) at = &(*at)->next;
  *at = sccrec_edge_make(to, *at, flags, source_item, target_item);
  ++to->pred_count;
}

scc_member* sccrec_use_alloc() {
  scc_member* m = st.free_members;
  if (m != nullptr)
    st.free_members = m->next;
  else
    m = &st.member_store.emplace_back();
  // Saved before the record is wiped, so a recycled member brings back its old argument list; one
  // new from the store has none.
  expression_node* kept = m->arguments;
  *m = scc_member{};
  m->arguments = kept;
  return m;
}

scc_member* sccrec_add_use(int32_t item, scc_record* scc, int32_t class_code) {
  scc_member* m = sccrec_use_alloc();
  m->item = item;
  m->class_code = class_code;
  m->next = nullptr;
  // The tail word is trusted only while it is the list's last member.
  scc_member* tail = scc->members_tail;
  // The list head is tested before the tail is followed, so a tail word left over from a chain
  // already freed does no harm on an empty list.
  if (scc->members == nullptr) {
    scc->members = m;
  } else {
    if (tail == nullptr || tail->next != nullptr) {
      tail = scc->members;
      while (tail->next != nullptr) tail = tail->next;
    }
    tail->next = m;
  }
  scc->members_tail = m;
  return m;
}

void sccrec_free_nodes(scc_node*& list) {
  // Explicit stack of sibling lists.
  std::vector<scc_node*> work{list};
  while (!work.empty()) {
    scc_node* n = work.back();
    work.pop_back();
    while (n != nullptr) {
      // Read before the node joins the free list, which reuses the same link.
      scc_node* next = n->next;
      if (n->children != nullptr) work.push_back(n->children);
      n->children = nullptr;
      n->next = st.free_nodes;
      st.free_nodes = n;
      n = next;
    }
  }
  list = nullptr;
}

// Walks the free list to its end, so the cost grows with that list. A chain must not be given back
// twice: the list would then link into itself and the next walk would not end.
void sccrec_free_uses(scc_member*& chain) {
  if (chain != nullptr) {
    scc_member** tail = &st.free_members;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = chain;
  }
  chain = nullptr;
}

// The chain comes by value, so the caller's own link to it stays set and must be cleared there.
// The pred_count of the targets is not lowered.
void sccrec_free_edges(scc_edge_cell* chain) {
  if (chain == nullptr) return;
  scc_edge_cell** tail = &st.free_edges;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = chain;
}

void sccrec_store_release() {
  st.free_nodes = nullptr;
  st.free_edges = nullptr;
  st.free_members = nullptr;
  st.node_store.clear();
  st.edge_store.clear();
  st.member_store.clear();
  st.range_store.clear();
  // The chains point at range cells of the store just cleared, so they go with it. The SCC table
  // and the direction words are left as they are.
  st.chains = sccrec_item_chains_type{};
}

// IF, ELSE and WHERE headers are not among these kinds, so a skeleton of one such item does not
// count as a lone control statement.
bool sccrec_is_control_kind(int32_t k) {
  switch (k) {
    case stmt_kind_do: case stmt_kind_enddo: case stmt_kind_forall: case stmt_kind_end_forall:
    case stmt_kind_doall: case stmt_kind_end_doall: case stmt_kind_do_reduction:
    case stmt_kind_end_do_reduction: case stmt_kind_do_recurrence: case stmt_kind_end_do_recurrence:
    case stmt_kind_do_while: case stmt_kind_end_do: case stmt_kind_unit_header: case stmt_kind_unit_end:
    case stmt_kind_begin_box: case stmt_kind_end_box: case stmt_kind_begin_copy: case stmt_kind_end_copy:
    case stmt_kind_continue: case stmt_kind_target: return true;
    default: return false;
  }
}

bool sccrec_node_single_statement(const scc_record* r) {
  if (r == nullptr) return true;
  const scc_node* root = sccrec_skeleton(r);
  if (root == nullptr) return true;
  // Looks at the root's own range only; siblings of the root are not considered.
  if (root->first_item != root->last_item) return false;
  const dependence_item* d = dep_item(root->first_item);
  return d != nullptr && d->item_statement != nullptr && sccrec_is_control_kind(d->item_statement->type_of_statement);
}

// The mask takes the outer two bits of each level, 0xA for level 1, so "=" and bits 0 and 31 do
// not count as carried.
bool sccrec_dir_carried(std::uint32_t directions) {
  std::uint32_t mask = 0;
  for (int32_t k = 1; k <= 10; ++k) mask |= (dep_dir_less | dep_dir_greater) << dep_level_shift(k);
  return (directions & mask) != 0;
}

namespace {

// The item's chain of enclosing-block cells indexed by depth (entry d the cell at depth d), from
// the item's own block outward; empty without a chain.
std::vector<sccrec_range_cell*> sccrec_chain_by_depth(int32_t item) {
  std::vector<sccrec_range_cell*> out;
  const sccrec_item_chains_type& c = st.chains;
  const std::size_t i = static_cast<std::size_t>(item - 1);
  if (item < 1 || i >= c.chain.size() || i >= c.depth.size()) return out;
  const int32_t depth = c.depth[i];
  // A depth outside this range is treated as no chain, which also bounds the allocation below.
  if (depth < 0 || depth > 1000000) return out;
  out.assign(static_cast<std::size_t>(depth) + 1, nullptr);
  // Fills from the item's own depth outward. A chain of two cells at depth 3 sets entries 3 and 2
  // and leaves 1 and 0 nil, so readers must allow for nil entries.
  int32_t d = depth;
  for (sccrec_range_cell* cell = c.chain[i]; cell != nullptr && d >= 0; cell = cell->parent, --d)
    out[static_cast<std::size_t>(d)] = cell;
  return out;
}

}  // namespace

bool sccrec_arc_ignored(const dependence_arc* arc, bool constraints_matter) {
  const std::uint32_t s = arc->kind_state;
  if ((s & (dep_state_broken | dep_state_broken_by_question)) != 0) return true;
  if ((s & (dep_state_v_constraint | dep_state_if_constraint | dep_state_goto_constraint)) != 0)
    return !constraints_matter;
  if ((s & dep_state_lv_constraint) != 0) return false;
  // Bit 0 is not a level bit, so a word of 0 or 1 names no level.
  if ((arc->directions & ~1u) == 0) return true;
  const std::vector<sccrec_range_cell*> a = sccrec_chain_by_depth(arc->source_item);
  const std::vector<sccrec_range_cell*> b = sccrec_chain_by_depth(arc->sink_item);
  const int32_t region = dep_graph().region_level;
  // Starts one below the region, which stands for no common level.
  int32_t common = region - 1;
  for (int32_t d = region; d >= 0 && static_cast<std::size_t>(d) < a.size() && static_cast<std::size_t>(d) < b.size();
       ++d) {
    const sccrec_range_cell* x = a[static_cast<std::size_t>(d)];
    // Cells are compared by address: two items share a level only when their chains hold the very
    // same cell there.
    if (x == nullptr || x != b[static_cast<std::size_t>(d)]) break;
    common = d;
  }
  // Also the way out when either item has no chain: the arc then binds.
  if (common < region) return false;
  for (int32_t level = region; level <= common; ++level) {
    if (a[static_cast<std::size_t>(level)]->mark != 1) continue;
    // With region level 1, both items in the same loops to depth 2 and the depth 2 cell marked,
    // the word 0x14 has only "<" at level 2, so the arc is ignored; with "=" there as well (0x34)
    // it would bind.
    if (level >= 1 && level <= 10 && (dep_level_dirs(arc->directions, level) & dep_dir_equal) == 0) return true;
  }
  return false;
}

// Has to run before the direction marking for the classes to take effect there, since that is
// where reduction arcs of classed members lose their "<" and ">" bits.
void sccrec_mark_reduction_members(scc_record* r) {
  if (sccrec_node_single_statement(r) || !blockconv_initialised()) return;
  const reduction_node_tables& t = blockconv().tables;
  if (!t.allocated()) return;
  for (scc_member* m = r->members; m != nullptr; m = m->next) {
    if (m->item < 1 || static_cast<std::size_t>(m->item) >= t.reduction_class.size()) continue;
    const int32_t cls = t.reduction_class[static_cast<std::size_t>(m->item)];
    if (cls < 11 || cls > 65) continue;
    // Emptied for each member, so that the test sees the block of this member's own root and none
    // left from the member before.
    nonserial_blocks_reset();
    const scc_node* n = m->node;
    while (n != nullptr && n->parent != nullptr) n = n->parent;
    if (n != nullptr && n->block != nullptr) nonserial_blocks_add(n->block);
    // A member that fails the test keeps the class it had.
    if (nonserial_loop_ok(m->item)) m->class_code = cls;
  }
}

// The store and the free lists are untouched, so kit records stay valid until
// sccrec_store_release.
void sccrec_release_tables() {
  st.table = scc_table_type{};
  st.directions = scc_item_directions_type{};
  st.chains = sccrec_item_chains_type{};
}

}  // namespace lor
