/*
 * Walks the block tree of the current unit and hands the loops that pass a filter to
 * srlcd_treat_loop. The phase first brings up the helper modules not yet initialised; the walk
 * then descends to blocks without inner blocks and tests each one for a directive and for
 * eligibility. The test collects its reasons as it goes instead of stopping at the first. The
 * pointer behind srlcd_cleanup_loop ties the two sides together: the treatment stores an
 * unrolling's remainder loop there, and the test turns that loop away.
 */
#include "scalar/srlcd.hpp"

#include "dependence/dependence_arcs.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "parallel/parloop.hpp"
#include "scalar/srlcd_decide.hpp"

namespace lor {

namespace {

void refuse(statement_record* s, const char* reason) { msg_report_stmt_p1(msg_srlcd_refused, s, cs(reason)); }

// Both ends count. The ranges below rest on the numeric order of the kind constants, so a kind
// inserted between two ends joins that range.
bool in(int32_t k, int32_t low, int32_t high) { return k >= low && k <= high; }

// The reason a statement kind stands in the way; nil when it passes.
const char* kind_reason(int32_t k) {
  // The first match gives the text, so the order of these tests matters wherever ranges overlap.
  if (k == stmt_kind_none) return "unknown statement";
  if (in(k, stmt_kind_goto, stmt_kind_assigned_goto_list)) return "cannot handle conditional branches";
  if (in(k, stmt_kind_call, stmt_kind_call3)) return "call statement";
  if (in(k, stmt_kind_pause, stmt_kind_stop)) return "control statement";
  if (k == stmt_kind_reserved || in(k, stmt_kind_parallel_sections, stmt_kind_unit_end) ||
      in(k, stmt_kind_send_sync, stmt_kind_end_critical) ||
      in(k, stmt_kind_unknown_side_effects, stmt_kind_end_critical_section) ||
      in(k, stmt_kind_expression_statement, stmt_kind_f90_last))
    return "cannot handle";
  if (stmt_kind_is_io(k) || k == stmt_kind_discard) return "I/O statement";
  return nullptr;
}

}  // namespace

bool srlcd_loop_eligible(block_record* block) {
  bool eligible = block != srlcd_cleanup_loop() && block->block_kind == block_kind_wrapped_loop;
  statement_record* first = block->block_first;
  const struct {
    bool holds;
    const char* text;
  } loop_conditions[] = {
      {(block->block_flags & block_flag_early_exit) != 0, "has exits"},
      {(block->block_flags & block_flag_entered_from_outside) != 0, "is non-standard"},
      {(block->block_flags & block_flag_extended_range) != 0, "has extended range"},
      {(block->block_flags2 & (block_flag2_no_srlcd | block_flag2_not_optimized)) != 0, "not allowed"},
      {(block->feature_flags & feature_scalaropt_2) == 0, "not allowed"},
  };
  // The loop conditions are reported for every DO loop, the cleanup loop included, but not for
  // the other leaf blocks (a unit without loops, a box): they carry no loop to report on.
  const bool passed_first = eligible;
  for (const auto& c : loop_conditions)
    if (c.holds && block_kind_is_do_loop(block->block_kind) && first != nullptr) eligible = false, refuse(first, c.text);
  // A loop refused for a flag or option gets no statement messages; the scan below is only for
  // loops that are still eligible.
  if (!passed_first || !eligible) return false;
  // The scan starts at the DO statement, so calls in its bounds count too, and it stops before
  // block_last.
  for (statement_record* s = first; s != nullptr && s != block->block_last; s = s->lexical_succ) {
    if (expr_holds_call(s->stmt_expression, call_meaning::function))
      eligible = false, refuse(s, "statement has function call(s)");
    const int32_t k = s->type_of_statement;
    if (const char* reason = k < stmt_kind_assert ? kind_reason(k) : nullptr) eligible = false, refuse(s, reason);
    // Branching is accepted from the IF kinds listed, or from the DO statement with exactly two
    // successors; with three, even the DO statement is refused.
    if (s->flow_succ_count >= 2) {
      const bool passes = (s == first && s->flow_succ_count == 2) || k == stmt_kind_logical_if ||
                          k == stmt_kind_end_logical_if || k == stmt_kind_block_if || k == stmt_kind_else_if ||
                          k == stmt_kind_end_if;
      if (!passes) eligible = false, refuse(s, "not allowed");
    }
  }
  return eligible;
}

void srlcd_walk_blocks(block_record* block) {
  // block_next is read after the treatment, so a remainder loop linked in behind b would be
  // visited as well; the eligibility test recognises it by its pointer.
  for (block_record* b = block; b != nullptr; b = b->block_next) {
    if (b->block_inner != nullptr) srlcd_walk_blocks(b->block_inner);
    // The temporaries of a loop under a user's directive would be shared among its threads.
    else if (!block_under_directive(b) && srlcd_loop_eligible(b)) srlcd_treat_loop(b);
  }
}

void srlcd_phase() {
  Lqqmrk();
  dep_arcs_module_init();
  // Remembers which modules were already up, so that the end of the phase clears only those it
  // initialised itself and a caller's state survives.
  const bool lists = looplist_initialised(), pool = temp_pool_initialised(), kit = parloop_initialised(),
             utilities = globalutil_initialised();
  if (!utilities) globalutil_module_init();
  if (!lists) looplist_init();
  if (!pool) temp_pool_init();
  if (!kit) parloop_init();
  srlcd_cleanup_loop() = nullptr;
  srlcd_walk_blocks(current_unit_globals.root_block);
  srlcd_cleanup_loop() = nullptr;
  if (!kit) parloop_clear_initialised();
  if (!pool) temp_pool_clear_initialised();
  if (!lists) looplist_clear_initialised();
  heap_release();
}

}  // namespace lor
