/*
 * Answers every pair with its own direction vector as the whole list, leaving level_sets
 * untouched.
 */
#include "dependence/range_test.hpp"

namespace lor {

namespace {
// Empty until the first test; each call overwrites it.
std::vector<std::uint32_t> vectors;
}  // namespace

int32_t dep_range_test(const expression_node*, const expression_node*, std::uint32_t*, int32_t,
                       std::uint32_t direction_vector) {
  vectors.assign(1, direction_vector);
  return 1;
}
const std::vector<std::uint32_t>& dep_range_vectors() { return vectors; }

}  // namespace lor
