/*
 * Groups the statements of a dependence region into strongly connected components, then levels,
 * costs and merges them to judge how a loop nest can be split. scc_find_components numbers the
 * items into the module state st; the later steps work on the records of makescc_table(), numbered
 * from 1, with a spare record at count + 1. A merge is built in the spare, checked, and then moved
 * into one of the two records. Levels and path costs start from records with no predecessors, so
 * pred_count is recounted whenever edges are removed or redirected. Trip counts must be set before
 * costs are computed.
 */
#include "loops/scc_components.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir_analysis/scc_arc_flags.hpp"
#include "ir_analysis/scc_records.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "restructure/makescc.hpp"

namespace lor {
namespace {

struct scc_state {
  bool initialised = false;
  scc_component_numbering numbering;
  scc_item_tables_type items;
  scc_settings_type settings;
};
scc_state st;

// Items are numbered from 1. Zero, negative and too large numbers give 0, which no component uses
// as its number.
int32_t entry(const std::vector<int32_t>& table, int32_t item) {
  const int64_t k = static_cast<int64_t>(item) - 1;
  if (k < 0 || static_cast<std::size_t>(k) >= table.size()) return 0;
  return table[static_cast<std::size_t>(k)];
}

// Does no checking itself. Item 0 would wrap to a huge index, which is why callers that may see
// odd items test the number first.
std::size_t ix(int32_t item) { return static_cast<std::size_t>(item - 1); }
makescc_table_type& tab() { return makescc_table(); }
// Reaches one past count on purpose: that slot is the spare used for merging. Anything further
// gives null.
scc_record* rec(int32_t n) { return n >= 1 && n <= tab().count + 1 ? &tab().records[static_cast<std::size_t>(n)] : nullptr; }
// Excluded records are those merged into another or consisting of a single loop control statement;
// the passes step over them.
bool live(const scc_record* r) { return r != nullptr && r->excluded == 0; }

template <class F>
void each_live(F&& f) {
  for (int32_t n = 1; n <= tab().count; ++n)
    if (live(rec(n))) f(*rec(n));
}

const statement_record* item_stmt(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}

// The range test relies on the block kinds from forall to recurrence being consecutive codes.
bool loop_node_kind(int32_t k) { return k == block_kind_wrapped_loop || (k >= block_kind_forall && k <= block_kind_recurrence); }

bool loop_control_kind(int32_t k) {
  switch (k) {
    case stmt_kind_do: case stmt_kind_enddo: case stmt_kind_forall: case stmt_kind_end_forall:
    case stmt_kind_doall: case stmt_kind_end_doall: case stmt_kind_do_reduction: case stmt_kind_end_do_reduction:
    case stmt_kind_do_recurrence: case stmt_kind_end_do_recurrence: case stmt_kind_do_while: case stmt_kind_end_do:
    case stmt_kind_unit_header: case stmt_kind_unit_end: case stmt_kind_begin_box: case stmt_kind_end_box:
    case stmt_kind_begin_copy: case stmt_kind_end_copy: case stmt_kind_continue: case stmt_kind_target:
      return true;
    default: return false;
  }
}

bool lone_loop_control(const scc_record& r) {
  if (r.members == nullptr || r.members->next != nullptr) return false;
  const statement_record* s = item_stmt(r.members->item);
  return s != nullptr && loop_control_kind(s->type_of_statement);
}

// The outermost loop node of the component's skeleton.
scc_node* outer_loop(const scc_record& r) {
  for (scc_node* n = r.loop_nest; n != nullptr; n = n->children)
    if (loop_node_kind(n->construct_class)) return n;
  return nullptr;
}

int32_t member_cost(const scc_record& r) {
  int32_t total = 0;
  scc_node* outer = outer_loop(r);
  for (const scc_member* m = r.members; m != nullptr; m = m->next) {
    statement_record* s = const_cast<statement_record*>(item_stmt(m->item));
    // Items without a statement, forward-substituted definitions, induction updates and
    // unconditional definitions add no cost.
    if (s == nullptr ||
        (s->stmt_flags & (stmt_flag_fwdsub_definition | stmt_flag_induction_update | stmt_flag_unconditional_def)) != 0)
      continue;
    int32_t work = 0, calls = 0;
    // The statement is both start and end of the range, so the estimate covers it alone. The call
    // count is not used.
    par_estimate_work(outer != nullptr ? outer->block : nullptr, work, calls, s, s, nullptr);
    total += work;
  }
  return total;
}

// Reads the trip count that scc_loop_trip_counts left in the block. Without an outer loop it is 0,
// which removes the work part of the cost.
int32_t trip_word(const scc_record& r) {
  const scc_node* o = outer_loop(r);
  return o != nullptr && o->block != nullptr ? static_cast<int32_t>(o->block->scratch2) : 0;
}

// Pred counts again from the edges of every record.
void recount_preds() {
  for (int32_t n = 1; n <= tab().count + 1; ++n) rec(n)->pred_count = 0;
  for (int32_t n = 1; n <= tab().count; ++n)
    for (scc_edge_cell* e = rec(n)->succ_edges; e != nullptr; e = e->next)
      if (e->target != nullptr) ++e->target->pred_count;
}

// Leaves pred_count of the targets stale; callers follow with recount_preds.
void drop_edges(scc_record& r) {
  sccrec_free_edges(r.succ_edges);
  r.succ_edges = nullptr;
}

// Depth-first search over the edges with a seen mark per record number. A record reaches itself.
bool reaches(const scc_record* from, const scc_record* to) {
  std::vector<const scc_record*> work{from};
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(tab().count) + 2, 0);
  while (!work.empty()) {
    const scc_record* r = work.back();
    work.pop_back();
    if (r == to) return true;
    if (seen[static_cast<std::size_t>(r->number)] != 0) continue;
    seen[static_cast<std::size_t>(r->number)] = 1;
    for (const scc_edge_cell* e = r->succ_edges; e != nullptr; e = e->next)
      if (e->target != nullptr) work.push_back(e->target);
  }
  return false;
}

// Merging two records closes a cycle when a path between them passes through a third. With edges 1
// to 2, 2 to 3 and 1 to 3, joining 1 and 3 would put 2 both before and after the result. A direct
// edge does no harm, as it disappears inside the merged record.
bool keeps_acyclic(const scc_record& a, const scc_record& b) {
  // Levels are longest distances from a root, so an edge always goes to a higher level and equal
  // levels mean no path. This needs the levels to be current, hence the recomputation after each
  // merge.
  if (a.level == b.level) return true;
  const scc_record& h = a.level < b.level ? a : b;
  const scc_record& k = a.level < b.level ? b : a;
  for (const scc_edge_cell* e = h.succ_edges; e != nullptr; e = e->next)
    if (e->target != &k && e->target != nullptr && reaches(e->target, &k)) return false;
  return true;
}

// Statements whose loop chain may change in a merge without blocking it: loop controls, continues,
// targets and items with no statement.
bool neutral(int32_t item) {
  const statement_record* s = item_stmt(item);
  if (s == nullptr) return true;
  const int32_t k = s->type_of_statement;
  return k == stmt_kind_none || k == stmt_kind_do || k == stmt_kind_enddo ||
         (k >= stmt_kind_forall2 && k <= stmt_kind_end_do_recurrence) || k == stmt_kind_do_while || k == stmt_kind_end_do ||
         (k >= stmt_kind_continue && k <= stmt_kind_target);
}

// Climbs both parent chains in step, comparing kind and header item. Chains of different length do
// not match.
bool same_chain(const scc_node* a, const scc_node* b) {
  for (; a != nullptr && b != nullptr; a = a->parent, b = b->parent)
    if (a->construct_class != b->construct_class || a->header_item != b->header_item) return false;
  return a == nullptr && b == nullptr;
}

const scc_member* member_of(const scc_record& r, int32_t item) {
  for (const scc_member* m = r.members; m != nullptr; m = m->next)
    if (m->item == item) return m;
  return nullptr;
}

void free_spare(scc_record& spare) {
  sccrec_free_nodes(spare.loop_nest);
  sccrec_free_uses(spare.members);
  // The tail would otherwise still point at a freed member cell.
  spare.members_tail = nullptr;
}

// Builds the union of a and b in the spare record with its skeleton; answers whether every
// member keeps its loop chain (always true when forced).
bool try_merge(scc_record& a, scc_record& b, bool forced) {
  makescc_table_type& t = tab();
  const int32_t spare_number = t.count + 1;
  scc_record& spare = *rec(spare_number);
  free_spare(spare);
  std::vector<scc_member*> all;
  for (scc_member* m = a.members; m != nullptr; m = m->next) all.push_back(m);
  for (scc_member* m = b.members; m != nullptr; m = m->next) all.push_back(m);
  // Interleaves the members of both records by item number, so the spare is filled in item order.
  std::sort(all.begin(), all.end(), [](const scc_member* x, const scc_member* y) { return x->item < y->item; });
  std::vector<int32_t> old_numbers;
  for (scc_member* m : all) {
    sccrec_add_use(m->item, &spare, m->class_code);
    old_numbers.push_back(scc_component_of(m->item));
    // The numbering points at the spare for the length of the trial; the old numbers are put back
    // further down whatever the result.
    if (m->item >= 1 && ix(m->item) < st.numbering.item_scc.size()) st.numbering.item_scc[ix(m->item)] = spare_number;
  }
  const std::vector<scc_record*> saved_scc = t.item_scc;
  const std::vector<scc_node*> saved_node = t.item_node;
  // Count is raised so that the spare is an ordinary record while its loops are built, and lowered
  // again at once.
  ++t.count;
  scc_construct_loops(spare_number);
  --t.count;
  bool ok = true;
  if (!forced) {
    // Each member that matters must sit under the same loops as before; a merge that moves one
    // into another nest is refused.
    for (const scc_member* m : all) {
      if (neutral(m->item)) continue;
      const scc_member* merged = member_of(spare, m->item);
      if (merged == nullptr || !same_chain(m->node, merged->node)) ok = false;
    }
    // With feature_scalaropt_3 set on the region, two contiguous records may not become one that
    // is not contiguous.
    const block_record* region = dep_graph().region;
    if (region != nullptr && (region->feature_flags & feature_scalaropt_3) != 0 && a.contiguous != 0 &&
        b.contiguous != 0 && spare.contiguous == 0)
      ok = false;
  }
  // Building the skeleton may have redirected these tables to the spare, so they are restored even
  // on success; merge_into writes the final entries.
  t.item_scc = saved_scc;
  t.item_node = saved_node;
  for (std::size_t k = 0; k < all.size(); ++k)
    if (all[k]->item >= 1 && ix(all[k]->item) < st.numbering.item_scc.size()) st.numbering.item_scc[ix(all[k]->item)] = old_numbers[k];
  // On success the spare stays filled for merge_into, which has to come before the next trial
  // because that one empties it.
  if (!ok) free_spare(spare);
  return ok;
}

// T into S: the spare's members and skeleton become S's; the edges of both and the edges into T
// go to S.
void merge_into(scc_record& s, scc_record& t) {
  makescc_table_type& table = tab();
  scc_record& spare = *rec(table.count + 1);
  sccrec_free_nodes(s.loop_nest);
  sccrec_free_nodes(t.loop_nest);
  sccrec_free_uses(s.members);
  sccrec_free_uses(t.members);
  s.members = spare.members;
  s.members_tail = spare.members_tail;
  s.loop_nest = spare.loop_nest;
  s.contiguous = spare.contiguous;
  // Ownership has passed to s. Without this the next free_spare would free cells that s now uses.
  spare.members = spare.members_tail = nullptr;
  spare.loop_nest = nullptr;
  for (scc_member* m = s.members; m != nullptr; m = m->next) {
    if (m->item < 1 || ix(m->item) >= table.item_scc.size()) continue;
    table.item_scc[ix(m->item)] = &s;
    table.item_node[ix(m->item)] = m->node;
    if (ix(m->item) < st.numbering.item_scc.size()) st.numbering.item_scc[ix(m->item)] = s.number;
  }
  // Edge cells are copied by value because the lists they sit in are freed right after.
  std::vector<scc_edge_cell> edges;
  for (scc_edge_cell* e = s.succ_edges; e != nullptr; e = e->next) edges.push_back(*e);
  for (scc_edge_cell* e = t.succ_edges; e != nullptr; e = e->next) edges.push_back(*e);
  drop_edges(s);
  drop_edges(t);
  // Edges between the two become internal and vanish; keeping them would make s its own successor.
  for (const scc_edge_cell& e : edges)
    if (e.target != &s && e.target != &t) sccrec_add_edge(&s, e.target, e.edge_flags, e.source_item, e.target_item);
  for (int32_t n = 1; n <= table.count; ++n) {
    scc_record& r = *rec(n);
    if (&r == &s || &r == &t) continue;
    // Edges into t are collected and added back only after the walk, so the list does not change
    // shape while it is being followed.
    std::vector<scc_edge_cell> moved;
    scc_edge_cell** link = &r.succ_edges;
    while (*link != nullptr) {
      scc_edge_cell* e = *link;
      if (e->target == &t) {
        moved.push_back(*e);
        *link = e->next;
        // Detached before freeing, so the rest of the list is not freed with it.
        e->next = nullptr;
        sccrec_free_edges(e);
      } else {
        link = &e->next;
      }
    }
    for (const scc_edge_cell& e : moved) sccrec_add_edge(&r, &s, e.edge_flags, e.source_item, e.target_item);
  }
  // t stays in the table as an empty shell: excluded hides it from each_live, and both marks keep
  // scc_merge_compatible from picking it again.
  t.single_statement = 1;
  t.excluded = 1;
  recount_preds();
}

// Adds the loop nodes of a forest to count and, despite its name, releases nothing. The caller
// sets the starting value.
void free_loop_nodes_walk(const scc_node* n, int32_t& count) {
  for (; n != nullptr; n = n->next) {
    if (loop_node_kind(n->construct_class)) ++count;
    free_loop_nodes_walk(n->children, count);
  }
}

// Preorder search: a node comes before its children, and the children before the next sibling.
const scc_node* first_concurrent(const scc_node* n) {
  for (; n != nullptr; n = n->next) {
    if (n->construct_class == block_kind_doall || n->construct_class == block_kind_doall_group) return n;
    if (const scc_node* c = first_concurrent(n->children)) return c;
  }
  return nullptr;
}

// Tests a node before its operands and stops at the first hit.
bool expr_any(const expression_node* e, const std::function<bool(const expression_node*)>& test) {
  if (e == nullptr) return false;
  if (test(e)) return true;
  const int32_t op = e->type_of_operation;
  return (op_has_left(op) && expr_any(e->left_node(), test)) || (op_has_right(op) && expr_any(e->right_node(), test));
}

// Whether the bounds or step of one loop depend on the other, through its index variable or an
// operand-free node naming its block. When a header or block is missing it answers true, so the
// caller refuses the pair.
bool bounds_mention(const scc_node* loop, const scc_node* other) {
  const statement_record* s = loop->block != nullptr ? loop->block->block_first : nullptr;
  if (s == nullptr || other->block == nullptr) return true;
  int32_t index = 0, other_index = 0;
  expression_node *l = nullptr, *u = nullptr, *k = nullptr;
  // Called just for the other loop's index; the bounds it returns are overwritten by the next
  // call.
  do_loop_control(other->block->block_first, other_index, l, u, k);
  do_loop_control(s, index, l, u, k);
  const block_record* ob = other->block;
  for (const expression_node* e : {l, u, k}) {
    if (expr_has_symbol_reference(e, other_index)) return true;
    if (expr_any(e, [&](const expression_node* x) {
          const int32_t op = x->type_of_operation;
          return (op == op_tripcount || op == op_loop_index || op == op_loop_tt || op == op_raw_tripcount) &&
                 !op_has_left(op) && x->left_block() == ob;
        }))
      return true;
  }
  return false;
}

}  // namespace

scc_component_numbering& scc_components() { return st.numbering; }
scc_settings_type& scc_settings() { return st.settings; }
scc_item_tables_type& scc_item_tables() { return st.items; }
int32_t scc_component_of(int32_t item) { return entry(st.numbering.item_scc, item); }
int32_t scc_item_header(int32_t item) { return entry(st.numbering.item_header, item); }
int32_t scc_item_depth(int32_t item) { return entry(st.numbering.item_depth, item); }

void scc_module_init() { st.initialised = true; }
bool scc_module_initialised() { return st.initialised; }
void scc_module_clear() { st.initialised = false; }

// Tarjan's algorithm over the dependence arcs. With arcs 1 to 2, 2 to 1 and 2 to 3, item 3
// finishes first as component 1, then items 1 and 2 form component 2. A component is therefore
// numbered after the components its followed arcs lead to.
void scc_find_components() {
  const int32_t n = dep_item_count();
  scc_component_numbering& c = st.numbering;
  c.count = 0;
  c.item_scc.assign(static_cast<std::size_t>(n), 0);
  scc_item_tables_type& x = st.items;
  x.self_arc.assign(static_cast<std::size_t>(n), 0);
  x.member_next.assign(static_cast<std::size_t>(n), 0);
  std::vector<int32_t> number(static_cast<std::size_t>(n), 0), low(static_cast<std::size_t>(n), 0), stack;
  std::vector<std::uint8_t> on_stack(static_cast<std::size_t>(n), 0);
  int32_t next_number = 0;
  std::function<void(int32_t)> visit = [&](int32_t v) {
    number[ix(v)] = low[ix(v)] = ++next_number;
    stack.push_back(v);
    on_stack[ix(v)] = 1;
    for (const dependence_arc* a = dep_item(v)->dependences_from; a != nullptr; a = a->next_out) {
      // Arcs accepted by the class test do not tie items together and are skipped.
      if (sccrec_node_class_test(a, 1)) continue;
      const int32_t w = a->sink_item;
      if (w < 1 || w > n) continue;
      // Separates a one-item component that depends on itself from one that does not; the
      // component number alone cannot show this.
      if (w == v) x.self_arc[ix(v)] = 1;
      if (number[ix(w)] != 0) {
        // An item no longer on the stack belongs to a finished component and must not lower this
        // one's number.
        if (number[ix(w)] < number[ix(v)] && on_stack[ix(w)] != 0) low[ix(v)] = std::min(low[ix(v)], number[ix(w)]);
      } else {
        visit(w);
        low[ix(v)] = std::min(low[ix(v)], low[ix(w)]);
      }
    }
    // Something earlier on the stack is reachable, so v is not the root of its component and its
    // items stay stacked.
    if (low[ix(v)] != number[ix(v)]) return;
    ++c.count;
    int32_t first = 0, prev = 0;
    while (!stack.empty() && number[ix(stack.back())] >= number[ix(v)]) {
      const int32_t w = stack.back();
      stack.pop_back();
      on_stack[ix(w)] = 0;
      c.item_scc[ix(w)] = c.count;
      if (prev != 0) x.member_next[ix(prev)] = w;
      if (first == 0) first = w;
      prev = w;
    }
    // Closes the member list into a ring. A component of one item points at itself.
    x.member_next[ix(prev)] = first;
  };
  for (int32_t v = 1; v <= n; ++v)
    if (number[ix(v)] == 0) visit(v);
}

// Gives each record its longest distance from a record without predecessors. With edges 1 to 2, 2
// to 3 and 1 to 3, record 3 ends at level 2. It needs current pred_count values and edges without
// cycles.
void scc_compute_levels() {
  const int32_t limit = 2 * tab().count;
  for (int32_t n = 1; n <= tab().count; ++n) rec(n)->level = -1;
  std::function<void(scc_record&, int32_t)> descend = [&](scc_record& r, int32_t level) {
    // A path without a repeat has fewer than count edges, so a level above twice the count can
    // only come from a cycle.
    if (level > limit) ir_internal_error("Loop in SCC DAG");
    // A record is visited again only when reached by a longer path, and its successors are then
    // pushed down too.
    if (r.level >= level) return;
    r.level = level;
    for (scc_edge_cell* e = r.succ_edges; e != nullptr; e = e->next)
      if (e->target != nullptr && (e->next == nullptr || e->next->target != e->target)) descend(*e->target, level + 1);
  };
  each_live([&](scc_record& r) {
    if (r.pred_count == 0) descend(r, 0);
  });
}

bool scc_graph_has_cycle() {
  // Depth-first over the edges with an explicit stack: 1 on the current path, 2 finished.
  std::vector<std::uint8_t> state(static_cast<std::size_t>(tab().count) + 2, 0);
  struct frame {
    scc_record* record;
    scc_edge_cell* next;
  };
  bool cycle = false;
  each_live([&](scc_record& root) {
    if (cycle || state[static_cast<std::size_t>(root.number)] != 0) return;
    std::vector<frame> stack{{&root, root.succ_edges}};
    state[static_cast<std::size_t>(root.number)] = 1;
    while (!stack.empty() && !cycle) {
      frame& f = stack.back();
      if (f.next == nullptr) {
        state[static_cast<std::size_t>(f.record->number)] = 2;
        stack.pop_back();
        continue;
      }
      scc_record* t = f.next->target;
      // Advanced before the push below, which may reallocate the stack and leave f dangling.
      f.next = f.next->next;
      if (t == nullptr || t->number < 1 || t->number > tab().count) continue;
      const std::uint8_t seen = state[static_cast<std::size_t>(t->number)];
      // A target still on the current path closes a cycle; one marked 2 is finished and needs no
      // second visit.
      if (seen == 1) cycle = true;
      if (seen != 0) continue;
      state[static_cast<std::size_t>(t->number)] = 1;
      stack.push_back({t, t->succ_edges});
    }
  });
  return cycle;
}

void scc_loop_trip_counts() {
  // Cleared in a pass of its own: records may share an outer block, and clearing it in the second
  // loop would wipe a count just computed.
  each_live([](scc_record& r) {
    if (scc_node* o = outer_loop(r); o != nullptr && o->block != nullptr) o->block->scratch2 = 0;
  });
  each_live([](scc_record& r) {
    scc_node* o = outer_loop(r);
    if (o == nullptr || o->block == nullptr || o->block->scratch2 != 0) return;
    block_record* b = o->block;
    int32_t index = 0, count = 0;
    expression_node *l = nullptr, *u = nullptr, *s = nullptr;
    do_loop_control(b->block_first, index, l, u, s);
    if (l != nullptr && u != nullptr && do_trip_count(l, u, s, count)) {
      b->scratch2 = count;
    } else {
      const int32_t estimate = b->block_number_word;
      // Without a computable count the block's estimate is used, capped at 100: 40 stays 40, 500
      // becomes 100, and zero or less also gives 100.
      b->scratch2 = estimate > 0 ? std::min(estimate, 100) : 100;
    }
  });
}

// Costs each record as work times trips plus 5, so work 3 over 10 trips gives 35, then finds the
// most expensive path leading to each record. scc_loop_trip_counts has to run first.
void scc_compute_costs() {
  each_live([](scc_record& r) {
    if (r.loop_nest == nullptr) return;
    r.path_cost = 0;
    r.excluded = 0;
    if (lone_loop_control(r)) {
      // A lone loop control does no work of its own, so it leaves the graph together with its
      // outgoing edges.
      r.cost = -1;
      r.excluded = 1;
      r.lone_control = 1;
      drop_edges(r);
      return;
    }
    r.cost = member_cost(r) * trip_word(r) + 5;
  });
  // Edges were dropped above, and the path walk starts from records whose count is zero.
  recount_preds();
  std::function<void(scc_record&, int32_t)> path = [&](scc_record& r, int32_t incoming) {
    // Keeps the dearest way in: a record costing 20 behind one costing 35 gets a path cost of 55.
    r.path_cost = std::max(r.path_cost, r.cost + incoming);
    for (scc_edge_cell* e = r.succ_edges; e != nullptr; e = e->next)
      if (e->target != nullptr) path(*e->target, r.path_cost);
  };
  each_live([&](scc_record& r) {
    if (r.pred_count == 0 && r.cost >= 0) path(r, 0);
  });
}

// Costs again, this time without the fixed 5 and without path costs. For a doall outer loop the
// cost is divided: 300 with divisor 4 becomes 75. The divisor is held to at least 1, so a zero
// setting cannot divide by zero.
void scc_scale_costs() {
  const int32_t divisor = std::max(1, st.settings.concurrent_cost_divisor);
  each_live([&](scc_record& r) {
    if (r.loop_nest == nullptr) return;
    r.cost = member_cost(r) * trip_word(r);
    const scc_node* o = outer_loop(r);
    if (o != nullptr && o->construct_class == block_kind_doall) r.cost /= divisor;
  });
}

// Mode 0 tries each free record against the later ones and keeps their loop chains. Any other mode
// absorbs successors along the edges and accepts changed chains. Both refuse a merge that would
// close a cycle.
void scc_merge_compatible(int32_t mode) {
  const int32_t count = tab().count;
  for (int32_t n = 1; n <= count; ++n) {
    // Brings back records excluded earlier, so every one of them starts as a candidate.
    rec(n)->excluded = 0;
    rec(n)->single_statement = sccrec_node_single_statement(rec(n)) ? 1 : 0;
  }
  auto free_one = [](const scc_record& r) { return r.single_statement == 0 && r.excluded == 0; };
  for (int32_t i = 1; i <= count; ++i) {
    scc_record& s = *rec(i);
    if (!free_one(s)) continue;
    if (mode == 0) {
      for (int32_t j = i + 1; j <= count; ++j) {
        scc_record& t = *rec(j);
        if (!free_one(t) || !keeps_acyclic(s, t) || !try_merge(s, t, false)) continue;
        merge_into(s, t);
        // keeps_acyclic compares levels, and the merge has just changed the graph.
        scc_compute_levels();
      }
    } else {
      bool merged = true;
      // Each merge hands s the edges of the absorbed record, so rounds go on until one absorbs
      // nothing.
      while (s.succ_edges != nullptr && merged) {
        merged = false;
        // merge_into rebuilds the edge list of s, so the targets are copied out first. A target
        // listed twice is excluded by the time it comes up again.
        std::vector<scc_record*> targets;
        for (scc_edge_cell* e = s.succ_edges; e != nullptr; e = e->next) targets.push_back(e->target);
        for (scc_record* t : targets) {
          if (t == nullptr || t->excluded != 0 || !keeps_acyclic(s, *t) || !try_merge(s, *t, true)) continue;
          merge_into(s, *t);
          scc_compute_levels();
          merged = true;
        }
      }
    }
    s.single_statement = 1;
  }
}

// Compares the loops that distribution would make with those the region has now, then looks for a
// concurrent loop among the results.
bool scc_distribution_pays() {
  int32_t pieces = 0, present = 0;
  each_live([&](scc_record& r) {
    if (!sccrec_node_single_statement(&r)) {
      const scc_node* o = outer_loop(r);
      if (o != nullptr) {
        ++pieces;
        free_loop_nodes_walk(o->children, pieces);
      }
    }
  });
  std::vector<const block_record*> blocks{dep_graph().region};
  while (!blocks.empty()) {
    const block_record* b = blocks.back();
    blocks.pop_back();
    if (b == nullptr) continue;
    if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence) ++present;
    for (const block_record* c = b->block_inner; c != nullptr; c = c->block_next) blocks.push_back(c);
  }
  // Turning one loop into two passes this test; without a gain in loops there is nothing to
  // distribute.
  if (present >= pieces) return false;
  bool found = false, nested = false;
  int32_t work = 0;
  each_live([&](scc_record& r) {
    const scc_node* c = first_concurrent(r.loop_nest);
    if (c == nullptr) return;
    found = true;
    int32_t inner = 0;
    free_loop_nodes_walk(c->children, inner);
    nested = nested || inner > 0;
    for (const scc_member* m = r.members; m != nullptr; m = m->next) {
      const statement_record* s = item_stmt(m->item);
      if (s == nullptr || loop_control_kind(s->type_of_statement)) continue;
      // Writes to temporaries and the other flagged definitions are not counted as work unless
      // their class code lies in 11 to 65.
      if ((s->stmt_flags & (stmt_flag_writes_temporary | stmt_flag_fwdsub_definition | stmt_flag_induction_update |
                            stmt_flag_unconditional_def)) != 0 &&
          !(m->class_code >= 11 && m->class_code <= 65))
        continue;
      ++work;
    }
  });
  // A concurrent loop must exist. If there is real work as well, that loop must have no loops
  // inside it and concurrent_mode must be 0.
  return found && (work == 0 || (!nested && switch_block.concurrent_mode == 0));
}

// Turns every forall to recurrence node of the forest into a wrapped loop and stores the reason on
// its original loop. Nodes that were wrapped already keep the reason they had.
void scc_set_loop_kind(scc_node* nodes, int32_t reason) {
  std::vector<scc_node*> work{nodes};
  while (!work.empty()) {
    scc_node* n = work.back();
    work.pop_back();
    for (; n != nullptr; n = n->next) {
      if (n->construct_class >= block_kind_forall && n->construct_class <= block_kind_recurrence) {
        n->construct_class = block_kind_wrapped_loop;
        if (n->block != nullptr && n->block->orig_loop != nullptr) n->block->orig_loop->concurrent_reason = reason;
      }
      if (n->children != nullptr) work.push_back(n->children);
    }
  }
}

// Whether the nest is a single chain in which each inner loop spans the items of the one around
// it. With allow set, the inner span may be shorter if the members in the gaps merely open or
// close constructs.
bool scc_members_contiguous(const scc_node* nest, const scc_member* members, bool allow) {
  if (nest == nullptr) return false;
  // Checks members with from <= item < to. A member without a statement fails, and the IF and
  // WHERE openers count only with the unconditional flag set.
  auto all_kinds = [&](int32_t from, int32_t to, bool opener) {
    for (const scc_member* m = members; m != nullptr; m = m->next) {
      if (m->item < from || m->item >= to) continue;
      const statement_record* s = item_stmt(m->item);
      const int32_t k = s != nullptr ? s->type_of_statement : stmt_kind_none;
      const bool ok =
          opener ? ((k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where ||
                     k == stmt_kind_where_block) && (s->stmt_flags & stmt_flag_if_unconditional) != 0) ||
                       k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
                       k == stmt_kind_begin_box || k == stmt_kind_continue || k == stmt_kind_null
                 : k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_logical_where ||
                       k == stmt_kind_end_where || k == stmt_kind_enddo || k == stmt_kind_end_forall ||
                       k == stmt_kind_end_doall || k == stmt_kind_end_do || k == stmt_kind_end_box ||
                       k == stmt_kind_continue || k == stmt_kind_null;
      if (!ok) return false;
    }
    return true;
  };
  for (const scc_node* p = nest; p->children != nullptr; p = p->children) {
    const scc_node* c = p->children;
    // A sibling at either level means two constructs side by side rather than a chain.
    if (p->next != nullptr || c->next != nullptr) return false;
    // If the parent starts at item 3 and the child at 5, members 3 and 4 must be openers.
    if (c->first_item > p->first_item && (!allow || !all_kinds(p->first_item, c->first_item, true))) return false;
    // The last items are inclusive, hence the + 1: child ending at 8 and parent at 10 checks
    // members 9 and 10 as closers.
    if (c->last_item < p->last_item && (!allow || !all_kinds(c->last_item + 1, p->last_item + 1, false))) return false;
  }
  return true;
}

void scc_mark_all(scc_record* scc, bool decide) {
  if (scc != nullptr) scc_mark_direction_flags(scc->loop_nest, scc->members, decide ? 1 : 0);
}

// Two loops qualify when both DO statements carry the not-vector flag, their directions agree,
// neither's bounds depend on the other, and no call stands in the items scanned. Missing blocks or
// statements refuse the pair.
bool scc_pair_fusable(const scc_node* a, const scc_node* b) {
  if (a == nullptr || b == nullptr || a->block == nullptr || b->block == nullptr) return false;
  const statement_record* da = a->block->block_first;
  const statement_record* db = b->block->block_first;
  if (da == nullptr || db == nullptr || (da->stmt_flags & stmt_flag_not_vector) == 0 ||
      (db->stmt_flags & stmt_flag_not_vector) == 0) return false;
  if (a->directions != b->directions || bounds_mention(a, b) || bounds_mention(b, a)) return false;
  const int32_t last = std::max(a->last_item, b->last_item);
  // The scan starts at item 1 rather than at the first loop, so a call ahead of both loops refuses
  // them too.
  for (int32_t item = 1; item <= last; ++item) {
    const statement_record* s = item_stmt(item);
    if (s == nullptr) continue;
    if (s->type_of_statement == stmt_kind_call ||
        expr_holds_call(s->stmt_expression, call_meaning::function))
      return false;
  }
  return true;
}

}  // namespace lor
