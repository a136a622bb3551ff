// The dependence items, an empty table until the dependence analysis fills one.
#include "dependence/dependence_items.hpp"

namespace lor {
namespace {

dependence_item_table table;

}  // namespace

dependence_item_table& dep_item_table() { return table; }

int32_t dep_item_base() { return table.base; }
int32_t dep_item_last() { return table.last; }
dependence_item* dep_item(int32_t number) {
  if (table.items == nullptr || number < table.base || number > table.last) return nullptr;
  return &table.items[number - table.base];
}

}  // namespace lor
