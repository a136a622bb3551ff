// Newfindloops: the queue search of the loop orders of one nest.
//
// The nest as written is the first tree of the nest's tree list. The search copies it into an
// element tree, finds its bands (maximal chains of two to ten perfectly nested, interchangeable
// loops), enumerates each band's permutations in Steinhaus-Johnson-Trotter order, keeping those
// that a chain of adjacent exchanges, each passing full_test_order_legal, realises, and records
// every combination of band choices (the highest band turning fastest) into the tree of
// alternatives: an ordering that differs from the trees so far becomes a new alternative tree hung
// on the entry where the difference begins. The nest's limit bounds the orderings recorded (new
// and duplicate), the permutations kept per band and the combinations tried.
//
// Distribution of a loop over groups of its statements is not searched yet: every ordering keeps
// the loop structure as written.
#pragma once
#include <cstdint>
#include <vector>

#include "ir/condition_trees.hpp"

namespace lor {

struct block_record;
struct loop_nest_tree;

// One loop of a candidate ordering; links are indexes into the ordering's element table, -1 none.
struct ordering_loop_element {
  int32_t first_inner = -1;
  int32_t outer = -1;
  int32_t prev = -1;
  int32_t next = -1;
  block_record* loop = nullptr;
  int32_t level = 0;  // nesting level in the nest, 1 outermost
  int32_t first_stmt = 0;
  int32_t last_stmt = 0;
  std::uint32_t flags = 0;
  condition_node* lower = nullptr;
  condition_node* upper = nullptr;
  std::uint8_t bounds_rewritten = 0;
  std::uint32_t marks = 0;  // 0x10 band placeholder
  int32_t band = 0;
};
using ordering_elements = std::vector<ordering_loop_element>;

// The nest's search state that the engine reads: the limit (the LIMIT option of the nest's
// outermost loop) and the orderings counted.
struct order_search_counts {
  int32_t limit = 50;
  int32_t new_orderings = 0;
  int32_t duplicate_orderings = 0;
  int32_t bands = 0;
  bool done = false;
};
order_search_counts& order_search_state();

// Runs the search on the nest's tree list (its first tree the nest as written, numbered) with the
// nest's limit; the alternatives are hung on the trees of the list.
void order_search_queues(int32_t limit);

// Records one ordering (root element index) into the tree of alternatives of the nest's first
// tree; true when it made a new alternative. An ordering the trees cannot hold is an internal
// error ("Missing old next loop", "Missing new next loop", "Missing old inner loop", "Missing new
// inner loop"), which stops the run.
bool order_record_ordering(const ordering_elements& elements, int32_t root);
// The element tree of a nest tree's entries from entry 1.
ordering_elements order_elements_of_tree(const loop_nest_tree* tree);

// Sets the module's flag; the engine pass runs it when the queue search is selected.
void newfindloops_module_init();
// Back to the start state (tests start each case clean).
void newfindloops_module_reset();

}  // namespace lor
