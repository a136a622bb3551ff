#include "scalar/srlcd.hpp"

namespace lor {

void srlcd_phase() {}

}  // namespace lor
