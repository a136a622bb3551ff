#include "parallel/outer_loop_scan.hpp"

namespace lor {

void par_scan_outer_loops() {}
void outer_loop_scan_module_reset() {}

}  // namespace lor
