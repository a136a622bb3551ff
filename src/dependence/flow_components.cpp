/*
 * Partitions the items of the current dependence graph into numbered groups by how control flows
 * between them. One search object carries all working state through a call: the depth-first search
 * fills the edge stack and hands out provisional component numbers, the block pass then overwrites
 * some of them, and the widening pass merges and renumbers. The order matters, since each stage
 * reads the component array the earlier one left and only the last loop writes to the items.
 * Statements must already carry the item_number of their item, because flow links are turned into
 * items through it.
 */
#include "dependence/flow_components.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"

namespace lor {

namespace {

// The flag only records that module init ran; the numbering itself does not consult it.
struct flow_components_state {
  bool initialised = false;
};
flow_components_state& bs() {
  static flow_components_state s;
  return s;
}

bool is_header(int32_t k) { return k == stmt_kind_do || k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence; }
bool is_end(int32_t k) {
  return k == stmt_kind_enddo || k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence;
}
// Both tests are ranges over kind numbers, so any kind whose number falls between the ends counts
// as a jump too.
bool is_jump(int32_t k) {
  return (k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) ||
         (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2);
}
bool is_call_or_io(int32_t k) { return k == stmt_kind_call || stmt_kind_is_io(k); }

[[noreturn]] void internal_error(const char* what) {
  msg_report_p1(msg_internal_error, cs(what));
  rt_terminate();
}

// The working arrays of one call (items 1..n at index item).
struct search {
  int32_t n = 0;
  int32_t counter = 0;
  int32_t count = 0;  // components
  // A stack of (from, to) item pairs: edges stay here until the component they belong to is closed
  // and cut off the top.
  std::vector<std::pair<int32_t, int32_t>> edges;
  // A dfs_number of 0 means not visited yet. edge_count is scratch that must be all zero between
  // calls of pop_component; best_count is the edge count an item had in the component it currently
  // belongs to.
  std::vector<int32_t> dfs_number, low_link, edge_count, best_count, component;
  std::vector<std::uint8_t> cut_mark;
  std::vector<int32_t> first_item, last_item;  // index: component

  // Maps a statement to its item, with 0 for a nil statement or a number outside 1..n, so callers
  // can index the arrays with any non-zero result.
  int32_t item_of(const statement_record* s) const {
    const int32_t w = s != nullptr ? s->item_number : 0;
    return w >= 1 && w <= n ? w : 0;
  }
};

// The neighbour number k of the item's statement (successors first, then predecessors); nil when
// the link leads nowhere.
statement_record* neighbour(const statement_record* stmt, int32_t k) {
  if (k < stmt->flow_succ_count) return flow_components_successor_of(stmt, stmt->flow_succs[k]);
  return flow_components_predecessor_of(stmt->flow_preds[k - stmt->flow_succ_count], stmt);
}

// Closes the component made of the edges from index m to the top of the stack, where v is the item
// that separates it from the rest. Edges per end are counted first, then each end takes the new
// number unless it is a cut item that already has at least as many edges elsewhere.
void pop_component(search& z, int32_t v, std::size_t m) {
  const int32_t c0 = ++z.count;
  // When the first component closed is a lone edge, its two ends get different numbers. For the
  // chain 1-2-3 the edge 2-3 closes first: item 2 gets 1 and item 3 gets 2. Edge 1-2 then gives
  // item 1 the number 3, while item 2 keeps 1 because 1 edge is not more than 1.
  const bool single_first = c0 == 1 && m + 1 == z.edges.size();
  std::vector<int32_t> ends;
  for (std::size_t e = z.edges.size(); e-- > m;) {
    for (int32_t x : {z.edges[e].first, z.edges[e].second}) {
      if (z.edge_count[static_cast<std::size_t>(x)]++ == 0) ends.push_back(x);
    }
  }
  // Marked before the assignment below, so that v itself is already judged by its edge count; its
  // best_count starts at 0, so its first component still wins.
  z.cut_mark[static_cast<std::size_t>(v)] = 1;
  std::sort(ends.begin(), ends.end());
  bool split = single_first;
  for (int32_t j : ends) {
    const auto u = static_cast<std::size_t>(j);
    // An unmarked item has closed no component of its own, so it takes this number without
    // comparison.
    if (z.cut_mark[u] == 0 || z.edge_count[u] > z.best_count[u]) {
      z.component[u] = z.count;
      z.best_count[u] = z.edge_count[u];
      if (split) {
        ++z.count;
        split = false;
      }
    }
  }
  // Only the touched entries are cleared, which keeps the cost proportional to the component and
  // not to n.
  for (int32_t j : ends) z.edge_count[static_cast<std::size_t>(j)] = 0;
  z.edges.resize(m);
}

// The depth-first search from a root item, on an explicit stack of frames.
void flow_components_visit(search& z, int32_t root) {
  struct frame {
    int32_t v;
    int32_t parent;
    int32_t next = 0;       // next neighbour to look at
    int32_t child = 0;      // the item visited from here, still to finish
    std::size_t edge = 0;   // the tree edge to it
  };
  auto open = [&](int32_t v) {
    ++z.counter;
    z.dfs_number[static_cast<std::size_t>(v)] = z.low_link[static_cast<std::size_t>(v)] = z.counter;
  };
  std::vector<frame> stack;
  open(root);
  stack.push_back({root, 0});
  while (!stack.empty()) {
    frame& f = stack.back();
    const auto v = static_cast<std::size_t>(f.v);
    // Back from a child: its low_link is final only now, so the part of the step that recursion
    // would do after the call happens here.
    if (f.child != 0) {
      const auto w = static_cast<std::size_t>(f.child);
      z.low_link[v] = std::min(z.low_link[v], z.low_link[w]);
      // No link from the child's subtree reaches above v, so the edges from the tree edge up form
      // a whole component. With v numbered 2, a child low_link of 2 closes it; a low_link of 1
      // leaves the edges for an ancestor to close.
      if (z.dfs_number[v] <= z.low_link[w]) pop_component(z, f.v, f.edge);
      f.child = 0;
    }
    const statement_record* stmt = dep_item(f.v)->item_statement;
    const int32_t links = stmt != nullptr ? stmt->flow_succ_count + stmt->flow_pred_count : 0;
    bool descended = false;
    while (f.next < links) {
      // next advances before the descent, so the frame resumes at the following link when the
      // child is done.
      const int32_t w = z.item_of(neighbour(stmt, f.next++));
      if (w == 0) continue;
      const auto u = static_cast<std::size_t>(w);
      if (z.dfs_number[u] == 0) {
        z.edges.emplace_back(f.v, w);
        f.edge = z.edges.size() - 1;
        f.child = w;
        open(w);
        const int32_t parent = f.v;
        stack.push_back({w, parent});  // f is not used past this point
        descended = true;
        break;
      }
      // A link is seen from both its ends; taking it only towards the earlier item avoids stacking
      // it again from the other side. The parent is excluded because that tree edge is already on
      // the stack, and a self link fails the strict comparison.
      if (z.dfs_number[u] < z.dfs_number[v] && w != f.parent) {
        z.edges.emplace_back(f.v, w);
        z.low_link[v] = std::min(z.low_link[v], z.dfs_number[u]);
      }
    }
    if (!descended) stack.pop_back();
  }
}

// A nil successor, or one whose statement has no block, does not count as outside.
bool successor_outside(const statement_record* s, const block_record* b) {
  return s != nullptr && !flow_components_block_within(s->block, b);
}

// Whether control leaves block b at the statement other than through the block's end; `skip`
// successors are passed over first (a call's fall-through).
bool flow_components_jumps_out(const statement_record* stmt, const block_record* b, int32_t skip) {
  for (int32_t k = skip; k < stmt->flow_succ_count; ++k)
    if (successor_outside(stmt->flow_succs[k], b)) return true;
  return false;
}

// The block's items, from its first statement's to its last's, become one new component.
void flow_components_mark_block(search& z, const block_record* b) {
  // The number is used up even if the block holds no items; such a component has an empty span and
  // is passed over later.
  ++z.count;
  int32_t lo = 0, hi = 0;
  for (const statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
    if (z.item_of(s) != 0) {
      if (lo == 0) lo = z.item_of(s);
      hi = z.item_of(s);
    }
    if (s == b->block_last) break;
  }
  // Overwrites what the search assigned, including items between lo and hi whose statements the
  // walk did not meet.
  for (int32_t j = lo; lo != 0 && j <= hi; ++j) z.component[static_cast<std::size_t>(j)] = z.count;
}

// The child of b that holds the block, nil when the block is b itself or outside it.
const block_record* child_within(const block_record* block, const block_record* b) {
  for (const block_record* x = block; x != nullptr; x = x->block_outer)
    if (x->block_outer == b) return x;
  return nullptr;
}

// Walks the block's own statements in lexical order and stops at the first sign of escape.
bool block_escapes(const block_record* b) {
  if ((b->block_flags & block_flag_entered_from_outside) != 0) return true;
  for (const statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
    const block_record* nested = s->block != b ? child_within(s->block, b) : nullptr;
    if (nested != nullptr && nested->block_last != nullptr) {
      // The nested block is examined on its own: go on after its last statement.
      s = nested->block_last;
      if (s == b->block_last) break;
      continue;
    }
    const int32_t k = s->type_of_statement;
    if (is_jump(k) && flow_components_jumps_out(s, b, 0)) return true;
    if (k == stmt_kind_return || k == stmt_kind_stop || k == stmt_kind_switch ||
        k == stmt_kind_unknown_side_effects)
      return true;
    if (is_call_or_io(k) && s->flow_succ_count > 1 && flow_components_jumps_out(s, b, 1)) return true;
    if (s == b->block_last) break;
  }
  return false;
}

// The block pass over every block of the region (children before their parent).
void flow_components_escaping_blocks(search& z, const block_record* region) {
  struct frame {
    const block_record* b;
    const block_record* child;
  };
  std::vector<frame> stack{{region, region->block_inner}};
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.child != nullptr) {
      const block_record* c = f.child;
      // The sibling is stored before the push, which may move the frames and leave f dangling.
      f.child = c->block_next;
      stack.push_back({c, c->block_inner});
      continue;
    }
    // Runs after all nested blocks are done, so an escaping outer block replaces the numbers its
    // inner blocks were given. The region itself is tested last.
    if (block_escapes(f.b)) flow_components_mark_block(z, f.b);
    stack.pop_back();
  }
}

// Component d joins c: the union of both spans, d's items in it take c, d's span becomes empty.
void flow_components_merge(search& z, int32_t c, int32_t d) {
  const auto uc = static_cast<std::size_t>(c);
  const auto ud = static_cast<std::size_t>(d);
  const int32_t lo = std::min(z.first_item[uc], z.first_item[ud]);
  const int32_t hi = std::max(z.last_item[uc], z.last_item[ud]);
  // d is a copy on purpose: the caller passes an element of component, which this loop overwrites.
  for (int32_t j = lo; j <= hi; ++j)
    if (z.component[static_cast<std::size_t>(j)] == d) z.component[static_cast<std::size_t>(j)] = c;
  z.first_item[uc] = lo;
  z.last_item[uc] = hi;
  z.first_item[ud] = 0;
  z.last_item[ud] = 0;
}

}  // namespace

bool flow_components_block_within(const block_record* block, const block_record* b) {
  if (block == nullptr) return true;
  for (const block_record* x = block; x != nullptr; x = x->block_outer)
    if (x == b) return true;
  return false;
}

statement_record* flow_components_successor_of(const statement_record* stmt, statement_record* successor) {
  const int32_t k = stmt->type_of_statement;
  // The second successor of a header is its exit edge, which yields nil here; the path past the
  // loop is supplied by the loop end instead.
  if (is_header(k)) return stmt->flow_succ_count >= 2 && successor == stmt->flow_succs[1] ? nullptr : successor;
  // The successor of a loop end must be the header, whose second successor is the statement after
  // the loop.
  if (is_end(k) || k == stmt_kind_end_do) {
    if (successor == nullptr || successor->flow_succ_count != 2) {
      msg_report_p1(msg_internal_error, cs("Not enough successors"));
      rt_terminate();
    }
    return successor->flow_succs[1];
  }
  // Null statements are stepped over while they have exactly one successor; otherwise the link
  // leads nowhere.
  statement_record* s = successor;
  while (s != nullptr && s->type_of_statement == stmt_kind_null) s = s->flow_succ_count == 1 ? s->flow_succs[0] : nullptr;
  return s;
}

// Mirrors successor_of for loops: the back edge into a header yields nil, a body statement sees
// the header, and the statement after the loop sees the loop end, found among the header's two
// predecessors.
statement_record* flow_components_predecessor_of(statement_record* predecessor, const statement_record* stmt) {
  if (predecessor == nullptr) return nullptr;
  const int32_t k = predecessor->type_of_statement;
  if (is_end(k)) return nullptr;
  if (!is_header(k)) return predecessor;
  if (predecessor->flow_pred_count != 2) internal_error("Not enough predecessors");
  if (predecessor->flow_succ_count != 2) internal_error("Not enough successors");
  if (stmt == predecessor->flow_succs[0]) return predecessor;
  statement_record* first = predecessor->flow_preds[0];
  return first != nullptr && is_end(first->type_of_statement) ? first : predecessor->flow_preds[1];
}

void flow_components_number_items() {
  search z;
  z.n = dep_item_count();
  // One extra slot lets item numbers index directly; slot 0 stays unused.
  const auto size = static_cast<std::size_t>(z.n + 1);
  z.dfs_number.assign(size, 0);
  z.low_link.assign(size, 0);
  z.edge_count.assign(size, 0);
  z.best_count.assign(size, 0);
  z.component.assign(size, 0);
  z.cut_mark.assign(size, 0);
  // Each unvisited item starts a new search, so parts of the region not linked to each other are
  // covered. An item without usable links stays at 0.
  for (int32_t v = 1; v <= z.n; ++v)
    if (z.dfs_number[static_cast<std::size_t>(v)] == 0) flow_components_visit(z, v);
  if (dep_graph().region != nullptr) flow_components_escaping_blocks(z, dep_graph().region);
  if (z.count > 0) {
    const auto slots = static_cast<std::size_t>(z.count + 1);
    // Starting at n + 1 and 0 makes the min and max below work, and last_item 0 doubles as the
    // mark of an empty or merged component.
    z.first_item.assign(slots, z.n + 1);
    z.last_item.assign(slots, 0);
    for (int32_t j = 1; j <= z.n; ++j) {
      const auto c = static_cast<std::size_t>(z.component[static_cast<std::size_t>(j)]);
      if (c == 0) continue;
      z.first_item[c] = std::min(z.first_item[c], j);
      z.last_item[c] = std::max(z.last_item[c], j);
    }
    for (int32_t c = 1; c <= z.count; ++c) {
      bool changed = z.last_item[static_cast<std::size_t>(c)] > 0;
      // A merge can push the span past the lo and hi just read, so passes repeat until one changes
      // nothing. Components 1 2 1 2 3 give component 1 the span 1..3; item 2 pulls in component 2,
      // the span grows to 1..4, and the next pass finds only 1s. Renumbering then yields 1 1 1 1
      // 2.
      while (changed) {
        changed = false;
        const int32_t lo = z.first_item[static_cast<std::size_t>(c)];
        const int32_t hi = z.last_item[static_cast<std::size_t>(c)];
        for (int32_t j = lo; j <= hi; ++j) {
          int32_t& cj = z.component[static_cast<std::size_t>(j)];
          if (cj == c) continue;
          if (cj == 0)
            cj = c;
          else
            flow_components_merge(z, c, cj);
          changed = true;
        }
      }
    }
    // Merging leaves gaps in the numbers; each surviving one gets the next free number when its
    // first item is met.
    std::vector<int32_t> renumber(slots, 0);
    int32_t next = 0;
    for (int32_t j = 1; j <= z.n; ++j) {
      int32_t& cj = z.component[static_cast<std::size_t>(j)];
      if (cj < 1 || cj > z.count) continue;
      int32_t& r = renumber[static_cast<std::size_t>(cj)];
      if (r == 0) r = ++next;
      cj = r;
    }
  }
  // Stands outside the test on count so that old numbers are reset to 0 even when no component was
  // found.
  for (int32_t j = 1; j <= z.n; ++j) dep_item(j)->component_number = z.component[static_cast<std::size_t>(j)];
}

void flow_components_module_init() { bs().initialised = true; }
bool flow_components_initialised() { return bs().initialised; }

}  // namespace lor
