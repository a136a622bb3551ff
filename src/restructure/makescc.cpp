#include "restructure/makescc.hpp"

#include <utility>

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

}  // namespace

makescc_table_type& makescc_table() { return st.table; }

void makescc_module_init() { st.initialised = true; }
bool makescc_initialised() { return st.initialised; }
void makescc_reset() { st = makescc_state{}; }

void scc_table_build() {
  makescc_table_type& t = st.table;
  const scc_component_numbering& c = scc_components();
  t.count = c.count;
  scc_record model;
  model.level = -1;
  t.records.assign(static_cast<std::size_t>(c.count) + 2, model);
  for (int32_t n = 1; n <= c.count + 1; ++n) t.records[static_cast<std::size_t>(n)].number = n;
  const int32_t base = dep_item_base();
  const int32_t last = dep_item_last();
  const std::size_t items = last >= base ? static_cast<std::size_t>(last - base + 1) : 0;
  t.item_scc.assign(items, nullptr);
  t.item_node.assign(items, nullptr);
  auto scc_of = [&](int32_t item) -> scc_record* {
    const int32_t s = scc_component_of(item);
    return s >= 1 && s <= c.count ? &t.records[static_cast<std::size_t>(s)] : nullptr;
  };
  for (int32_t i = base; i <= last; ++i) {
    scc_record* s = scc_of(i);
    if (s == nullptr) continue;
    sccrec_add_member(s, i, 0);
    const dependence_item* d = dep_item(i);
    for (const dependence_arc* a = d != nullptr ? d->out_arcs : nullptr; a != nullptr; a = a->next_out) {
      if (sccrec_node_class_test(a, 0)) continue;
      scc_record* target = scc_of(a->sink_item);
      if (target != nullptr && target != s) sccrec_add_edge(s, target, a->state, i, a->sink_item);
    }
  }
}

bool Makescc_loopconstruct(const statement_record* stmt) {
  if (stmt == nullptr) return false;
  switch (stmt->type_of_statement) {
    case 12: case 17: case 18: case 19: case 21: case 23: case 24: return false;
    default: return true;
  }
}

int32_t Makescc_oneifablock(int32_t construct_class) {
  if (construct_class >= 1 && construct_class <= 8) return 1;
  if (construct_class == 0 || (construct_class >= 9 && construct_class <= 17)) return 0;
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
        work.push_back({n->children, w.level + 1, w.count + Makescc_oneifablock(n->children->construct_class)});
    }
  }
}

void scc_build_skeletons(int32_t n) {
  makescc_table_type& t = st.table;
  const int32_t from = n == -1 ? 1 : n;
  const int32_t to = n == -1 ? t.count : n;
  for (int32_t k = from; k <= to && k >= 1 && k <= t.count; ++k) {
    scc_record& s = t.records[static_cast<std::size_t>(k)];
    s.contiguous = scc_members_contiguous(s.loop_nest, s.members, true) ? 1 : 0;
  }
}

void scc_construct_loops(int32_t n) {
  scc_build_skeletons(n);
  makescc_table_type& t = st.table;
  const int32_t from = n < 1 ? 1 : n;
  const int32_t to = n < 1 ? t.count : n;
  for (int32_t k = from; k <= to && k <= t.count; ++k) {
    scc_record* s = &t.records[static_cast<std::size_t>(k)];
    scc_mark_all(s, !sccrec_node_single_statement(s));
  }
}

}  // namespace lor
