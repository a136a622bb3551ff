// The range test: for subscripts that are not linear (i*i, 2**i, ...), proves from how each
// subscript varies with each loop (its monotonicity class, cached per index expression and loop in
// the atom piles) that two references touch disjoint ranges, over all iterations of some inner
// loops or between consecutive iterations of a loop. The levels so proven lose "<" and ">", and the
// pair's direction vector is split into the list of vectors that remain possible.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct expression_node;
using Index_Expression = expression_node;

// At most this many vectors are listed.
constexpr int32_t range_test_max_vectors = 32;

// chain1/chain2: the outermost subscripts (operator 54) of the two references; level_sets: the
// three-bit direction set of each tested level 1..n (index 0 unused), rewritten from the list;
// direction_vector: the pair's vector. Answers the number of vectors in the list (1 when the test
// does not apply; the list is then the vector alone).
int32_t dep_range_test(const expression_node* chain1, const expression_node* chain2, std::uint32_t* level_sets,
                       int32_t n, std::uint32_t direction_vector);
// The list the last call left (entries 0 .. count-1).
const std::vector<std::uint32_t>& dep_range_vectors();

}  // namespace lor
