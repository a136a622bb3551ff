// Dominator forest: the dominator relation of a flow graph as a tree, in time and space linear in
// the graph (up to the few passes of the iteration), for graphs too large for a set per node.
//
// The relation is the one the iterative set equations give, started from the full set: a root's
// set is itself alone; an evaluated node's set is itself plus the intersection of its
// predecessors' sets; a node that is neither keeps the full set (every node dominates it), and so
// does every evaluated node that no root reaches. The reached nodes' sets are chains of the
// dominator tree below a virtual node over the roots, so they are kept as the tree (immediate
// dominators by Cooper, Harvey and Kennedy's iteration in reverse postorder) with each node's
// entry and exit numbers of a walk over it, and a query is two comparisons.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

enum class dominator_node : std::uint8_t {
  full_set,   // every node dominates it
  root,       // only itself
  evaluated,  // itself and what all its predecessors share
};

class dominator_forest {
 public:
  // Nodes 0 .. n - 1 of the given kinds; the predecessors of node v are
  // preds[pred_first[v] .. pred_first[v + 1] - 1] (pred_first has n + 1 entries). A predecessor
  // out of range, and v itself, count for nothing; a root's predecessors are not read.
  void build(int32_t n, const std::vector<dominator_node>& kinds, const std::vector<int32_t>& pred_first,
             const std::vector<int32_t>& preds);
  // Whether a dominates b (false when either is out of range).
  bool dominates(int32_t a, int32_t b) const;
  int32_t size() const { return static_cast<int32_t>(enter_.size()); }
  void clear();

 private:
  // Entry and exit numbers in the walk of the tree; -1 for a node with the full set.
  std::vector<int32_t> enter_;
  std::vector<int32_t> exit_;
};

}  // namespace lor
