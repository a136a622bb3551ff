#include "loops/peel.hpp"

namespace lor {

void peel_wraparound_phase() {}

}  // namespace lor
