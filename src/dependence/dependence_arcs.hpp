// The dependence arcs of the current graph: the arc record and its table "Dependece Arcs" (the
// name as the listings have always spelled it), the code sets that fill an arc, the sticky build
// status, the per-loop direction summary, and the services around them: allocation under the
// region's arc limit, the status report, release, pseudo references, base symbols, the loop to
// which a symbol is local, and the printers of kinds, origins and direction words.
//
// Levels are absolute nest levels (1 = the unit's outermost loop), at most 10.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;

// One dependence between two items of the current graph, fields in order.
struct dependence_arc {
  int32_t sink_item = 0;               // the item at which the dependence ends
  dependence_arc* next_in = nullptr;   // next arc of the sink item's in-list
  int32_t source_item = 0;             // the item at which it starts
  dependence_arc* next_out = nullptr;  // next arc of the source item's out-list
  std::uint32_t kind_state = 0;        // bits 0-5 the kind, 6-15 level marks (bit 5+k for level
                                       // k), 16-23 the state byte, 24-31 zero
  std::uint32_t directions = 0;        // direction_vector
  int32_t origin = 0;                  // dependence_origin: the builder phase that made it
  int32_t question = 0;                // first question group that would break it; 0 none
  expression_node* sink_ref = nullptr;    // the reference at the sink (or a pseudo reference)
  expression_node* source_ref = nullptr;  // the reference at the source
};

// --- dependence_kind: bits 0-5 of kind_state. ---
constexpr std::uint32_t dep_kind_flow = 1;
constexpr std::uint32_t dep_kind_anti = 2;
constexpr std::uint32_t dep_kind_output = 4;
constexpr std::uint32_t dep_kind_input = 8;
constexpr std::uint32_t dep_kind_control = 16;
constexpr std::uint32_t dep_kind_assumed = 32;  // not disproved: no exact test applied
constexpr std::uint32_t dep_kind_mask = 0x3F;
constexpr std::uint32_t dep_level_marks_mask = 0xFFC0;  // bit 5+k for level k = 1..10

// --- dependence_state: the state byte (bits 16-23 of kind_state), as word bits. ---
constexpr std::uint32_t dep_state_v_constraint = 0x10000;
constexpr std::uint32_t dep_state_if_constraint = 0x20000;
constexpr std::uint32_t dep_state_goto_constraint = 0x40000;
constexpr std::uint32_t dep_state_broken_by_question = 0x80000;
constexpr std::uint32_t dep_state_broken = 0x100000;
constexpr std::uint32_t dep_state_lv_constraint = 0x200000;
constexpr std::uint32_t dep_state_reduction = 0x400000;
constexpr std::uint32_t dep_state_mask = 0xFF0000;
inline std::uint32_t dep_arc_state(const dependence_arc* a) { return (a->kind_state & dep_state_mask) >> 16; }

// --- dependence_origin. ---
enum : int32_t {
  dep_origin_unknown = 0,
  dep_origin_main_intersect = 1,
  dep_origin_eq_intersect = 2,
  dep_origin_ptr_intersect = 3,
  dep_origin_array_intersect = 4,
  dep_origin_scalar_intersect = 5,
  dep_origin_io_links = 6,
  dep_origin_subroutine_links = 7,
  dep_origin_control_links = 8,
};

// --- direction_vector: level k owns bit 3k-2 "<", 3k-1 "=", 3k ">"; bit 0 same iteration. ---
constexpr std::uint32_t dep_dir_same_iteration = 1;
constexpr std::uint32_t dep_dir_less = 1;   // the three-bit set of one level
constexpr std::uint32_t dep_dir_equal = 2;
constexpr std::uint32_t dep_dir_greater = 4;
constexpr std::uint32_t dep_dir_equal_bits = 0xa4924925u;  // bit 0 and every "=" bit
inline int32_t dep_level_shift(int32_t level) { return 3 * level - 2; }
// The three-bit set of a level (1..10).
inline std::uint32_t dep_level_dirs(std::uint32_t word, int32_t level) {
  return (word >> dep_level_shift(level)) & 7u;
}
inline std::uint32_t dep_level_bits(int32_t level, std::uint32_t set) { return set << dep_level_shift(level); }
// The level marks bit of a level.
inline std::uint32_t dep_level_mark(int32_t level) { return 1u << (5 + level); }

// --- dependence_graph_status. ---
enum : int32_t {
  dep_status_complete = 0,
  dep_status_out_of_space = 1,
  dep_status_arc_limit = 2,
  dep_status_unexpected_operator = 3,
  dep_status_unexpected_block = 4,
};

constexpr int32_t dep_arcs_per_chunk = 400;
// Loop reason of a loop whose dependence analysis was aborted.
constexpr int32_t dep_reason_analysis_aborted = 25;

// The state kept beside the arcs, one set for the current graph.
struct dependence_arc_state {
  bool initialised = false;
  block_record* region = nullptr;   // the region block
  int32_t region_level = 0;         // its depth; 0 for the unit
  int32_t arc_count = 0;
  int32_t status = dep_status_complete;
  int32_t origin = dep_origin_unknown;  // the builder's current origin, stamped on new arcs
  expression_node* io_pseudo_reference = nullptr;
  expression_node* call_pseudo_reference = nullptr;
  expression_node* control_pseudo_reference = nullptr;
  expression_node* pseudo_reference_list = nullptr;  // operator-72 cells, node left, rest right
  std::vector<std::uint32_t> loop_direction_summary;  // per block number 0..block count: bit 1
                                                      // "<", 2 "=", 4 ">" of some arc there
};
dependence_arc_state& dep_arcs();

// Marks the module initialised and clears the graph state with the item, atom and flow tables (a
// new build starts from it).
void dep_arcs_module_init();
// Starts a build over the region: registers a new table "Dependece Arcs" (count 0), takes the
// region's level from its depth and clears the direction summary (one word per block number).
void dep_arcs_start_build(block_record* region);
// A new arc with every field 0. The count rises first, always; with count_against_limit and a
// region limit of 0 or more below the new count the status becomes 2 (the arc is still made).
dependence_arc* dep_arc_alloc(bool count_against_limit);
// The arc of a number (1.. in allocation order); nil for a number without an arc.
dependence_arc* dep_arc_of_number(int32_t number);
// The number of an arc of the table; 0 for nil.
int32_t dep_arc_number(const dependence_arc* arc);
// Pushes the arc at the head of its source item's out-list and its sink item's in-list.
void dep_arc_link(dependence_arc* arc);
// Reports the status on the block's first statement (90890, 90454 with the arc count, 90889,
// 90888) and, for a loop with a loop record, sets both its reasons to 25. Status 0 reports nothing.
void dep_report_graph_status(block_record* block);
// Releases the current graph: the index-expression pool, the arc table, the item, atom and flow
// tables, the pseudo references and their list. Tolerates what is absent.
void dep_release_arcs();
// A use reference (operator 1) of the symbol, also put on the pseudo-reference list.
expression_node* dep_new_pseudo_reference(int32_t symbol);
// The I/O, call and control pseudo references, made on first need.
expression_node* dep_io_pseudo_reference();
expression_node* dep_call_pseudo_reference();
expression_node* dep_control_pseudo_reference();
// The symbol at the base of a reference (down through 10, 44, 55 by the right operand and 43, 54,
// 63 by the left); 0 for nil, a pseudo reference or no variable reference at the base.
int32_t dep_reference_base_symbol(const expression_node* reference);
// Going outward from the block, the first block in which the symbol is a local of the loop; stops
// after the block at the region's level. Nil with the assertions switch off.
block_record* dep_find_enclosing_loop(int32_t symbol, block_record* block);

// Printers, on the listing unit (unit_output).
void dep_print_arc_kinds(std::uint32_t kind);
void dep_print_arc_origin(int32_t origin);
void dep_print_direction_vector(std::uint32_t directions, std::uint32_t level_mask);

// Back to the start values (tests start each case clean).
void dependence_arcs_reset();

}  // namespace lor
