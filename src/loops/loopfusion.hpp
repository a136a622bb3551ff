// Loopfusion: the operations on single loops and loop pairs that loop fusion needs: adjacency,
// the index symbol, the fusion kind from the bounds, the candidate test, the merge of one loop
// into another (flow links, temporaries brackets, index rewriting), the block-operand remap
// after merges, and the serial form that DOALL loops take while a dependence graph is built
// over them.
//
// The block remap list and the DOALL save list live here; the fusion pass (checkblocks.hpp)
// empties them at its start and frees them at its end. A loop in serial form points to its save
// record through its block's scratch1 word.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// One block of the level sequence the fusion pass scans (the expression copies are owned).
struct fusion_candidate {
  fusion_candidate* next = nullptr;
  block_record* block = nullptr;
  block_record* box = nullptr;         // the innermost box through which the walk reached it
  int32_t loop_class = 0;              // 0 not a candidate, 1..5 from the block kind
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;     // nil when the DO has no step
  expression_node* trip = nullptr;     // the trip-count expression, built on first need
  expression_node* index_value = nullptr;  // what the index is given after the fused loop
  bool index_needed_after = false;
  int32_t index_symbol = 0;
  int32_t fusion_mark = 0;             // 0 none, 2 first or same bounds, 3 same trip count
  bool index_copy = false;             // the index is call-visible or equivalenced
  bool absorbed = false;
};

// Fusion kinds.
enum : int32_t { fusion_kind_none = 1, fusion_kind_same_bounds = 2, fusion_kind_same_trips = 3 };

// A loop in serial form while the graph is built: its block and a copy of its DO clause chain.
struct doall_save_record {
  block_record* block = nullptr;
  expression_node* saved_control = nullptr;
};

struct loopfusion_lists_type {
  int32_t symbol_base = 0;  // the unit's symbol count when the pass began
  std::vector<std::pair<block_record*, block_record*>> remaps;  // (absorbed, surviving), merge order
  std::vector<doall_save_record*> saved_doalls;                 // in save order
};
loopfusion_lists_type& loopfusion_lists();

bool loopfusion_adjacent_loops(block_record* first, block_record* second);
bool loopfusion_follows_directly(statement_record* exit_target, statement_record* second_header);
// The index of the DO statement; a DO without an index cell stops the run.
int32_t loopfusion_index_symbol(const statement_record* do_stmt);
int32_t loopfusion_fusion_kind(fusion_candidate* current, fusion_candidate* next);
bool loopfusion_same_trip_count(fusion_candidate* current, const statement_record* current_do, fusion_candidate* next,
                                const statement_record* next_do);
bool loopfusion_qualifies(block_record* loop, int32_t& index_symbol, bool& index_needed_after);
// Merges the absorbed loop into the surviving one; the two flags start false for each subgroup.
void loopfusion_merge_loop(fusion_candidate* surviving, fusion_candidate* absorbed, bool& index_created,
                           bool& normalised_control, bool back_edge);
void loopfusion_unify_index(fusion_candidate* surviving, fusion_candidate* absorbed, bool& index_created,
                            bool& normalised_control);
// Applies the remap list to the placeholders of the expression; true when something changed.
bool loopfusion_remap_block_operands_in(expression_node* expression);
void loopfusion_free_block_remaps();
void loopfusion_serialize_group_doalls(block_record* first, block_record* last);
void loopfusion_restore_doall(doall_save_record* record);
void loopfusion_restore_all_doalls();
void loopfusion_module_init();
bool loopfusion_initialised();
void loopfusion_clear_initialised();

// The index expression of a loop under a normalised control: ((new * step) - step) + lower, or
// (new - 1) + lower without a step, simplified.
expression_node* loopfusion_index_expression(int32_t new_index, const expression_node* lower,
                                             const expression_node* step);

// Back to the start state (tests start each case clean).
void loopfusion_module_reset();

}  // namespace lor
