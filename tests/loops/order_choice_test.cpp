// Stepping through the orderings of a nest's trees: each ordering exactly once, the first inner
// entry turning fastest, and the linked ordering kept in the chosen-alternative words.
#include "loops/order_choice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir_analysis/loop_records.hpp"

namespace lor {
namespace {

// Fills an entry's nesting words.
void set_entry(loop_nest_tree* t, int32_t n, int32_t level, int32_t parent, int32_t prev) {
  full_loop_record& e = t->entry(n);
  e.level = level;
  e.parent = parent;
  e.prev_sibling = prev;
  if (prev != 0) t->entry(prev).next_sibling = n;
}

void add_alternative(loop_nest_tree* owner, int32_t entry, loop_nest_tree* alternative) {
  alternative->parent_tree = owner;
  loop_nest_tree** tail = &owner->entry(entry).first_alternative;
  while (*tail != nullptr) tail = &(*tail)->next_alternative;
  *tail = alternative;
}

std::string name_of(const loop_nest_tree* t) { return t == nullptr ? "-" : std::to_string(t->number); }

// The current alternative of each listed entry of the first tree, per ordering, until the
// odometer wraps.
std::vector<std::string> orderings(loop_nest_tree* t, const std::vector<int32_t>& watched) {
  std::vector<std::string> out;
  while (out.size() < 20 && order_choose_ordering(t, 1) == 0) {
    std::string o;
    for (int32_t n : watched) o += name_of(t->entry(n).current_alternative);
    out.push_back(o);
  }
  return out;
}

TEST(OrderChoice, NewTreesAreNumberedListedAndWaiting) {
  order_choice_module_init();
  loop_nest_tree* a = order_new_nest_tree(2);
  loop_nest_tree* b = order_new_nest_tree(0);
  EXPECT_EQ(a->number, 1);
  EXPECT_EQ(b->number, 2);
  EXPECT_EQ(full_nest_trees().first, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(a->entry(2).choice_state, 2);
  EXPECT_EQ(a->entry(2).child_tree, nullptr);
}

TEST(OrderChoice, EachCombinationOfAlternativesIsVisitedOnce) {
  struct {
    const char* name;
    int32_t build;  // 0 a nest without alternatives, 1 one loop with two, 2 two inner loops with one each
    std::vector<std::string> expect;
  } cases[] = {
      {"no alternatives", 0, {"--"}},
      {"one loop, two alternatives", 1, {"-", "2", "3"}},
      {"two inner loops, one each (the first fastest)", 2, {"--", "2-", "-3", "23"}},
  };
  for (const auto& c : cases) {
    order_choice_module_init();
    loop_nest_tree* t = nullptr;
    std::vector<int32_t> watched;
    if (c.build == 0) {
      t = order_new_nest_tree(2);
      set_entry(t, 1, 1, 0, 0);
      set_entry(t, 2, 2, 1, 0);
      watched = {1, 2};
    } else if (c.build == 1) {
      t = order_new_nest_tree(1);
      set_entry(t, 1, 1, 0, 0);
      for (int k = 0; k < 2; ++k) {
        loop_nest_tree* a = order_new_nest_tree(1);
        set_entry(a, 1, 1, 0, 0);
        add_alternative(t, 1, a);
      }
      watched = {1};
    } else {
      t = order_new_nest_tree(3);
      set_entry(t, 1, 1, 0, 0);
      set_entry(t, 2, 2, 1, 0);
      set_entry(t, 3, 2, 1, 2);
      for (int32_t entry : {2, 3}) {
        // An alternative of an inner loop: the enclosing loop's copy first, then the loop.
        loop_nest_tree* a = order_new_nest_tree(2);
        set_entry(a, 1, 1, 0, 0);
        set_entry(a, 2, 2, 1, 0);
        add_alternative(t, entry, a);
      }
      watched = {2, 3};
    }
    EXPECT_EQ(orderings(t, watched), c.expect) << c.name;
    // Wrapped: every entry waits again, and the next call starts over with the nest as written.
    EXPECT_EQ(t->entry(1).choice_state, 2) << c.name;
    EXPECT_EQ(orderings(t, watched), c.expect) << c.name;
  }
}

TEST(OrderChoice, TheLinkedOrderingStaysWhileTheOdometerMovesOn) {
  order_choice_module_init();
  loop_nest_tree* t = order_new_nest_tree(3);
  set_entry(t, 1, 1, 0, 0);
  set_entry(t, 2, 2, 1, 0);
  set_entry(t, 3, 2, 1, 2);
  loop_nest_tree* a = order_new_nest_tree(2);
  set_entry(a, 1, 1, 0, 0);
  set_entry(a, 2, 2, 1, 0);
  add_alternative(t, 3, a);
  ASSERT_EQ(order_choose_ordering(t, 1), 0);  // as written
  ASSERT_EQ(order_choose_ordering(t, 1), 0);  // entry 3 replaced by its alternative
  order_link_nest_tree(t, 1);
  EXPECT_EQ(t->entry(3).child_tree, a);
  EXPECT_EQ(t->entry(2).child_tree, nullptr);
  EXPECT_EQ(order_choose_ordering(t, 1), 1);
  EXPECT_EQ(t->entry(3).current_alternative, nullptr);
  EXPECT_EQ(t->entry(3).child_tree, a);
}

}  // namespace
}  // namespace lor
