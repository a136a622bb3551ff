#include "foundation/avl_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/heap.hpp"

namespace lor {
namespace {

// Walks a tree, checking that every balance code matches the heights of the subtrees and that
// they differ by at most one; returns the height and appends the nodes in order.
int verify(const avl_node* n, std::vector<const avl_node*>& in_order, bool& ok) {
  if (n == nullptr) return 0;
  const int hl = verify(n->left, in_order, ok);
  in_order.push_back(n);
  const int hr = verify(n->right, in_order, ok);
  const int expect = hl == hr + 1 ? avl_left_heavy : hl == hr ? avl_balanced : hl + 1 == hr ? avl_right_heavy : -1;
  if (expect < 0 || n->balance != expect) ok = false;
  return 1 + std::max(hl, hr);
}

std::vector<int32_t> checked_keys(const avl_node* root) {
  std::vector<const avl_node*> nodes;
  bool ok = true;
  verify(root, nodes, ok);
  EXPECT_TRUE(ok) << "balance invariant broken";
  std::vector<int32_t> keys;
  for (const avl_node* n : nodes) keys.push_back(n->key);
  return keys;
}

std::string trimmed(const avl_node* n) {
  std::string s(n->name, static_cast<std::size_t>(n->key));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> checked_names(const avl_node* root) {
  std::vector<const avl_node*> nodes;
  bool ok = true;
  verify(root, nodes, ok);
  EXPECT_TRUE(ok) << "balance invariant broken";
  std::vector<std::string> names;
  for (const avl_node* n : nodes) names.push_back(trimmed(n));
  return names;
}

// The shape of a tree: every node with its children and balance code, in order.
using shape = std::vector<std::tuple<const avl_node*, const avl_node*, const avl_node*, int32_t>>;
shape shape_of(const avl_node* root) {
  std::vector<const avl_node*> nodes;
  bool ok = true;
  verify(root, nodes, ok);
  shape s;
  for (const avl_node* n : nodes) s.emplace_back(n, n->left, n->right, n->balance);
  return s;
}

std::vector<int32_t> sequence(int32_t first, int32_t last, int32_t step) {
  std::vector<int32_t> v;
  for (int32_t k = first; step > 0 ? k <= last : k >= last; k += step) v.push_back(k);
  return v;
}

// A fixed pseudo-random permutation of 0..n-1.
std::vector<int32_t> permutation(int32_t n, std::uint32_t seed) {
  std::vector<int32_t> v = sequence(0, n - 1, 1);
  for (int32_t k = n - 1; k > 0; --k) {
    seed = seed * 1103515245u + 12345u;
    std::swap(v[static_cast<std::size_t>(k)], v[(seed >> 8) % static_cast<std::uint32_t>(k + 1)]);
  }
  return v;
}

std::vector<int32_t> zigzag(int32_t n) {
  std::vector<int32_t> v;
  for (int32_t k = 0; k < n; ++k) v.push_back(k % 2 == 0 ? k : 1000 - k);
  return v;
}

TEST(AvlTree, StaysBalancedByNumber) {
  std::vector<int32_t> with_repeats = permutation(60, 7);
  for (int32_t k : permutation(60, 11)) with_repeats.push_back(k);
  const std::vector<std::vector<int32_t>> rows = {
      sequence(1, 64, 1),
      sequence(64, 1, -1),
      zigzag(50),
      {3, 1, 2},
      {1, 3, 2},
      {50, 25, 75, 10, 30, 27, 28, 26},     // double rotations with a left-heavy and a balanced grandchild
      {50, 25, 75, 60, 90, 65, 62, 64},
      permutation(200, 1),
      permutation(200, 99),
      with_repeats,
      {0, -1, 2147483647, -2147483647 - 1, 1, -2, 2147483646},
  };
  for (const auto& keys : rows) {
    std::deque<avl_node> nodes(keys.size());  // stable addresses
    avl_node* root = nullptr;
    std::set<int32_t> expect;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      nodes[k].key = keys[k];
      nodes[k].balance = 7;  // stale fields are overwritten on insertion
      nodes[k].left = nodes[k].right = &nodes[0];
      const bool fresh = expect.insert(keys[k]).second;
      avl_insert_by_number(root, &nodes[k]);
      ASSERT_EQ(checked_keys(root), std::vector<int32_t>(expect.begin(), expect.end())) << "after key " << keys[k];
      // A repeated key stays with the node inserted first; the new node is left out.
      avl_node* found = avl_find_by_number(root, keys[k]);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found == &nodes[k], fresh);
    }
    EXPECT_EQ(avl_find_by_number(root, 5000), nullptr);
  }
}

TEST(AvlTree, DoubleRotationOfThreeKeys) {
  avl_node n3, n1, n2;
  n3.key = 3;
  n1.key = 1;
  n2.key = 2;
  avl_node* root = nullptr;
  for (avl_node* n : {&n3, &n1, &n2}) avl_insert_by_number(root, n);
  EXPECT_EQ(root, &n2);
  EXPECT_EQ(n2.left, &n1);
  EXPECT_EQ(n2.right, &n3);
  for (avl_node* n : {&n1, &n2, &n3}) EXPECT_EQ(n->balance, avl_balanced);
}

struct name_node : avl_node {
  std::string text;
  void set(const std::string& t) {
    text = t;
    name = text.data();
    key = static_cast<int32_t>(text.size());
  }
};

TEST(AvlTree, StaysBalancedByBlankPaddedName) {
  // Names K000..K119 in a scrambled order, each with 0 to 3 trailing blanks.
  const std::vector<int32_t> order = permutation(120, 5);
  std::deque<name_node> nodes(order.size());
  avl_node* root = nullptr;
  std::set<std::string> expect;
  for (std::size_t k = 0; k < order.size(); ++k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%03d", static_cast<int>(order[k]));
    nodes[k].set(std::string(buf) + std::string(static_cast<std::size_t>(order[k] % 4), ' '));
    avl_insert_by_name(root, &nodes[k]);
    expect.insert(buf);
    ASSERT_EQ(checked_names(root), std::vector<std::string>(expect.begin(), expect.end()));
  }
  // A name already present, with other trailing blanks, leaves the tree and every code as it was.
  const shape before = shape_of(root);
  for (const char* again : {"K007", "K007      ", "K000 ", "K119"}) {
    name_node dup;
    dup.set(again);
    avl_insert_by_name(root, &dup);
    EXPECT_EQ(shape_of(root), before) << '"' << again << '"';
  }
  EXPECT_EQ(avl_find_by_name(root, cs("K042    ")), &nodes[static_cast<std::size_t>(
                                                         std::find(order.begin(), order.end(), 42) - order.begin())]);
  EXPECT_EQ(avl_find_by_name(root, cs("K04")), nullptr);
  EXPECT_EQ(avl_find_by_name(root, cs("K120")), nullptr);
  EXPECT_EQ(avl_find_by_name(nullptr, cs("K001")), nullptr);
}

TEST(AvlTree, NamesInOrderGiveTheMiddleAtTheRoot) {
  name_node a, b, c;
  a.set("A");
  b.set("B  ");
  c.set("C");
  avl_node* root = nullptr;
  for (name_node* n : {&a, &b, &c}) avl_insert_by_name(root, n);
  EXPECT_EQ(root, &b);
  EXPECT_EQ(b.left, &a);
  EXPECT_EQ(b.right, &c);
  for (name_node* n : {&a, &b, &c}) EXPECT_EQ(n->balance, avl_balanced);
  EXPECT_EQ(avl_find_by_name(root, cs("B")), &b);
  EXPECT_EQ(avl_find_by_name(root, cs("C ")), &c);
}

TEST(AvlTree, FreeGivesEveryNodeBackToTheHeap) {
  Lqqmrk();
  avl_node* root = nullptr;
  avl_free(root);  // an empty tree: only the variable is set
  EXPECT_EQ(root, nullptr);
  // Build, free and build again at the same level; the heap checks every block it takes back.
  for (std::uint32_t seed : {3u, 4u}) {
    for (int32_t k : permutation(300, seed)) {
      void* mem = nullptr;
      heap_allocate(mem, sizeof(avl_node));
      auto* n = new (mem) avl_node{};
      n->key = k;
      avl_insert_by_number(root, n);
    }
    EXPECT_EQ(checked_keys(root), sequence(0, 299, 1));
    avl_free_b(root);
    EXPECT_EQ(root, nullptr);
  }
  heap_release();
}

}  // namespace
}  // namespace lor
