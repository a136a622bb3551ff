/*
 * Defines the condition that holds while the switch block's listoptions_n is nonzero.
 */
#include "control/frame_steps.hpp"

#include "foundation/switch_block.hpp"

namespace lor {

const phase_condition when_listoptions_n{"listoptions_n", [] { return switch_block.listoptions_n != 0; }};

}  // namespace lor
