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

#include "dependence/gcd_bounds_test.hpp"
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

}  // namespace lor
