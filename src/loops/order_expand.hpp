// Ordersearch: the nest-tree expansion, the second strategy of the loop order search, which works
// on the entries of the nest trees directly. No default path selects it (the queue search of
// order_search is the engine's strategy); it is kept for the switch that selects it.
//
// order_expand_nest_tree interchanges a loop with the one loop that makes up its whole body when
// full_test_order_legal allows it, hanging the interchanged nest on the loop's entry as an
// alternative tree, and goes on inward in the new tree. The distribution of a loop around its inner
// loops (order_build_nest_trees) is not built: it makes no tree.
#pragma once
#include <cstdint>

namespace lor {

struct loop_nest_tree;

struct order_expand_switches {
  bool first_round = false;  // at most one interchange per loop (the only round while no
                             // distribution makes alternatives of the inner loops)
  int32_t limit = 50;        // the nest's limit on its tree count
};
order_expand_switches& order_expand_settings();

// Distributes loop n of the tree around its inner loops: not built, no tree is made.
void order_build_nest_trees(loop_nest_tree* tree, int32_t n);
// Interchanges loop n with its inner loop where legal, then the loops inside, recursively.
void order_expand_nest_tree(loop_nest_tree* tree, int32_t n);

// Sets the module's flag.
void order_search_module_init();
// Back to the start state (tests start each case clean).
void order_search_module_reset();

}  // namespace lor
