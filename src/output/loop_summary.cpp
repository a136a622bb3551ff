#include "output/loop_summary.hpp"

namespace lor {

void list_loop_summary(int32_t& /*unit*/) {}

}  // namespace lor
