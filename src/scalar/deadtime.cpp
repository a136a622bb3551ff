#include "scalar/deadtime.hpp"

namespace lor {

void deadtime_phase(bool& changed) { changed = false; }

}  // namespace lor
