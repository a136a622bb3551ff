#include "loops/scc_arc_flags.hpp"

namespace lor {

void scc_mark_direction_flags(scc_node* /*node*/, scc_item_cell* /*items*/, int32_t /*flag*/) {}

}  // namespace lor
