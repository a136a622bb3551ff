#include "induction/loopblock.hpp"

namespace lor {

void loopblock_extent_phase() {}

}  // namespace lor
