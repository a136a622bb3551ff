#include "parallel/reduction_updates.hpp"

namespace lor {

void par_reduction_to_update(statement_record* /*assignment*/, int32_t /*flag_a*/, int32_t /*flag_b*/) {}

}  // namespace lor
