// Blob ordering: region tests, the run records and their sort, and the group's block flow.
#include "loops/blob_ordering.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "loops/fusion_groups.hpp"
#include "loops/loopfusion.hpp"
#include "dependence/nest_window.hpp"
#include "restructure/doloop_kit.hpp"

namespace lor {
namespace {

// The runs sit on a doubly linked list from first to last, and its order is the one relink gives
// the statements. first_edge chains all edges through next_all, apart from the chain that each
// source keeps of its own.
struct blob_state {
  bool initialised = false;
  typed_registry<blob_record> blobs;
  typed_registry<blob_edge> edges;
  blob_record* first = nullptr;
  blob_record* last = nullptr;
  blob_edge* first_edge = nullptr;
};
blob_state st;

bool kind_in(int32_t k, std::initializer_list<int32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

const block_record* block_of(const statement_record* s) {
  if (s->block == nullptr) ir_internal_error("no block number");
  return s->block;
}

// Takes the run off the list but keeps its key, edges and statement range, so that blob_sort can
// append it again.
void unlink(blob_record* r) {
  (r->prev != nullptr ? r->prev->next : st.first) = r->next;
  (r->next != nullptr ? r->next->prev : st.last) = r->prev;
  r->next = r->prev = nullptr;
}

void append(blob_record* r) {
  r->prev = st.last;
  r->next = nullptr;
  (st.last != nullptr ? st.last->next : st.first) = r;
  st.last = r;
}

// A loop without inner blocks has height 1, and siblings count by the tallest: a loop around one
// simple loop and one two-deep nest has height 3.
int32_t nest_height(const block_record* b) {
  int32_t h = 0;
  for (const block_record* i = b->block_inner; i != nullptr; i = i->block_next) h = std::max(h, nest_height(i));
  return h + 1;
}

// blob_new leaves the run's address in scratch1 of its statements, and zero reads as nil, meaning
// outside the runs. The field has to be cleared over the unit before runs are made, or leftovers
// would be taken for addresses.
blob_record* run_of(const statement_record* s) { return s != nullptr ? reinterpret_cast<blob_record*>(s->scratch1) : nullptr; }

// Entry and exit of every run, and whether the runs meet the outside as one straight line
// (each run entered and left once at most, from and to the wrapper only beyond the runs).
bool find_entries_and_exits(statement_record* header, statement_record* end) {
  bool entered = false, left = false;
  for (blob_record* r = st.first; r != nullptr; r = r->next) {
    for (statement_record* s = r->first;; s = s->lexical_succ) {
      for (int32_t k = 0; k < s->flow_pred_count; ++k) {
        statement_record* p = s->flow_preds[k];
        if (p == nullptr || run_of(p) == r) continue;
        // A second edge from outside the run fails the test, even at the same statement, and so
        // does an edge from a statement in no run other than the header. relink can join a run at
        // one entry only.
        if (r->entry != nullptr || (run_of(p) == nullptr && p != header)) return false;
        r->entry = s;
        entered = entered || run_of(p) == nullptr;
      }
      for (int32_t k = 0; k < s->flow_succ_count; ++k) {
        statement_record* t = s->flow_succs[k];
        if (t == nullptr || run_of(t) == r) continue;
        if (r->exit != nullptr || (run_of(t) == nullptr && t != end)) return false;
        r->exit = s;
        left = left || run_of(t) == nullptr;
      }
      if (s == r->last) break;
    }
    // A run with neither entry nor exit passes, and relink places it without giving it flow. A run
    // with just one of them could not be chained.
    if ((r->entry == nullptr) != (r->exit == nullptr)) return false;
  }
  return entered && left;
}

// Looking at the entry and exit statements is enough once find_entries_and_exits has shown that no
// other statement of the run is linked to the outside.
void clear_outside_links(blob_record* r) {
  for (statement_record* s : {r->entry, r->exit}) {
    if (s == nullptr) continue;
    // The neighbours are gathered first, so that edges are not removed from an array while it is
    // being read.
    std::vector<statement_record*> outside;
    for (int32_t k = 0; k < s->flow_pred_count; ++k)
      if (s->flow_preds[k] != nullptr && run_of(s->flow_preds[k]) != r) outside.push_back(s->flow_preds[k]);
    for (statement_record* p : outside) flow_remove_edge(p, s, false);
    outside.clear();
    for (int32_t k = 0; k < s->flow_succ_count; ++k)
      if (s->flow_succs[k] != nullptr && run_of(s->flow_succs[k]) != r) outside.push_back(s->flow_succs[k]);
    for (statement_record* t : outside) flow_remove_edge(s, t, false);
  }
}

// The statements strictly between a and b become runs of key 0: one per statement outside any
// region, one per region from its opening to its closing statement.
void cut_straight_runs(statement_record* a, statement_record* b) {
  statement_record* start = nullptr;
  int32_t depth = 0;
  for (statement_record* s = a->lexical_succ; s != nullptr && s != b; s = s->lexical_succ) {
    if (start == nullptr) start = s;
    // The flow source begins a region but ends none, so counting it would keep depth above zero
    // for the rest of the walk.
    if (stmt_begins_region(s) && s->type_of_statement != stmt_kind_flow_source) ++depth;
    if (stmt_ends_region(s)) --depth;
    // An IF, an assignment and an END IF take depth through 1, 1 and 0 and make one run; an
    // assignment alone stays at 0 and is a run by itself. A closing statement without its opener
    // would go below zero, hence the reset.
    if (depth <= 0) {
      blob_new(0, start, s);
      start = nullptr;
      depth = 0;
    }
  }
  // A region still open at b takes the rest as one run, so that no statement between a and b is
  // left without one.
  if (start != nullptr) blob_new(0, start, b->lexical_pred);
}

// Relinks the sorted runs between the wrapper's header and end, lexically and in flow, and
// rebuilds the wrapper's inner block list in the new order.
void relink(block_record* wrapper, const std::vector<block_record*>& inner) {
  // The wrapper's edges to and from the runs are cut first, then the edges between runs. Only then
  // is the flow built up again from the header as a single chain.
  statement_record* header = wrapper->block_first;
  statement_record* end = wrapper->block_last;
  std::vector<statement_record*> outside;
  for (int32_t k = 0; k < header->flow_succ_count; ++k)
    if (header->flow_succs[k] != nullptr && run_of(header->flow_succs[k]) != nullptr) outside.push_back(header->flow_succs[k]);
  for (statement_record* t : outside) flow_remove_edge(header, t, false);
  outside.clear();
  for (int32_t k = 0; k < end->flow_pred_count; ++k)
    if (end->flow_preds[k] != nullptr && run_of(end->flow_preds[k]) != nullptr) outside.push_back(end->flow_preds[k]);
  for (statement_record* p : outside) flow_remove_edge(p, end, false);
  for (blob_record* r = st.first; r != nullptr; r = r->next) clear_outside_links(r);
  statement_record* lexical = header;
  statement_record* flow = header;
  for (blob_record* r = st.first; r != nullptr; r = r->next) {
    lexical->lexical_succ = r->first;
    r->first->lexical_pred = lexical;
    lexical = r->last;
    // A run without flow gets its lexical place only, and the flow chain goes on from the run
    // before it.
    if (r->entry != nullptr) {
      flow_add_edge(flow, r->entry);
      flow = r->exit;
    }
  }
  lexical->lexical_succ = end;
  end->lexical_pred = lexical;
  flow_add_edge(flow, end);
  // Only the wrapper's direct children need new sibling links, since a run moves whole and the
  // blocks inside it keep their order. Walking in the new lexical order meets the children in that
  // order too.
  block_record* prev = nullptr;
  wrapper->block_inner = nullptr;
  for (statement_record* s = header->lexical_succ; s != end; s = s->lexical_succ)
    for (block_record* b : inner)
      if (b->block_first == s) {
        b->block_prev = prev;
        b->block_next = nullptr;
        (prev != nullptr ? prev->block_next : wrapper->block_inner) = b;
        prev = b;
      }
}

}  // namespace

void blob_ordering_module_init() {
  if (st.initialised) return;
  st.blobs.register_type(cs("BLOB"), 100);
  st.edges.register_type(cs("BLOB_ordering"), 100);
  st.initialised = true;
}

bool blob_ordering_initialised() { return st.initialised; }

// Keeps the types registered and leaves scratch1 of the statements alone, so a caller must clear
// those marks itself.
void blob_ordering_reset() {
  st.blobs.reset();
  st.edges.reset();
  st.first = st.last = nullptr;
  st.first_edge = nullptr;
}

void blob_ordering_release() {
  if (!st.initialised) return;
  blob_ordering_reset();
  st.blobs.deregister();
  st.edges.deregister();
  st = blob_state{};
}

// Adds the run at the end of the list and marks its statements, overwriting earlier marks, so
// ranges must not overlap. If last is not met, the marking runs to the end of the lexical list.
blob_record* blob_new(int32_t key, statement_record* first, statement_record* last) {
  blob_record* r = st.blobs.take();
  *r = blob_record{};
  r->key = key;
  r->first = first;
  r->last = last;
  append(r);
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    s->scratch1 = reinterpret_cast<std::intptr_t>(r);
    if (s == last) break;
  }
  return r;
}

// A repeated edge is dropped, so incoming counts distinct sources and blob_remove can take off one
// for each edge. An edge from a run to itself is dropped too, or the run would wait for itself and
// blob_sort would find a cycle.
void blob_order_edge(blob_record* source, blob_record* target) {
  if (source == nullptr || target == nullptr || source == target) return;
  for (blob_edge* e = source->first_edge; e != nullptr; e = e->next)
    if (e->target == target) return;
  blob_edge* e = st.edges.take();
  *e = blob_edge{};
  e->source = source;
  e->target = target;
  e->next_all = st.first_edge;
  st.first_edge = e;
  (source->last_edge != nullptr ? source->last_edge->next : source->first_edge) = e;
  source->last_edge = e;
  ++target->incoming;
}

// Counts down the runs that waited for this one. The edges stay in place, so a second removal
// would count them twice.
void blob_remove(blob_record* run) {
  for (blob_edge* e = run->first_edge; e != nullptr; e = e->next) --e->target->incoming;
  unlink(run);
}

blob_record* blob_first() { return st.first; }

// Each pass takes the ready runs by rising key and, within a key, in list order. Without edges,
// loop 1 (key 1), a statement (key 0) and loop 2 (key 1) become statement, loop 1, loop 2. With an
// edge from loop 1 to the statement, the first pass takes both loops and the second takes the
// statement.
bool blob_sort() {
  if (st.first == nullptr) return true;
  int32_t low = st.first->key, high = st.first->key;
  std::vector<blob_record*> original;
  for (blob_record* r = st.first; r != nullptr; r = r->next) {
    low = std::min(low, r->key);
    high = std::max(high, r->key);
    original.push_back(r);
  }
  // The removals count incoming down, so the starting values are kept to be put back if a cycle is
  // found.
  std::vector<int32_t> counts;
  for (blob_record* r : original) counts.push_back(r->incoming);
  std::vector<blob_record*> out;
  while (st.first != nullptr) {
    const std::size_t before = out.size();
    for (int32_t key = low; key <= high; ++key)
      for (blob_record* r = st.first; r != nullptr;) {
        // The successor is read first because blob_remove clears the links of r.
        blob_record* next = r->next;
        if (r->key == key && r->incoming == 0) {
          blob_remove(r);
          out.push_back(r);
        }
        r = next;
      }
    if (out.size() == before) {  // a cycle: the list keeps its order
      st.first = st.last = nullptr;
      for (std::size_t k = 0; k < original.size(); ++k) {
        original[k]->incoming = counts[k];
        append(original[k]);
      }
      return false;
    }
  }
  for (blob_record* r : out) append(r);
  return true;
}

bool stmt_begins_region(const statement_record* s) {
  if (s->type_of_statement == stmt_kind_flow_source) return true;
  return block_of(s)->block_first == s ||
         kind_in(s->type_of_statement,
                 {stmt_kind_logical_if, stmt_kind_block_if, stmt_kind_where, stmt_kind_where_block,
                  stmt_kind_parallel_sections, stmt_kind_begin_section, stmt_kind_unit_header,
                  stmt_kind_begin_sequential, stmt_kind_begin_critical, stmt_kind_flow_source, stmt_kind_f90_first});
}

bool stmt_ends_region(const statement_record* s) {
  if (s->type_of_statement == stmt_kind_flow_source) return false;
  return block_of(s)->block_last == s ||
         kind_in(s->type_of_statement,
                 {stmt_kind_end_logical_if, stmt_kind_end_if, stmt_kind_end_logical_where, stmt_kind_end_where,
                  stmt_kind_end_parallel_sections, stmt_kind_end_section, stmt_kind_unit_end, stmt_kind_end_sequential,
                  stmt_kind_end_critical, stmt_kind_if_closer});
}

// Walks backwards from the statement before from. count is the number of closed regions the walk
// is inside, and candidate is the last region end met while it was inside none. At an END IF that
// does not close a block, count goes to 1, and it drops back at the IF; a GOTO in between makes
// the END IF the answer.
statement_record* stmt_region_start(statement_record* from) {
  statement_record* candidate = nullptr;
  int32_t count = 0;
  for (statement_record* s = from->lexical_pred; s != nullptr; s = s->lexical_pred) {
    const int32_t k = s->type_of_statement;
    if (k >= stmt_kind_expression) continue;
    if (k == stmt_kind_flow_source) return s;
    if ((k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) ||
        (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2) || k == stmt_kind_return || k == stmt_kind_stop ||
        (k == stmt_kind_target && s->flow_pred_count != 1))
      return count != 0 ? candidate : s;
    // With count above 0 an ELSE belongs to a closed region and is passed over.
    if (kind_in(k, {stmt_kind_else_if, stmt_kind_else, stmt_kind_otherwise, stmt_kind_entry_heading}) && count == 0)
      return s;
    if (stmt_ends_region(s)) {
      if (count == 0) candidate = s;
      // The walk does not step over a block flagged for an early exit. It answers with candidate,
      // which is s itself when count is 0.
      if ((s->block->block_flags & block_flag_early_exit) != 0) return candidate;
      if (s->block->block_last == s) {
        // The whole block is skipped: the loop steps back from its first statement, and count is
        // not changed.
        s = s->block->block_first;
        continue;
      }
      ++count;
    } else if (stmt_begins_region(s)) {
      if (count == 0) return s;
      --count;
    }
  }
  return nullptr;
}

// Sets up the arc and nest-window modules itself, but relies on blob_ordering_module_init for the
// run and edge types.
bool blob_flow(ifg_group* group) {
  std::map<const block_record*, int32_t> preorder;
  blocks_walk_preorder(current_unit_globals.root_block,
                       [&](block_record* b) { preorder.emplace(b, static_cast<int32_t>(preorder.size())); });
  std::vector<ifg_member*> members;
  for (ifg_member* m = group->first; m != nullptr; m = m->next) members.push_back(m);
  if (members.size() < 2) return false;
  // Program order matters below: the range runs from the front loop to the back one, and the
  // pieces between are cut from one loop to the next.
  std::stable_sort(members.begin(), members.end(),
                   [&](ifg_member* a, ifg_member* b) { return preorder[a->loop] < preorder[b->loop]; });
  statement_record* first = members.front()->loop->block_first;
  statement_record* last = members.back()->loop->block_last;
  // The check comes before the wrapper is made, so a protected statement, or a last loop not
  // reached from the first, leaves the unit as it was.
  for (statement_record* s = first;; s = s->lexical_succ) {
    if (s == nullptr || (s->stmt_flags & stmt_flag_protected) != 0) return false;
    if (s == last) break;
  }
  // The one-trip DOALL wrapper.
  const int32_t t = sym_new_temp(14, true);
  expression_node* limit = expr_make_op(expr_make_int_constant(1), op_do_limit, nullptr);
  expression_node* initial = expr_make_op(expr_make_int_constant(1), op_do_initial, limit);
  expression_node* control = expr_make_op(expr_make_symref(t, op_ref_def), op_do_index, initial);
  block_record* wrapper = doloop_wrap_range(control, first, last, false, doloop_msg_inserted, false);
  block_convert_to_doall(wrapper);
  // The graph is built over the serial form of the wrapper (and of DOALL loops inside).
  if (!dep_arcs().initialised) dep_arcs_module_init();
  nest_window_module_init();
  loopfusion_serialize_group_doalls(wrapper, wrapper);
  bool ok = false;
  dep_build_graph(ok, wrapper, true, true, true, false, false, false, false, true, false, false, false, false, false,
                  false, wrapper, true);
  bool ordered = false;
  if (ok) {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = 0;
    statement_record* previous = nullptr;
    for (ifg_member* m : members) {
      if (previous != nullptr) cut_straight_runs(previous, m->loop->block_first);
      // A height is at least 1, so among ready runs the straight-line pieces of key 0 go before
      // the loops.
      blob_new(nest_height(m->loop), m->loop->block_first, m->loop->block_last);
      previous = m->loop->block_last;
    }
    // The wrapper runs once: what its serial form carries from one trip to the next is no arc.
    const std::uint32_t same_trip = dep_level_bits(wrapper->block_depth, dep_dir_equal);
    // Arcs become edges between the runs that hold their ends. Arcs within one run, or with an end
    // in no run, fall away in blob_order_edge.
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
        if ((a->kind_state & dep_state_broken) == 0 && (a->directions & same_trip) != 0)
          blob_order_edge(run_of(dep_item(a->source_item)->item_statement), run_of(dep_item(a->sink_item)->item_statement));
    dep_free_graph();
    loopfusion_restore_all_doalls();
    std::vector<block_record*> inner;
    for (block_record* b = wrapper->block_inner; b != nullptr; b = b->block_next) inner.push_back(b);
    // The sort can fail without touching a statement. The entry test then works on the sorted
    // list, and code moves only in relink.
    if (blob_sort() && find_entries_and_exits(wrapper->block_first, wrapper->block_last)) {
      relink(wrapper, inner);
      ordered = true;
    }
    // The marks must go before blob_ordering_reset gives up the runs they point to.
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = 0;
  }
  // Needed for the path on which no graph was built, where the DOALL loops have not been restored
  // yet.
  loopfusion_restore_all_doalls();
  nest_window_reset();
  blob_ordering_reset();
  block_dissolve_loop(wrapper, true);
  return ordered;
}

void blob_ordering_module_reset() { st = blob_state{}; }

}  // namespace lor
