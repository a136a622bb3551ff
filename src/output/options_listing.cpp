#include "output/options_listing.hpp"

namespace lor {

void list_options(int32_t& /*unit*/) {}

}  // namespace lor
