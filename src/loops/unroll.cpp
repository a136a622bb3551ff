#include "loops/unroll.hpp"

namespace lor {

void unroll_loops_phase() {}

}  // namespace lor
