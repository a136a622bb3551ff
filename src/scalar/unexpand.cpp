#include "scalar/unexpand.hpp"

namespace lor {

void unexpand_scalars() {}

}  // namespace lor
