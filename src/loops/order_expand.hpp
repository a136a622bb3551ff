// Order expansion: the nest-tree expansion, the second strategy of the loop order search, which works
// on the entries of the nest trees directly. No default path selects it (the queue search of
// order_search is the engine's strategy); it is kept for the switch that selects it.
//
// order_build_nest_trees cuts a loop around its inner loops into copies over the pieces of its
// body: the statements before an inner loop (unless they are only IFs and statements tied to
// their neighbours), each inner loop with what the far reach, IF constructs and ties join to it
// (swallowing the inner loops that start before its end), and the statements after the last one.
// The inner loops are taken as their current alternatives have them, so a loop cut earlier stays
// cut. With more than one piece the new tree goes first on the loop's alternatives.
//
// order_expand_nest_tree interchanges a loop with the one loop that makes up its whole body when
// full_test_order_legal allows it, hanging the interchanged nest on the loop's entry as an
// alternative tree, and goes on inward in the new tree. It interchanges with the written inner
// loop only: inner loops cut into several copies are not interchanged, and the test is not
// repeated over the inner loops' further alternatives.
#pragma once
#include <cstdint>

namespace lor {

struct loop_nest_tree;

struct order_expand_switches {
  bool first_round = false;  // at most one interchange per loop (the only round built)
  int32_t limit = 50;        // the nest's limit on its tree count
};
order_expand_switches& order_expand_settings();

// Distributes loop n of the tree around its inner loops, making at most one alternative tree.
void order_build_nest_trees(loop_nest_tree* tree, int32_t n);
// Interchanges loop n with its inner loop where legal, then the loops inside, recursively.
void order_expand_nest_tree(loop_nest_tree* tree, int32_t n);

// Sets the module's flag.
void order_expand_module_init();
// Back to the start state (tests start each case clean).
void order_expand_module_reset();

}  // namespace lor
