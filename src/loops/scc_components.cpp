#include "loops/scc_components.hpp"

#include "dependence/dependence_items.hpp"

namespace lor {
namespace {

scc_component_numbering numbering;

int32_t scc_components_entry(const std::vector<int32_t>& table, int32_t item) {
  const int64_t k = static_cast<int64_t>(item) - 1;
  if (k < 0 || static_cast<std::size_t>(k) >= table.size()) return 0;
  return table[static_cast<std::size_t>(k)];
}

}  // namespace

scc_component_numbering& scc_components() { return numbering; }

int32_t scc_component_of(int32_t item) { return scc_components_entry(numbering.item_scc, item); }
int32_t scc_item_header(int32_t item) { return scc_components_entry(numbering.item_header, item); }
int32_t scc_item_depth(int32_t item) { return scc_components_entry(numbering.item_depth, item); }

bool scc_members_contiguous(const scc_node*, const scc_member*, bool) { return false; }
void scc_mark_all(scc_record*, bool) {}

}  // namespace lor
