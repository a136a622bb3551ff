#include "dependence/arc_marking.hpp"

namespace lor {

void dep_arc_marking_phase() {}

}  // namespace lor
