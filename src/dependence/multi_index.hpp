// The multi-index test of one subscript position in which both references vary with the same two
// loop indices x and y with the same coefficients (c_x*x + c_y*y + k, as in a linearised a[i + n*j]):
// when one iteration of x moves the subscript further than y's whole range can, the position
// behaves as two, and the constant difference fixes the iteration distance of x and the direction
// of y. Coefficients, bounds and the difference may carry one symbol (n); relations on it are
// proven from the loop facts.
//
// The many-index test (multi_index_many_index_test) handles subscripts linearised over every loop of the pair by
// the trip counts of the loops inside (a[i + n*j + n*m*k]): when the coefficients, taken in a
// suitable order, each are a whole multiple of the one before times that one's extent of index
// values, a subscript value fixes every index, so equal subscripts with equal constant parts meet
// only in the same iteration.
#pragma once
#include <cstdint>
#include <vector>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;

// k1, k2 the two forms' constant entries; x1, x2 and y1, y2 their entries at the levels of loop_x
// and loop_y; mask_x, mask_y the three direction bits at those levels, narrowed in place. `extra`
// a third index's level (0 none): the test then gives up. Each direction is tried with x as the
// covering index, then with y.
void dep_multi_index_test(const subscript_forms_entry& k1, const subscript_forms_entry& k2, const subscript_forms_entry& x1,
                          const subscript_forms_entry& x2, const subscript_forms_entry& y1, const subscript_forms_entry& y2,
                          block_record* loop_x, block_record* loop_y, int32_t side_x, int32_t side_y,
                          std::uint32_t& mask_x, std::uint32_t& mask_y, int32_t extra);

struct expression_node;

// True when only "=" can remain at each of the levels (the index list of the position of form1 and
// form2, every level common to both references, every loop of both in the list).
bool multi_index_many_index_test(const subscript_form& form1, const subscript_form& form2, const std::vector<int32_t>& levels);
// The coefficient of each level's term (copies; the constant 1 for a bare index) in one form; false
// when a level holds no single term of its loop's index, or a coefficient may vary in the region.
bool multi_index_copy_coefficients(const subscript_form& form, const std::vector<int32_t>& levels,
                              std::vector<expression_node*>& coefficients);
// Whether the two forms have the same term at every level and the same constant part.
bool multi_index_same_coefficients(const subscript_form& form1, const subscript_form& form2,
                              const std::vector<int32_t>& levels);
// The extent of each level's index values (trip count, or last minus first index value plus one),
// normalised copies; false when one is not a value invariant in the region.
bool multi_index_prepare(const subscript_form& form, const std::vector<int32_t>& levels,
                    std::vector<expression_node*>& extents);
// Whether the coefficients form a chain: one of them a non-zero constant or symbol, each next one a
// whole multiple of the one before times that one's extent.
bool multi_index_match(const std::vector<expression_node*>& coefficients, const std::vector<expression_node*>& extents);
// The integer constant factor of the expression in the slot; the slot keeps the remaining factors
// (nil when none remains).
int64_t multi_index_constant_factor(expression_node*& slot);
// Removes one factor equal to the loop's trip count from the product in the slot; false when none.
bool multi_index_remove_trip_factor(expression_node*& slot, const block_record* loop);
// Whether the expression equals the trip count of a loop with step 1 and a constant lower bound.
bool multi_index_match_trip_count(const expression_node* e, const block_record* loop);

}  // namespace lor
