#include "dependence/constant_prepass.hpp"

namespace lor {

void ptr_scan_constant_assignments() {}

}  // namespace lor
