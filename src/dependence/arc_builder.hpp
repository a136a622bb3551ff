// The arc builder: the arc step of the dependence graph build. It pairs the reference atoms of
// every symbol, of the members of every storage group and of pointers with the symbols they may
// reach, orders I/O statements, calls and control, takes each pair's possible directions from the
// execution order (exec_order_directions), narrows them by the pair test, and makes the arcs through
// dep_create_arc; last it prunes arcs between statements that exclusive index guards keep apart
// (exclusive_if_pruning). Each phase stamps its origin on the arcs it makes: main_intersect,
// eq_intersect, ptr_intersect, IO_links, SUBROUTINE_links, CONTROL_links.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct statement_record;

// The ten options of a build, in the order the graph build passes them.
struct dep_arc_request {
  bool flow = true;        // writes paired with reads
  bool anti = true;        // reads paired with writes
  bool output = true;      // writes paired with writes
  bool input = false;      // reads paired with reads
  bool control = false;    // control arcs from each IF (ELSE IF, ELSE) to the statements it governs
  bool option8 = false;    // untested: arcs from the execution order alone, no pair test
  bool option13 = false;   // array-only input: with input, only arrays get input arcs
  bool option9 = true;     // statement filters: the loop-header and statement-flag filters
  bool self_reach = false;  // a statement paired with itself starts from the same-iteration mark
  bool if_pruning = true;   // arcs between exclusive IF branches are pruned
};

// Switches of the builder and the subscript tests (start values; tests may change them).
struct dep_arc_switches {
  bool storage_groups = true;       // members of a storage group are paired with each other
  bool formals_and_globals = true;  // formals and globals form one group without offsets
  bool trip_multiples = true;       // the trip-count-multiple tests run
  bool range_test = true;           // the range test runs and its atom piles are made
  bool index_arrays = true;         // the index-array test runs
  bool reverse_control = false;     // each control arc gets a reverse twin
  bool flow_exclusion = false;      // flow pairs through pointers of unrelated types are skipped
};
dep_arc_switches& dep_arc_builder_switches();

// Fills the arc table and the items' arc lists of the current graph; a failure sets the graph
// status (2 arc limit, 4 unexpected block). True when the arc step ran to its end (the status
// tells whether the graph is complete).
bool dep_build_arcs(const dep_arc_request& request);

// A block of kind 0, 2 or 9 to 17 in the block or below it (the top's siblings are not looked at).
bool dep_region_has_unexpected_block(const block_record* block, bool top);
// Whether the symbol is the index of a loop around the statement (for a loop header: around its
// loop).
bool dep_symbol_indexes_enclosing_loop(const statement_record* stmt, int32_t symbol);
// Whether block b lies on the parent chain of block a (a itself included).
bool dep_block_within(const block_record* a, const block_record* b);
// The index symbol of a loop block in the current build; -1 for none.
int32_t dep_loop_index_of_block(const block_record* block);

// Back to the start values (tests start each case clean).
void arc_builder_reset();

}  // namespace lor
