// Statement states of a nest: the three arrays through which the per-nest steps of the full loop
// engine exchange their decisions — the statement states, the statement-to-loop map and the
// per-loop result cells — and the carried-loop table of the reduction and recurrence tests.
//
// Statements are named by their number in the nest's dependence graph; the arrays are indexed by
// that number from their low to their high bound (1 to the last statement of the nest's outermost
// loop), the per-loop cells by loop number.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct loop_nest_tree;

// State codes (word 0 of full_stmt_state).
constexpr int32_t stmt_state_loop_head = 1;      // DO and the other loop openers
constexpr int32_t stmt_state_loop_end = 2;       // END DO and the other loop closers
constexpr int32_t stmt_state_label = 3;          // label or null statement no jump reaches
constexpr int32_t stmt_state_serial = 4;         // stays serial
constexpr int32_t stmt_state_pending = 5;        // still to schedule; after the cycle step, in an
                                                 // unbroken cycle
constexpr int32_t stmt_state_cycle_free = 6;     // free of cycles at the examined level
constexpr int32_t stmt_state_cycle_broken = 10;  // its cycle was broken
constexpr int32_t stmt_state_first_recurrence = 11;  // 11..65 recurrence and reduction classes
constexpr int32_t stmt_state_last_recurrence = 65;
constexpr int32_t stmt_state_first_group = 66;       // 66..77 groups of concurrentization
constexpr int32_t stmt_state_last_group = 77;

// Classes of the state codes.
enum class stmt_state_class : int32_t { unscheduled, serial, parallel, recurrence, group, other };
stmt_state_class stmt_state_class_of(int32_t code);

// The state code of a statement kind: 1 for loop heads, 2 for loop ends, 3 for labels and null
// statements that no jump reaches, otherwise `otherwise`.
int32_t stmt_state_of_kind(int32_t stmt_kind, bool reached_by_jump, int32_t otherwise);

// Two-version statement links: the first version's link plus one million times the second's,
// held in 64 bits so that statement numbers up to the nest limit never wrap.
constexpr int64_t stmt_link_versions = 1000000;
constexpr int32_t stmt_max_number = 999999;  // statement numbers of a nest stay below a million
inline int64_t stmt_link_pack(int32_t first, int32_t second) {
  return static_cast<int64_t>(first) + stmt_link_versions * static_cast<int64_t>(second);
}
inline int32_t stmt_link_first(int64_t link) { return static_cast<int32_t>(link % stmt_link_versions); }
inline int32_t stmt_link_second(int64_t link) { return static_cast<int32_t>(link / stmt_link_versions); }

// One statement's state; seven words (word numbers in brackets).
struct full_stmt_state {
  int32_t code = 0;             // [0] state code (stmt_state_*)
  int32_t parallel_levels = 0;  // [1] loop levels, outward from the innermost loop, at which the
                                //     statement runs in parallel; the validation's pending count
  int64_t prev_link = 0;        // [2] previous statement of the new order in the loop-body stretch
  int64_t next_link = 0;        // [3] next one; 0 at the ends; two versions: stmt_link_pack
  void* list_record = nullptr;  // [4] recurrence record or concurrentization groups
  int32_t decision_level = 0;   // [5] loop level of the statement's last decision
  void* loop_cells = nullptr;   // [6] the statement's per-loop cells (synchronization, expansion)
};
// The validation of a loop order names the same record by its own name.
using order_statement_state = full_stmt_state;

// A 1-based array described by {cells, low, high}.
template <class T>
struct full_stmt_table {
  std::vector<T> cells;
  int32_t low = 1;
  int32_t high = 0;

  void make(int32_t lo, int32_t hi, const T& init = T{}) {
    low = lo;
    high = hi;
    cells.assign(hi >= lo ? static_cast<std::size_t>(hi - lo + 1) : 0, init);
  }
  bool holds(int32_t s) const { return s >= low && s <= high; }
  T& operator[](int32_t s) { return cells[static_cast<std::size_t>(s - low)]; }
  const T& operator[](int32_t s) const { return cells[static_cast<std::size_t>(s - low)]; }
};

struct full_stmt_states : full_stmt_table<full_stmt_state> {};

// The statement-to-loop map: the nest tree and the number of the innermost record of that tree
// that contains the statement.
struct order_statement_owner {
  loop_nest_tree* tree = nullptr;
  int32_t entry = 0;
};
struct order_statement_owners : full_stmt_table<order_statement_owner> {};

// Per-loop result cells, -1 when made: word 0 -1 for a loop that stays serial in the ordering,
// else its synchronization group count; word 1 its worst serialized count.
struct full_loop_cell {
  int32_t sync_groups = -1;
  int32_t worst_serialized = -1;
  int32_t reserved = -1;
};
struct full_loop_cells : full_stmt_table<full_loop_cell> {
  void make_for(int32_t loops) { make(1, loops, full_loop_cell{}); }
};

// The per-nest arrays and one candidate ordering's work copy are both this triple.
struct full_nest_arrays {
  full_stmt_states states;
  order_statement_owners owners;
  full_loop_cells loop_cells;
};
// Makes the arrays for statements 1..last and `loops` loops: states 0, owners none, cells -1.
void full_nest_arrays_make(full_nest_arrays& arrays, int32_t last_statement, int32_t loops);

// The loops that carry the reduction or recurrence under study: (loop block, depth, DO index
// symbol), 1-based; count -1 when there is no table.
struct carried_loop_entry {
  block_record* loop = nullptr;
  int32_t depth = 0;
  int32_t index_symbol = 0;
};
struct carried_loop_table {
  std::vector<carried_loop_entry> entries;  // entry k at position k - 1
  int32_t count = -1;

  const carried_loop_entry& entry(int32_t k) const { return entries[static_cast<std::size_t>(k - 1)]; }
};
carried_loop_table& carried_loops();
// Back to the start state: no carried-loop table (tests start each case clean).
void stmt_states_module_reset();

}  // namespace lor
