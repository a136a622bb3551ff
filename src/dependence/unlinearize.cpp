#include "dependence/unlinearize.hpp"

namespace lor {

void unlin_phase() {}

}  // namespace lor
