#include "loops/distribution.hpp"

namespace lor {

void distribution_phase() {}

}  // namespace lor
