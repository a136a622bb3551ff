#include "loops/scc_components.hpp"

#include "dependence/dependence_items.hpp"

namespace lor {
namespace {

scc_component_numbering numbering;

}  // namespace

scc_component_numbering& scc_components() { return numbering; }

int32_t scc_component_of(int32_t item) {
  const int32_t k = item - dep_item_base();
  if (k < 0 || static_cast<std::size_t>(k) >= numbering.item_scc.size()) return 0;
  return numbering.item_scc[static_cast<std::size_t>(k)];
}

bool scc_members_contiguous(const scc_node*, const scc_member*, bool) { return false; }
void scc_mark_all(scc_record*, bool) {}

}  // namespace lor
