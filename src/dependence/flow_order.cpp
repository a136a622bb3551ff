// Flow-order tables: successor lists per item, straight-line groups, the group reach matrix.
#include "dependence/flow_order.hpp"

#include <cstdint>
#include <new>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/heap.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// The per-item scratch of one table build; the successor lists live in the pool.
struct flow_scratch {
  pool_id pool = nullptr;
  std::vector<int32_t*> successors;  // index item: its successor items
  std::vector<int32_t> count;        // its successor count
  std::vector<int32_t> unique_succ;  // 0 none, -1 more than one
  std::vector<int32_t> unique_pred;
};

void add_edge(flow_scratch& f, int32_t n, int32_t i, int32_t j) {
  if (j < 1 || j > n || j == i) return;
  int32_t* list = f.successors[static_cast<std::size_t>(i)];
  const int32_t c = f.count[static_cast<std::size_t>(i)];
  for (int32_t k = 0; k < c; ++k)
    if (list[k] == j) return;
  list[c] = j;
  f.count[static_cast<std::size_t>(i)] = c + 1;
  int32_t& p = f.unique_pred[static_cast<std::size_t>(j)];
  p = p == 0 ? i : -1;
  int32_t& s = f.unique_succ[static_cast<std::size_t>(i)];
  s = s == 0 ? j : -1;
}

bool is_loop_opener(int32_t kind) {
  return kind == stmt_kind_do || kind == stmt_kind_forall || kind == stmt_kind_forall2 || kind == stmt_kind_doall;
}
bool is_loop_closer(int32_t kind) {
  return kind == stmt_kind_enddo || kind == stmt_kind_end_forall || kind == stmt_kind_end_doall;
}

// In a region of sibling loops the headers and ends of the loops inside the range are not the
// region's own: they do not cut the body into separate groups.
bool sibling_header(const statement_record* s, const dependence_graph_globals& g, const block_record* keep) {
  return g.end_block != nullptr && s->block != nullptr && s->block->block_depth == g.region_level &&
         s->block != keep;
}

void successors_of(flow_scratch& f, const dependence_graph_globals& g, int32_t n, int32_t i) {
  statement_record* s = g.items[static_cast<std::size_t>(i) - 1].item_statement;
  const int32_t kind = s->type_of_statement;
  const bool collapsed_if = (kind == stmt_kind_logical_if || kind == stmt_kind_block_if) && g.collapse_ifs &&
                            (s->stmt_flags & stmt_flag_conditional_assignment) != 0;
  if (collapsed_if || is_loop_opener(kind) || is_loop_closer(kind)) {
    add_edge(f, n, i, i + 1);
    return;
  }
  if (kind == stmt_kind_end_do) {
    if (switch_block.buildflow_switch != 0 && s->block != nullptr && s->block->block_kind == block_kind_wrapped_loop)
      add_edge(f, n, i, i + 1);
    return;
  }
  for (int32_t k = 0; k < s->flow_succ_count; ++k) {
    statement_record* t = dep_flow_real_successor(s->flow_succs[k]);
    if (t != nullptr && t->item_number >= 1) add_edge(f, n, i, t->item_number);
  }
}

void cut_after(flow_scratch& f, int32_t n, int32_t i) {
  if (i >= n) return;
  f.unique_pred[static_cast<std::size_t>(i) + 1] = -1;
  f.unique_succ[static_cast<std::size_t>(i)] = -1;
}

// Whether a K x K matrix of words fits the heap in force (its limit included).
bool matrix_fits(int32_t k) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(k) * sizeof(std::uint32_t);
  if (bytes > 0xFFFFFFF0u) return false;
  if (bytes == 0) return true;
  void* probe = nullptr;
  heap_tolerate_next_failure();
  heap_allocate(probe, static_cast<std::uint32_t>(bytes));
  if (probe == nullptr) return false;
  heap_free(probe);
  return true;
}

}  // namespace

statement_record* dep_flow_real_successor(statement_record* successor) {
  statement_record* s = successor;
  // A chain of null statements cannot loop back on itself more often than there are statements.
  for (int32_t guard = current_unit_globals.statement_count + 1; s != nullptr && s->type_of_statement == stmt_kind_null;
       --guard) {
    if (s->flow_succ_count != 1 || s->flow_succs == nullptr || s->flow_succs[0] == nullptr || guard <= 0)
      return successor;
    s = s->flow_succs[0];
  }
  return s != nullptr ? s : successor;
}

void dep_build_flow_tables() {
  dependence_graph_globals& g = dep_graph();
  const int32_t n = g.count;
  flow_scratch f;
  f.pool = pool_reuse_released(cs("buildflow temp graph"));
  if (f.pool == nullptr) f.pool = pool_register(cs("buildflow temp graph"), 4096);
  f.successors.assign(static_cast<std::size_t>(n) + 1, nullptr);
  f.count.assign(static_cast<std::size_t>(n) + 1, 0);
  f.unique_succ.assign(static_cast<std::size_t>(n) + 2, 0);
  f.unique_pred.assign(static_cast<std::size_t>(n) + 2, 0);

  // Number the statements: the item number, -1 for every statement without an item.
  stmt_fill_item_number(-1);
  for (int32_t i = n; i >= 1; --i) {
    dependence_item& d = g.items[static_cast<std::size_t>(i) - 1];
    d.group = 0;
    d.item_statement->item_number = i;
    // A DO header and an end lead to the next item even without flow successors of their own.
    const int32_t room = d.item_statement->flow_succ_count + 1;
    f.successors[static_cast<std::size_t>(i)] = pool_new_objects<int32_t>(f.pool, room);
  }
  for (int32_t i = 1; i <= n; ++i) successors_of(f, g, n, i);

  // Cut into groups.
  if (n >= 1) f.unique_pred[1] = -1;
  for (int32_t i = 1; i <= n; ++i) {
    const std::size_t ui = static_cast<std::size_t>(i);
    const int32_t s = f.unique_succ[ui];
    if (s > 0 && f.unique_pred[static_cast<std::size_t>(s)] < 0) f.unique_succ[ui] = -1;
    const int32_t p = f.unique_pred[ui];
    if (p > 0 && f.unique_succ[static_cast<std::size_t>(p)] < 0) f.unique_pred[ui] = -1;
    const statement_record* st = g.items[ui - 1].item_statement;
    const int32_t kind = st->type_of_statement;
    if (is_loop_opener(kind)) {
      if (!sibling_header(st, g, g.region)) cut_after(f, n, i);
    } else if (is_loop_closer(kind)) {
      if (!sibling_header(st, g, g.end_block)) cut_after(f, n, i);
    } else if (kind == stmt_kind_end_do && st->block != nullptr && st->block->block_kind == block_kind_wrapped_loop) {
      cut_after(f, n, i);
    }
  }

  // Number the groups: a chain starts at each item without a unique predecessor. Items left over
  // lie on a cycle of single links that no chain enters (code reached only from itself); each such
  // cycle becomes a group of its own, opened at its first item.
  dependence_flow_tables& t = g.flow;
  t = dependence_flow_tables{};
  t.heads.assign(1, 0);
  int32_t k = 0;
  auto open_group = [&](int32_t i) {
    ++k;
    t.heads.push_back(i);
    dependence_item* last = &g.items[static_cast<std::size_t>(i) - 1];
    last->group = k;
    last->group_position = 1;
    last->group_next = 0;
    for (int32_t j = f.unique_succ[static_cast<std::size_t>(i)]; j > 0; j = f.unique_succ[static_cast<std::size_t>(j)]) {
      dependence_item* d = &g.items[static_cast<std::size_t>(j) - 1];
      if (d->group != 0) break;
      d->group = k;
      d->group_position = last->group_position + 1;
      d->group_next = 0;
      last->group_next = j;
      last = d;
    }
  };
  for (int32_t i = 1; i <= n; ++i)
    if (f.unique_pred[static_cast<std::size_t>(i)] < 1) open_group(i);
  for (int32_t i = 1; i <= n; ++i)
    if (g.items[static_cast<std::size_t>(i) - 1].group == 0) open_group(i);

  if (!matrix_fits(k)) {
    pool_release(f.pool);
    if (dep_arcs().status == dep_status_complete) dep_arcs().status = dep_status_out_of_space;
    t = dependence_flow_tables{};
    return;
  }
  try {
    t.group_count = k;
    t.reach.assign(static_cast<std::size_t>(k) * static_cast<std::size_t>(k), dep_order_unreached);
    t.forward.assign(static_cast<std::size_t>(k), dep_order_unreached);
    t.self_order.assign(static_cast<std::size_t>(n), dep_order_unreached);
  } catch (const std::bad_alloc&) {
    pool_release(f.pool);
    if (dep_arcs().status == dep_status_complete) dep_arcs().status = dep_status_out_of_space;
    t = dependence_flow_tables{};
    return;
  }
  const std::size_t kk = static_cast<std::size_t>(k);
  auto at = [&](int32_t row, int32_t column) -> std::uint32_t& {
    return t.reach[static_cast<std::size_t>(row - 1) * kk + static_cast<std::size_t>(column - 1)];
  };

  // Direct edges between groups (an edge back inside a group, or to itself, is an edge of the
  // group to itself; one forward inside a group only sets its forward flag).
  std::vector<std::vector<int32_t>> group_succs(kk + 1);
  for (int32_t i = 1; i <= n; ++i) {
    const dependence_item& di = g.items[static_cast<std::size_t>(i) - 1];
    const int32_t* list = f.successors[static_cast<std::size_t>(i)];
    for (int32_t e = 0; e < f.count[static_cast<std::size_t>(i)]; ++e) {
      const dependence_item& dj = g.items[static_cast<std::size_t>(list[e]) - 1];
      if (dj.group != di.group || dj.group_position <= di.group_position) {
        std::uint32_t& entry = at(dj.group, di.group);
        if (entry != dep_order_reached) group_succs[static_cast<std::size_t>(di.group)].push_back(dj.group);
        entry = dep_order_reached;
      } else {
        t.forward[static_cast<std::size_t>(di.group) - 1] = dep_order_reached;
      }
    }
  }

  // The closure: group b reaches every group on a path of edges from it. A search from each group
  // costs groups x edges, where the matrix closure would cost groups cubed.
  std::vector<int32_t> work;
  std::vector<int32_t> seen(kk + 1, 0);
  for (int32_t b = 1; b <= k; ++b) {
    work.clear();
    for (int32_t a : group_succs[static_cast<std::size_t>(b)])
      if (seen[static_cast<std::size_t>(a)] != b) {
        seen[static_cast<std::size_t>(a)] = b;
        work.push_back(a);
      }
    while (!work.empty()) {
      const int32_t x = work.back();
      work.pop_back();
      at(x, b) = dep_order_reached;
      for (int32_t a : group_succs[static_cast<std::size_t>(x)])
        if (seen[static_cast<std::size_t>(a)] != b) {
          seen[static_cast<std::size_t>(a)] = b;
          work.push_back(a);
        }
    }
  }

  pool_release(f.pool);
}

}  // namespace lor
