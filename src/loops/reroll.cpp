#include "loops/reroll.hpp"

namespace lor {

void reroll_phase() {}

}  // namespace lor
