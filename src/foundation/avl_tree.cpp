/*
 * Keeps binary search trees height-balanced as callers insert their own nodes, and finds and frees
 * those nodes. An insertion records the key kind in shared state, which compare_keys reads during
 * the recursive descent; on the way back up, grew tells each ancestor whether to adjust its
 * balance or rotate. Lookups ignore that state, so a tree must be filled and searched by one key
 * kind throughout.
 */
#include "foundation/avl_tree.hpp"

#include "foundation/heap.hpp"

namespace lor {
namespace {

enum : int32_t { key_mode_number = 0, key_mode_name = 1 };

struct avl_state {
  int32_t key_mode = key_mode_number;
  bool initialised = false;
};
avl_state st;

// Negative, 0 or positive as the new node's key is below, equal to or above the node's key.
int compare_keys(const avl_node* a, const avl_node* b) {
  // In name mode key holds the length of name, not a number to order by.
  if (st.key_mode == key_mode_name) {
    if (str_compare(rel_equal, a->name, a->key, b->name, b->key)) return 0;
    return str_compare(rel_less, a->name, a->key, b->name, b->key) ? -1 : 1;
  }
  return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0);
}

void make_leaf(avl_node* node) {
  node->balance = avl_balanced;
  node->left = nullptr;
  node->right = nullptr;
}

// n is the parent's link itself, so the last assignment rehangs the subtree. r's left subtree must
// move to n before r->left is overwritten.
void avl_rotate_left(avl_node*& n) {
  avl_node* r = n->right;
  n->right = r->left;
  r->left = n;
  n = r;
}

void avl_rotate_right(avl_node*& n) {
  avl_node* l = n->left;
  n->left = l->right;
  l->right = n;
  n = l;
}

void avl_fix_right_heavy(avl_node*& n) {
  avl_node* r = n->right;
  // Balances are set before rotating because the rotation makes n refer to r. Inserting 1, 2, 3
  // comes here at node 1 and leaves 2 above 1 and 3.
  if (r->balance == avl_right_heavy) {
    n->balance = avl_balanced;
    r->balance = avl_balanced;
    avl_rotate_left(n);
  } else if (r->balance == avl_left_heavy) {
    avl_node* g = r->left;
    // g ends on top, its left subtree going to n and its right one to r, so a left-heavy g leaves
    // r short on the left and thus right-heavy. Inserting 1, 3, 2 takes the default case.
    switch (g->balance) {
      case avl_left_heavy: n->balance = avl_balanced; r->balance = avl_right_heavy; break;
      case avl_right_heavy: n->balance = avl_left_heavy; r->balance = avl_balanced; break;
      default: n->balance = avl_balanced; r->balance = avl_balanced; break;
    }
    g->balance = avl_balanced;
    avl_rotate_right(n->right);
    avl_rotate_left(n);
  }
}

void avl_fix_left_heavy(avl_node*& n) {
  avl_node* l = n->left;
  if (l->balance == avl_left_heavy) {
    n->balance = avl_balanced;
    l->balance = avl_balanced;
    avl_rotate_right(n);
  } else if (l->balance == avl_right_heavy) {
    avl_node* g = l->right;
    // Here l receives g's left subtree and n its right one, so a left-heavy g leaves n
    // right-heavy.
    switch (g->balance) {
      case avl_left_heavy: n->balance = avl_right_heavy; l->balance = avl_balanced; break;
      case avl_right_heavy: n->balance = avl_balanced; l->balance = avl_left_heavy; break;
      default: n->balance = avl_balanced; l->balance = avl_balanced; break;
    }
    g->balance = avl_balanced;
    avl_rotate_left(n->left);
    avl_rotate_right(n);
  }
}

void avl_insert_rec(avl_node*& n, avl_node* node, bool& grew) {
  const int c = compare_keys(node, n);
  if (c == 0) {
    grew = false;
    return;
  }
  if (c < 0) {
    if (n->left == nullptr) {
      make_leaf(node);
      n->left = node;
      grew = true;
    } else {
      avl_insert_rec(n->left, node, grew);
    }
    // grew now says whether the child subtree became taller. A balanced n turns uneven and grows
    // too, so the flag stays set; filling the shorter side or rotating restores the old height and
    // ends the adjusting above.
    if (!grew) return;
    switch (n->balance) {
      case avl_left_heavy: avl_fix_left_heavy(n); grew = false; break;
      case avl_balanced: n->balance = avl_left_heavy; break;
      default: n->balance = avl_balanced; grew = false; break;
    }
  } else {
    if (n->right == nullptr) {
      make_leaf(node);
      n->right = node;
      grew = true;
    } else {
      avl_insert_rec(n->right, node, grew);
    }
    if (!grew) return;
    switch (n->balance) {
      case avl_left_heavy: n->balance = avl_balanced; grew = false; break;
      case avl_balanced: n->balance = avl_right_heavy; break;
      default: avl_fix_right_heavy(n); grew = false; break;
    }
  }
}

void insert(avl_node*& root, avl_node* node, int32_t mode) {
  st.key_mode = mode;
  if (root == nullptr) {
    make_leaf(node);
    root = node;
    return;
  }
  bool grew = false;
  avl_insert_rec(root, node, grew);
}

void free_nodes(avl_node* n) {
  while (n != nullptr) {
    avl_node* next;
    // Recursion is used only for a left subtree beside a right one; the loop follows the rest.
    // next is read before n is freed.
    if (n->right != nullptr) {
      free_nodes(n->left);
      next = n->right;
    } else {
      next = n->left;
    }
    heap_free(n);
    n = next;
  }
}

}  // namespace

void avl_insert_by_number(avl_node*& root, avl_node* node) { insert(root, node, key_mode_number); }
void avl_insert_by_name(avl_node*& root, avl_node* node) { insert(root, node, key_mode_name); }

avl_node* avl_find_by_number(avl_node* root, int32_t key) {
  avl_node* n = root;
  while (n != nullptr && n->key != key) n = key < n->key ? n->left : n->right;
  return n;
}

avl_node* avl_find_by_name(avl_node* root, counted_string name) {
  avl_node* n = root;
  while (n != nullptr && !str_compare(rel_equal, name.addr, name.length(), n->name, n->key))
    n = str_compare(rel_less, name.addr, name.length(), n->name, n->key) ? n->left : n->right;
  return n;
}

void avl_free(avl_node*& root) {
  free_nodes(root);
  // Nil turns the caller's variable into an empty tree that can take insertions again, instead of
  // an address of freed nodes.
  root = nullptr;
}

void avl_module_init() { st.initialised = true; }
bool avl_initialised() { return st.initialised; }
void avl_module_reset() { st = avl_state{}; }

}  // namespace lor
