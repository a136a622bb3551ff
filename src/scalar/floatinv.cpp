#include "scalar/floatinv.hpp"

namespace lor {

void floatinv_phase() {}

}  // namespace lor
