// The strongly-connected-component records of the induction and recurrence analysis: the SCC
// table that the SCC walk and loop distribution share (records numbered 1 to the record count,
// each with a done mark, its chain of item cells, its node list, its members, its sorted edges to
// other SCCs and its skeleton), and the record kit of loop distribution: skeleton nodes, edges,
// members and loop-chain cells, each recycled through a free list within one loop's work, with the
// statement-kind table of skeleton nodes, the lone-control test, the arc filter of the SCC search
// and the marking of reduction members.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"

namespace lor {

struct block_record;
struct dependence_arc;
struct statement_record;
struct expression_node;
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
  scc_node* prev = nullptr;  // previous sibling; for an ELSE node, the node of its IF part
  int32_t loop_count = 0;  // loop-type constructs from the outermost level down to this node
  int32_t value = 0;       // given at creation
  block_record* new_block = nullptr;  // the block made for the node by the conversion
  std::uint32_t block_flags = 0;      // ORed into the new block's attribute word (the loop
                                      // forms of loop distribution: 0x300000 not carried)
  std::uint8_t carried = 0;           // loop distribution: 1, 2, 4 for "<", "=", ">" carried here
  std::uint8_t reduction_mark = 0;    // a reduction member hangs under the loop
};
// Loop distribution's name of a skeleton node.
using sccrec_node = scc_node;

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
  int32_t class_code = 0;    // 0, or the reduction class 11 to 65 of a reduction member
  expression_node* arguments = nullptr;  // the argument list (kept by the allocator)
  scc_member* next = nullptr;
};
using scc_member_record = scc_member;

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
  scc_record* next_in_list = nullptr;  // loop distribution's SCC list, in execution order
  std::uint8_t lone_control = 0;       // the SCC is a lone control statement (the SCC cost step)
  std::uint8_t single_statement = 0;   // set on the conversion's local copy
  scc_member* members_tail = nullptr;  // the last member, so that appending is constant time
};

// --- The record kit. Records come from their free list, else from the kit's store, which lives
// until sccrec_store_release (tests and the end of a loop's work); sccrec_module_init drops the
// free lists without freeing them. ---

// Sets the flag, clears the table descriptors, the SCC list head, the per-item chains and the
// free lists, and fills scc_level_masks.
void sccrec_module_init();
bool sccrec_initialised();
// Back to the start values, the store freed and the flag clear (tests start each case clean).
void sccrec_module_reset();
// Level k's word: every direction bit of levels 1 to k (level 0 is 0, level 1 is 15).
extern std::uint32_t scc_level_masks[11];

// A cleared node for the block with the value; its kind is the block's when that lies in 0 to
// 17, else 0 (also 0 without a block).
scc_node* sccrec_new_node(block_record* block, int32_t value);
// A loop-chain cell: the block, a mark word (1: the block's loop does not carry a dependence that
// lacks "=" at its depth; loop distribution sets it), the first-child cell, the parent cell and a
// further link.
struct sccrec_range_cell {
  block_record* block = nullptr;
  int32_t mark = 0;
  sccrec_range_cell* first_child = nullptr;
  sccrec_range_cell* parent = nullptr;
  sccrec_range_cell* next = nullptr;
};
sccrec_range_cell* sccrec_new_range(block_record* block);
scc_edge_cell* sccrec_edge_alloc();
scc_edge_cell* sccrec_edge_make(scc_record* target, scc_edge_cell* next, std::uint32_t flags, int32_t a, int32_t b);
// An edge from -> to with the flags and items: an existing cell to the same target takes the flags
// ORed in; a new cell is inserted in target-number order and counts as a predecessor of the target.
void sccrec_add_edge(scc_record* from, scc_record* to, std::uint32_t flags, int32_t source_item, int32_t target_item);
// A member record, cleared but for its argument list.
scc_member* sccrec_use_alloc();
// A new member {item, class} at the end of the SCC's members.
scc_member* sccrec_add_use(int32_t item, scc_record* scc, int32_t class_code);
// Returns the nodes of the sibling list and all their descendants to the free list; list := nil.
void sccrec_free_nodes(scc_node*& list);
// Append a whole member chain (edge chain) to the tail of its free list; chain := nil.
void sccrec_free_uses(scc_member*& chain);
void sccrec_free_edges(scc_edge_cell* chain);
// Frees every record made so far (the kit's store) and drops the free lists.
void sccrec_store_release();

// --- Tests. ---

// Whether a dependence arc leaves its two statements unbound for the SCC search and the SCC table
// (true: the arc is ignored): broken arcs are; V-, IF- and GOTO-constrained arcs bind only when
// constraints matter; LV-constrained arcs always bind; arcs with no level bits are ignored;
// otherwise the arc is ignored when a marked loop-chain cell between the region's depth and the
// two items' common depth is a level at which the arc lacks "=".
bool sccrec_arc_ignored(const dependence_arc* arc, bool constraints_matter);
// The other pieces' name of the filter. Mode 1, the component search, honours the constraint arcs, so
// the statements they join share a component and a distributed loop; mode 0, the SCC table's edges
// and the direction bits, leaves out the V-, IF- and GOTO-constraint arcs, which join statements of
// one component and carry no dependence of their own.
inline bool sccrec_node_class_test(const dependence_arc* arc, int32_t mode) { return sccrec_arc_ignored(arc, mode == 1); }
// Whether any level has "<" or ">".
bool sccrec_dir_carried(std::uint32_t directions);
// Per dependence item (index item - 1), its block's depth and its chain of enclosing-block cells,
// innermost first, as loop distribution keeps them; empty while it keeps none.
struct sccrec_item_chains_type {
  std::vector<int32_t> depth;
  std::vector<sccrec_range_cell*> chain;
};
sccrec_item_chains_type& sccrec_item_chains();

// The table: records[0] is record 1. `list` is loop distribution's SCC list (linked through
// next_in_list, in execution order) that the conversion into SCC loops reads.
struct scc_table_type {
  int32_t count = 0;
  scc_record* records = nullptr;
  scc_record* list = nullptr;
};
scc_table_type& scc_table();

// Direction-bit words indexed by dependence item number (lo the first item number); 0 outside.
struct scc_item_directions_type {
  dynarray_descriptor words;  // std::uint32_t per item
};
scc_item_directions_type& scc_item_directions();
std::uint32_t scc_item_direction_word(int32_t item);

// The construct class (a block kind) of a header statement of the kind that is not the first
// statement of its block; block_kind_none for every other kind.
inline int32_t sccrec_block_kind_for_statement(int32_t statement_kind) {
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

// The other pieces' name of the table above.
inline int32_t sccrec_operator_class(int32_t statement_kind) { return sccrec_block_kind_for_statement(statement_kind); }

// Whether a statement kind opens or closes a skeleton block, or is a CONTINUE or a target: a
// skeleton covering one item of such a kind is a lone control statement.
bool sccrec_is_control_kind(int32_t statement_kind);
// True when the record is nil or has no skeleton, or when the skeleton's root covers exactly one
// item whose statement is of a control kind.
bool sccrec_node_single_statement(const scc_record* record);
// For each member whose item's reduction class lies in 11 to 65 and whose reduction may run in
// parallel within the skeleton root's old block (nonserial_loop_ok), the member's class := that
// class. Nothing for a lone control statement or while the reduction tables do not exist.
void sccrec_mark_reduction_members(scc_record* record);
// The other pieces' name of the marking.
inline void sccrec_node_mark_symbols(scc_record* record) { sccrec_mark_reduction_members(record); }
// Frees the SCC table's descriptor and the per-item tables when they exist.
void sccrec_release_tables();

}  // namespace lor
