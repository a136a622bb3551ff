#include "induction/indvar.hpp"

namespace lor {

void indvar_phase() {}

}  // namespace lor
