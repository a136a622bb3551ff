// Execution-order directions: in which directions a dependence from item a to item b can hold,
// judged only by the order in which the two statements can run inside their common loops, from
// the graph's flow groups and reach tables. The answer is cached in the table entry it came from,
// so every further pair with the same groups costs one look-up.
#pragma once
#include <cstdint>

namespace lor {

// The direction word for source item a and sink item b. `self`: the pair is an anti pair of an
// item with itself, which then reads the item's self-order entry. A common loop of a block kind
// outside 1..8 is the internal error "grafexec - unknown block-type".
std::uint32_t exec_order_directions(int32_t a, int32_t b, bool self);

}  // namespace lor
