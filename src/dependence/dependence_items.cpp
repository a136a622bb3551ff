// The dependence items and the tables beside them.
#include "dependence/dependence_items.hpp"

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// Keeps one dependence graph for the whole program and fills its item list from a run of
// statements in lexical order. A single walk decides which statements take an item, and the build
// runs it once to count and once to fill. Until a build has run the count is 0, so lookups by
// number give nil and lookups by statement give 0.
dependence_graph_globals graph;

bool takes_item(const statement_record* s) {
  return s->type_of_statement < stmt_kind_first_nonexecutable && s->type_of_statement != stmt_kind_null;
}

bool collapsible_if(const statement_record* s, bool collapse_ifs) {
  return collapse_ifs && (s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_block_if) &&
         (s->stmt_flags & stmt_flag_conditional_assignment) != 0;
}

// The item walk over the range: calls take(statement) for each statement that takes an item.
// A collapsed IF jumps to its second flow successor, and the walk goes on after that statement.
template <class F> void walk_range(statement_record* first, const statement_record* last, bool collapse_ifs, F&& take) {
  for (statement_record* s = first; s != nullptr;) {
    if (takes_item(s)) take(s);
    // With statements 1 to 4 where 1 is a collapsible IF whose second flow successor is 3, items
    // go to 1 and 4; 2 and 3 are passed over.
    if (collapsible_if(s, collapse_ifs) && s->flow_succ_count >= 2 && s->flow_succs != nullptr &&
        s->flow_succs[1] != nullptr)
      s = s->flow_succs[1];
    // Tested after the jump, so a collapsed IF that lands on the last statement also ends the
    // walk.
    if (s == last) break;
    s = s->lexical_succ;
  }
}

bool opens_block(int32_t kind) {
  return kind == stmt_kind_do || kind == stmt_kind_forall || kind == stmt_kind_forall2 || kind == stmt_kind_doall ||
         kind == stmt_kind_do_reduction || kind == stmt_kind_do_recurrence;
}

block_record* item_block(const statement_record* s) {
  block_record* b = s->block;
  if (b == nullptr) return nullptr;
  const int32_t number = block_ptr_to_num(b, true);
  // A block numbered outside 0..block_count counts as no block.
  if (number < 0 || number > current_unit_globals.block_count) return nullptr;
  return opens_block(s->type_of_statement) ? b->block_outer : b;
}

}  // namespace

dependence_graph_globals& dep_graph() { return graph; }

int32_t dep_item_count() { return graph.count; }

dependence_item* dep_item(int32_t number) {
  if (number < 1 || number > graph.count || static_cast<std::size_t>(number) > graph.items.size()) return nullptr;
  return &graph.items[static_cast<std::size_t>(number) - 1];
}

int32_t dep_item_of_statement(const statement_record* stmt) {
  // The -1 held by statements outside the region gives 0 here, as does a number above the current
  // count.
  if (stmt == nullptr || stmt->item_number < 1 || stmt->item_number > graph.count) return 0;
  return stmt->item_number;
}

void dep_build_items(block_record* region, block_record* region_end, bool collapse_ifs) {
  graph.region = region;
  graph.end_block = region_end;
  graph.region_level = region != nullptr ? region->block_depth : 0;
  graph.collapse_ifs = collapse_ifs;
  statement_record* first = region != nullptr ? region->block_first : current_unit_globals.first_statement;
  // With neither block given this stays nil, and the walk runs to the end of the lexical chain.
  const statement_record* last =
      region_end != nullptr ? region_end->block_last : (region != nullptr ? region->block_last : nullptr);
  int32_t count = 0;
  walk_range(first, last, collapse_ifs, [&](statement_record*) { ++count; });
  // Replaces every item, so pointers obtained earlier from dep_item must not be kept across a
  // build.
  graph.items.assign(static_cast<std::size_t>(count), dependence_item{});
  graph.count = count;
  std::size_t n = 0;
  // Must take the same arguments as the counting walk, since n is not checked against the size.
  walk_range(first, last, collapse_ifs, [&](statement_record* s) {
    dependence_item& d = graph.items[n++];
    d.item_statement = s;
    d.item_block = item_block(s);
  });
}

// Statements keep their item_number words, but with the count at 0 they no longer map to an item.
void dependence_items_reset() { graph = dependence_graph_globals{}; }

}  // namespace lor
