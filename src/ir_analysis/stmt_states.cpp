/*
 * Sorts state codes into classes, picks a state code from a statement's kind, sizes the per-nest
 * arrays and owns the single carried-loop table that callers share through a reference.
 */
#include "ir_analysis/stmt_states.hpp"

#include "ir/stmtutil.hpp"

namespace lor {

// Codes 6 to 10 count as parallel, so 8 gives parallel; a code outside all the ranges, such as 78
// or -1, gives other.
stmt_state_class stmt_state_class_of(int32_t code) {
  if (code >= 0 && code <= 3) return stmt_state_class::unscheduled;
  if (code == stmt_state_serial || code == stmt_state_pending) return stmt_state_class::serial;
  if (code >= stmt_state_cycle_free && code <= stmt_state_cycle_broken) return stmt_state_class::parallel;
  if (code >= stmt_state_first_recurrence && code <= stmt_state_last_recurrence) return stmt_state_class::recurrence;
  if (code >= stmt_state_first_group && code <= stmt_state_last_group) return stmt_state_class::group;
  return stmt_state_class::other;
}

int32_t stmt_state_of_kind(int32_t stmt_kind, bool reached_by_jump, int32_t otherwise) {
  switch (stmt_kind) {
    case stmt_kind_do:
    case stmt_kind_forall:
    case stmt_kind_forall2:
    case stmt_kind_doall:
    case stmt_kind_do_reduction:
    case stmt_kind_do_recurrence:
      return stmt_state_loop_head;
    case stmt_kind_enddo:
    case stmt_kind_end_forall:
    case stmt_kind_end_doall:
    case stmt_kind_end_do_reduction:
    case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do:
      return stmt_state_loop_end;
    case stmt_kind_continue:
    case stmt_kind_null:
    case stmt_kind_target:
      return reached_by_jump ? otherwise : stmt_state_label;
    default:
      return otherwise;
  }
}

// Old contents are replaced, and a last_statement or loops of 0 leaves the matching arrays empty.
void full_nest_arrays_make(full_nest_arrays& arrays, int32_t last_statement, int32_t loops) {
  arrays.states.make(1, last_statement);
  arrays.owners.make(1, last_statement);
  arrays.loop_cells.make_for(loops);
}

carried_loop_table& carried_loops() {
  static carried_loop_table table;
  return table;
}

// The table is assigned over in place, so references from carried_loops() stay valid, while
// references to its entries do not.
void stmt_states_module_reset() { carried_loops() = carried_loop_table{}; }

}  // namespace lor
