#include "parallel/serial_loops.hpp"

namespace lor {

void par_serialize_loop_forms(int32_t /*mode*/) {}

}  // namespace lor
