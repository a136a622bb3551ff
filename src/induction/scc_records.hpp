// The strongly-connected-component records of the induction and recurrence analysis, as the IR's
// SCC walk reads them: a table of records numbered 1 to the record count, each with a done mark,
// its chain of item cells and its list of nodes; nodes carry their target (a statement with its
// loop level and marks), the direction bits of their dependences, flags, a result word and their
// children; item cells carry a dependence item, a code and the chain of its uses.
//
// Until the analysis builds SCC records the table is empty.
#pragma once
#include <cstdint>
#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"

namespace lor {

struct block_record;
struct dependence_arc;
struct statement_record;
struct scc_node;

struct scc_target {
  statement_record* statement = nullptr;
  int32_t level = 0;              // the loop level of the target
  std::uint32_t target_marks = 0;
  std::uint32_t target_modes = 0;
};

struct scc_use {
  scc_use* next = nullptr;
  int32_t use_kind = 0;
  scc_node* node = nullptr;       // the node the use belongs to (its target gives the level)
};

struct scc_item_cell {
  scc_item_cell* next = nullptr;
  int32_t item = 0;               // a dependence item number
  int32_t code = 0;
  scc_use* uses = nullptr;
};

struct scc_node {
  scc_node* next = nullptr;
  scc_node* children = nullptr;
  scc_target* target = nullptr;
  std::uint32_t directions = 0;   // bit 3L-2 and bit 3L: carried at level L
  std::uint32_t node_flags = 0;
  std::uint32_t result = 0;
  int32_t first_item = 0;
  int32_t last_item = 0;
  // Skeleton words of loop distribution's SCC loops.
  block_record* block = nullptr;
  int32_t construct_class = 0;
  int32_t header_item = 0;
  int32_t level = 0;
  scc_node* parent = nullptr;
  scc_node* prev = nullptr;
  int32_t loop_count = 0;  // loop-type constructs from the outermost level down to this node
  int32_t value = 0;       // given at creation
};

struct scc_record;

// An edge between two SCCs, on the successor list of its source, in ascending target number.
struct scc_edge_cell {
  scc_record* target = nullptr;
  scc_edge_cell* next = nullptr;
  std::uint32_t edge_flags = 0;  // the arcs' flag words ORed
  int32_t source_item = 0;
  int32_t target_item = 0;
};

// A member (use) of an SCC: one dependence item.
struct scc_member {
  int32_t item = 0;
  scc_node* node = nullptr;  // the skeleton node it hangs under
  int32_t value = 0;
  scc_member* next = nullptr;
};

struct scc_record {
  std::uint8_t done = 0;
  scc_item_cell* items = nullptr;
  scc_node* nodes = nullptr;
  // The SCC table of loop distribution.
  int32_t number = 0;
  scc_edge_cell* succ_edges = nullptr;
  int32_t pred_count = 0;
  int32_t level = -1;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  scc_member* members = nullptr;
  scc_node* loop_nest = nullptr;
  int32_t reserved3 = 0;
  int32_t reserved4 = 0;
  int32_t cost = 0;
  int32_t path_cost = 0;
  std::uint8_t excluded = 0;
  std::uint8_t contiguous = 0;
};

// The record store's member and edge cells (freed with the store). A new member goes to the end of
// the SCC's members.
scc_member* sccrec_add_member(scc_record* scc, int32_t item, int32_t value);
// An edge from -> to with the flags and items: an existing cell to the same target takes the flags
// ORed in; a new cell is inserted in target-number order and counts as a predecessor of the target.
void sccrec_add_edge(scc_record* from, scc_record* to, std::uint32_t flags, int32_t source_item, int32_t target_item);
// Whether the arc test of the given mode accepts the arc (an accepted arc makes no edge). Seam
// until the analysis builds it: no arc is accepted.
bool sccrec_node_class_test(const dependence_arc* arc, int32_t mode);
// Frees every member and edge cell made so far.
void sccrec_store_release();

// The table: records[0] is record 1.
struct scc_table_type {
  int32_t count = 0;
  scc_record* records = nullptr;
};
scc_table_type& scc_table();

// Direction-bit words indexed by dependence item number (lo the first item number); 0 outside.
struct scc_item_directions_type {
  dynarray_descriptor words;  // std::uint32_t per item
};
scc_item_directions_type& scc_item_directions();
std::uint32_t scc_item_direction_word(int32_t item);

// Skeleton nodes of the SCC loops. Seam until the analysis builds its record kit: nodes come from
// one store that lives until sccrec_release_nodes(), without free lists. A new node is zeroed but
// for the block and the value; its class is the block's kind when that lies in 0 to 17, else 0.
scc_node* sccrec_new_node(block_record* block, int32_t value);
void sccrec_release_nodes();

// The construct class (a block kind) of a header statement of the kind that is not the first
// statement of its block; block_kind_none for every other kind.
inline int32_t sccrec_operator_class(int32_t statement_kind) {
  switch (statement_kind) {
    case stmt_kind_logical_if: case stmt_kind_block_if: return block_kind_if_then;
    case stmt_kind_else_if: return block_kind_else_if;
    case stmt_kind_else: return block_kind_else;
    case stmt_kind_where: case stmt_kind_where_block: return block_kind_where;
    case stmt_kind_otherwise: return block_kind_otherwise;
    case stmt_kind_do: return block_kind_wrapped_loop;
    case stmt_kind_forall: case stmt_kind_forall2: return block_kind_forall;
    case stmt_kind_doall: case stmt_kind_cloop: case stmt_kind_doacross: return block_kind_doall;
    case stmt_kind_do_reduction: return block_kind_reduction;
    case stmt_kind_do_recurrence: return block_kind_recurrence;
    case stmt_kind_do_while: return block_kind_while;
    case stmt_kind_unit_header: return block_kind_unit_header;
    case stmt_kind_begin_box: return block_kind_box;
    case stmt_kind_begin_copy: return block_kind_copy_region;
    default: return block_kind_none;
  }
}

// Marks the symbols of the SCC's members that belong to recurrence classes. Seam until the
// analysis classifies members: no member has a recurrence class, so nothing is marked.
inline void sccrec_node_mark_symbols(scc_record*) {}

// True when the record has no node list, or when its first node covers a single item whose
// statement kind lies in the SCC search's fixed set (no kind is in it until the analysis exists).
bool sccrec_node_single_statement(const scc_record* record);

}  // namespace lor
