#include "scalar/loop_lifetime.hpp"

namespace lor {

void lifetime_analysis(int32_t /*mode*/) {}

}  // namespace lor
