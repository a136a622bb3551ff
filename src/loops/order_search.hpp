// Order search: the queue search of the loop orders of one nest.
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
// Distributions: each ordering taken from the distribution queue (the nest as written, and every
// new ordering that moves the loops of one band) is analysed for the cuts its loops allow. Two
// statements stay in one piece at a level when they lie directly in one loop body next to each
// other, when a dependence carried backward by that loop ties them (the far reach), when one is
// tied to its neighbours by forward substitution or an induction update, or when they belong to
// one IF construct; joins inside a loop hold outside it too. Each level at which some loop may be
// cut gives one distributed ordering, in which the loops at that level and outside it are split
// into copies over the pieces and the loops inside it stay whole; it goes to the permutation
// queue, whose orderings are recorded with their band permutations.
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
  int32_t bands = 0;          // bands of the nest as written
  int32_t distributions = 0;  // distributed orderings made
  bool done = false;
};
order_search_counts& order_search_state();

// Runs the search on the nest's tree list (its first tree the nest as written, numbered) with the
// nest's limit; the alternatives are hung on the trees of the list.
void order_search_queues(int32_t limit);

// The far reach of the statements first..last within the loop of the tree's entry: entry s - first
// is the last statement that a dependence carried backward by that loop (allowing "<" at its
// depth, carried by no enclosing loop of the tree, not BROKEN) ties statement s to, 0 for none. A
// block IF so tied reaches at least the statement that closes it.
std::vector<int32_t> order_far_reach(const loop_nest_tree* tree, int32_t entry, int32_t first, int32_t last);

// Records one ordering (root element index) into the tree of alternatives of the nest's first
// tree; true when it made a new alternative. An ordering the trees cannot hold is an internal
// error ("Missing old next loop", "Missing new next loop", "Missing old inner loop", "Missing new
// inner loop"), which stops the run.
bool order_record_ordering(const ordering_elements& elements, int32_t root);
// The element tree of a nest tree's entries from entry 1.
ordering_elements order_elements_of_tree(const loop_nest_tree* tree);

// Whether reordering the loops of a band (outermost first, perfectly nested) leaves every index the
// final value the written order gives it. A loop moved outward sets its index even where a loop it
// leaves runs no trip, and a loop moved inward runs nowhere where a loop it enters runs none, so the
// values differ unless every loop runs (and no loop's controls read another's index, whose last
// values the order changes). That only matters for an index that may be read after its loop: a
// global, static, volatile or address-taken one, or one that a statement outside the loop reads
// that no other loop over the same index encloses. False when the order must stay.
bool order_band_keeps_index_values(const std::vector<const block_record*>& band_loops);

// Sets the module's flag; the engine pass runs it when the queue search is selected.
void order_search_module_init();
// Back to the start state (tests start each case clean).
void order_search_module_reset();

}  // namespace lor
