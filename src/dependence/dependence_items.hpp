// The dependence items of the current graph and the tables built beside them: one item per
// statement of the region, numbered 1..count in statement order, the flow groups and their reach
// tables (execution order), the symbols with reference atoms, and the common nest of the pair
// under test. While a graph exists each statement's scratch3 holds its item number, and
// statements outside the region hold -1.
//
// The graph build that fills these tables (items, atoms, flow tables, the pair nest) is not built
// yet: the tables stay empty (count 0) until a caller fills them, so every query finds no item.
// The tests fill them with fixture graphs (tests/support/dep_fixture_graph).
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct dependence_arc;
struct expression_node;
struct statement_record;

// One statement of the region, fields in the graph's order.
struct dependence_item {
  int32_t group = 0;                        // flow group number, 1..G
  int32_t group_position = 0;               // position inside the group
  int32_t group_next = 0;                   // next item of the same group; 0 ends
  dependence_arc* dependences_from = nullptr;  // head of the out-arc list (newest first)
  dependence_arc* dependences_to = nullptr;    // head of the in-arc list (newest first)
  block_record* item_block = nullptr;       // the statement's block; for a loop header the block
                                            // around its loop
  statement_record* item_statement = nullptr;
  int32_t next_io = 0;                      // next item of the I/O list; 0 or below ends
  int32_t next_call = 0;                    // next item of the CALL list
  int32_t component_number = 0;             // flow component, for the constraint arcs
  void* cycle_node = nullptr;               // the loop engine's record of the item
};

// A symbol with reference atoms in the current graph: the heads of its read and write chains.
// An atom is a reference expression node; its scratch0 holds the next atom of the chain and its
// scratch1 its item number.
struct dependence_atom_symbol {
  int32_t symbol = 0;
  std::uint32_t flags = 0;
  expression_node* reads = nullptr;
  expression_node* writes = nullptr;
};

// The execution-order tables. Each entry is a mark or a direction word cached in place:
// dep_order_unreached (the first cannot reach the second), dep_order_reached (it can), anything
// else a direction word computed earlier for the entry.
constexpr std::uint32_t dep_order_unreached = 0x40000000u;
constexpr std::uint32_t dep_order_reached = 0x10000000u;

struct dependence_flow_tables {
  int32_t group_count = 0;               // G
  std::vector<std::uint32_t> reach;      // G x G: entry (row r, column c) at (r-1)*G + (c-1),
                                         // for execution going from group c to group r
  std::vector<std::uint32_t> forward;    // per group: a later item of the same group
  std::vector<std::uint32_t> self_order;  // per item (index item-1): the item paired with itself
};

// The common nest of the pair under test: L common levels and the loop block of every level
// (index 1..10) of either item's nest.
constexpr int32_t dep_max_levels = 10;
struct dependence_pair_nest {
  int32_t common = 0;
  block_record* loops[dep_max_levels + 1] = {};
};

struct dependence_graph_globals {
  int32_t count = 0;                         // items 1..count
  std::vector<dependence_item> items;        // index item-1
  block_record* region = nullptr;            // the current dependence region; nil: none
  block_record* end_block = nullptr;         // the block that ends the range, when the graph was
                                             // built for a range ending in another block
  block_record* fused_block = nullptr;       // the block the region is fused to; nil none
  std::vector<dependence_atom_symbol> atom_symbols;  // the symbols with atoms, in chain order
  dependence_flow_tables flow;
  dependence_pair_nest pair;
  std::vector<std::uint8_t> carried_subscript;  // per block number: a loop that carries a
                                                // dependence of a subscripted reference
};
dependence_graph_globals& dep_graph();

int32_t dep_item_count();
// The item of a number from 1 to dep_item_count(); nil for any other number.
dependence_item* dep_item(int32_t number);
// The item number of a statement (its scratch3), 0 when it has none.
int32_t dep_item_of_statement(const statement_record* stmt);

// Back to an empty graph (tests start each case clean).
void dependence_items_reset();

}  // namespace lor
