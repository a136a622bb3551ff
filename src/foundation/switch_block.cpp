#include "foundation/switch_block.hpp"

namespace lor {

switch_block_type switch_block;

int32_t opt_default_value(int32_t value) { return value; }

// The member initialisers hold the last value that the sequence of default initialisers stores
// into each switch, so one assignment writes them all.
void switch_defaults_base() { switch_block = switch_block_type{}; }

void switch_block_reset() { switch_defaults_base(); }

}  // namespace lor
