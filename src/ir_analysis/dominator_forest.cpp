/*
 * Turns the predecessor lists of a flow graph into a dominator tree and answers dominance queries
 * from interval numbers. build inverts the lists into successor lists, walks them depth first from
 * the roots, iterates immediate dominators until a pass changes nothing, and then numbers the tree
 * into enter_ and exit_. dominates reads just those two arrays, so its answers belong to the last
 * build, and after clear it returns false for any pair.
 */
#include "ir_analysis/dominator_forest.hpp"

#include <cstddef>

namespace lor {

namespace {

std::size_t at(int32_t i) { return static_cast<std::size_t>(i); }

}  // namespace

void dominator_forest::clear() {
  enter_.clear();
  exit_.clear();
}

void dominator_forest::build(int32_t n, const std::vector<dominator_node>& kinds,
                             const std::vector<int32_t>& pred_first, const std::vector<int32_t>& preds) {
  clear();
  if (n <= 0) return;
  // Nodes that the walk from the roots does not reach keep -1, which dominates reads as the full
  // set.
  enter_.assign(at(n), -1);
  exit_.assign(at(n), -1);
  auto counts = [&](int32_t p, int32_t v) {
    // A full-set predecessor is dropped because intersecting with the full set changes nothing.
    return p >= 0 && p < n && p != v && kinds[at(p)] != dominator_node::full_set;
  };
  // The edges p -> v into the evaluated nodes, as successor lists.
  std::vector<int32_t> succ_first(at(n) + 1, 0);
  for (int32_t v = 0; v < n; ++v) {
    if (kinds[at(v)] != dominator_node::evaluated) continue;
    for (int32_t k = pred_first[at(v)]; k < pred_first[at(v) + 1]; ++k)
      if (counts(preds[at(k)], v)) ++succ_first[at(preds[at(k)]) + 1];
  }
  for (int32_t v = 0; v < n; ++v) succ_first[at(v) + 1] += succ_first[at(v)];
  std::vector<int32_t> succs(at(succ_first[at(n)]));
  {
    std::vector<int32_t> fill(succ_first.begin(), succ_first.end() - 1);
    for (int32_t v = 0; v < n; ++v) {
      if (kinds[at(v)] != dominator_node::evaluated) continue;
      for (int32_t k = pred_first[at(v)]; k < pred_first[at(v) + 1]; ++k) {
        const int32_t p = preds[at(k)];
        if (counts(p, v)) succs[at(fill[at(p)]++)] = v;
      }
    }
  }
  // Postorder numbers of a depth-first walk from the roots; the virtual node over the roots,
  // numbered n, comes last.
  constexpr int32_t unnumbered = -1;
  std::vector<int32_t> post(at(n) + 1, unnumbered);
  std::vector<int32_t> order;  // the nodes in postorder
  order.reserve(at(n));
  struct frame {
    int32_t node;
    int32_t next;
  };
  std::vector<frame> stack;
  std::vector<std::uint8_t> seen(at(n), 0);
  for (int32_t r = 0; r < n; ++r) {
    if (kinds[at(r)] != dominator_node::root) continue;
    seen[at(r)] = 1;
    stack.push_back(frame{r, succ_first[at(r)]});
    while (!stack.empty()) {
      // f refers into the stack, so a push may invalidate it; f.next is advanced before the push
      // and f is not used after it.
      frame& f = stack.back();
      if (f.next < succ_first[at(f.node) + 1]) {
        const int32_t w = succs[at(f.next++)];
        if (seen[at(w)] == 0) {
          seen[at(w)] = 1;
          stack.push_back(frame{w, succ_first[at(w)]});
        }
        continue;
      }
      post[at(f.node)] = static_cast<int32_t>(order.size());
      order.push_back(f.node);
      stack.pop_back();
    }
  }
  const int32_t top = n;
  // The virtual node gets the highest postorder number, so the climbs in intersect end there at
  // the latest.
  post[at(top)] = static_cast<int32_t>(order.size());
  std::vector<int32_t> idom(at(n) + 1, unnumbered);
  idom[at(top)] = top;
  for (const int32_t v : order)
    if (kinds[at(v)] == dominator_node::root) idom[at(v)] = top;
  // Climbs from the node with the lower postorder number until both meet; an immediate dominator
  // has a higher number than its node, so each step moves towards top.
  auto intersect = [&](int32_t a, int32_t b) {
    while (a != b) {
      while (post[at(a)] < post[at(b)]) a = idom[at(a)];
      while (post[at(b)] < post[at(a)]) b = idom[at(b)];
    }
    return a;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = order.size(); k-- > 0;) {
      const int32_t v = order[k];
      if (kinds[at(v)] != dominator_node::evaluated) continue;
      int32_t fresh = unnumbered;
      for (int32_t j = pred_first[at(v)]; j < pred_first[at(v) + 1]; ++j) {
        const int32_t p = preds[at(j)];
        // A predecessor without an immediate dominator is either not yet processed in this first
        // pass or not reached from a root; both stand for the full set.
        if (!counts(p, v) || idom[at(p)] == unnumbered) continue;
        fresh = fresh == unnumbered ? p : intersect(fresh, p);
      }
      if (fresh != unnumbered && fresh != idom[at(v)]) {
        idom[at(v)] = fresh;
        changed = true;
      }
    }
  }
  // Entry and exit numbers of a walk over the tree from the virtual node.
  std::vector<int32_t> child_first(at(n) + 2, 0);
  for (const int32_t v : order) ++child_first[at(idom[at(v)]) + 1];
  for (int32_t v = 0; v <= n; ++v) child_first[at(v) + 1] += child_first[at(v)];
  std::vector<int32_t> children(order.size());
  {
    std::vector<int32_t> fill(child_first.begin(), child_first.end() - 1);
    for (const int32_t v : order) children[at(fill[at(idom[at(v)])]++)] = v;
  }
  int32_t clock = 0;
  stack.clear();
  stack.push_back(frame{top, child_first[at(top)]});
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next < child_first[at(f.node) + 1]) {
      const int32_t c = children[at(f.next++)];
      enter_[at(c)] = clock++;
      stack.push_back(frame{c, child_first[at(c)]});
      continue;
    }
    if (f.node != top) exit_[at(f.node)] = clock++;
    stack.pop_back();
  }
}

bool dominator_forest::dominates(int32_t a, int32_t b) const {
  const int32_t n = size();
  if (a < 0 || b < 0 || a >= n || b >= n) return false;
  // This test comes before the one on a, since a full-set b is dominated even by another full-set
  // node.
  if (enter_[at(b)] < 0) return true;
  if (enter_[at(a)] < 0) return false;
  // For root r with single child v the walk gives r 0 and 3, v 1 and 2; r dominates v because 0 <=
  // 1 and 2 <= 3.
  return enter_[at(a)] <= enter_[at(b)] && exit_[at(b)] <= exit_[at(a)];
}

}  // namespace lor
