// Strideorder: the judge of the loop engine's ordering loop. For one candidate ordering of a nest
// (its work copy of the statement states, statement-to-loop map and per-loop cells) and the best
// ordering kept so far, stride_order_loops answers whether the candidate is better.
//
// It first writes into the candidate the concurrent level each statement can reach (state word
// decision_level; a loop needing synchronization that lies further out than the statement's
// parallel levels loses its concurrency, cell sync_groups -1), then tallies both orderings per
// level: honoured loop preferences, serial outer loops, parallel and recurrence statements of the
// vector pass, unit-stride references and cache-line cost of each statement in its innermost
// loop, concurrent statements with and without synchronization, and the trip estimate and
// unit-stride references of the concurrent loop. A fixed sequence of tests then compares the
// tallies (stride_compare_tallies): preferences first, then memory behaviour, then concurrency,
// then the vector-pass counts, then trips; the first test that finds a difference decides, and
// the earlier ordering wins every tie.
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;

// Levels 0..100 of a tally; nests deeper than that are not compared (the candidate loses).
constexpr int32_t stride_tally_levels = 101;

// The tally of one ordering. Level 0 stays 0 but takes part in the sums.
struct stride_order_tally {
  int32_t pref[stride_tally_levels] = {};      // statement-loop pairs honouring a loop's preference
  int32_t outer[stride_tally_levels] = {};     // serial enclosing loops outside the concurrent one
  int32_t parallel[stride_tally_levels] = {};  // class-2 statements at this depth (vector pass)
  int32_t unit[stride_tally_levels] = {};      // unit-stride references, by innermost-loop level
  int32_t cost[stride_tally_levels] = {};      // cache-line cost, by innermost-loop level
  int32_t recoff[stride_tally_levels] = {};    // class-3 statements off their concurrent level
  int32_t concfree[stride_tally_levels] = {};  // statements concurrent here without synchronization
  int32_t concsync[stride_tally_levels] = {};  // ... and with it
  int32_t trip = 0;       // trip estimate of the last statement's concurrent loop
  int32_t concunit = 0;   // unit-stride references counted against the concurrent loops
  const block_record* concblock = nullptr;   // that last concurrent loop
  const block_record* innerblock = nullptr;  // the loop right inside it on that statement's path (candidate)
  void clear_level(int32_t level);
};

// What the comparison reads besides the tallies.
struct stride_compare_settings {
  bool vector = false;        // the vector pass
  bool concurrency = false;   // the concurrency pass
  bool stride_order = false;  // the MACHINE letter s: reverses tests 9 and 10
  bool stride_tables = false;
  int32_t processors = 4;     // P: PROCESSORS when 1 or more, else 4
};

// The ordered tests over the candidate's and the best's tallies and the deepest level M: true
// when the candidate is better. Test 10 reads the two stride tables.
bool stride_compare_tallies(const stride_order_tally& candidate, const stride_order_tally& best, int32_t max_depth,
                            const stride_compare_settings& settings);

// The comparison of a candidate ordering (cs, cm, cc: the work copies, written here) with the
// best one (bs, bm, bc), statements 1..last; `first` is not used. Call after vector_optimizer_module_init
// for the nest. The statement expressions are read through the graph's items, so the nest's
// dependence graph must exist.
bool stride_order_loops(full_stmt_states& cs, const full_stmt_states& bs, const order_statement_owners& cm,
                        const order_statement_owners& bm, full_loop_cells& cc, const full_loop_cells& bc,
                        int32_t first, int32_t last);

// The tallies of the last call (tests read them), and its deepest level.
const stride_order_tally& stride_candidate_tally();
const stride_order_tally& stride_best_tally();
int32_t stride_max_depth();

// The stride-table switch: off, and on only during a call for a unit whose root block asks for
// the tables (scalar optimization level 3 or more).
bool stride_tables_switch();

// Back to the start state (tests start each case clean).
void stride_order_reset();

}  // namespace lor
