// The exact test of one subscript position: the two subscripts equal as one linear equation over
// the iteration counters of the loops they vary with (one unknown per level and reference), solved
// in integers, with the loop bounds and per level each direction as inequalities over the free
// parameters of the solution. Feasibility is decided by elimination with integer tightening (an
// infeasible shadow proves independence) and then by a bounded search for an integer point.
//
// Answers: independent; a dependence exists or may exist, with the refuted directions removed;
// or the test does not apply (a subscript or bound it cannot read, a value outside 32 bits): then
// nothing is removed. A search that runs out of room, or a full constraint store, answers "may
// exist" and marks the result not exact.
//
// The nest is that of the pair set up last (dep_pair_levels: the loop blocks per level, the common
// levels) with its loop records.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

constexpr int32_t exact_max_unknowns = 20;

void exact_equation_module_init();
bool exact_equation_initialised();
void exact_equation_module_reset();

// True when the two forms of one position can never be equal within the loop bounds. Keeps the
// solution for dep_exact_test_solve and dep_exact_distance.
bool dep_exact_test(const subscript_form& form1, const subscript_form& form2);
// Whether the last dep_exact_test applied.
bool dep_exact_test_applied();
// Whether its answers are exact: applied, no search ran out of room, every common level ordered.
bool dep_exact_test_exact();
// After dep_exact_test answered false: removes every direction at a common level that the
// constraints refute (direction_vector; "=" removed clears the same-iteration bit, a level left
// without directions makes the word 0); when all was exact, clears pair_mask_not_exact (32) of
// both level masks.
void dep_exact_test_solve(std::uint32_t& directions, std::uint32_t& mask2, std::uint32_t& mask1);
// The constant distance at a common level (first reference's iteration minus the second's, in
// iterations), when every solution has the same one.
bool dep_exact_distance(int32_t level, int64_t& distance);

}  // namespace lor
