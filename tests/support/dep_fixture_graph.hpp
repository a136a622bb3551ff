// Fixture dependence graphs: the items, flow tables and arcs of a region set up directly, standing
// in for the graph build (items, atoms, flow tables, pair nest) until it exists, so that the arc
// services, the execution-order directions, arc creation, the dump and the post-pass, and every
// later reader of a graph, can be tested on IR-built or parsed units.
//
// Use:
//   test::fixture_graph g(loop);                  // items: the statements of the loop block
//   g.groups({1, 1, 2});                          // flow groups of items 1..3 (positions in order)
//   g.reach(1, 2);                                // group 1 can reach group 2
//   g.nest(1, 2);                                 // the pair nest of items 1 and 2
//   dependence_arc* a = g.arc(1, 2, dep_kind_flow, dep_level_bits(1, dep_dir_less));
//   dep_release_arcs();                           // or let the test's clean state drop it
//
// Arcs made by g.arc come from the real table "Dependece Arcs" (dep_arc_alloc), filled and linked
// as the builder links them (newest first in both lists).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"

namespace lor {
struct block_record;
struct expression_node;
struct statement_record;
}  // namespace lor

namespace lor::test {

// Installs the item records as the current graph's items 1..n over the region, numbering each
// statement's item_number word (for tests that build item records of their own).
void install_items(const std::vector<dependence_item>& items, block_record* region = nullptr);
// An item record of the statement: its block (the block around the loop for a DO header).
dependence_item item_of(statement_record* stmt);

class fixture_graph {
 public:
  // A graph over the region: the arc state initialised, a new arc table, the summary cleared, one
  // item per statement from the region's first to its last statement (the unit's root block: every
  // statement between the flow source and sink, exclusive). Every item is in group 1 by default.
  explicit fixture_graph(block_record* region);
  // The same over the given statements.
  fixture_graph(block_record* region, const std::vector<statement_record*>& statements);

  int32_t count() const { return dep_item_count(); }
  // The item of a statement; 0 when it has none.
  static int32_t item(const statement_record* stmt);

  // Flow groups of items 1..n (positions numbered in item order inside each group); every reach,
  // forward and self-order entry starts unreached (dep_order_unreached).
  void groups(const std::vector<int32_t>& group_of_item);
  // Execution can go from group `from` to group `to`.
  void reach(int32_t from, int32_t to, std::uint32_t value = dep_order_reached);
  void forward(int32_t group, std::uint32_t value = dep_order_reached);
  void self_order(int32_t item, std::uint32_t value = dep_order_reached);
  // Each item's group and position from the flow order (one group per item, reach as the
  // transitive closure of the flow links, forward entries unreached): what the flow tables hold
  // for a straight or looping body.
  void groups_from_flow();

  // The pair nest of two items: the loops enclosing both, outermost first.
  void nest(int32_t a, int32_t b);

  // A new arc from the real table, filled and linked.
  dependence_arc* arc(int32_t source, int32_t sink, std::uint32_t kind, std::uint32_t directions,
                      expression_node* source_ref = nullptr, expression_node* sink_ref = nullptr,
                      bool count_against_limit = true);
};

// A new arc from the real table over the current graph, filled and linked as the builder links it
// (fixture_graph::arc makes its arcs with it); for graphs that the graph build made.
dependence_arc* add_fixture_arc(int32_t source, int32_t sink, std::uint32_t kind, std::uint32_t directions,
                                expression_node* source_ref = nullptr, expression_node* sink_ref = nullptr,
                                bool count_against_limit = true);
// An arc step for dep_set_arc_step_for_tests that proves nothing: between every two atoms of a
// symbol that the graph writes (write to read: flow, read to write: anti, write to write: output;
// an atom with itself only as output) the arcs of a loop body at the region's depth. A plain
// reference's arc allows "<", and "=" when its source runs first in the iteration (an earlier
// item, or a read before the write of its own statement); a subscripted one allows ">" too. The
// index of a loop of the region takes no arcs: the loop itself orders its values. The arcs do not
// count against the region's arc limit.
bool scalar_atom_arcs();

// Index expressions as the linear-form builder makes them (scalar shape, integer type 14 unless
// given): a constant at level -1, a scalar symbol at the given level, the index of a loop at the
// loop's depth, a sum of two terms at the deeper operand's level.
expression_node* index_constant(int32_t value, int32_t type = 14);
expression_node* index_symbol(int32_t symbol, int32_t level = -1);
expression_node* index_loop_term(block_record* loop);
expression_node* index_sum(expression_node* left, expression_node* right);

// The listing text that `write` puts on unit_output (the last line ended; one final newline dropped).
template <class F> std::string listing_of(F&& write);
std::string listing_text_of(void (*write)(void*), void* context);
template <class F> std::string listing_of(F&& write) {
  return listing_text_of([](void* c) { (*static_cast<F*>(c))(); }, &write);
}

}  // namespace lor::test
