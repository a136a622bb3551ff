// Order choice (the run-time reports call it Fullorder):
// the nest trees of the loop engine and the choice among their alternatives.
//
// The order search leaves the nest as written (the first tree) with alternative trees hung on some
// of its loop entries, and alternatives may carry alternatives themselves. An ordering chooses at
// every such loop either its own subtree or one of its alternatives; order_choose_ordering steps
// through all orderings like an odometer whose first inner entry turns fastest, and
// order_link_nest_tree records the one the engine keeps.
//
// Choice states of an entry: 0 its own subtree, inner choices being stepped; 1 replaced by its
// current alternative, whose choices are being stepped; 2 all choices used (or new).
#pragma once
#include <cstdint>

namespace lor {

struct loop_nest_tree;

// A new tree of n entries, numbered with the nest's tree count after raising it and appended to
// the nest's tree list; every entry cleared with choice state 2.
loop_nest_tree* order_new_nest_tree(int32_t n);
// 0 when a new ordering is set up below and including the entry; 1 when its choices are all used
// (the entry is then back in state 2). A state outside 0..2 stops the run.
int32_t order_choose_ordering(loop_nest_tree* tree, int32_t entry);
// Records the current ordering from the entry on in the chosen-alternative words.
void order_link_nest_tree(loop_nest_tree* tree, int32_t entry);
// Whether the entry has an inner loop in its tree (the next entry is one level deeper).
bool order_entry_has_inner(const loop_nest_tree* tree, int32_t entry);

// Sets the module's flag and clears the nest's tree list.
void order_choice_module_init();
bool order_choice_initialised();
// Back to the start state (tests start each case clean).
void order_choice_module_reset();

}  // namespace lor
