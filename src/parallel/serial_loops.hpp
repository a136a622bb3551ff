// Serializeloops: vector-form blocks back to DO loops, and concurrent loops to serial ones.
//
// Seam until parallelization builds this module: the pass does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The pass; mode 1 also resets DO loops to serial.
void par_serialize_loop_forms(int32_t mode);

}  // namespace lor
