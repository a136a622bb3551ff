#include "restructure/if_to_block_if.hpp"

namespace lor {

void iftoblockif_phase() {}

}  // namespace lor
