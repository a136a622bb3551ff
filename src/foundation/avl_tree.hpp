// Avltree: height-balanced binary search trees of caller-made nodes, keyed by a signed integer or
// by a name compared under blank padding.
//
// A node begins with the avl_node fields; the caller's type derives from avl_node and adds its own
// data after them. The caller fills the key (for a name-keyed tree: name and, in key, its length);
// the tree sets the balance code and the children. A tree is a root variable, nil when empty.
// Insertions do not nest (the key mode is module state).
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

// Balance codes.
enum : int32_t { avl_left_heavy = 0, avl_balanced = 1, avl_right_heavy = 2 };

struct avl_node {
  int32_t key = 0;                // the integer key, or the length of the name
  int32_t balance = avl_balanced;
  avl_node* left = nullptr;       // smaller keys
  avl_node* right = nullptr;      // larger keys
  const char* name = nullptr;     // the name's characters (name-keyed trees only)
};

// A key already present is ignored: the node stays outside the tree.
void avl_insert_by_number(avl_node*& root, avl_node* node);
void avl_insert_by_name(avl_node*& root, avl_node* node);
avl_node* avl_find_by_number(avl_node* root, int32_t key);
avl_node* avl_find_by_name(avl_node* root, counted_string name);
// Frees every node with heap_free at the current mark level and sets the root to nil.
void avl_free(avl_node*& root);
inline void avl_free_b(avl_node*& root) { avl_free(root); }

void avl_module_init();
bool avl_initialised();
void avl_module_reset();

}  // namespace lor
