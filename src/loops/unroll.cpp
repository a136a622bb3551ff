// Unroll: the unrolling pass and the choice of the unroll amount (see the header).
#include "loops/unroll.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "loops/loop_clauses.hpp"
#include "loops/stmttree.hpp"
#include "loops/temputil.hpp"
#include "loops/unroll_candidate.hpp"
#include "loops/unrolled_reductions.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/parloop.hpp"

namespace lor {

// The entries stand in the order of the refusal enumerators below, because report() uses the
// enumerator as the index. A new reason needs its text here and its enumerator at the same
// position, or every later reason prints the wrong words.
const unroll_refusal_text unroll_refusal_texts[26] = {
    {"loop is", "nonANSI"},          {"scalar optimize", "< 2"},
    {"one-trip loop", "language"},   {"loop has", "unsigned bounds"},
    {"exit from", "loop"},           {"loop index", "is a function"},
    {"lower bound", "is not INTEGER"}, {"upper bound", "is not INTEGER"},
    {"increment", "is not INTEGER"}, {"trip count", "is zero"},
    {"it is inside", "vector loop"}, {"it is inside", "concurrent/vector loop"},
    {"heuristic cannot", "select method"}, {"branching is", "nonstructured"},
    {"intrinsics or", "functions"},  {"it contains", "label assignment"},
    {"it contains", "assigned goto within loop"}, {"it contains", "CALL"},
    {"it contains", "synchronization"}, {"it contains", "I/O"},
    {"expensive", "intrinsic"},      {"no executable", "statements"},
    {"of user", "functions"},        {"of intrinsic", "functions"},
    {"compiler", "will unroll"},     {"of heuristic", "recommendation"},
};

namespace {

// Each value is an index into unroll_refusal_texts: r_nonansi is 0 and r_recommendation is 25, the
// last of the 26 entries.
enum refusal : int32_t {
  r_nonansi, r_scalaropt, r_one_trip, r_unsigned, r_exit, r_index_function, r_lower, r_upper, r_step, r_zero_trip,
  r_in_vector, r_in_concurrent, r_no_method, r_branching, r_calls, r_label_assignment, r_assigned_goto, r_call,
  r_sync, r_io, r_expensive, r_no_executable, r_user_functions, r_intrinsic_functions, r_compiler, r_recommendation,
};
// Kept outside the table, so it has no enumerator and goes through the overload of report() that
// takes the text itself.
const unroll_refusal_text not_default_integer = {"loop index", "is not default INTEGER"};

// The message is attached to the loop's first statement, and the two halves of the text are passed
// as separate parameters.
void report(const block_record* loop, const unroll_refusal_text& t) {
  msg_report_stmt_p2(msg_unroll_not_done, loop->block_first, cs(t.first), cs(t.second));
}
void report(const block_record* loop, refusal r) { report(loop, unroll_refusal_texts[r]); }

// The choice's module state, cleared at each call.
struct choice_state {
  int32_t method = 0;
  int32_t index = 0;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  // lower_value, upper_value and trip mean something only while the matching known flag is true.
  bool lower_known = false, lower_is_one = false, upper_known = false, trip_known = false;
  int32_t lower_value = 0, upper_value = 0, trip = 0;
  // complete says that the amount equals the whole constant trip count. caller_flag is only
  // carried from the record and back again.
  bool complete = false, caller_flag = false;
  // stop is set by an expensive intrinsic and cuts the expression scan short. The other flags
  // gather over the whole body and are judged by unroll_heuristic after the scan.
  bool stop = false, has_executable = false, has_non_assignment = false, user_function = false,
       special_intrinsic = false;
};
// One instance is shared by the refusal checks, the scans and the heuristic, so choices cannot be
// nested or run in parallel. unroll_choose_amount resets it before each loop.
choice_state choice;

bool integer_code(const expression_node* e) { return e != nullptr && loop_integer_type(e->type); }

// Walks one expression and records in choice what kinds of calls it holds. It returns nothing:
// callers look at stop, user_function and special_intrinsic afterwards.
void scan_expression(const expression_node* e) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_call) {
    choice.user_function = true;
    // For a call only the right operand, not the left, is searched for further calls.
    if (!choice.stop) scan_expression(e->right_node());
    return;
  }
  if (op == op_intrinsic_call) {
    // For this operator the left operand is a plain number, the intrinsic's code, and not a node
    // to walk.
    const int32_t code = e->left_value();
    if (unroll_intrinsic_is_expensive(code)) choice.stop = true;
    if (!choice.stop) scan_expression(e->right_node());
    std::uint32_t flags = 0;
    intrinsic_flags(code, flags);
    // Either of the two bits is enough to mark the intrinsic, which later refuses the loop. This
    // is looked up even after stop is set.
    if ((flags & (0x40000u | 0x10000u)) != 0) choice.special_intrinsic = true;
    return;
  }
  if (op == op_function_call) {
    if (!choice.stop) scan_expression(e->right_node());
    const expression_node* f = e->left_node();
    // The call passes only if its left operand is a reference to a symbol flagged as a builtin
    // routine. The tests run in this order so that the symbol is fetched only for a non-null
    // reference node.
    if (f == nullptr || !op_is_reference(f->type_of_operation) ||
        (sym_fetch(f->right_value())->flags & flag_builtin_routine) == 0)
      choice.special_intrinsic = true;
    return;
  }
  if (op_has_left(op)) scan_expression(e->left_node());
  if (op_has_right(op) && !choice.stop) scan_expression(e->right_node());
}

// True when the symbol occurs anywhere below an address operator, not only as its direct operand.
// Other operators are searched on both sides.
bool takes_address_of(const expression_node* e, int32_t symbol) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_address && expr_references_symbol(symbol, e->right_node())) return true;
  return (op_has_left(op) && takes_address_of(e->left_node(), symbol)) ||
         (op_has_right(op) && takes_address_of(e->right_node(), symbol));
}

// Tests two ranges of statement kinds, so it depends on the order of the kind constants. A kind
// placed inside either range counts as I/O.
bool io_kind(int32_t k) {
  return (k >= stmt_kind_punch && k <= stmt_kind_write) || (k >= stmt_kind_decode && k <= stmt_kind_rewind);
}

// The body scan of the heuristic; true when it refused (and reported).
bool scan_body(block_record* loop) {
  // Only the statements strictly between the block's first and last are looked at, so the loop's
  // own header and end do not count as body.
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    switch (k) {
      case stmt_kind_assign_label: report(loop, r_label_assignment); return true;
      // Control flow alone does not refuse the loop here. These kinds do not count as executable
      // either, so a body made up of nothing else ends in the "no executable statements" refusal.
      case stmt_kind_goto: case stmt_kind_computed_goto: case stmt_kind_two_way_if: case stmt_kind_arithmetic_if:
      case stmt_kind_two_way_if2: case stmt_kind_do: case stmt_kind_forall: case stmt_kind_forall2:
      case stmt_kind_doall: case stmt_kind_cloop: case stmt_kind_doacross: case stmt_kind_do_reduction:
      case stmt_kind_do_recurrence: case stmt_kind_do_while: choice.has_non_assignment = true; break;
      case stmt_kind_assigned_goto:
      case stmt_kind_assigned_goto_list:
        // An assigned goto refuses the loop only when one of its recorded targets lies directly in
        // this loop's block. The null test covers empty successor slots.
        for (int32_t n = 0; n < s->flow_succ_count; ++n)
          if (s->flow_succs[n] != nullptr && s->flow_succs[n]->block == loop) {
            report(loop, r_assigned_goto);
            return true;
          }
        choice.has_non_assignment = true;
        break;
      case stmt_kind_call: report(loop, r_call); return true;
      case stmt_kind_send_sync: case stmt_kind_wait_sync: report(loop, r_sync); return true;
      // These kinds leave no trace in choice: they are neither executable work nor a reason
      // against interleaving.
      case stmt_kind_continue: case stmt_kind_null: case stmt_kind_target: break;
      default:
        if (io_kind(k)) {
          report(loop, r_io);
          return true;
        }
        if (k != stmt_kind_assignment) choice.has_non_assignment = true;
        scan_expression(s->stmt_expression);
        // stop is tested after each statement, so the first expensive intrinsic ends the scan and
        // is reported once.
        if (choice.stop) {
          report(loop, r_expensive);
          return true;
        }
        // The range test keeps declarations and other nonexecutable kinds from making an otherwise
        // empty body look worth unrolling.
        if (k >= stmt_kind_none && k < stmt_kind_first_nonexecutable) choice.has_executable = true;
    }
  }
  return false;
}

// Climbs from the loop's parent outwards and returns the nearest forall or doall group. r is
// written only when a block is found, so the caller's start value survives a null result.
block_record* enclosing_refusal(const block_record* loop, refusal& r) {
  for (block_record* b = loop->block_outer; b != nullptr; b = b->block_outer) {
    if (b->block_kind == block_kind_forall) return r = r_in_vector, b;
    if (b->block_kind == block_kind_doall_group) return r = r_in_concurrent, b;
  }
  return nullptr;
}

}  // namespace

// The search is linear, so the list need not stay sorted.
bool unroll_intrinsic_is_expensive(int32_t code) {
  static constexpr int32_t codes[] = {23,  36,  104, 114, 175, 190, 462, 463, 468, 470,
                                      478, 480, 512, 521, 593, 611, 635, 639, 651, 657};
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// Divides and multiplies back: 12 by 4 gives 3 and 12 again, so true, while 12 by 5 gives 2 and
// 10, so false. A zero divisor or a failed safe operation also gives false.
bool unroll_divides_exactly(int32_t trip, int32_t divisor) {
  int32_t quotient = 0, product = 0;
  return divisor != 0 && safe_divide(quotient, trip, divisor) && safe_multiply(product, quotient, divisor) &&
         product == trip;
}

// Holds only for an innermost block whose work count is strictly below the smaller of its own
// threshold and the cap. With a threshold of 50 and a cap of 40, a count of 39 qualifies and 40
// does not.
bool unroll_compiler_will_unroll(const block_record* analysis, int32_t count, int32_t cap_threshold) {
  const int64_t threshold = std::min<int64_t>(analysis->unroll3, cap_threshold);
  return analysis->block_inner == nullptr && threshold > count;
}

// Walks backwards from the statement before last, passing over loop ends, no-ops, kinds outside
// the executable range and labels with fewer than two predecessors. It never goes beyond first,
// which is returned when nothing else qualifies.
statement_record* unroll_last_body_statement(statement_record* first, statement_record* last) {
  for (statement_record* s = last->lexical_pred; s != nullptr; s = s->lexical_pred) {
    const int32_t k = s->type_of_statement;
    const bool passed = k == stmt_kind_enddo || k == stmt_kind_end_do || k == stmt_kind_continue ||
                        k == stmt_kind_null || k < stmt_kind_none || k > stmt_kind_assignment2 ||
                        (k == stmt_kind_target && s->flow_pred_count < 2);
    if (!passed || s == first) return s;
  }
  return first;
}

// True means the loop must stay as it is. Some refusals are silent and others report a reason. On
// the way it fills choice with the index, bounds, step and trip count that unroll_heuristic relies
// on, so it must run first.
bool unroll_refusal_checks(block_record* loop, int32_t& amount, block_record* analysis) {
  amount = 0;
  if ((loop->block_flags2 & block_flag2_not_optimized) != 0) return true;
  if ((loop->block_flags & block_flag_entered_from_outside) != 0) return report(loop, r_nonansi), true;
  if ((loop->feature_flags & feature_scalaropt_2) == 0) return report(loop, r_scalaropt), true;
  if ((loop->block_flags2 & block_flag2_zero_trip) == 0) return report(loop, r_one_trip), true;
  if ((loop->block_flags & block_flag_guarded) != 0) return report(loop, r_unsigned), true;
  // Unlike the body scans, this walk includes the block's first and last statements, and one
  // protected statement anywhere refuses the loop without a message.
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    if ((s->stmt_flags & stmt_flag_protected) != 0) return true;
    if (s == loop->block_last) break;
  }
  // A loop under a user's directive keeps its form, and temporaries made for it would be shared
  // among the directive's threads.
  if (block_under_directive(loop)) return true;
  // Interleaving needs a mark that every direction is =, which no loop bit of this IR gives.
  choice.method = unroll_method_plain;
  statement_record* last = unroll_last_body_statement(loop->block_first, loop->block_last);
  // A last body statement without a flow successor never leads on to the next iteration, so copies
  // placed after it would not be reached.
  if (last == nullptr || last->flow_succ_count == 0) return report(loop, r_exit), true;
  // The control data comes from the analysis block, which may differ from the loop itself. The
  // index must be a valid symbol number before sym_fetch below may use it.
  do_loop_control(analysis->block_first, choice.index, choice.lower, choice.upper, choice.step);
  if (choice.index < 1 || choice.lower == nullptr || choice.upper == nullptr) return report(loop, r_no_method), true;
  const symbol_record* index = sym_fetch(choice.index);
  // The default integer is the IR's int (14): a wider index is refused.
  if (loop_integer_type(index->type) && index->type > 14) return report(loop, not_default_integer), true;
  if (index->symbol_class == sym_class_function) return report(loop, r_index_function), true;
  // A body that takes the index's address needs the index itself in every copy: the copies'
  // index + k has no address.
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ)
    if (takes_address_of(s->stmt_expression, choice.index)) return true;
  if (!integer_code(choice.lower)) return report(loop, r_lower), true;
  if (!integer_code(choice.upper)) return report(loop, r_upper), true;
  // A missing step is accepted, whereas a missing lower or upper bound was refused above.
  if (choice.step != nullptr && !integer_code(choice.step)) return report(loop, r_step), true;
  choice.lower_known = expr_constant_value(choice.lower, choice.lower_value, 0);
  choice.lower_is_one = choice.lower_known && choice.lower_value == 1;
  choice.upper_known = expr_constant_value(choice.upper, choice.upper_value, 0);
  // Needs the bounds and step already checked as integers. The result decides later between
  // complete unrolling and the search for an exact divisor.
  choice.trip_known = do_trip_count(choice.lower, choice.upper, choice.step, choice.trip);
  // A constant count of no trip (a negative count runs none either) refuses the loop.
  if (choice.trip_known && choice.trip <= 0) return report(loop, r_zero_trip), true;
  // Only innermost loops go on to the heuristic, and a loop with inner blocks is refused without a
  // message.
  if (loop->block_inner != nullptr) return true;
  switch (loop->block_kind) {
    case block_kind_wrapped_loop: {
      refusal r = r_in_vector;
      // A wrapped loop is refused when any enclosing block is a forall or a doall group. The doall
      // case below makes no such test.
      if (enclosing_refusal(loop, r) != nullptr) return report(loop, r), true;
      return false;
    }
    case block_kind_doall: return false;
    case block_kind_reduction:
      // With the switch off, a reduction loop falls through to the default refusal.
      if (switch_block.unroll_reductions != 0) return false;
      [[fallthrough]];
    default: return report(loop, r_no_method), true;
  }
}

// Returns the unroll amount. Each refusal returns 1 and sets the method to not unrolled, so
// callers must look at the method to tell a refusal from a computed amount of 1.
int32_t unroll_heuristic(block_record* loop, int32_t amount_given, int32_t cap_maximum, int32_t cap_budget,
                         int32_t cap_threshold, block_record* analysis) {
  (void)amount_given;
  int32_t count = 0, calls = 0;
  par_estimate_work(loop, count, calls, nullptr, nullptr, nullptr);
  const int32_t weight = std::max(count, 0);
  // The figure packs two numbers: the amount times 1000000 plus the weight, so amount 4 and weight
  // 250 give 4000250. It is preset here with amount 1 so that a refusal below leaves a valid
  // figure.
  if (loop->orig_loop != nullptr) loop->orig_loop->unroll_figure = weight + 1000000;
  auto refuse = [&](refusal r) {
    choice.method = unroll_method_not_unrolled;
    report(loop, r);
    return 1;
  };
  // An early exit alone does not refuse the loop; the index must also be in the block's set.
  if ((loop->block_flags & block_flag_early_exit) != 0 && block_set_contains(choice.index, loop))
    return refuse(r_branching);
  if (calls > 0) return refuse(r_calls);
  // scan_body has already reported its reason, so refuse() is not used here, which would print a
  // second message.
  if (scan_body(loop)) return choice.method = unroll_method_not_unrolled, 1;
  if (switch_block.interleave_mode != 0 && choice.has_non_assignment) choice.method = unroll_method_plain;
  // These flags are complete only after scan_body has run to its end, so the tests must follow it.
  if (!choice.has_executable) return refuse(r_no_executable);
  if (choice.user_function) return refuse(r_user_functions);
  if (choice.special_intrinsic) return refuse(r_intrinsic_functions);
  if (unroll_compiler_will_unroll(analysis, count, cap_threshold)) return refuse(r_compiler);
  const int64_t budget = std::min<int64_t>(loop->unroll2, cap_budget);
  // The budget is shared out over the work of one iteration: 100 with a count of 30 gives 3. A
  // count of zero is taken as 1, and a budget smaller than the count still gives 1.
  int64_t a = std::max<int64_t>(budget / std::max(count, 1), 1);
  a = std::min<int64_t>(a, std::min<int64_t>(loop->unroll, cap_maximum));
  a = std::min<int64_t>(a, switch_block.unroll_max_amount);
  // The limits above may be zero or negative, so the amount can fall to 0 but not below.
  int32_t amount = static_cast<int32_t>(std::max<int64_t>(a, 0));
  if (choice.trip_known && amount > 1) {
    int32_t twice = 0;
    // When two copies of the unrolled body would cover all trips, the loop is unrolled completely.
    // Amount 8 with 16 trips becomes 16, beyond the limits applied above, while 17 trips go on to
    // the divisor search. A doubling that overflows also counts as complete.
    if (!safe_multiply(twice, amount, 2) || twice >= choice.trip) {
      choice.complete = true;
      amount = choice.trip;
    } else if (!unroll_divides_exactly(choice.trip, amount)) {
      // The search may move the amount by up to 35 percent, rounded down: 8 gives 280 / 100 = 2,
      // so 6 to 10 are tried.
      const int32_t r = amount * 35 / 100;  // amount is at most 100 here
      int32_t found = 0;
      // Larger amounts are tried first and the nearest one wins. With amount 8 and 30 trips, 9
      // fails and 10 is taken.
      for (int32_t d = 1; d <= r && found == 0; ++d)
        if (unroll_divides_exactly(choice.trip, amount + d)) found = amount + d;
      // Smaller amounts are tried only when no larger one divides, and never down to 1. With
      // amount 8 and 21 trips, 9 and 10 fail and 7 is taken.
      for (int32_t d = 1; d <= r && found == 0 && amount - d > 1; ++d)
        if (unroll_divides_exactly(choice.trip, amount - d)) found = amount - d;
      // Without an exact divisor the amount stays: 8 with 23 trips remains 8, and the trips do not
      // divide evenly.
      if (found != 0) amount = found;
    }
  } else if (!choice.trip_known && analysis->block_number_word > 0 &&
             static_cast<int64_t>(analysis->block_number_word) < 2 * static_cast<int64_t>(amount) &&
             (loop->block_flags2 & block_flag2_estimate_usable) != 0) {
    // Without a constant trip count, a usable positive estimate below twice the amount refuses the
    // loop: for amount 8, estimates 1 to 15 do so.
    return refuse(r_recommendation);
  }
  // Replaces the preset figure by the final amount. The product is formed in 64 bits.
  if (loop->orig_loop != nullptr) loop->orig_loop->unroll_figure = weight + static_cast<int64_t>(amount) * 1000000;
  return amount;
}

// Decides one loop and stores the result in its record; the loop is not unrolled here. The checks
// fill choice, the heuristic turns it into an amount, and the copies below hand it to
// unroll_apply_all.
void unroll_choose_amount(unroll_candidate& record, int32_t cap_maximum, int32_t cap_budget, int32_t cap_threshold,
                          block_record* analysis) {
  choice = choice_state{};
  choice.method = record.method;
  choice.trip_known = record.trip_known;
  choice.complete = record.complete;
  choice.caller_flag = record.caller_flag;
  // Without a separate analysis block, the loop serves as its own.
  if (analysis == nullptr) analysis = record.loop;
  if (unroll_refusal_checks(record.loop, record.amount, analysis)) {
    // After a refusal by the checks the amount is 0 and the bounds, index and trip fields of the
    // record keep their earlier values.
    record.method = unroll_method_not_unrolled;
    return;
  }
  record.amount = unroll_heuristic(record.loop, record.amount, cap_maximum, cap_budget, cap_threshold, analysis);
  // This is reached after a heuristic refusal too; then the method copied is not unrolled and the
  // amount is 1.
  record.method = choice.method;
  record.lower_known = choice.lower_known;
  record.lower_is_one = choice.lower_is_one;
  record.upper_known = choice.upper_known;
  record.trip_known = choice.trip_known;
  record.lower_value = choice.lower_value;
  record.upper_value = choice.upper_value;
  record.trip_count = choice.trip;
  record.complete = choice.complete;
  record.caller_flag = choice.caller_flag;
  record.index_symbol = choice.index;
  record.lower_bound = choice.lower;
  record.upper_bound = choice.upper;
}

// --- The pass. ---

namespace {

// The second test is a range over the block kinds, so it depends on the order of those constants.
bool counts_as_candidate(int32_t kind) {
  return kind == block_kind_wrapped_loop || (kind >= block_kind_forall && kind <= block_kind_recurrence);
}

}  // namespace

// Uses the same walk and the same test as unroll_fill_candidates, and the two must stay in step:
// this count sizes the array which that function fills without a bounds check.
int32_t unroll_count_candidates(block_record* first) {
  int32_t n = 0;
  blocks_walk_preorder(first, [&](block_record* b) { n += counts_as_candidate(b->block_kind) ? 1 : 0; });
  return n;
}

// Writes from records[counter] onwards in preorder and leaves counter one past the last record.
// WHILE loops take no record and are only reported.
void unroll_fill_candidates(int32_t& counter, block_record* first, unroll_candidate* records) {
  blocks_walk_preorder(first, [&](block_record* b) {
    if (counts_as_candidate(b->block_kind)) {
      unroll_candidate_init(records[counter++], b);
    } else if (b->block_kind == block_kind_while) {
      report(b, unroll_refusal_text{"WHILE loops", "are not unrolled"});
    }
  });
}

void unroll_prepare_interleave(unroll_candidate* records, int32_t count) {
  // The module is started only if it is not running, and then also ended here, so a caller's own
  // session stays open.
  const bool ran = !stmttree_initialised();
  if (ran) stmttree_module_init();
  for (int32_t n = 0; n < count; ++n) {
    unroll_candidate& r = records[n];
    if (r.amount > 1 && r.method == unroll_method_interleaved) {
      statement_record* out = nullptr;
      stmttree_rewrite_statements(r.loop->block_first, r.loop->block_last, out, true, true, true,
                                  switch_block.interleave_group_size / 2);
    }
    // Runs after each record, rewritten or not, so temporaries from one loop are not carried into
    // the next.
    temp_release_all();
  }
  if (ran) stmttree_clear_initialised();
}

// Carries out the stored decisions in record order. Each helper module is started if needed before
// the first loop is touched.
void unroll_apply_all(unroll_candidate* records, int32_t count) {
  const bool ran_temps = !temp_pool_initialised();
  if (ran_temps) temp_pool_init();
  const bool ran_temputil = !temputil_initialised();
  if (ran_temputil) temputil_module_init();
  const bool ran_parkit = !parkit_initialised();
  if (ran_parkit) parkit_module_init();
  const bool ran_parloop = !parloop_initialised();
  if (ran_parloop) parloop_init();
  // Scratch values left by earlier work are zeroed on blocks and statements before the candidates
  // are applied.
  block_fill_scratch1(0);
  stmt_fill_scratch1(0);
  for (int32_t n = 0; n < count; ++n) {
    unroll_candidate& r = records[n];
    // The reason was dealt with when the amount was chosen, so no message is given here.
    if (r.method == unroll_method_not_unrolled) continue;
    if (r.amount == 1)
      report(r.loop, unroll_refusal_text{"heuristic says", "size is ok asis"});
    else if (r.method != unroll_method_none)
      unroll_apply_candidate(r);
    else
      report(r.loop, unroll_refusal_text{"no unroll method", "selected"});
  }
  // Runs once after all candidates, while the helper modules are still initialised.
  parloop_fix_one_trip_loops(1);
  if (ran_parloop) parloop_clear_initialised();
  if (ran_parkit) parkit_clear_initialised();
  if (ran_temputil) temputil_clear_initialised();
  // The pool's flag is cleared whoever started it, so its next user starts it afresh.
  temp_pool_clear_initialised();
  (void)ran_temps;
}

// Runs the pass over the current unit: collect the candidates, choose all amounts, prepare
// interleaving if switched on, then apply. A unit without a root block or without candidates
// returns early, and in the latter case its WHILE loops are not reported either.
void unroll_loops_phase() {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  const int32_t n = unroll_count_candidates(root);
  if (n == 0) return;
  // Both early returns stand before this call, so whenever it is made, heap_release at the end is
  // reached as well.
  Lqqmrk();
  // The size is fixed before filling, since the helpers work on the raw array.
  std::vector<unroll_candidate> records(static_cast<size_t>(n));
  int32_t counter = 0;
  unroll_fill_candidates(counter, root, records.data());
  const bool ran_looplist = !looplist_initialised();
  if (ran_looplist) looplist_init();
  const bool ran_temps = !temp_pool_initialised();
  if (ran_temps) temp_pool_init();
  // Unlike the other modules, this one is left initialised when the pass ends.
  if (!globalutil_initialised()) globalutil_module_init();
  // Every amount is chosen before the first loop is unrolled, so no decision depends on copies
  // made for another loop. A null analysis block makes each loop its own.
  for (unroll_candidate& r : records) unroll_choose_amount(r, unroll_no_cap, unroll_no_cap, unroll_no_cap, nullptr);
  if (switch_block.interleave_mode != 0 && switch_block.unroll_interleave_rewrite != 0)
    unroll_prepare_interleave(records.data(), n);
  // Must follow the interleave step, which rewrites the loop bodies while the records still
  // describe loops that have not been unrolled.
  unroll_apply_all(records.data(), n);
  if (ran_temps) temp_pool_clear_initialised();
  if (ran_looplist) looplist_clear_initialised();
  heap_release();
}

}  // namespace lor
