#include "induction/scc_records.hpp"

namespace lor {
namespace {

scc_table_type table;
scc_item_directions_type directions;

}  // namespace

scc_table_type& scc_table() { return table; }
scc_item_directions_type& scc_item_directions() { return directions; }

std::uint32_t scc_item_direction_word(int32_t item) {
  const dynarray_descriptor& d = directions.words;
  if (d.addr == nullptr || item < d.lo || item > d.hi) return 0;
  return static_cast<const std::uint32_t*>(d.addr)[item - d.lo];
}

bool sccrec_node_single_statement(const scc_record* record) { return record->nodes == nullptr; }

}  // namespace lor
