// Two-index tests: for a subscript position that depends on two loop indices, the test of separate
// indices (A(j + c1) against A(i + c2), each reference with its own loop) and the test of
// subscripts linearised over two loops (A(i + N*j) against A(i' + N*j' + d), N the trip count of
// the i loop). Both only narrow the two three-bit direction sets.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;

// x1 varies with loop1 (in the first reference only), x2 with loop2 (in the second only). When the
// value ranges of the two subscripts over their loops do not meet, d1 and d2 become 0.
void dep_two_index_test(const subscript_forms_entry& inv1, const subscript_forms_entry& inv2, const subscript_forms_entry& x1,
                        const subscript_forms_entry& x2, std::uint32_t& d1, std::uint32_t& d2, block_record* loop1,
                        block_record* loop2);

// The coupled test of indices A and B (entries a1, a2 and b1, b2 in the two references), with their
// loops, nest marks and levels in each reference.
void dep_coupled_index_test(const subscript_forms_entry& inv1, const subscript_forms_entry& inv2, const subscript_forms_entry& a1,
                            const subscript_forms_entry& a2, const subscript_forms_entry& b1, const subscript_forms_entry& b2,
                            block_record* loop_a, block_record* loop_b, int32_t mark_a, int32_t mark_b,
                            std::uint32_t& d_a, std::uint32_t& d_b, int32_t level_a1, int32_t level_a2,
                            int32_t level_b1, int32_t level_b2);

// Whether the loop's index term is the same in both references, the invariant parts differ by a
// whole number of trips, and the other index's coefficients are whole multiples of a trip.
bool coupled_index_applies(block_record* loop, const Index_Expression* u1, const Index_Expression* u2,
                           const Index_Expression* v1, const Index_Expression* v2, const Index_Expression* w1,
                           const Index_Expression* w2);

}  // namespace lor
