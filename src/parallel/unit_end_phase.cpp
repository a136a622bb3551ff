#include "parallel/unit_end_phase.hpp"

namespace lor {

void par_unit_end_phase() {}

}  // namespace lor
