#include "induction/fwdsub.hpp"

namespace lor {

void fwdsub_phase(int32_t /*unit_flag*/, int32_t /*mode*/) {}

}  // namespace lor
