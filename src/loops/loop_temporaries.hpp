// Loop temporaries: the checks of a candidate loop ordering that the validation of a loop order runs in
// every iteration, after the new statement order of the loop bodies is made.
//
// They answer whether the statements that need compiler temporaries can keep their parallel forms
// under the chosen loop structure, whether jumps stay inside one outermost loop, and, in the
// vector pass, whether loops that the ordering splits or moves stay consistent with the
// statements that run them serially. A form that cannot be kept is lowered (state 5, levels 0);
// a structure that is wrong rejects the ordering. Once per validation the module also marks the
// statements whose dependences are all output dependences.
//
// Temporaries statements: those whose group word (item word 17, full_group_word) is negative, or
// whose ring holds other statements. The group step of the validation makes the words of groups
// and of statements that use compiler temporaries negative; the stretch check here those of the
// statements of conditional constructs.
//
// Usage records, one per loop of the nest, are indexed by the loop's number in the first numbering
// (block word 8); the level array holds per nest level the loop block last met there by a walk.
// The validation makes both at its start (loop_temporaries_make_tables) and frees them on every way out
// (loop_temporaries_module_release).
#pragma once
#include <cstdint>
#include <vector>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct loop_nest_tree;

// One loop's record, fields in the record's order with their start values.
struct loop_usage_record {
  int32_t range_first = 0;        // first statement of the loop's serial range, 0 for none
  int32_t range_last = 0;         // last statement of that range
  int32_t level = 0;              // the level at which statements run the loop serially
  int32_t open_bits = 3;          // usage_open_range, usage_open_temporaries
  std::uint8_t serial_member = 0;  // a statement of the current group or construct runs it serially
  int32_t occurrence = 0;         // how the vector walk met the loop: 0 not, 1 fresh, 2 again, 3 moved
  std::uint8_t serial_seen = 0;   // some statement runs the loop serially
  std::uint8_t parallel_seen = 0;  // some statement other than an induction update runs it in parallel
  int32_t trip_count = -1;        // cached constant trip count: -1 not computed, -10 not constant
};
constexpr int32_t usage_open_range = 0x1;        // the serial range may still grow
constexpr int32_t usage_open_temporaries = 0x2;  // temporaries may still use the loop
constexpr int32_t usage_trip_unknown = -1;
constexpr int32_t usage_trip_not_constant = -10;

// Sets the init flag and clears the module's pointers and flags.
void loop_temporaries_module_init();
bool loop_temporaries_initialised();
// The tables of one validation: the first tree of the combination, the nest's last statement and
// its number of loops (usage records 1..loops at their start values; the level array one word per
// level 0..loops + 1, all nil).
void loop_temporaries_make_tables(loop_nest_tree* tree, int32_t last, int32_t loops);
// Clears the init flag and frees the tables (every way out of a validation).
void loop_temporaries_module_release();

// The usage record of a numbered loop; a loop of no record stops the run (internal error).
loop_usage_record& loop_temporaries_usage(const block_record* loop);
// Every usage record, 1..loops.
std::vector<loop_usage_record>& loop_temporaries_usage_records();
// The level array.
std::vector<block_record*>& loop_temporaries_level_array();
// Clears the two temporaries flags and the deepest temporaries level.
void loop_temporaries_clear_flags();
// The jump-mark array (one word per statement of the graph, all 0) and its release.
void loop_temporaries_make_jump_marks();
void loop_temporaries_free_jump_marks();

// Parallel statements (state 6 or more) placed by forward substitution (flag 0x10) all of whose
// arcs are output dependences, or that have none, take state 10.
void loop_temporaries_mark_output_only(full_stmt_states& states, int32_t first, int32_t last);

// The temporaries walk from the entry: 0 rejects the ordering, 1 nothing lowered, 2 something
// lowered. in_alternative is set for the walk inside an alternative tree.
int32_t loop_temporaries_validate_walk(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                            const order_statement_owners& owners, bool all_siblings, bool in_alternative);
// The vector-pass walks: serial ranges, loop occurrences (false rejects) and the limit of levels
// by the ranges, which sets `changed` when it lowers.
bool loop_temporaries_serial_ranges_walk(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                              const order_statement_owners& owners, bool all_siblings);
bool loop_temporaries_check_loop_occurrences(loop_nest_tree* tree, int32_t entry, full_stmt_states& states, bool fresh,
                                  bool all_siblings);
void loop_temporaries_limit_levels_walk(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                             const order_statement_owners& owners, bool& changed, bool all_siblings);
// Jumps: false when a jump leaves its outermost loop, or a statement of a concurrentization group
// lies under a jump at its own level.
bool loop_temporaries_check_jump_spans(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                            const order_statement_owners& owners, bool all_siblings);
// True when a grouped statement of first..last lies in a loop under a run-time question.
bool loop_temporaries_group_under_question(const full_stmt_states& states, int32_t first, int32_t last,
                                const order_statement_owners& owners);

// Steps that the tests call directly.
// The execution form for fusibility: 7 and 10 count as 6. A form outside 0..77 stops the run.
int32_t loop_temporaries_execution_form(int32_t form);
// The outermost loop of a statement: its block and entry number (nil and 0 for none).
struct loop_temporaries_outer_loop {
  const block_record* loop = nullptr;
  int32_t entry = 0;
};
loop_temporaries_outer_loop loop_temporaries_outer_loop_of(loop_nest_tree* tree, const full_stmt_states& states, int32_t s,
                                     const order_statement_owners& owners);
// The farthest statement a jump at s (its targets), or a jump to s, reaches; 0 when none lies
// after s.
int32_t loop_temporaries_jump_reach(int32_t s);
// Whether s takes part in the temporaries checks.
bool loop_temporaries_is_temporaries_statement(int32_t s);

// Back to the start state (tests start each case clean).
void loop_temporaries_module_reset();

}  // namespace lor
