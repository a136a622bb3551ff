// The dependence items and the tables beside them, empty until a graph build fills them.
#include "dependence/dependence_items.hpp"

#include "ir/stmtutil.hpp"

namespace lor {
namespace {

dependence_graph_globals graph;

}  // namespace

dependence_graph_globals& dep_graph() { return graph; }

int32_t dep_item_count() { return graph.count; }

dependence_item* dep_item(int32_t number) {
  if (number < 1 || number > graph.count || static_cast<std::size_t>(number) > graph.items.size()) return nullptr;
  return &graph.items[static_cast<std::size_t>(number) - 1];
}

int32_t dep_item_of_statement(const statement_record* stmt) {
  if (stmt == nullptr || stmt->scratch3 < 1 || stmt->scratch3 > graph.count) return 0;
  return static_cast<int32_t>(stmt->scratch3);
}

void dependence_items_reset() { graph = dependence_graph_globals{}; }

}  // namespace lor
