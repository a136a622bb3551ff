// Srlcd: the srlcd loop treatment over the current unit. Only innermost serial DO loops (block
// kind 1, no inner loop, not the cleanup loop an unrolling of the treatment made) are passed to
// srlcd_treat_loop; a loop is refused with message 230744 and a reason text for each loop flag,
// option and statement that stands in the way. The phase runs for every unit: the srlcd option's
// switch is read by no phase.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

constexpr int32_t msg_srlcd_refused = 230744;

// The phase over the current unit.
void srlcd_phase();
// The blocks of the sibling chain and below.
void srlcd_walk_blocks(block_record* block);
// Whether the treatment may work on the loop; reports every reason why not.
bool srlcd_loop_eligible(block_record* block);

}  // namespace lor
