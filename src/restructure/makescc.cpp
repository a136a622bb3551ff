#include "restructure/makescc.hpp"

#include <algorithm>
#include <utility>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/stmtutil.hpp"
#include "loops/scc_components.hpp"

namespace lor {
namespace {

struct makescc_state {
  bool initialised = false;
  makescc_table_type table;
};
makescc_state st;

struct makescc_level_work {
  scc_node* node;
  int32_t level;
  int32_t count;
};

std::size_t makescc_item_index(int32_t item) { return static_cast<std::size_t>(item - 1); }

bool makescc_valid_item(int32_t item) { return item >= 1 && item <= dep_item_count(); }

// A new skeleton node for the construct whose header is item h, covering item i. A header that is
// not the first statement of its block gets a block record of its own, made once per header item
// and kept in the item's cache; nil when h has no statement.
scc_node* makescc_header_node(makescc_table_type& t, int32_t h, int32_t i) {
  const dependence_item* d = dep_item(h);
  statement_record* header = d != nullptr ? d->item_statement : nullptr;
  if (header == nullptr) return nullptr;
  scc_node* node;
  if (header->block == nullptr || header->block->block_first != header) {
    block_record*& cached = t.item_block[makescc_item_index(h)];
    if (cached == nullptr) {
      cached = &t.blocks.emplace_back();
      cached->block_first = header;
    }
    node = sccrec_new_node(cached, 0);
    node->construct_class = sccrec_block_kind_for_statement(header->type_of_statement);
  } else {
    node = sccrec_new_node(header->block, 0);
  }
  node->header_item = h;
  node->first_item = i;
  node->last_item = i;
  return node;
}

// The skeleton of one SCC over the scratch array of nodes by depth (all nil on entry and again on
// return).
void makescc_build_one(makescc_table_type& t, scc_record& s, std::vector<scc_node*>& scratch) {
  const int32_t none = static_cast<int32_t>(scratch.size());
  int32_t high = -1;  // the deepest entry that may be set
  int32_t min_depth = none;
  for (scc_member* m = s.members; m != nullptr; m = m->next) {
    m->node = nullptr;
    if (makescc_valid_item(m->item)) t.item_node[makescc_item_index(m->item)] = nullptr;
  }
  for (scc_member* m = s.members; m != nullptr; m = m->next) {
    const int32_t i = m->item;
    const int32_t h = scc_item_header(i);
    const int32_t d = scc_item_depth(i);
    if (h == 0 || d < 0 || d >= none || !makescc_valid_item(i)) continue;
    // The deepest level whose node stands for the same header as the walk outward from (h, d).
    int32_t match = -1;
    int32_t top = d;
    for (int32_t hh = h, dd = d; hh != 0 && dd >= 0; hh = scc_item_header(hh), --dd) {
      top = dd;
      const scc_node* x = scratch[static_cast<std::size_t>(dd)];
      if (x != nullptr && x->header_item == hh) {
        match = dd;
        break;
      }
    }
    // The level where an earlier node becomes the new one's previous sibling: one below the
    // match, or, with no common construct, the top of the new chain, so that an earlier
    // construct at the top level stays in the nest beside the new one.
    const int32_t join = match >= 0 ? match + 1 : top;
    for (int32_t k = join + 1; k <= high; ++k) scratch[static_cast<std::size_t>(k)] = nullptr;
    high = std::max(std::min(high, join), d);
    scc_node* below = nullptr;
    for (int32_t hh = h, dd = d; hh != 0 && dd >= 0; hh = scc_item_header(hh), --dd) {
      scc_node*& slot = scratch[static_cast<std::size_t>(dd)];
      scc_node* node = slot;
      if (dd > match || node == nullptr) {
        scc_node* made = makescc_header_node(t, hh, i);
        if (made == nullptr) break;
        if (dd == join && node != nullptr) {
          node->next = made;
          made->prev = node;
        }
        node = made;
        slot = node;
        if (below != nullptr) {
          below->parent = node;
          node->children = below;
        }
      } else {
        node->last_item = i;
        if (below != nullptr) {
          if (below->parent == nullptr) below->parent = node;
          if (node->children == nullptr) node->children = below;
        }
      }
      min_depth = std::min(min_depth, dd);
      if (m->node == nullptr) m->node = node;
      scc_node*& item_slot = t.item_node[makescc_item_index(i)];
      if (item_slot == nullptr) item_slot = node;
      below = node;
    }
  }
  scc_node* nest = min_depth < none ? scratch[static_cast<std::size_t>(min_depth)] : nullptr;
  for (int32_t k = 0; k <= high; ++k) scratch[static_cast<std::size_t>(k)] = nullptr;
  while (nest != nullptr && nest->prev != nullptr) nest = nest->prev;
  s.loop_nest = nest;
  if (nest != nullptr)
    scc_set_levels(nest, 1, nest->block != nullptr ? nest->block->block_depth : scc_loop_type_class(nest->construct_class));
  s.contiguous = scc_members_contiguous(nest, s.members, true) ? 1 : 0;
}

}  // namespace

makescc_table_type& makescc_table() { return st.table; }

void makescc_module_init() { st.initialised = true; }
bool makescc_initialised() { return st.initialised; }
// The shared SCC table points into this module's records: it goes with them.
void makescc_reset() {
  st = makescc_state{};
  scc_table() = scc_table_type{};
}
void makescc_release() {
  st.table = makescc_table_type{};
  scc_table() = scc_table_type{};
}

void scc_table_build() {
  makescc_table_type& t = st.table;
  const scc_component_numbering& c = scc_components();
  t.count = c.count;
  scc_record model;
  model.level = -1;
  t.records.assign(static_cast<std::size_t>(c.count) + 2, model);
  for (int32_t n = 1; n <= c.count + 1; ++n) t.records[static_cast<std::size_t>(n)].number = n;
  const int32_t base = 1;
  const int32_t last = dep_item_count();
  const std::size_t items = last >= base ? static_cast<std::size_t>(last - base + 1) : 0;
  t.item_scc.assign(items, nullptr);
  t.item_node.assign(items, nullptr);
  t.item_block.assign(items, nullptr);
  t.blocks.clear();
  // The shared table sees records 1 .. count (the conversion into SCC loops reads it).
  scc_table().count = c.count;
  scc_table().records = &t.records[1];
  auto scc_of = [&](int32_t item) -> scc_record* {
    const int32_t s = scc_component_of(item);
    return s >= 1 && s <= c.count ? &t.records[static_cast<std::size_t>(s)] : nullptr;
  };
  for (int32_t i = base; i <= last; ++i) {
    scc_record* s = scc_of(i);
    if (s == nullptr) continue;
    sccrec_add_use(i, s, 0);
    const dependence_item* d = dep_item(i);
    for (const dependence_arc* a = d != nullptr ? d->dependences_from : nullptr; a != nullptr; a = a->next_out) {
      if (sccrec_node_class_test(a, 0)) continue;
      scc_record* target = scc_of(a->sink_item);
      if (target != nullptr && target != s) sccrec_add_edge(s, target, static_cast<std::uint8_t>(dep_arc_state(a)), i, a->sink_item);
    }
  }
}

bool scc_is_loop_construct(const statement_record* stmt) {
  if (stmt == nullptr) return false;
  switch (stmt->type_of_statement) {
    case stmt_kind_logical_if: case stmt_kind_block_if: case stmt_kind_else_if: case stmt_kind_else:
    case stmt_kind_where: case stmt_kind_where_block: case stmt_kind_otherwise: return false;
    default: return true;
  }
}

int32_t scc_loop_type_class(int32_t construct_class) {
  if (construct_class >= block_kind_wrapped_loop && construct_class <= block_kind_box) return 1;
  if (construct_class == block_kind_none ||
      (construct_class >= block_kind_unit_header && construct_class <= block_kind_region))
    return 0;
  rt_report_missing_return("Makescc_oneifablock");
}

void scc_set_levels(scc_node* node, int32_t level, int32_t count) {
  // Explicit stack: each entry a sibling chain with its level and loop count.
  std::vector<makescc_level_work> work{{node, level, count}};
  while (!work.empty()) {
    const makescc_level_work w = work.back();
    work.pop_back();
    for (scc_node* n = w.node; n != nullptr; n = n->next) {
      n->level = w.level;
      n->loop_count = w.count;
      if (n->children != nullptr)
        work.push_back({n->children, w.level + 1, w.count + scc_loop_type_class(n->children->construct_class)});
    }
  }
}

void scc_build_skeletons(int32_t n) {
  makescc_table_type& t = st.table;
  if (n != -1 && (n < 1 || n > t.count)) return;
  const int32_t from = n == -1 ? 1 : n;
  const int32_t to = n == -1 ? t.count : n;
  if (n == -1) std::fill(t.item_block.begin(), t.item_block.end(), nullptr);
  // Depths 0 .. the item count: each level below the top needs a header item of its own, so a
  // member said to lie deeper gets no node.
  std::vector<scc_node*> scratch(t.item_node.size() + 1, nullptr);
  for (int32_t k = from; k <= to; ++k) makescc_build_one(t, t.records[static_cast<std::size_t>(k)], scratch);
}

void scc_construct_loops(int32_t n) {
  scc_build_skeletons(n);
  makescc_table_type& t = st.table;
  const int32_t from = n < 1 ? 1 : n;
  const int32_t to = n < 1 ? t.count : n;
  for (int32_t k = from; k <= to && k <= t.count; ++k) {
    scc_record* s = &t.records[static_cast<std::size_t>(k)];
    const bool lone_control = sccrec_node_single_statement(s);
    if (!lone_control) sccrec_node_mark_symbols(s);
    scc_mark_all(s, !lone_control);
  }
}

}  // namespace lor
