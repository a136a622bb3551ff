#include "loops/fusion.hpp"

namespace lor {

void fusion_phase(int32_t /*argument*/) {}

}  // namespace lor
