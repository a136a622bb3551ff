// Dominator forest: the tree answers as the set equations do, on random graphs with several roots,
// nodes that keep the full set, self loops, predecessors out of range and unreachable cycles.
#include "ir_analysis/dominator_forest.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/ir_int_evaluator.hpp"

namespace lor {
namespace {

using node_sets = std::vector<std::vector<bool>>;

// The set equations iterated from the full set until nothing changes.
node_sets reference_dominators(int32_t n, const std::vector<dominator_node>& kinds,
                               const std::vector<std::vector<int32_t>>& preds) {
  node_sets dom(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n), true));
  for (int32_t v = 0; v < n; ++v)
    if (kinds[v] == dominator_node::root) {
      dom[v].assign(n, false);
      dom[v][v] = true;
    }
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t v = 0; v < n; ++v) {
      if (kinds[v] != dominator_node::evaluated) continue;
      std::vector<bool> t(n, true);
      for (const int32_t p : preds[v]) {
        if (p < 0 || p >= n || p == v) continue;
        for (int32_t i = 0; i < n; ++i) t[i] = t[i] && dom[p][i];
      }
      t[v] = true;
      if (t != dom[v]) {
        dom[v] = t;
        changed = true;
      }
    }
  }
  return dom;
}

TEST(DominatorForest, AnswersAsTheSetEquationsOnRandomGraphs) {
  std::mt19937_64 rng(test::property_test_seed(107));
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 24);
    std::vector<dominator_node> kinds(n, dominator_node::evaluated);
    std::vector<std::vector<int32_t>> preds(n);
    kinds[0] = dominator_node::root;
    for (int32_t v = 1; v < n; ++v) {
      const int r = static_cast<int>(rng() % 20);
      if (r == 0) kinds[v] = dominator_node::root;
      if (r == 1) kinds[v] = dominator_node::full_set;
    }
    // Mostly forward edges (a chain with branches), some back edges, self loops and bad numbers.
    for (int32_t v = 1; v < n; ++v) {
      const int32_t count = static_cast<int32_t>(rng() % 3) + (rng() % 4 == 0 ? 0 : 1);
      for (int32_t k = 0; k < count; ++k) {
        const int c = static_cast<int>(rng() % 10);
        if (c < 6) preds[v].push_back(static_cast<int32_t>(rng() % v));
        else if (c < 8) preds[v].push_back(static_cast<int32_t>(rng() % n));
        else if (c == 8) preds[v].push_back(v);
        else preds[v].push_back(rng() % 2 == 0 ? -1 : n + 3);
      }
    }
    std::vector<int32_t> first{0}, flat;
    for (int32_t v = 0; v < n; ++v) {
      flat.insert(flat.end(), preds[v].begin(), preds[v].end());
      first.push_back(static_cast<int32_t>(flat.size()));
    }
    dominator_forest forest;
    forest.build(n, kinds, first, flat);
    const node_sets expected = reference_dominators(n, kinds, preds);
    for (int32_t b = 0; b < n; ++b)
      for (int32_t a = 0; a < n; ++a)
        ASSERT_EQ(forest.dominates(a, b), static_cast<bool>(expected[b][a]))
            << "trial " << trial << ": does " << a << " dominate " << b << " of " << n;
    EXPECT_FALSE(forest.dominates(-1, 0));
    EXPECT_FALSE(forest.dominates(0, n));
  }
}

// A chain of 300,000 diamonds (head -> then -> join, head -> join, join -> next head): the walks
// need no recursion and no set per node.
TEST(DominatorForest, ALongChainOfDiamonds) {
  const int32_t pairs = 300000;
  const int32_t n = 3 * pairs + 1;
  std::vector<dominator_node> kinds(n, dominator_node::evaluated);
  kinds[0] = dominator_node::root;
  std::vector<int32_t> first{0, 0}, flat;
  for (int32_t v = 1; v < n; ++v) {
    if (v % 3 == 2) flat.push_back(v - 2);  // a join: from its head and its then node
    flat.push_back(v - 1);
    first.push_back(static_cast<int32_t>(flat.size()));
  }
  dominator_forest forest;
  forest.build(n, kinds, first, flat);
  const int32_t head = 3 * (pairs / 2);
  EXPECT_TRUE(forest.dominates(0, n - 1));
  EXPECT_TRUE(forest.dominates(head, n - 1));
  EXPECT_TRUE(forest.dominates(head + 2, n - 1));
  EXPECT_FALSE(forest.dominates(head + 1, n - 1));
  EXPECT_FALSE(forest.dominates(head + 1, head + 2));
  EXPECT_TRUE(forest.dominates(head + 2, head + 2));
  EXPECT_FALSE(forest.dominates(n - 1, 0));
}

}  // namespace
}  // namespace lor
