#include "c_types/cpdata_type_node.hpp"

#include <new>

#include "c_types/cparser_pools.hpp"

namespace lor {

c_type_node* ctype_new_node(int32_t pool) {
  void* piece = pool == 0 ? cparser_temp_alloc(static_cast<int32_t>(sizeof(c_type_node)))
                          : cparser_perm_alloc(static_cast<int32_t>(sizeof(c_type_node)));
  return new (piece) c_type_node{};
}

}  // namespace lor
