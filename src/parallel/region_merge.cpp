#include "parallel/region_merge.hpp"

namespace lor {

void pardir_region_symbol_sets(block_record* /*root*/) {}

}  // namespace lor
