#include "parallel/sections_doall.hpp"

namespace lor {

void par_sections_to_doall() {}

}  // namespace lor
