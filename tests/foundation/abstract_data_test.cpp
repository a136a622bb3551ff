/*
 * Checks a package of linked lists, stacks, integer trees and blank-padded string trees. The
 * fixture marks the heap, then resets and initialises the package before each of its cases, and
 * releases the heap afterwards, so cells from heap_cell last only as long as the case. Cases add
 * nodes through the package and then follow the links themselves with keys_of, last_key or
 * inorder, which checks order, head and tail independently of the package's own find functions.
 * Popping or reading an empty stack ends the process, so that case runs in a child.
 */
#include "foundation/abstract_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

// Every case works inside a heap mark, so the package's cells go with the release.
class AbstractData : public ::testing::Test {
 protected:
  // The mark comes first, so that anything the two module calls allocate lies above it and goes
  // with the release.
  void SetUp() override {
    Lqqmrk();
    adt_module_reset();
    adt_module_init();
  }
  void TearDown() override { heap_release(); }

  // Builds the object in place in heap memory, with its fields at their defaults or zero. Nothing
  // here runs a destructor, so T should own nothing beyond its own cell.
  template <class T> static T* heap_cell() {
    void* mem = nullptr;
    heap_allocate(mem, sizeof(T));
    return new (mem) T{};
  }
  static adt_key_cell* key_cell(adt_word key) {
    adt_key_cell* c = heap_cell<adt_key_cell>();
    c->key = key;
    return c;
  }
};

// Casts each cell to adt_key_cell unchecked, so the list's cells must keep their word in that
// place; the value lists are read this way too. Only a null next ends the walk.
std::vector<adt_word> keys_of(const adt_header* h) {
  std::vector<adt_word> out;
  for (auto* c = static_cast<adt_cell*>(h->first); c != nullptr; c = c->next)
    out.push_back(static_cast<adt_key_cell*>(c)->key);
  return out;
}

// An empty list gives -1, which a tail cell with key -1 would give as well.
adt_word last_key(const adt_header* h) {
  return h->last == nullptr ? -1 : static_cast<adt_key_cell*>(static_cast<adt_cell*>(h->last))->key;
}

TEST_F(AbstractData, ConstructorsGiveEmptyHeadersOfTheirKind) {
  struct row {
    adt_header* (*make)();
    std::uint32_t kind;
  };
  // Each kind is the mask of the bits its constructor names: bits 2 to 4 are 4 + 8 + 16 = 28, and
  // bits 5 to 8 are 32 + 64 + 128 + 256 = 480.
  const row rows[] = {{adt_new_kind_0_1, 3u},        {adt_new_kind_2_4, 28u},      {adt_new_kind_5_8, 480u},
                      {adt_new_kind_9_13, 15872u},   {adt_new_kind_14_18, 0x7C000u}, {adt_new_kind_19_21, 0x380000u},
                      {adt_new_kind_22_24, 0x1C00000u}};
  for (const row& r : rows) {
    adt_header* h = r.make();
    EXPECT_EQ(h->first, nullptr);
    EXPECT_EQ(h->last, nullptr);
    EXPECT_EQ(h->kind, r.kind);
    EXPECT_TRUE(adt_is_empty(h));
  }
  adt_header* h = nullptr;
  // EXPECT_EQ takes h by reference, so the comparison sees it as it stands after the call,
  // whichever argument is evaluated first.
  EXPECT_EQ(adt_new_header(h), h);
  EXPECT_TRUE(adt_is_empty(h));
  EXPECT_TRUE(adt_initialised());
}

TEST_F(AbstractData, AddingAtEitherEndKeepsHeadAndTail) {
  struct op {
    adt_word key;
    bool at_tail;
  };
  struct row {
    std::vector<op> ops;
    std::vector<adt_word> expect;
  };
  const row rows[] = {
      {{{1, false}}, {1}},  // the head of an empty list sets the tail too
      {{{1, true}}, {1}},   // the tail of an empty list sets the head too
      {{{1, true}, {2, true}, {3, false}, {4, true}}, {3, 1, 2, 4}},
      {{{1, false}, {2, false}, {3, true}}, {2, 1, 3}},
  };
  // Each row replays its adds on a fresh list. In the third, 1 and 2 go to the tail, 3 to the head
  // and 4 to the tail, giving 3, 1, 2, 4.
  for (const row& r : rows) {
    adt_header* h = adt_new_kind_5_8();
    for (const op& o : r.ops) adt_list_add_h(h, key_cell(o.key), o.at_tail);
    EXPECT_EQ(keys_of(h), r.expect);
    EXPECT_EQ(last_key(h), r.expect.back());
    EXPECT_EQ(static_cast<adt_cell*>(h->last)->next, nullptr);
  }
  // The head/tail form on the caller's own variables.
  adt_cell *head = nullptr, *tail = nullptr;
  adt_key_cell a, b;
  // The first add finds both variables null and sets both to &a; the second puts b in front and
  // moves only head.
  adt_list_add_b(head, &a, tail, true);
  adt_list_add(head, &b, tail, false);
  EXPECT_EQ(head, &b);
  EXPECT_EQ(tail, &a);
}

TEST_F(AbstractData, UniqueAddsAndFinds) {
  adt_header* h = adt_new_kind_5_8();
  adt_list_add_unique_h(h, key_cell(7), true);
  adt_list_add_unique_h(h, key_cell(9), true);
  // The pointer is kept so that the find below can show that the first cell with key 7 stayed in
  // the list, not this one.
  adt_key_cell* again = key_cell(7);
  adt_list_add_unique_h(h, again, false);  // present: the list is unchanged
  EXPECT_EQ(keys_of(h), (std::vector<adt_word>{7, 9}));
  EXPECT_EQ(last_key(h), 9);
  EXPECT_EQ(adt_list_find_h(h, 9), static_cast<adt_cell*>(h->last));
  EXPECT_EQ(adt_list_find_h(h, 8), nullptr);
  EXPECT_NE(adt_list_find_h(h, 7), again);

  // Keys are pointer-sized: values that differ only above 32 bits are different keys.
  const adt_word high = static_cast<adt_word>(std::int64_t{1} << 40) + 7;
  // The low 32 bits of high are 7, so a comparison cut to 32 bits would take it for the key
  // already present and the size would stay 2.
  adt_list_add_unique_h(h, key_cell(high), true);
  EXPECT_EQ(keys_of(h).size(), 3u);
  EXPECT_EQ(adt_list_find_h(h, high)->key, high);

  // Two-key cells count as present only when both keys are equal.
  adt_header* h2 = adt_new_kind_22_24();
  auto two = [](adt_word k1, adt_word k2) {
    adt_two_key_cell* c = heap_cell<adt_two_key_cell>();
    c->key1 = k1;
    c->key2 = k2;
    return c;
  };
  // Three of these four adds take effect: the repeated (1, 2) is dropped and (2, 1) goes to the
  // head, leaving (2, 1), (1, 2), (1, 3).
  adt_list_add_unique2_h(h2, two(1, 2), true);
  adt_list_add_unique2_h(h2, two(1, 3), true);
  adt_list_add_unique2_h(h2, two(1, 2), true);
  adt_list_add_unique2_h(h2, two(2, 1), false);
  EXPECT_EQ(adt_list_find2_h(h2, 1, 3)->key2, 3);
  EXPECT_EQ(adt_list_find2_h(h2, 3, 1), nullptr);
  int count = 0;
  for (auto* c = static_cast<adt_cell*>(h2->first); c != nullptr; c = c->next) ++count;
  EXPECT_EQ(count, 3);
  adt_list_remove2(h2, 1, 3);
  EXPECT_EQ(adt_list_find2_h(h2, 1, 3), nullptr);
  // (1, 3) was the tail, so (1, 2) must now be last; its key1 of 1 tells it from (2, 1) at the
  // head.
  EXPECT_EQ(static_cast<adt_two_key_cell*>(static_cast<adt_cell*>(h2->last))->key1, 1);
}

TEST_F(AbstractData, RemoveUnlinksFreesAndMovesTheTail) {
  struct row {
    std::vector<adt_word> start;
    adt_word remove;
    std::vector<adt_word> expect;
  };
  const row rows[] = {
      {{4}, 4, {}},                  // the only cell: first and last nil
      {{1, 2, 3}, 3, {1, 2}},        // the tail: the cell before it becomes the tail
      {{1, 2, 3}, 1, {2, 3}},        // the head
      {{1, 2, 3}, 2, {1, 3}},        // the middle
      {{1, 2, 2}, 2, {1, 2}},        // only the first match
      {{1, 2, 3}, 5, {1, 2, 3}},     // absent: nothing
      {{}, 5, {}},
  };
  for (const row& r : rows) {
    adt_header* h = adt_new_kind_5_8();
    for (adt_word k : r.start) adt_list_add_h(h, key_cell(k), true);
    adt_list_remove_h(h, r.remove);
    EXPECT_EQ(keys_of(h), r.expect);
    // The empty case is split off because back() on an empty vector is undefined.
    if (r.expect.empty()) {
      EXPECT_EQ(h->first, nullptr);
      EXPECT_EQ(h->last, nullptr);
    } else {
      EXPECT_EQ(last_key(h), r.expect.back());
    }
  }
  // After the tail moved back, adding at the tail continues from it.
  adt_header* h = adt_new_kind_5_8();
  for (adt_word k : {1, 2}) adt_list_add_h(h, key_cell(k), true);
  adt_list_remove(h, 2);
  // Had last still pointed at the removed cell, 6 would be linked behind that cell and the walk
  // from first would miss it.
  adt_list_add_h(h, key_cell(6), true);
  EXPECT_EQ(keys_of(h), (std::vector<adt_word>{1, 6}));

  adt_list_clear_h(h);
  EXPECT_TRUE(adt_is_empty(h));
  EXPECT_EQ(h->last, nullptr);
}

TEST_F(AbstractData, ValueListsAndStacks) {
  adt_header* list = adt_new_kind_9_13();
  int anchor = 0;
  const adt_word address = reinterpret_cast<adt_word>(&anchor);  // values may be addresses
  adt_list_add_value(list, 10, true);
  adt_list_add_value(list, address, false);
  // 10 is already in the list, so this add changes nothing, while 11 is new and goes to the tail.
  adt_list_add_value_unique(list, 10, true);
  adt_list_add_value_unique(list, 11, true);
  EXPECT_EQ(keys_of(list), (std::vector<adt_word>{address, 10, 11}));
  EXPECT_EQ(adt_list_find_v(list, address)->value, address);
  EXPECT_EQ(adt_list_find_v(list, 12), nullptr);

  adt_header* stack = adt_new_kind_14_18();
  adt_stack_push(stack, 1);
  adt_stack_push(stack, 2);
  EXPECT_EQ(adt_list_find_w(stack, 1)->value, 1);
  EXPECT_EQ(adt_stack_pop(stack), 2);
  EXPECT_EQ(adt_stack_top(stack), 1);
  EXPECT_FALSE(adt_is_empty(stack));
  // A stack leaves last null even while it holds a cell, so last_key would report -1 for it.
  EXPECT_EQ(stack->last, nullptr);
  EXPECT_EQ(adt_stack_pop(stack), 1);
  EXPECT_TRUE(adt_is_empty(stack));
}

TEST(AbstractDataStops, EmptyStackIsAnInternalError) {
  for (bool pop : {true, false}) {
    test::temp_dir dir;
    // The stop ends the process that makes the call, so the parent only looks at the exit status
    // and the output. Both streams are joined, so the message may appear on either.
    auto r = test::run_in_child(
        [pop] {
          units_reset(true);  // the standard units, without a fresh heap
          adt_header* stack = adt_new_kind_14_18();
          if (pop)
            adt_stack_pop(stack);
          else
            adt_stack_top(stack);
        },
        dir.path());
    EXPECT_EQ(r.status, 3) << (pop ? "pop" : "top");
    EXPECT_NE((r.out + r.err).find(pop ? "pop of an empty stack" : "top of an empty stack"), std::string::npos);
  }
}

// Visits left subtree, node, right subtree, so a well-ordered tree gives ascending keys and a key
// linked in twice would show up twice.
void inorder(const adt_int_node* n, std::vector<int32_t>& out) {
  if (n == nullptr) return;
  inorder(n->left, out);
  out.push_back(n->key);
  inorder(n->right, out);
}

TEST_F(AbstractData, IntegerTreeKeepsEachKeyOnce) {
  adt_int_node nodes[4];
  const int32_t keys[] = {5, 3, 8, 3};
  adt_int_node* root = nullptr;
  for (int k = 0; k < 4; ++k) {
    nodes[k].key = keys[k];
    nodes[k].left = nodes[k].right = &nodes[0];  // stale links are overwritten on insertion
    adt_int_node* got = adt_inttree_insert(root, &nodes[k]);
    // The second 3 is not linked in: the insertion returns the node that already holds the key,
    // nodes[1].
    EXPECT_EQ(got, k == 3 ? &nodes[1] : &nodes[k]);
  }
  EXPECT_EQ(root, &nodes[0]);
  EXPECT_EQ(root->left, &nodes[1]);
  EXPECT_EQ(root->right, &nodes[2]);
  EXPECT_EQ(nodes[1].left, nullptr);
  std::vector<int32_t> seen;
  inorder(root, seen);
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 5, 8}));
  EXPECT_EQ(adt_inttree_is_present(root, 8), &nodes[2]);
  EXPECT_EQ(adt_inttree_is_present(root, 4), nullptr);

  // Header forms and package-made nodes, with keys at the ends of the range.
  adt_header* h = adt_new_kind_2_4();
  auto* root2 = static_cast<adt_int_node*>(h->first);
  // The keys include both ends of the 32-bit range, where comparing by subtraction would overflow.
  for (int32_t k : {0, -2147483647 - 1, 2147483647, -1}) adt_inttree_add_key(root2, k);
  // root2 began as a copy of the null h->first and the insertions changed only that copy, so it
  // must be stored back before the header forms can find anything.
  h->first = root2;
  EXPECT_EQ(adt_inttree_add_key(root2, 0), root2);
  for (int32_t k : {0, -2147483647 - 1, 2147483647, -1}) EXPECT_EQ(adt_tree_find_b(h, k)->key, k);
  EXPECT_EQ(adt_tree_find(h, 1), nullptr);
  seen.clear();
  inorder(root2, seen);
  EXPECT_EQ(seen, (std::vector<int32_t>{-2147483647 - 1, -1, 0, 2147483647}));

  adt_header* h3 = adt_new_kind_0_1();
  adt_int_node extra;
  extra.key = 42;
  // Here the header itself is passed, and the call sets first, so no root has to be stored back.
  EXPECT_EQ(adt_inttree_add(h3, &extra), &extra);
  EXPECT_EQ(h3->first, &extra);
  EXPECT_EQ(adt_tree_find(h3, 42), &extra);
}

TEST_F(AbstractData, StringTreeComparesUnderBlankPadding) {
  // Deriving from the tree's node lets a caller keep its own data beside the key and reach it by
  // casting the found node back.
  struct name_node : adt_str_node {
    int32_t payload = 0;
  };
  const char* names[] = {"MID", "ABC", "ABC  ", "ZED", "AB", "ABCD"};
  name_node nodes[6];
  adt_header* h = adt_new_kind_19_21();
  for (int k = 0; k < 6; ++k) {
    nodes[k].key = names[k];
    // The length counts trailing blanks, so "ABC  " goes in with length 5 and must still match ABC
    // with length 3.
    nodes[k].length = static_cast<int32_t>(std::string(names[k]).size());
    nodes[k].payload = k;
    adt_str_node* got = adt_strtree_add(h, &nodes[k]);
    EXPECT_EQ(got, k == 2 ? &nodes[1] : &nodes[k]) << names[k];  // "ABC  " is the key ABC
  }
  // The insertion order fixes this shape: MID comes first and is the root, ABC goes to its left,
  // and AB and ABCD then become the children of ABC.
  auto* root = static_cast<adt_str_node*>(h->first);
  EXPECT_EQ(root, &nodes[0]);
  EXPECT_EQ(root->left, &nodes[1]);
  EXPECT_EQ(nodes[1].left, &nodes[4]);   // AB < ABC
  EXPECT_EQ(nodes[1].right, &nodes[5]);  // ABCD > ABC
  EXPECT_EQ(adt_strtree_find(h, "ABC   ", 6), &nodes[1]);
  EXPECT_EQ(adt_strtree_find(h, "AB", 2), &nodes[4]);
  EXPECT_EQ(adt_strtree_find(h, "ABD", 3), nullptr);
  EXPECT_EQ(adt_strtree_is_present(root, "ZED", 3), &nodes[3]);
  EXPECT_EQ(static_cast<name_node*>(adt_strtree_find(h, "ABCD", 4))->payload, 5);
}

}  // namespace
}  // namespace lor
