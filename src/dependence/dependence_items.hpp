// The dependence items of the current graph and the tables built beside them: one item per
// statement of the region, numbered 1..count in statement order, the flow groups and their reach
// tables (execution order), the symbols with reference atoms, and the common nest of the pair
// under test. While a graph exists each statement's item_number word holds its item number, and
// statements outside the region hold -1.
//
// dep_build_items fills the items (the graph build, graph_build.hpp, calls it first);
// reference_atoms, flow_order and pair_nest_facts fill the other tables. Tests may also fill them
// with fixture graphs (tests/support/dep_fixture_graph).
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
  int32_t next_io = 0;                      // next item of the I/O list (-1 ends it); 0: not on it
  int32_t next_call = 0;                    // next item of the CALL list, alike
  int32_t component_number = 0;             // flow component, for the constraint arcs
  void* cycle_node = nullptr;               // the loop engine's record of the item
  void* record_word = nullptr;              // a later phase's record of the item (the arc-marking
                                            // pass: its list of replaced references)
  std::int8_t holds_call = -1;              // whether the statement's tree holds a call node
                                            // (-1: not yet looked at), for the arc pairs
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
  std::vector<int32_t> heads;            // per group (index 1..G): its first item; index 0 unused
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
  int32_t region_level = 0;                  // the region block's depth (0 for the unit)
  bool collapse_ifs = false;                 // an IF governing one assignment is one item
  int32_t io_items = -1;                     // head of the I/O item list (-1 empty; -1 ends it)
  int32_t call_items = -1;                   // head of the CALL item list
  block_record* levels_shifted = nullptr;    // the region's parent when the build lowered the
                                             // nest levels into the 10-level window
};
dependence_graph_globals& dep_graph();

int32_t dep_item_count();
// The item of a number from 1 to dep_item_count(); nil for any other number.
dependence_item* dep_item(int32_t number);
// The item number of a statement (its item_number word), 0 when it has none.
int32_t dep_item_of_statement(const statement_record* stmt);

// Fills the items of the range: the region block's statements up to the last statement of
// region_end (or of the region block); the whole unit without a region block. A statement of kind
// 79 or above 134 takes no item. With collapse_ifs an IF governing one assignment
// (stmt_flag_conditional_assignment) is one item and the statements up to and including its
// second flow successor take none. A loop header's item records the block around its loop.
void dep_build_items(block_record* region, block_record* region_end, bool collapse_ifs);

// Back to an empty graph (tests start each case clean).
void dependence_items_reset();

}  // namespace lor
