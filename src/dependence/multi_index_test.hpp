// The multi-index test of one subscript position in which both references vary with the same two
// loop indices x and y with the same coefficients (c_x*x + c_y*y + k, as in a linearised a[i + n*j]):
// when one iteration of x moves the subscript further than y's whole range can, the position
// behaves as two, and the constant difference fixes the iteration distance of x and the direction
// of y. Coefficients, bounds and the difference may carry one symbol (n); relations on it are
// proven from the loop facts.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;

// k1, k2 the two forms' constant entries; x1, x2 and y1, y2 their entries at the levels of loop_x
// and loop_y; mask_x, mask_y the three direction bits at those levels, narrowed in place. `extra`
// a third index's level (0 none): the test then gives up. Each direction is tried with x as the
// covering index, then with y.
void dep_multi_index_test(const subform_entry& k1, const subform_entry& k2, const subform_entry& x1,
                          const subform_entry& x2, const subform_entry& y1, const subform_entry& y2,
                          block_record* loop_x, block_record* loop_y, int32_t side_x, int32_t side_y,
                          std::uint32_t& mask_x, std::uint32_t& mask_y, int32_t extra);

}  // namespace lor
