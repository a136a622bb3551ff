#include "parallel/outer_loop_scan.hpp"

namespace lor {

void par_scan_outer_loops() {}

}  // namespace lor
