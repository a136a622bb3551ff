/*
 * Finds the places where the unit needs parallel runtime calls and inserts them, leaving the
 * rewriting of regions and critical sections to the microtask and region_syncs modules. Calls of
 * exit are handled first, then one lexical walk lowers the directives, and last a search of the
 * flow graph finds the statements that leave the unit. The steps share current_unit_globals and
 * the statement list, which each one changes for the next.
 */
#include "parallel/unit_end_phase.hpp"

#include <unordered_set>
#include <vector>

#include "c_layer/c_pragma_actions.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "foundation/switch_block.hpp"
#include "parallel/microtask.hpp"
#include "parallel/pfor_lowering.hpp"
#include "parallel/region_syncs.hpp"
#include "parallel/runtime_names.hpp"

namespace lor {
namespace {

bool is_executable(const statement_record* s) { return s->type_of_statement < stmt_kind_first_nonexecutable; }

bool is_reference(const expression_node* e) { return op_is_reference(e->type_of_operation); }

// Gives -1 when the statement has no clause expression, so callers can compare the result with
// directive codes without a null test of their own.
int32_t clause_code(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_clause) return -1;
  return e->left_value();
}

bool is_directive(const statement_record* s) {
  return s->type_of_statement == stmt_kind_directive || s->type_of_statement == stmt_kind_directive2;
}

// A CALL statement of the call right before `anchor`, in the flow graph on the anchor's default edge.
statement_record* insert_call(expression_node* call, statement_record* anchor, int32_t line) {
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_call, call, line, 0, anchor, nullptr, false, nullptr, nullptr);
  return s;
}

// The walk for regions and for critical sections outside them; a region that is not lowered is
// left as it stands.
bool walk_unit(block_record* root) {
  region_syncs_unit_reset();
  bool lowered = false;
  statement_record* s = root->block_first;
  while (s != nullptr) {
    statement_record* next = s->lexical_succ;
    // Read before the lowering below, so the stop test answers for the block as it stood when s
    // was reached.
    const bool at_last = s == root->block_last;
    if (is_directive(s)) {
      const int32_t code = clause_code(s);
      if (code == dcode_parallel_region) {
        // The call stands left of the || so that it still runs for later regions once one has been
        // lowered.
        lowered = microtask_lower_region(s, next) || lowered;
      } else if (code == dcode_critical_section || code == dcode_end_critical_section) {
        region_syncs_lower_csec(s, code == dcode_critical_section, true);
      }
    }
    if (at_last || s == current_unit_globals.flow_sink) break;
    s = next;
  }
  // Runs after the last statement, when a begin still open can no longer meet its end.
  region_syncs_drop_open_sections(0);
  return lowered;
}

bool unit_is_main() {
  const scope_unit_state& unit = sym_live_unit();
  // Both lengths are tested before four characters are read, so a shorter name is not overrun and
  // a longer one such as "main2" does not match.
  return unit.unit_name_length == 4 && unit.unit_name.view().length() >= 4 &&
         str_compare(rel_equal, cs(unit.unit_name.view().addr, 4), cs("main"));
}

// The statements reachable from the flow source that leave the unit: no flow successor, or STOP.
std::vector<statement_record*> reachable_exits() {
  std::vector<statement_record*> exits;
  statement_record* source = current_unit_globals.flow_source;
  statement_record* sink = current_unit_globals.flow_sink;
  if (source == nullptr) return exits;
  std::unordered_set<statement_record*> seen{source};
  std::vector<statement_record*> work{source};
  while (!work.empty()) {
    statement_record* s = work.back();
    work.pop_back();
    // A successor is queued only when its insertion into seen is new, so cycles in the flow graph
    // end.
    for (int32_t k = 0; k < s->flow_succ_count; ++k) {
      statement_record* t = s->flow_succs[k];
      if (t != nullptr && seen.insert(t).second) work.push_back(t);
    }
  }
  // In lexical order, so that the inserted calls follow the program's order.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s == source || s == sink || !seen.contains(s) || !is_executable(s)) continue;
    bool leaves = s->type_of_statement == stmt_kind_stop;
    // One edge to the sink is enough: a branch with successors {t, sink} counts as an exit
    // although it may also go on to t.
    for (int32_t k = 0; k < s->flow_succ_count && !leaves; ++k) leaves = s->flow_succs[k] == sink;
    if (s->flow_succ_count == 0) leaves = true;
    if (leaves) exits.push_back(s);
  }
  return exits;
}

}  // namespace

void unit_end_phase_insert_end_calls(block_record* root) {
  int32_t exit_symbol = 0;
  sym_lookup_text(cs("exit"), exit_symbol, 4, ns_ordinary);
  // No symbol of that name means the unit cannot call exit by name.
  if (exit_symbol == 0) return;
  for (statement_record* s = root->block_first; s != nullptr; s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    if (s->type_of_statement == stmt_kind_call && e != nullptr && e->type_of_operation == op_call) {
      const expression_node* callee = e->left_node();
      if (callee != nullptr && is_reference(callee) && callee->right_value() == exit_symbol)
        insert_call(runtime_names_call(runtime_names_routine::end, nullptr), s, s->line);
    }
    if (s == root->block_last) break;
  }
}

void unit_end_phase_insert_exit_end_calls() {
  const bool main_unit = unit_is_main();
  // The exits are collected before the first insertion, so the new calls do not disturb the
  // search.
  for (statement_record* p : reachable_exits()) {
    if (!main_unit && p->type_of_statement != stmt_kind_stop) continue;
    statement_record* call = insert_call(runtime_names_call(runtime_names_routine::end, nullptr), p, p->line);
    // The call takes the region-routine and calling-unit marks of p, so it stays in the same
    // routine as the exit it precedes.
    call->stmt_flags |= p->stmt_flags & (stmt_flag_region_routine | stmt_flag_calling_unit);
  }
}

void unit_end_phase_run(block_record* root) {
  runtime_names_init();
  microtask_run_init();
  pfor_run_init();
  unit_end_phase_insert_end_calls(root);
  const bool lowered = walk_unit(root);
  // Comes after the walk, so it searches the flow graph as the lowering left it.
  unit_end_phase_insert_exit_end_calls();
  switch_block.unit_has_regions = lowered ? 1 : 0;
}

// The switch is cleared before the option is tested, so a unit that is not lowered does not keep
// the value of an earlier one.
void par_unit_end_phase() {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || root->block_first == nullptr) return;
  switch_block.unit_has_regions = 0;
  if (option_cells.flag[resolution_cells::flag_concurrentize] != 0) unit_end_phase_run(root);
}

}  // namespace lor
