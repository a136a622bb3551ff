#include "parallel/nonserial_blocks.hpp"

#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"

namespace lor {

// Seam until the map and the reduction facts are built: a reference without subscripts varies
// with no level; any other is taken to vary with several, which keeps every reduction serial.
int32_t nonserial_find_level(const expression_node* reference, int32_t /*level*/) {
  for (const expression_node* e = reference; e != nullptr;) {
    if (e->type_of_operation == op_subscript) return -10000;
    if (e->type_of_operation != op_member) break;
    e = e->left_node();
  }
  return -1;
}

}  // namespace lor
