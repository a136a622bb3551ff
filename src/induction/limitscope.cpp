#include "induction/limitscope.hpp"

namespace lor {

void limitscope_phase(int32_t /*mode*/) {}

}  // namespace lor
