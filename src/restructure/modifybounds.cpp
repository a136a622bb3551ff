#include "restructure/modifybounds.hpp"

namespace lor {

void modtrian_delete_loops(fullmake_region_record*&) {}

}  // namespace lor
