// Abstract data: singly linked lists with a head and a tail, stacks, and unbalanced binary search
// trees keyed by an integer or by a blank-padded name.
//
// A container is a three-word header {first, last, kind}. Its cells and nodes are made by the
// caller or allocated here with heap_allocate at the current mark level, so a phase that builds
// containers inside a mark loses them with its release; nothing here frees a whole container.
// Every cell begins with its link, so any cell can be unlinked without knowing its shape. A
// caller's own cell type derives from the cell shape it stands for and adds its fields after it.
//
// Keys and values of list and stack cells are pointer-sized words: they hold numbers or addresses
// and are only compared for equality. Tree keys are signed 32-bit integers or names.
#pragma once
#include <cstdint>

namespace lor {

using adt_word = std::intptr_t;

// Kind codes: one group of bits per container type. The package stores the kind, never reads it.
enum : std::uint32_t {
  adt_kind_inttree_caller = 3u,          // bits 0-1: integer-keyed tree, caller-made nodes
  adt_kind_inttree_package = 28u,        // bits 2-4: integer-keyed tree, package-made nodes
  adt_kind_key_list = 480u,              // bits 5-8: list of key cells
  adt_kind_value_list = 15872u,          // bits 9-13: list of value cells
  adt_kind_stack = 0x7C000u,             // bits 14-18: stack
  adt_kind_strtree = 0x380000u,          // bits 19-21: string-keyed tree
  adt_kind_two_key_list = 0x1C00000u,    // bits 22-24: list of two-key cells
};

struct adt_cell {
  adt_cell* next = nullptr;
};
struct adt_key_cell : adt_cell {
  adt_word key = 0;
};
struct adt_two_key_cell : adt_cell {
  adt_word key1 = 0;
  adt_word key2 = 0;
};
// Value cells and stack cells: {next, value}.
struct adt_value_cell : adt_cell {
  adt_word value = 0;
};

struct adt_int_node {
  adt_int_node* left = nullptr;
  adt_int_node* right = nullptr;
  int32_t key = 0;
};
struct adt_str_node {
  adt_str_node* left = nullptr;
  adt_str_node* right = nullptr;
  const char* key = nullptr;  // the name's characters
  int32_t length = 0;         // compared under blank padding
};

// first: head cell of a list or stack, or root node of a tree; last: tail cell of a list (nil for
// stacks and trees).
struct adt_header {
  void* first = nullptr;
  void* last = nullptr;
  std::uint32_t kind = 0;
};

// Header constructors: a new header at the current level with first and last nil.
adt_header* adt_new_kind_0_1();
adt_header* adt_new_kind_2_4();
adt_header* adt_new_kind_5_8();
adt_header* adt_new_kind_9_13();
adt_header* adt_new_kind_14_18();
adt_header* adt_new_kind_19_21();
adt_header* adt_new_kind_22_24();
// A header with first and last nil and kind 0, stored into the variable.
adt_header* adt_new_header(adt_header*& header);

// Lists on a head and a tail variable. At the tail: the tail's link (or the head when the list is
// empty) := cell, tail := cell, the cell's link := nil. At the head: the cell's link := head,
// head := cell, and tail := cell when the list was empty.
void adt_list_add(adt_cell*& head, adt_cell* cell, adt_cell*& tail, bool at_tail);
inline void adt_list_add_b(adt_cell*& head, adt_cell* cell, adt_cell*& tail, bool at_tail) {
  adt_list_add(head, cell, tail, at_tail);
}
void adt_list_add_h(adt_header* header, adt_cell* cell, bool at_tail);
inline void adt_list_add_b_h(adt_header* header, adt_cell* cell, bool at_tail) {
  adt_list_add_h(header, cell, at_tail);
}
// Link the cell unless a cell with the same key (both keys) is already in the list.
void adt_list_add_unique(adt_cell*& head, adt_key_cell* cell, adt_cell*& tail, bool at_tail);
void adt_list_add_unique_h(adt_header* header, adt_key_cell* cell, bool at_tail);
void adt_list_add_unique2(adt_cell*& head, adt_two_key_cell* cell, adt_cell*& tail, bool at_tail);
void adt_list_add_unique2_h(adt_header* header, adt_two_key_cell* cell, bool at_tail);

// The first cell from the given one whose key equals, or nil.
adt_key_cell* adt_list_find(adt_cell* first, adt_word key);
adt_key_cell* adt_list_find_h(const adt_header* header, adt_word key);
adt_two_key_cell* adt_list_find2(adt_cell* first, adt_word key1, adt_word key2);
adt_two_key_cell* adt_list_find2_h(const adt_header* header, adt_word key1, adt_word key2);
// The first value cell of a list (find_v) or stack (find_w) holding the value, or nil.
adt_value_cell* adt_list_find_v(const adt_header* header, adt_word value);
adt_value_cell* adt_list_find_w(const adt_header* header, adt_word value);

// Unlinks the first cell with the key (both keys) and frees it with heap_free; a removed tail
// makes the cell before it the tail (nil when the list becomes empty). No such cell: nothing.
void adt_list_remove(adt_header* header, adt_word key);
inline void adt_list_remove_h(adt_header* header, adt_word key) { adt_list_remove(header, key); }
void adt_list_remove2(adt_header* header, adt_word key1, adt_word key2);

// first := last := nil; the cells are not freed.
void adt_list_clear(adt_header* header);
inline void adt_list_clear_h(adt_header* header) { adt_list_clear(header); }
inline void adt_list_clear_h2(adt_header* header) { adt_list_clear(header); }

// A value cell allocated with heap_allocate and linked (unique: unless the value is present).
void adt_list_add_value(adt_header* header, adt_word value, bool at_tail);
void adt_list_add_value_unique(adt_header* header, adt_word value, bool at_tail);

// Stacks. Reading or popping an empty stack is an internal error.
void adt_stack_push(adt_header* header, adt_word value);
adt_word adt_stack_top(const adt_header* header);
adt_word adt_stack_pop(adt_header* header);  // the cell is unlinked, not freed
bool adt_is_empty(const adt_header* header);

// Integer-keyed trees (smaller keys to the left). Insert returns the node now holding the key:
// the new node, linked with nil children, or the node already present (the new one stays out).
adt_int_node* adt_inttree_insert(adt_int_node*& root, adt_int_node* node);
adt_int_node* adt_inttree_add(adt_header* header, adt_int_node* node);
// Allocates a node with heap_allocate, sets its key and inserts it.
adt_int_node* adt_inttree_add_key(adt_int_node*& root, int32_t key);
adt_int_node* adt_inttree_is_present(adt_int_node* root, int32_t key);
adt_int_node* adt_tree_find(const adt_header* header, int32_t key);
inline adt_int_node* adt_tree_find_b(const adt_header* header, int32_t key) { return adt_tree_find(header, key); }

// Name-keyed trees: names compare under blank padding, so names that differ only in trailing
// blanks are one key.
adt_str_node* adt_strtree_insert(adt_str_node*& root, adt_str_node* node);
adt_str_node* adt_strtree_add(adt_header* header, adt_str_node* node);
adt_str_node* adt_strtree_is_present(adt_str_node* root, const char* key, int32_t length);
adt_str_node* adt_strtree_find(const adt_header* header, const char* key, int32_t length);

void adt_module_init();
bool adt_initialised();
// Clears the initialised flag (phases clear it at their end; tests start clean).
void adt_module_reset();

}  // namespace lor
