#include "induction/indvar_search.hpp"

namespace lor {

void indvar_search_phase() {}

}  // namespace lor
