/*
 * Builds linked lists, stacks and unbalanced binary search trees on one untyped header, and finds,
 * adds and removes their elements. A caller may hold head, tail or root in its own variables or in
 * a header; the header forms convert the header's words, run the same code and store back what
 * changed. The walks are templates that take the match or comparison as a lambda. The header's
 * kind is not tested here, so the caller must pick operations that fit the container.
 */
#include "foundation/abstract_data.hpp"

#include <new>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"

namespace lor {
namespace {

struct adt_state {
  bool initialised = false;
  int32_t spare = 0;
};
adt_state st;

// Placement new with T{} writes the default member values into the raw storage, so links start nil
// and keys 0.
template <class T> T* allocate_cell() {
  void* mem = nullptr;
  heap_allocate(mem, static_cast<std::uint32_t>(sizeof(T)));
  return new (mem) T{};
}

adt_header* new_header(std::uint32_t kind) {
  adt_header* h = allocate_cell<adt_header>();
  h->kind = kind;
  return h;
}

// Runs an operation of the head/tail form on a header's first and last words.
template <class Op> void on_header_list(adt_header* header, Op op) {
  adt_cell* head = static_cast<adt_cell*>(header->first);
  adt_cell* tail = static_cast<adt_cell*>(header->last);
  op(head, tail);
  // op changed only the local copies, needed because a void* member cannot bind to an adt_cell*&
  // parameter. Without this store an insertion into an empty list would be lost.
  header->first = head;
  header->last = tail;
}

// The first cell of shape T from c on that satisfies match, or nil.
template <class T, class Match> T* find_cell(adt_cell* c, Match match) {
  for (; c != nullptr; c = c->next) {
    T* t = static_cast<T*>(c);
    if (match(*t)) return t;
  }
  return nullptr;
}

// Unlinks and frees the first cell of shape T that satisfies match; the tail follows.
template <class T, class Match> void remove_cell(adt_header* header, Match match) {
  adt_cell* prev = nullptr;
  // prev trails c by one cell, also after the continue, which still runs the loop's step; it is
  // nil only while c is the head.
  for (adt_cell* c = static_cast<adt_cell*>(header->first); c != nullptr; prev = c, c = c->next) {
    if (!match(*static_cast<T*>(c))) continue;
    if (prev == nullptr)
      header->first = c->next;
    else
      prev->next = c->next;
    // With cells A and B, removing B makes A the tail; with A alone, prev is nil, so first and
    // last both end nil.
    if (header->last == c) header->last = prev;
    // The cell's link was read above, and the return keeps the loop's step from reading it again.
    // No destructor runs, so anything a caller's derived cell owns is not released.
    heap_free(c);
    return;
  }
}

// Blank-padded three-way comparison of two names: negative, 0 or positive.
int compare_names(const char* a, int32_t la, const char* b, int32_t lb) {
  // Equality is asked first because a false rel_less alone does not separate equal from greater.
  if (str_compare(rel_equal, a, la, b, lb)) return 0;
  return str_compare(rel_less, a, la, b, lb) ? -1 : 1;
}

// The walk of both tree kinds: an equal key stops at its node, an empty place takes the new node.
template <class Node, class Compare> Node* tree_insert(Node*& root, Node* node, Compare compare) {
  // place points at a link rather than at a node, so the root and a child link are filled by the
  // same store. Inserting 3 under a root 5 gives c = -1, moves place to the root's left link,
  // finds it nil and puts the node there.
  Node** place = &root;
  while (*place != nullptr) {
    int c = compare(*node, **place);
    if (c == 0) return *place;
    place = c < 0 ? &(*place)->left : &(*place)->right;
  }
  // The links are reset only once a place is found; a node turned away as a duplicate is not
  // written.
  node->left = nullptr;
  node->right = nullptr;
  *place = node;
  return node;
}

template <class Node, class Compare> Node* tree_find(Node* n, Compare compare) {
  while (n != nullptr) {
    int c = compare(*n);
    if (c == 0) return n;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

// Comparing avoids the overflow of a subtraction: -2147483648 against 1 gives -1, though their
// difference does not fit in 32 bits.
int compare_int(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

adt_header* adt_new_kind_0_1() { return new_header(adt_kind_inttree_caller); }
adt_header* adt_new_kind_2_4() { return new_header(adt_kind_inttree_package); }
adt_header* adt_new_kind_5_8() { return new_header(adt_kind_key_list); }
adt_header* adt_new_kind_9_13() { return new_header(adt_kind_value_list); }
adt_header* adt_new_kind_14_18() { return new_header(adt_kind_stack); }
adt_header* adt_new_kind_19_21() { return new_header(adt_kind_strtree); }
adt_header* adt_new_kind_22_24() { return new_header(adt_kind_two_key_list); }
adt_header* adt_new_header(adt_header*& header) {
  header = new_header(0);
  return header;
}

// A nil tail marks the list as empty when adding at the tail, a nil head when adding at the head,
// so the two must be nil together. With head set and tail nil, adding at the tail would overwrite
// head and lose the cells.
void adt_list_add(adt_cell*& head, adt_cell* cell, adt_cell*& tail, bool at_tail) {
  if (at_tail) {
    cell->next = nullptr;
    if (tail == nullptr)
      head = cell;
    else
      tail->next = cell;
    tail = cell;
  } else {
    cell->next = head;
    if (head == nullptr) tail = cell;
    head = cell;
  }
}

void adt_list_add_h(adt_header* header, adt_cell* cell, bool at_tail) {
  on_header_list(header, [&](adt_cell*& head, adt_cell*& tail) { adt_list_add(head, cell, tail, at_tail); });
}

// The search starts at the head, so the cost of an add rises with the list's length. On a
// duplicate, the cell, head and tail all stay unwritten.
void adt_list_add_unique(adt_cell*& head, adt_key_cell* cell, adt_cell*& tail, bool at_tail) {
  if (adt_list_find(head, cell->key) == nullptr) adt_list_add(head, cell, tail, at_tail);
}

void adt_list_add_unique_h(adt_header* header, adt_key_cell* cell, bool at_tail) {
  on_header_list(header, [&](adt_cell*& head, adt_cell*& tail) { adt_list_add_unique(head, cell, tail, at_tail); });
}

void adt_list_add_unique2(adt_cell*& head, adt_two_key_cell* cell, adt_cell*& tail, bool at_tail) {
  if (adt_list_find2(head, cell->key1, cell->key2) == nullptr) adt_list_add(head, cell, tail, at_tail);
}

void adt_list_add_unique2_h(adt_header* header, adt_two_key_cell* cell, bool at_tail) {
  on_header_list(header, [&](adt_cell*& head, adt_cell*& tail) { adt_list_add_unique2(head, cell, tail, at_tail); });
}

adt_key_cell* adt_list_find(adt_cell* first, adt_word key) {
  return find_cell<adt_key_cell>(first, [key](const adt_key_cell& c) { return c.key == key; });
}

adt_key_cell* adt_list_find_h(const adt_header* header, adt_word key) {
  return adt_list_find(static_cast<adt_cell*>(header->first), key);
}

adt_two_key_cell* adt_list_find2(adt_cell* first, adt_word key1, adt_word key2) {
  return find_cell<adt_two_key_cell>(
      first, [key1, key2](const adt_two_key_cell& c) { return c.key1 == key1 && c.key2 == key2; });
}

adt_two_key_cell* adt_list_find2_h(const adt_header* header, adt_word key1, adt_word key2) {
  return adt_list_find2(static_cast<adt_cell*>(header->first), key1, key2);
}

adt_value_cell* adt_list_find_v(const adt_header* header, adt_word value) {
  return find_cell<adt_value_cell>(static_cast<adt_cell*>(header->first),
                                   [value](const adt_value_cell& c) { return c.value == value; });
}

// On a stack the walk starts at the top, so among equal values the one pushed last is found.
adt_value_cell* adt_list_find_w(const adt_header* header, adt_word value) { return adt_list_find_v(header, value); }

void adt_list_remove(adt_header* header, adt_word key) {
  remove_cell<adt_key_cell>(header, [key](const adt_key_cell& c) { return c.key == key; });
}

void adt_list_remove2(adt_header* header, adt_word key1, adt_word key2) {
  remove_cell<adt_two_key_cell>(
      header, [key1, key2](const adt_two_key_cell& c) { return c.key1 == key1 && c.key2 == key2; });
}

void adt_list_clear(adt_header* header) {
  header->first = nullptr;
  header->last = nullptr;
}

void adt_list_add_value(adt_header* header, adt_word value, bool at_tail) {
  adt_value_cell* cell = allocate_cell<adt_value_cell>();
  cell->value = value;
  adt_list_add_h(header, cell, at_tail);
}

// The search precedes the allocation, so a value already present uses no heap storage.
void adt_list_add_value_unique(adt_header* header, adt_word value, bool at_tail) {
  if (adt_list_find_v(header, value) == nullptr) adt_list_add_value(header, value, at_tail);
}

void adt_stack_push(adt_header* header, adt_word value) {
  adt_value_cell* cell = allocate_cell<adt_value_cell>();
  cell->value = value;
  cell->next = static_cast<adt_cell*>(header->first);
  // last is left alone and stays nil in a stack, so adt_list_add_h at the tail would take the
  // stack for empty and replace first. The cast stores an adt_cell address, the type the readers
  // convert first back to.
  header->first = static_cast<adt_cell*>(cell);
}

adt_word adt_stack_top(const adt_header* header) {
  if (header->first == nullptr) msg_report_p1(msg_internal_error, cs("top of an empty stack"));
  return static_cast<adt_value_cell*>(static_cast<adt_cell*>(header->first))->value;
}

adt_word adt_stack_pop(adt_header* header) {
  if (header->first == nullptr) msg_report_p1(msg_internal_error, cs("pop of an empty stack"));
  adt_value_cell* cell = static_cast<adt_value_cell*>(static_cast<adt_cell*>(header->first));
  header->first = cell->next;
  return cell->value;
}

bool adt_is_empty(const adt_header* header) { return header->first == nullptr; }

adt_int_node* adt_inttree_insert(adt_int_node*& root, adt_int_node* node) {
  return tree_insert(root, node,
                     [](const adt_int_node& a, const adt_int_node& b) { return compare_int(a.key, b.key); });
}

adt_int_node* adt_inttree_add(adt_header* header, adt_int_node* node) {
  adt_int_node* root = static_cast<adt_int_node*>(header->first);
  adt_int_node* result = adt_inttree_insert(root, node);
  // adt_inttree_insert changes root only when the tree was empty; this store then gives the header
  // its root, and otherwise writes back the same address.
  header->first = root;
  return result;
}

adt_int_node* adt_inttree_add_key(adt_int_node*& root, int32_t key) {
  adt_int_node* node = allocate_cell<adt_int_node>();
  node->key = key;
  return adt_inttree_insert(root, node);
}

adt_int_node* adt_inttree_is_present(adt_int_node* root, int32_t key) {
  return tree_find(root, [key](const adt_int_node& n) { return compare_int(key, n.key); });
}

adt_int_node* adt_tree_find(const adt_header* header, int32_t key) {
  return adt_inttree_is_present(static_cast<adt_int_node*>(header->first), key);
}

adt_str_node* adt_strtree_insert(adt_str_node*& root, adt_str_node* node) {
  return tree_insert(root, node, [](const adt_str_node& a, const adt_str_node& b) {
    return compare_names(a.key, a.length, b.key, b.length);
  });
}

adt_str_node* adt_strtree_add(adt_header* header, adt_str_node* node) {
  adt_str_node* root = static_cast<adt_str_node*>(header->first);
  adt_str_node* result = adt_strtree_insert(root, node);
  header->first = root;
  return result;
}

adt_str_node* adt_strtree_is_present(adt_str_node* root, const char* key, int32_t length) {
  return tree_find(root, [key, length](const adt_str_node& n) { return compare_names(key, length, n.key, n.length); });
}

adt_str_node* adt_strtree_find(const adt_header* header, const char* key, int32_t length) {
  return adt_strtree_is_present(static_cast<adt_str_node*>(header->first), key, length);
}

// The flag is only kept for adt_initialised; no container operation here tests it.
void adt_module_init() {
  st.initialised = true;
  st.spare = 0;
}
bool adt_initialised() { return st.initialised; }
void adt_module_reset() { st = adt_state{}; }

}  // namespace lor
