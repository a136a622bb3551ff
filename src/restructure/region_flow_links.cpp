#include "restructure/region_flow_links.hpp"

namespace lor {

void flow_link_regions() {}

}  // namespace lor
