// Concurrentize: for one candidate ordering of a nest, which loops may run their iterations
// concurrently, and at what price in synchronization.
//
// A loop qualifies when every dependence it carries (an arc allowing "<" at its level that no
// enclosing loop carries) ends in an ignorable statement, belongs to a recognised reduction, can be
// broken by a run-time question (a two-version loop), or can be honoured by a SEND/WAIT pair
// between a source and a sink statement. The price of synchronization is the share of the loop
// body it serializes, the chain of statements from the WAIT to the SEND in the ordering's
// statement order, compared with the loop's concurrency threshold (block word cthreshold). Each
// carried arc that needs synchronization becomes a group {source, sink, distance}; a loop holds at
// most `max_sync_variables` groups, and a group that a chain of others already implies is
// redundant. Loops are examined outermost level first.
//
// Results: per loop its result cell (sync_groups -1 for a loop that stays serial, else the number
// of needed groups; worst_serialized the worst count), per statement its per-loop cells on
// loop_cells (the synchronization requests of each needed group on its source statement, and an
// expand-scalars mark on each reduction statement no group covers), the run-time question of a
// loop broken by questions in its record's `question`, and concurrent reason 28 on a loop whose
// synchronization costs too much.
//
// Statement order numbers follow the ordering's links (states' first-version links, two-version
// links taken modulo a million): each chain is numbered from the lowest statement number on it, so
// that the numbers compare across the nest's stretches; statements on no chain keep their own
// number. Every walk stays inside the state array.
#pragma once
#include <cstdint>
#include <vector>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct dependence_arc;

// The switches: further loops may become concurrent after one has (default on); only one loop,
// and only one that is not every statement's innermost loop (default off); reduction statements
// and their arcs are handled by scalar expansion (default on); the largest group table (10).
struct concurrentize_switches {
  bool nested_concurrency = true;
  bool concurrent_outer_only = false;
  bool scalar_expansion = true;
  int32_t max_sync_variables = 10;
};
concurrentize_switches& concurrentize_settings();

// One synchronization request of a group: the distance (-1 none), the value 1, the arc, the
// group's source and sink statements (the SEND follows the source; the WAIT, in the iteration
// `distance` later, or the next one without a distance, precedes the sink); the other words are
// the insertion's, the last links the next request.
struct sync_request {
  int32_t distance = -1;
  int32_t one = 1;
  dependence_arc* arc = nullptr;
  int32_t source = 0;
  int32_t sink = 0;
  int32_t words[2] = {};
  sync_request* next = nullptr;
};

// A per-loop cell on a statement's state (loop_cells): the loop, the expand-scalars mark (1 for a
// reduction statement of the loop, 0 for a synchronization cell), the next cell, the requests.
struct concurrent_loop_cell {
  block_record* loop = nullptr;
  std::uint8_t expand_scalars = 0;
  concurrent_loop_cell* next = nullptr;
  sync_request* requests = nullptr;
};
// The first per-loop cell of a statement's state.
inline concurrent_loop_cell* concurrent_cells_of(const full_stmt_state& s) {
  return static_cast<concurrent_loop_cell*>(s.loop_cells);
}

// A synchronization group of the loop under examination.
struct sync_group {
  int32_t source = 0;
  int32_t sink = 0;
  int32_t distance = -1;  // -1: no distance
  bool needed = true;
  sync_request* requests = nullptr;
};

// The concurrency decision for one ordering: the states (codes, order links; loop_cells written),
// the statement-to-loop map, the per-loop result cells, the loop count and the nest's first and
// last statement numbers. `spare` is not used.
void concurrentize(full_stmt_states& states, const order_statement_owners& owners, full_loop_cells& cells,
                   int32_t loop_count, int32_t first, int32_t last, int32_t spare);

// The dependence distance of the arc at the loop's level, counted in iterations from the source's
// iteration to the sink's; 0 when the pair test proves no single distance there. During a
// concurrentize call each arc's per-level results are computed once and kept for the call.
int32_t concurrentize_dist(const dependence_arc* arc, const block_record* loop);

// Whether statement a dominates statement b (graph numbers): the same statement, or b's basic
// block is dominated by a's in the unit's dominator table. Without the table the failure flag
// is set and the answer is false.
bool reducerules_dominate(int32_t a, int32_t b);
// The failure flag of the dominance test (set by reducerules_dominate, cleared per loop).
bool concurrentize_dominance_failed();
void concurrentize_clear_dominance_failure();

// Marks the redundant groups of the table (their `needed` cleared): a group is redundant when a
// chain of needed groups with distances, each starting where the last ended and dominating the
// next, adds up to its distance exactly and ends no later than its sink. A group without a
// distance is never redundant and links no chain. False when the dominance test failed.
bool concurrentize_mark_redundant(std::vector<sync_group>& groups);

// The initialiser of a module that holds nothing but its flag.
void full_flag_init();
bool full_flag_initialised();

// Frees the cells, requests and distance records of the nest's orderings (the per-nest driver
// at the end of a nest).
void concurrentize_release_nest();
// Back to the start state (tests start each case clean).
void concurrentize_module_reset();

}  // namespace lor
