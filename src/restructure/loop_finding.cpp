#include "restructure/loop_finding.hpp"

namespace lor {

void findloops_phase() {}

}  // namespace lor
