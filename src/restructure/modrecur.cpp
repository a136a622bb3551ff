#include "restructure/modrecur.hpp"

namespace lor {

void modrecur_rewrite(fullmake_region_record*) {}

}  // namespace lor
