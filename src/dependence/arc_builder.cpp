#include "dependence/arc_builder.hpp"

namespace lor {

bool dep_build_arcs(const dep_arc_request& /*request*/) { return false; }

}  // namespace lor
