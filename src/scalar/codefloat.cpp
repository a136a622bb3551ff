#include "scalar/codefloat.hpp"

namespace lor {

void codefloat_phase() {}

}  // namespace lor
