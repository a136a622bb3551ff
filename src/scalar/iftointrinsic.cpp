#include "scalar/iftointrinsic.hpp"

namespace lor {

void iftointrinsic_phase() {}

}  // namespace lor
