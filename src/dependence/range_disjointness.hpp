// The range test: for subscripts that are not linear (i*i, 2**i, ...), proves from how each
// subscript varies with each loop (its monotonicity class, cached per index expression and loop in
// the atom piles) that two references touch disjoint ranges, over all iterations of some inner
// loops or between consecutive iterations of a loop. The levels so proven lose "<" and ">", and the
// pair's direction vector is split into the list of vectors that remain possible.
//
// The test works on copies of the subscripts' index expressions in iteration form: every loop index
// becomes lower bound + step * iteration number (the counter, 0 .. trip count - 1), so a class says
// how a subscript moves from one iteration to the next, whatever the sign of the step. A value that
// may change inside the region (a scalar the region assigns, an array element, a call) is an
// infinity of unknown sign, about which nothing is proven.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
using Index_Expression = expression_node;

// At most this many vectors are listed.
constexpr int32_t range_disjointness_max_vectors = 32;
// The option mask of every algebra query the test makes.
constexpr int32_t range_disjointness_context = 0x7ffff;

// Comparison codes of rangetest_compare: bit 1 the first may exceed the second, 2 they may be
// equal, 4 the first may lie below; 7 nothing known, 0 nothing proven (a failure).
enum : int32_t {
  range_cmp_greater = 1,
  range_cmp_equal = 2,
  range_cmp_less = 4,
  range_cmp_unknown = 7,
};

// A list of loop blocks, outermost first.
struct rangetest_nest {
  int32_t count = 0;
  block_record* loops[11] = {};
  bool holds(const block_record* loop) const {
    for (int32_t k = 0; k < count; ++k)
      if (loops[k] == loop) return true;
    return false;
  }
  void push(block_record* loop) {
    if (count < 11) loops[count++] = loop;
  }
};

// chain1/chain2: the outermost subscripts (operator 54) of the two references; level_sets: the
// three-bit direction set of each tested level 1..n (index 0 unused; tested level k is nest level
// region level + k - 1), rewritten from the list; direction_vector: the pair's vector. Answers the
// number of vectors in the list (1 when the test does not apply; the list is then the vector
// alone; 0 when no vector remains).
int32_t dep_range_test(const expression_node* chain1, const expression_node* chain2, std::uint32_t* level_sets,
                       int32_t n, std::uint32_t direction_vector);
// The list the last call left (entries 0 .. count-1).
const std::vector<std::uint32_t>& dep_range_vectors();
// Back to the start values (tests start each case clean).
void range_disjointness_reset();

// --- The steps of the test (each on the pair set up last). ---

// Whether the region of the graph may change the scalar's value (see above).
bool rangetest_scalar_may_change(int32_t symbol);
// A copy of e in iteration form (see above); nil for nil.
expression_node* rangetest_rewrite(const expression_node* e);
// The trip count of a loop in iteration form; nil when the loop has no bound facts.
expression_node* rangetest_trip_count(const block_record* loop);
// e (consumed) bounded over the loops of the nest from the innermost outwards, each iteration
// number over 0 .. trip count - 1; the result, normalised (a range node when bounded).
expression_node* rangetest_bound_over_nest(expression_node* e, const rangetest_nest& nest);
// The comparison code of a against b (copies are compared; the loops of the nest are bounded).
int32_t rangetest_compare(const expression_node* a, const expression_node* b, block_record* block,
                          const rangetest_nest& nest);
// The monotonicity class (atom_piles.hpp) of e in the iterations of the loop, e of the nest.
int32_t rangetest_monotonicity(const expression_node* e, block_record* loop, const rangetest_nest& nest);
// The same through the atom pile of the index expression (an undetermined class is kept as 0).
int32_t rangetest_cached_monotonicity(const Index_Expression* atom, block_record* loop, const rangetest_nest& nest);
// The class a loop keeps in an extreme after another loop's iteration number was replaced by a
// bound that moves in that loop by `bound` (already turned round where the expression falls as the
// replaced number rises): a rising and a falling part make it undetermined.
int32_t rangetest_weaken_classes(int32_t own, int32_t bound);
// The smallest (largest) value of the atom, of nest `own`, over every iteration of the loops of
// `own` outside the common list and of the loops of `over` (common loops): a new expression, an
// infinity when a class is not known. `loop_class` (when not nil) receives the class the result
// keeps in `class_loop`.
expression_node* rangetest_minimum(const Index_Expression* atom, const rangetest_nest& own, const rangetest_nest& over,
                                   const rangetest_nest& common, const block_record* class_loop = nullptr,
                                   int32_t* loop_class = nullptr);
expression_node* rangetest_maximum(const Index_Expression* atom, const rangetest_nest& own, const rangetest_nest& over,
                                   const rangetest_nest& common, const block_record* class_loop = nullptr,
                                   int32_t* loop_class = nullptr);
// Whether the two atoms' ranges over the loops of `over` cannot meet.
bool rangetest_ranges_disjoint(const Index_Expression* e1, const rangetest_nest& n1, const Index_Expression* e2,
                               const rangetest_nest& n2, const rangetest_nest& over, const rangetest_nest& common);
// Whether the ranges over `over` in one iteration of the loop and in any other iteration of it
// cannot meet (both atoms moving the same way in the loop).
bool rangetest_consecutive_disjoint(const Index_Expression* e1, const rangetest_nest& n1, const Index_Expression* e2,
                                    const rangetest_nest& n2, block_record* loop, const rangetest_nest& over,
                                    const rangetest_nest& common);
// The levels (bit k for tested level k of the common list) the two atoms prove to carry nothing.
std::uint32_t rangetest_order_loops(const rangetest_nest& common, const std::uint32_t* level_sets,
                                    const Index_Expression* e1, const rangetest_nest& n1, const Index_Expression* e2,
                                    const rangetest_nest& n2);
// The vector list from the marked levels (see dep_range_test); the answer is its length.
int32_t rangetest_direction_vectors(int32_t base_level, int32_t n, std::uint32_t* level_sets,
                                    std::uint32_t direction_vector, std::uint32_t mask);
// A vector whose first level with "<" comes before any level with only ">" (levels base .. base+n-1).
bool rangetest_vector_feasible(std::uint32_t vector, int32_t base_level, int32_t n);
bool rangetest_vectors_mergeable(std::uint32_t a, std::uint32_t b, int32_t base_level, int32_t n);
void rangetest_merge_vectors(std::vector<std::uint32_t>& list, int32_t base_level, int32_t n);

}  // namespace lor
