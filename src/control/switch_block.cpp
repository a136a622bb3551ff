/*
 * Defines the global switch record; a reset assigns a freshly defaulted one.
 */
#include "control/switch_block.hpp"

namespace lor {

switch_block_type switch_block;

void switch_block_reset() { switch_block = switch_block_type{}; }

}  // namespace lor
