#include "scalar/removetemp.hpp"

namespace lor {

void removetemp_phase() {}

}  // namespace lor
