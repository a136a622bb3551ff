// The pair tests: for two reference atoms that may touch the same storage, which directions of
// dependence remain possible at each common loop level (dep_test_atom_pair), and per level the
// directions and constant distances that concurrentization reads (dep_test_pair_levels). Each
// subscript position of the pair is classified by the loop indices it involves and handed to the
// tests of its class: the gcd and bounds test for one index, the single-, two- and coupled-index
// tests, the multi-index tests, and the exact test.
//
// Every test only removes directions it has proven impossible; a test that cannot decide, or whose
// arithmetic leaves 32 bits, leaves the directions as they were.
#pragma once
#include <cstdint>
#include <vector>

#include "dependence/gcd_bounds.hpp"
#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;
struct reference_atom;

// Level masks of dep_test_atom_pair: bit dep_level_mark(L) (1 << (L + 5)) marks a level at which
// that reference's subscripts vary; pair_mask_not_exact a result that no exact test settled.
constexpr std::uint32_t pair_mask_not_exact = 32;

// Narrows `directions` (direction_vector; 0: independent) for the pair ref1, ref2 of `symbol`
// and fills the two level masks, the second reference's first. setup_a and setup_b are the byte
// offsets passed to the pair set-up (dep_setup_pair), setup_flag returns its flag (the offsets
// are equal). Returns 1, or the answer of the region-level test.
int32_t dep_test_atom_pair(int32_t symbol, const reference_atom* ref1, const reference_atom* ref2,
                           std::uint32_t& directions, std::uint32_t& mask2, std::uint32_t& mask1, int64_t setup_a,
                           int64_t setup_b, bool& setup_flag);
// The direction set the last dep_test_atom_pair left (saved when its answer was below 2).
std::uint32_t dep_pair_last_directions();
// The vectors of the last dep_test_atom_pair that answered more than 1: those of the range test,
// or of a pair through rows loaded from memory (the rows' same-row vector and the vectors in
// which the rows may differ).
const std::vector<std::uint32_t>& dep_pair_answer_vectors();

// Per nest level 1..10 (entry L - 1): flags 1 "<", 2 "=", 4 ">", 8 the distance is known, and the
// distance (the first reference's iteration minus the second's, in iterations of the level).
struct level_dependence_result {
  std::uint32_t flags = 0;
  int32_t distance = 0;
};
constexpr int32_t pair_result_levels = 10;
constexpr std::uint32_t level_distance_known = 8;
// The distance holds in every iteration: each position's two subscripts have the same
// coefficients and differ by a constant, so one reference reaches the other's element from any
// iteration on. A known distance without it may be that of the only pairs the bounds leave
// (a[2*i+1] against a[i]).
constexpr std::uint32_t level_distance_uniform = 16;

// The directions per level from `directions` and the distances that the exact test proves, for
// each position of the pair; two positions proving different distances at one level, or a
// position proven independent, make `directions` 0. `exact` whether every position was decided
// by the exact test. A missing reference or a pseudo reference gives the flags of `directions`
// alone (distance 0 known where only "=" is left).
void dep_test_pair_levels(const reference_atom* ref1, const reference_atom* ref2, std::uint32_t& directions,
                          int64_t setup_a, int64_t setup_b, level_dependence_result results[pair_result_levels],
                          bool& exact);

// The tests of one matched position (its two forms) of the pair set up last: narrows
// `directions`, marks the levels at which each form varies in its level mask, and sets
// `not_exact` unless an exact test settled the position. True when the position proves the
// references independent.
bool dep_dispatch_tests(const subscript_form& form1, const subscript_form& form2, std::uint32_t& directions,
                        std::uint32_t& mask1, std::uint32_t& mask2, bool& not_exact);

// The test of the region's own level after all positions: the range test (range_disjointness.hpp) over the
// levels from the region's to the common ones, for two references through one array. Answers the
// number of direction vectors it leaves (dep_range_vectors; 1 when it proves nothing or does not
// apply, 0 when none is left) and narrows `directions` to their union.
int32_t dep_region_level_test(const reference_atom* ref1, const reference_atom* ref2, std::uint32_t& directions);

// The tests the dispatch and the pair entry run, all by default; tests narrow the set to check one
// test alone against the dependence oracle.
enum : std::uint32_t {
  pair_tests_constant = 0x1,      // constant subscripts
  pair_tests_gcd_bounds = 0x2,    // one index: the gcd and bounds test
  pair_tests_loop_bounds = 0x4,   // one index of the region's loop against a constant subscript
  pair_tests_single_index = 0x8,  // one index: linearised subscripts and index arrays
  pair_tests_two_index = 0x10,    // two indices, one in each reference
  pair_tests_coupled = 0x20,      // two indices of a subscript linearised over both
  pair_tests_multi_index = 0x40,  // two indices with equal coefficients
  pair_tests_many_index = 0x80,   // every index, coefficients made of trip counts
  pair_tests_exact = 0x100,       // the exact test
  pair_tests_range = 0x200,       // the range test of the region's levels
  pair_tests_pinned = 0x400,      // positions that fix both references' index values at one level
};
constexpr std::uint32_t pair_tests_all = 0x7ff;
void dep_pair_tests_select(std::uint32_t tests);
std::uint32_t dep_pair_tests_selected();
// Back to the start values (tests start each case clean).
void pair_tests_reset();

// The distance at a level when the exact test did not apply: both forms vary at that level alone
// with one coefficient a, the loop has a constant step s and an invariant lower bound, and a*s
// divides the constant difference. False otherwise.
bool dep_fallback_distance(const subscript_form& form1, const subscript_form& form2, int32_t level,
                           int64_t& distance);

}  // namespace lor
