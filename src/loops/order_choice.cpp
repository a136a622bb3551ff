/*
 * Steps through the orderings of a loop nest, keeping the current choice in the tree entries
 * themselves instead of in a separate iterator. Choosing at an entry and stepping or starting a
 * chain call each other: an entry uses up its inner chain first, then moves through its
 * alternative trees, which the same code walks. A caller starts from an entry in state 2 and can
 * link the ordering after a 0; after a 1 the next call begins the round again. The shared list
 * owns the trees, and the links between them are plain pointers.
 */
#include "loops/order_choice.hpp"

#include <memory>

#include "foundation/rt_errors.hpp"
#include "ir_analysis/loop_records.hpp"

namespace lor {

namespace {

bool initialised = false;

// Steps a chain of entries (the first and its next siblings) as an odometer whose first entry
// turns fastest: 0 when some entry set up a new ordering (the entries before it start over), 1
// when all wrapped.
int32_t step_chain(loop_nest_tree* tree, int32_t first) {
  for (int32_t c = first; c != 0; c = tree->entry(c).next_sibling) {
    if (order_choose_ordering(tree, c) == 0) {
      // These entries have just wrapped to state 2, so one call each gives their first ordering.
      // Two leaf loops with one plain alternative each go own-own, alternative-own,
      // own-alternative, alternative-alternative, then 1.
      for (int32_t b = first; b != c; b = tree->entry(b).next_sibling) order_choose_ordering(tree, b);
      return 0;
    }
  }
  return 1;
}

// Starts a chain over: every entry to state 2, then its first ordering.
void start_chain(loop_nest_tree* tree, int32_t first) {
  for (int32_t c = first; c != 0; c = tree->entry(c).next_sibling) tree->entry(c).choice_state = 2;
  for (int32_t c = first; c != 0; c = tree->entry(c).next_sibling) order_choose_ordering(tree, c);
}

// Starts an alternative: its entries from the position of the replaced entry's level.
int32_t start_alternative(loop_nest_tree* alternative, int32_t level) {
  // An alternative begins with one entry per enclosing loop, so a loop of level 3 is replaced from
  // entry 3 on.
  if (!alternative->has_entry(level)) return 1;
  start_chain(alternative, level);
  return 0;
}

}  // namespace

bool order_entry_has_inner(const loop_nest_tree* tree, int32_t n) {
  // Entries stand outer before inner, so looking at the next one is enough; the count test keeps
  // the last entry from reading past the end.
  return n < tree->count && tree->entry(n + 1).level == tree->entry(n).level + 1;
}

loop_nest_tree* order_new_nest_tree(int32_t n) {
  loop_nest_tree_list& list = full_nest_trees();
  auto tree = std::make_unique<loop_nest_tree>();
  tree->number = ++list.tree_count;
  tree->count = n;
  tree->entries.assign(static_cast<std::size_t>(n > 0 ? n : 0), full_loop_record{});
  loop_nest_tree* t = tree.get();
  list.trees.push_back(std::move(tree));
  if (list.first == nullptr) {
    list.first = t;
  } else {
    loop_nest_tree* tail = list.first;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = t;
  }
  return t;
}

int32_t order_choose_ordering(loop_nest_tree* tree, int32_t n) {
  full_loop_record& e = tree->entry(n);
  const bool inner = order_entry_has_inner(tree, n);
  switch (e.choice_state) {
    case 2:
      e.choice_state = 0;
      e.current_alternative = nullptr;
      // Resets the inner entries too, whatever state an earlier round left them in.
      if (inner) start_chain(tree, n + 1);
      return 0;
    case 0: {
      // A leaf has a single ordering of its own, so it goes straight on to its alternatives.
      const int32_t r = inner ? step_chain(tree, n + 1) : 1;
      if (r == 0) return 0;
      for (loop_nest_tree* a = e.first_alternative; a != nullptr; a = a->next_alternative) {
        e.choice_state = 1;
        e.current_alternative = a;
        if (start_alternative(a, e.level) == 0) return 0;
      }
      e.choice_state = 2;
      e.current_alternative = nullptr;
      return 1;
    }
    case 1: {
      loop_nest_tree* a = e.current_alternative;
      if (a != nullptr && a->has_entry(e.level) && step_chain(a, e.level) == 0) return 0;
      for (a = a != nullptr ? a->next_alternative : nullptr; a != nullptr; a = a->next_alternative) {
        e.current_alternative = a;
        if (start_alternative(a, e.level) == 0) return 0;
      }
      e.choice_state = 2;
      e.current_alternative = nullptr;
      return 1;
    }
    default:
      rt_report_missing_return("Fullorder_chooseordering");
  }
}

void order_link_nest_tree(loop_nest_tree* tree, int32_t n) {
  for (int32_t c = n; c != 0; c = tree->entry(c).next_sibling) {
    full_loop_record& e = tree->entry(c);
    // Enough to tell the states apart, since choosing clears this pointer in states 0 and 2.
    if (e.current_alternative != nullptr) {
      e.child_tree = e.current_alternative;
      if (e.child_tree->has_entry(e.level)) order_link_nest_tree(e.child_tree, e.level);
    } else {
      e.child_tree = nullptr;
      if (order_entry_has_inner(tree, c)) order_link_nest_tree(tree, c + 1);
    }
  }
}

void order_choice_module_init() {
  initialised = true;
  full_nest_trees_clear();
}
bool order_choice_initialised() { return initialised; }
void order_choice_module_reset() { initialised = false; }

}  // namespace lor
