// Flexdd: a copy of the current dependence graph that outlives it, with the references at the
// ends of its arcs grouped into connected components (CCs).
//
// Every arc becomes a flex arc with its distance at the level of its source statement's block,
// every item a flex item, and every reference atom at an arc's end an association, kept in 199
// buckets hashed by the atom's node number. The CC build joins the associations over the flex
// arcs; each member knows its distance in iterations from the CC's root (its earliest member),
// and each CC its greatest member distance and the write member farthest from the root.
//
// Calling order: flex_create_tables, flex_build_graph while the dependence graph exists, a look at
// the two cut flags, flex_build_ccs (again if wanted: it starts over), the CC list, then
// flex_free_tables, which frees every flex record. The copy points into the IR (atoms, blocks,
// statements), so it is read only while those live.
//
// A record the registries cannot give, a missing association and a nil argument are internal
// errors (190156): they stop the run.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

constexpr int32_t flex_bucket_count = 199;
constexpr int32_t flex_distance_unknown = 2147483647;
constexpr int32_t flex_records_per_chunk = 100;

namespace flexdd {

struct flex_item;
struct flex_cc;
struct atom_assoc;

// One arc of the graph's table, in arc-number order; the links are flex records.
struct flex_dependence_arc {
  flex_item* to_item = nullptr;
  flex_dependence_arc* next_to = nullptr;    // next arc entering the same item
  flex_item* from_item = nullptr;
  flex_dependence_arc* next_from = nullptr;  // next arc leaving the same item
  std::uint32_t kind = 0;                    // the arc's kind and state word, unchanged
  std::uint32_t directions = 0;              // its direction_vector
  int32_t question = 0;
  expression_node* to_atom = nullptr;
  expression_node* from_atom = nullptr;
  int32_t distance = flex_distance_unknown;  // at its level; flex_distance_unknown: not known
  std::uint8_t flags = 0;                    // 1: not proved exact, or the arc is assumed
  flex_dependence_arc* next = nullptr;
  // The associations of the two atoms, found once when the copy is made (a look-up converts the
  // atom to its record number, which costs a walk over the expression pool's chunks).
  atom_assoc* from_assoc = nullptr;
  atom_assoc* to_assoc = nullptr;
};

// One item 1..item count of the graph.
struct flex_item {
  flex_dependence_arc* from_arcs = nullptr;  // the item's out-list head
  flex_dependence_arc* to_arcs = nullptr;    // its in-list head
  block_record* block = nullptr;
  statement_record* statement = nullptr;
  flex_item* io_link = nullptr;    // next item of the I/O list; nil at its end
  flex_item* call_link = nullptr;  // next item of the CALL list
  int32_t component_word = 0;      // the item's words for later phases, copied
  void* record_word = nullptr;
  int32_t item_number = 0;
  flex_item* next = nullptr;
};

// One reference atom at an end of some arc.
struct atom_assoc {
  expression_node* atom = nullptr;  // the key
  flex_item* item = nullptr;        // the flex item of the atom's item; nil when it has none
  atom_assoc* next = nullptr;       // next member of the same CC
  flex_cc* CC = nullptr;            // nil while in none
  std::uint8_t known = 0;           // its distance from the CC's root is known
  int32_t distance = 0;
  atom_assoc* bucket_link = nullptr;
};

struct flex_cc {
  atom_assoc* first = nullptr;
  atom_assoc* last = nullptr;
  int32_t count = 0;
  std::uint8_t flags = 0;  // the flags of its arcs or-ed; callers use only CCs with 0
  atom_assoc* root = nullptr;
  std::uint8_t root_reads = 0;
  std::uint8_t max_dist_is_const = 0;  // every member's distance is known, max_dist exact
  int32_t max_dist = 0;
  std::uint8_t last_write_dist_is_known = 0;
  int32_t last_write_dist = flex_distance_unknown;
  atom_assoc* last_write = nullptr;
  std::intptr_t caller_words[3] = {};  // the caller's treatment choice; not set here
  flex_cc* next = nullptr;
  flex_cc* previous = nullptr;
};

}  // namespace flexdd

// The header, owned by the caller.
struct flex_graph {
  int32_t arc_count = 0;
  std::uint8_t arcs_cut = 0;  // fewer arcs copied than the graph has (never: all are copied)
  flexdd::flex_dependence_arc* first_arc = nullptr;
  int32_t item_count = 0;
  std::uint8_t items_cut = 0;  // fewer items copied than the graph has
  flexdd::flex_item* first_item = nullptr;
  flexdd::flex_cc* first_cc = nullptr;
  int32_t cc_count = 0;
  flexdd::atom_assoc* buckets[flex_bucket_count] = {};
};

// Registers "flexdd.atom_assoc", "flexdd.flex_item", "flexdd.flex_dependence_arc" and
// "flexdd.flex_cc", 100 records per chunk, in that order.
void flex_create_tables();
// Deregisters them in the same order, freeing every flex record.
void flex_free_tables();
// Copies the current graph's arcs and items, with every arc's distance, and enters the atoms at
// the arcs' ends (from-atom first) as associations.
void flex_build_graph(flex_graph& graph);
// Builds the CCs over the flex arcs; with all_atoms clear only arcs whose from-atom is an array
// element reference (operator 54) take part.
void flex_build_ccs(flex_graph& graph, bool all_atoms);
// 1 when b's item number is below a's, -1 when a's is below b's, 0 when equal; a nil argument is
// the internal error "nil pointer in arguments".
int32_t flex_compare_items(const flexdd::atom_assoc* a, const flexdd::atom_assoc* b);
// The arc's distance in iterations of the block's loop level: the absolute value of the level's
// distance when the level pair test proved it exactly, else flex_distance_unknown; `not_exact`
// is set when the pair test was not exact.
int32_t flex_arc_distance(int32_t arc_number, const block_record* block, bool& not_exact);
// The association of an atom; nil when it has none.
flexdd::atom_assoc* flex_assoc_find(const flex_graph& graph, const expression_node* atom);
// Whether the arc's source (from-atom) reads: an anti or input arc; its sink reads: a flow or
// input arc. A nil arc is the internal error "nil arc pointer in arc_atom_rw".
bool flex_arc_source_is_read(const flexdd::flex_dependence_arc* arc);
bool flex_arc_sink_is_read(const flexdd::flex_dependence_arc* arc);
// The number of a flex arc, an association and a CC in their registries (the dumps print them).
int32_t flex_arc_number(const flexdd::flex_dependence_arc* arc);
int32_t flex_assoc_number(const flexdd::atom_assoc* assoc);
int32_t flex_cc_number(const flexdd::flex_cc* cc);

// Dumps to the output unit; atoms, associations, arcs and CCs appear by their record numbers.
void flex_dump_arcs(const flex_graph& graph);
void flex_dump_cc(const flexdd::flex_cc* cc);
void flex_dump_ccs(const flex_graph& graph);

// Back to the start state without freeing (tests start each case clean).
void flexdd_module_reset();

}  // namespace lor
