#include "loops/search_loops.hpp"

namespace lor {

void search_phase() {}
void search_transform_unit() {}

}  // namespace lor
