#include "dependence/cdata.hpp"

namespace lor {

expression_node* cdata_analyze_region(block_record* /*region*/, int32_t /*flag*/, int32_t /*nested*/) {
  return nullptr;
}

}  // namespace lor
