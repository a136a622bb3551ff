/*
 * Decides which loops of a program unit keep their marks as candidates for vector or concurrent
 * form, and stores in the loop records why the others lose them. The unit entry numbers the
 * statements and starts a recursive walk of the block tree, which handles inner blocks before the
 * block that holds them, so that an excluded child can exclude its parents. Each remaining DO loop
 * is screened statement by statement, nested loops included, with expressions handed to the
 * screens of cand_screens. Results come back through the shared pass state and the reason
 * recorders, which must be preset before a loop is screened and read before the next one.
 * Statement flags, block flags and loop records carry the outcome out of the pass.
 */
#include "parallel/candidate_screen.hpp"

#include <cstring>

#include "dependence/address_taken.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "parallel/cand_screens.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/loop_reasons.hpp"

namespace lor {

namespace {

enum : int32_t {
  reason_disabled = 3,
  reason_asserted_serial = 4,
  reason_branch = 6,
  // Also given for PAUSE, STOP and a switch statement with fewer than two flow successors; the
  // parameter is then the statement kind.
  reason_io = 7,
  // Shared by several cases: IF ranges while the IF switch is off, DO WHILE loops, statement kinds
  // with no case of their own, and attribute conflicts. The parameter is 0, the statement kind or
  // the conflicting symbol accordingly.
  reason_statement = 9,
  reason_call = 16,
  reason_goto = 19,
  reason_not_inner = 20,
  reason_index_type = 21,
  reason_inner_structure = 22,
  reason_alternate_returns = 29,
};

constexpr int32_t msg_branch_targets = 230903;  // "This statement prevents optimization of loops at its branch targets."

// The directive marks and levels the walk reads (see the header).
constexpr std::uint32_t serial_here = block_flag2_directive_inside;
constexpr std::uint32_t calls_concurrent_mark = block_flag2_option34;
constexpr std::uint32_t disabled_region = block_flag2_not_optimized;
constexpr std::uint32_t ipa_excluded = block_flag_expanded_routine;
constexpr std::uint32_t optimization_enabled = feature_optimize_1;
constexpr std::uint32_t outer_switch_enabled = feature_optimize_2;
constexpr std::uint32_t second_switch_enabled = feature_optimize_3;
// The option-level bit that a loop never optimized loses with its five low level bits.
constexpr std::uint32_t never_optimized_cleared = 0x8000;

void note_v(int32_t code, int32_t p, bool innermost, bool all) { cand_note_not_vector(code, p, innermost, all, nullptr); }
void note_c(int32_t code, int32_t p, bool innermost, bool all) { cand_note_not_concurrent(code, p, innermost, all); }
// The star forms record only while the pass screens for their kind. The plain forms record under
// any switch, so a caller picks between them on purpose.
void note_v_star(int32_t code, int32_t p, bool innermost, bool all) {
  if (cand_vectorizing()) note_v(code, p, innermost, all);
}
void note_c_star(int32_t code, int32_t p, bool innermost, bool all) {
  if (cand_concurrentizing()) note_c(code, p, innermost, all);
}
// Both kinds, each only while screening for it; scope A.
void note_both_all(int32_t code, int32_t p) {
  note_v_star(code, p, false, true);
  note_c_star(code, p, false, true);
}

// A block counts as inside itself, and a null inner block is inside nothing. Callers rely on the
// latter: a flow edge to a statement without a block is treated as leaving or entering the loop.
bool block_inside(const block_record* inner, const block_record* outer) {
  for (const block_record* b = inner; b != nullptr; b = b->block_outer) {
    if (b == outer) return true;
  }
  return false;
}

void clear_candidate_marks(block_record* b) { b->block_flags &= ~block_flags_parallel_candidates; }

// Both reasons of the block's loop record, with their statements and parameters cleared.
void set_loop_reasons(block_record* b, int32_t reason) {
  original_loop_record* o = b->orig_loop;
  if (o == nullptr) return;
  o->vector_reason = reason;
  o->concurrent_reason = reason;
  o->statement_words[0] = 0;
  o->statement_words[1] = 0;
  o->vector_reason_parameter = 0;
  o->concurrent_reason_parameter = 0;
}

void queue_on_first_statement(block_record* b, int32_t reason) {
  if (b->block_first != nullptr) cand_report_reason(b->block_first, reason, 0, false, false, nullptr);
}

// The index reference of a DO chain's first cell, or nil.
const expression_node* first_index_reference(const expression_node* chain) {
  // Looks at the first cell only and accepts any reference operator, unlike
  // cand_loop_index_symbol, which searches along the chain and accepts one operator.
  if (chain == nullptr || chain->type_of_operation != op_do_index) return nullptr;
  const expression_node* ref = chain->left.node();
  return ref != nullptr && op_is_reference(ref->type_of_operation) ? ref : nullptr;
}

// The first reason of one kind stored in the loop record: reason, statement (by number) and
// parameter. A loop that gave no reason keeps the one its record holds (an inner loop asserted
// serial with its enclosing loops, or a loop never optimized inside it, may have set it).
void store_first_reason(block_record* b, const cand_first_reason& r, bool vector) {
  original_loop_record* o = b->orig_loop;
  if (o == nullptr || r.code == 0) return;
  // The record keeps a statement number rather than a pointer, with 0 for no statement.
  const std::intptr_t statement = r.statement != nullptr ? stmt_ptr_to_num(r.statement, true) : 0;
  if (vector) {
    o->vector_reason = r.code;
    o->statement_words[0] = statement;
    o->vector_reason_parameter = r.parameter;
  } else {
    o->concurrent_reason = r.code;
    o->statement_words[1] = statement;
    o->concurrent_reason_parameter = r.parameter;
  }
}

// The code test matters because a kind that is not screened for starts with both scopes set and
// code 0; without it that preset would pass for a real reason.
bool loop_level(const cand_first_reason& r) { return r.code != 0 && (r.for_innermost_loop || r.for_all_loops); }

// The loop-level first reasons, once the recorders hold one.
void capture_loop_level_reasons() {
  // The first loop-level reason wins: once a code is held, later ones are ignored. This has to run
  // after every statement, before a later statement-level reason can replace the recorder's entry.
  // When it runs straight after the presets it also takes over reason 22, so an excluded child
  // stays the loop's stored reason whatever the screening finds afterwards.
  cand_pass_state& ps = cand_pass();
  const cand_reason_state& r = cand_reasons();
  if (ps.loop_vector.code == 0 && loop_level(r.vector)) ps.loop_vector = r.vector;
  if (ps.loop_concurrent.code == 0 && loop_level(r.concurrent)) ps.loop_concurrent = r.concurrent;
}

// The first reasons of one kind before a loop is screened: a child that is not a candidate
// presets reason 22 with the loop and enclosing scopes recorded; a kind not screened for starts
// with both scopes recorded.
void preset_first_reason(cand_first_reason& r, bool screening, bool child_excluded) {
  r = cand_first_reason{};
  if (!screening) {
    r.for_all_loops = true;
    r.for_innermost_loop = true;
  } else if (child_excluded) {
    r.code = reason_inner_structure;
    r.for_all_loops = true;
    r.for_innermost_loop = true;
  }
}

bool kind_in(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

bool is_if_opener(int32_t kind) {
  return kind_in(kind, {stmt_kind_logical_if, stmt_kind_block_if, stmt_kind_where, stmt_kind_where_block});
}
bool is_if_closer(int32_t kind) {
  return kind_in(kind, {stmt_kind_end_logical_if, stmt_kind_end_if, stmt_kind_end_logical_where, stmt_kind_end_where});
}

// Without the IF switch: every statement of the IF's range gets the statement-level reason 9,
// except those inside nested loops (their headers and ends included).
void mark_if_range(statement_record* s, const statement_record* stop) {
  // The recorder call carries no statement, so current_statement is moved to each statement before
  // its reason is noted and put back on the IF at the end. For IF, A=, DO, B=, ENDDO, ENDIF: the
  // IF and A= get reason 9, DO raises loops to 1 so B= is passed over, ENDDO brings it back to 0,
  // and ENDIF gets reason 9 and drops nesting to 0, which ends the scan.
  note_v(reason_statement, 0, false, false);
  int32_t nesting = 1;
  int32_t loops = 0;
  for (statement_record* t = s->lexical_succ; t != nullptr && t != stop && nesting > 0; t = t->lexical_succ) {
    current_unit_globals.current_statement = t;
    const int32_t k = t->type_of_statement;
    // Openers and closers are tested before the loop count, since nesting must balance at any
    // depth. They therefore get the reason even inside a nested loop.
    if (is_if_opener(k)) {
      note_v(reason_statement, 0, false, false);
      ++nesting;
    } else if (is_if_closer(k)) {
      note_v(reason_statement, 0, false, false);
      --nesting;
    } else if (kind_in(k, {stmt_kind_do, stmt_kind_forall, stmt_kind_forall2, stmt_kind_doall, stmt_kind_cloop,
                           stmt_kind_doacross, stmt_kind_do_reduction, stmt_kind_do_recurrence, stmt_kind_do_while})) {
      ++loops;
    } else if (kind_in(k, {stmt_kind_enddo, stmt_kind_end_forall, stmt_kind_end_doall, stmt_kind_endcloop,
                           stmt_kind_end_doacross, stmt_kind_end_do_reduction, stmt_kind_end_do_recurrence,
                           stmt_kind_end_do})) {
      --loops;
    } else if (loops == 0) {
      note_v(reason_statement, 0, false, false);
    }
  }
  current_unit_globals.current_statement = s;
}

// The statement's first two reasons of this statement (its scope cleared before it).
bool statement_reason_recorded(bool vector) {
  const cand_reason_state& r = cand_reasons();
  return vector ? r.vector.for_statement : r.concurrent.for_statement;
}

void count_as_screened_statement() {
  // Depends on for_statement having been cleared before the statement was screened. A statement
  // with a reason against one kind can still count for the other.
  if (!statement_reason_recorded(true)) cand_pass().vector_statement_seen = true;
  if (!statement_reason_recorded(false)) cand_pass().concurrent_statement_seen = true;
}

// An IF statement; returns the statement to go on with.
statement_record* screen_if(statement_record* s, const statement_record* stop) {
  constexpr std::uint32_t screened_whole = stmt_flag_conditional_assignment;
  // Must come before the condition is screened: the reason it leaves on the IF keeps an IF that is
  // screened whole from counting as a vector statement.
  if (switch_block.vector_if_switch == 0 && (s->stmt_flags & stmt_flags_no_if_range_check) == 0) mark_if_range(s, stop);
  // An IF with this flag is screened as one unit: only its condition is looked at, and the walk
  // resumes after the closer. The first closer met is taken as its own, so the flag presumes that
  // no other IF is nested in the range. With no closer before the loop's end, returning stop ends
  // the screening of the loop.
  if ((s->stmt_flags & screened_whole) != 0) {
    cand_screen_condition(s->stmt_expression);
    count_as_screened_statement();
    for (statement_record* t = s->lexical_succ; t != nullptr && t != stop; t = t->lexical_succ) {
      if (is_if_closer(t->type_of_statement)) return t->lexical_succ;
    }
    return const_cast<statement_record*>(stop);
  }
  expression_node* condition = s->stmt_expression;
  if (condition != nullptr && cand_in_logical_set(condition->type)) {
    cand_screen_condition(condition);
  } else {
    cand_screen_expr(condition, false);
  }
  return s->lexical_succ;
}

// A DO statement inside (or heading) the loop being screened.
void screen_do(statement_record* s) {
  cand_pass_state& ps = cand_pass();
  block_record* b = s->block;
  if (full_engine_loop_ordering() == 0 && b != nullptr && b->block_inner != nullptr)
    note_v_star(reason_not_inner, 0, false, true);
  cand_screen_expr(s->stmt_expression, false);
  // Level 0 stays reserved for the outside of the loop, so the loop's own DO fills level 1. The
  // level must be pushed after the DO's own expression has been screened, so that its bounds are
  // judged against the enclosing levels only.
  if (ps.depth + 1 < ps.level_capacity) {
    ++ps.depth;
    cand_loop_level& level = ps.levels[ps.depth];
    level = cand_loop_level{};
    if (cand_concurrentizing()) {
      // The mark is replaced, not merged with the outer one: a nested DO without it switches it
      // off until its end, when screen_loop_end restores the outer level's value.
      ps.calls_concurrent = b != nullptr && (b->block_flags2 & calls_concurrent_mark) != 0;
      level.calls_concurrent = ps.calls_concurrent ? 1 : 0;
    }
    level.index_symbol = cand_loop_index_symbol(s->stmt_expression);
    // The range check keeps the symbol fetch away from 0, which stands for no plain scalar index,
    // and from numbers past the symbol table.
    const bool known = level.index_symbol >= 1 && level.index_symbol <= sym_count();
    level.equivalence = known ? sym_fetch(level.index_symbol)->last_sym : 0;
  }
  const expression_node* index = first_index_reference(s->stmt_expression);
  // Index types outside 11..16 rule out both kinds for this loop and all enclosing ones; the
  // parameter is the statement kind, not the type.
  if (index != nullptr && !cand_in_integral_set(index->type)) {
    note_v_star(reason_index_type, s->type_of_statement, false, true);
    note_c_star(reason_index_type, s->type_of_statement, false, true);
  }
  // A nested DO in a disabled region affects the whole nest at once: its own marks go, the blocks
  // inside it and those around it are marked too, and both reasons are noted whatever the
  // switches.
  if (b != nullptr && (b->block_flags2 & disabled_region) != 0) {
    note_c(reason_disabled, s->type_of_statement, false, true);
    note_v(reason_disabled, s->type_of_statement, false, true);
    clear_candidate_marks(b);
    if (b->block_inner != nullptr) cand_mark_nested_serial(b->block_inner, reason_disabled);
    if (b->block_outer != nullptr) cand_mark_enclosing_serial(b->block_outer, reason_disabled);
  }
}

void screen_loop_end(const statement_record* s) {
  cand_pass_state& ps = cand_pass();
  // Undoes the push of screen_do, so pops have to match pushes. Say the outer loop carries the
  // calls-concurrent mark and the inner does not: levels 1 and 2 hold 1 and 0, and at the inner
  // end depth goes from 2 to 1 and the mark is on again. The end of the loop being screened does
  // not get here, because the statement loop stops in front of it.
  if (s->block == nullptr || s->block->block_kind != block_kind_wrapped_loop) return;
  if (ps.depth > 0) --ps.depth;
  if (cand_concurrentizing()) ps.calls_concurrent = ps.levels[ps.depth].calls_concurrent != 0;
}

void screen_call_statement(statement_record* s) {
  const block_record* b = s->block;
  const std::uint32_t marks = b != nullptr ? b->block_flags2 : 0;
  // Calls marked vector safe get no reason 16; their expression is screened like any other
  // instead. Two or more flow successors mean alternate returns, which still rule out vector form
  // and keep the call from counting as a concurrent statement.
  if ((marks & block_flag2_calls_vector_safe) != 0) {
    if (cand_concurrentizing() && s->flow_succ_count < 2) cand_pass().concurrent_statement_seen = true;
    if (s->flow_succ_count >= 2) note_v_star(reason_alternate_returns, 0, false, true);
    cand_screen_expr(s->stmt_expression, false);
    return;
  }
  // The callee's symbol becomes the parameter of reason 16, so that the message can name it; it
  // stays 0 when the call's left operand is not a plain reference.
  int32_t callee = 0;
  const expression_node* call = s->stmt_expression;
  if (call != nullptr && op_has_left(call->type_of_operation)) {
    const expression_node* left = call->left.node();
    if (left != nullptr && op_is_reference(left->type_of_operation)) callee = left->right_value();
  }
  note_v_star(reason_call, callee, false, true);
  // A calls-concurrent mark lifts the concurrency reason only; vector form is ruled out either
  // way. The call then counts as concurrent work, so a loop whose body is nothing but such calls
  // can remain a concurrent candidate.
  if ((marks & calls_concurrent_mark) == 0) {
    note_c_star(reason_call, callee, false, true);
  } else if (cand_concurrentizing()) {
    cand_pass().concurrent_statement_seen = true;
  }
}

void screen_assignment(statement_record* s) {
  // The statement is counted before the census runs, so the count reflects the expression screen
  // alone. A conflict found afterwards is recorded against the loop and all enclosing loops.
  cand_screen_expr(s->stmt_expression, false);
  count_as_screened_statement();
  const std::uint32_t marks = s->block != nullptr ? s->block->block_flags2 : 0;
  if ((marks & block_flag2_calls_vector_safe) != 0) return;
  const int32_t symbol = cand_find_attribute_conflict(s->stmt_expression);
  if (symbol == 0) return;
  note_v_star(reason_statement, symbol, false, true);
  if ((marks & calls_concurrent_mark) == 0) note_c_star(reason_statement, symbol, false, true);
}

// A labelled target: jumps into the loop from outside it.
void screen_target(statement_record* s, const block_record* loop) {
  // The reasons are noted once per target, while the message goes to each jump from outside. Two
  // outside GOTOs to one label give one pair of reasons and two messages. The scope is the
  // innermost loop, so enclosing loops are not ruled out by this.
  bool entered = false;
  for (int32_t i = 0; i < s->flow_pred_count; ++i) {
    statement_record* p = s->flow_preds[i];
    if (p == nullptr || block_inside(p->block, loop)) continue;
    if (!entered) {
      note_v_star(reason_branch, s->type_of_statement, true, false);
      note_c_star(reason_branch, s->type_of_statement, true, false);
      entered = true;
    }
    msg_report_stmt(msg_branch_targets, p);
  }
}

// One statement of the loop by its kind; returns the statement to go on with.
statement_record* screen_statement(statement_record* s, const statement_record* stop) {
  const int32_t kind = s->type_of_statement;
  switch (kind) {
    case stmt_kind_assignment:
      screen_assignment(s);
      break;
    case stmt_kind_goto: case stmt_kind_computed_goto: case stmt_kind_two_way_if: case stmt_kind_arithmetic_if:
    case stmt_kind_two_way_if2:
      // A jump is harmless to vector form only when branch removal is on and all its targets lie
      // further down in the same block. No concurrency reason is noted here; jumps out of the loop
      // are caught in cand_screen_loop.
      if (switch_block.branch_removal_switch == 0 || !cand_goto_is_local_forward(s))
        note_v_star(reason_goto, 0, false, true);
      break;
    case stmt_kind_logical_if: case stmt_kind_block_if: case stmt_kind_where: case stmt_kind_where_block:
      return screen_if(s, stop);
    case stmt_kind_end_logical_if: case stmt_kind_end_if: case stmt_kind_end_logical_where:
    case stmt_kind_end_where:
    case stmt_kind_else_if: case stmt_kind_else: case stmt_kind_otherwise: case stmt_kind_cloop:
    case stmt_kind_endcloop: case stmt_kind_doacross: case stmt_kind_end_doacross: case stmt_kind_unit_header:
    case stmt_kind_unit_end: case stmt_kind_begin_box: case stmt_kind_end_box: case stmt_kind_begin_copy:
    case stmt_kind_end_copy: case stmt_kind_continue: case stmt_kind_null: case stmt_kind_begin_using_temporary:
    case stmt_kind_end_using_temporary: case stmt_kind_start_temporaries: case stmt_kind_stop_temporaries:
    case stmt_kind_flow_source: case stmt_kind_flow_sink: case stmt_kind_parallel: case stmt_kind_end_parallel:
    case stmt_kind_barrier_begin: case stmt_kind_end_barrier: case stmt_kind_critical_section:
    case stmt_kind_end_critical_section: case stmt_kind_expression_statement: case stmt_kind_assert:
    case stmt_kind_ipa_call: case stmt_kind_data: case stmt_kind_format: case stmt_kind_directive:
    // The C layer's braces and statements left as "** Deleted **" do nothing.
    case stmt_kind_bracket_open: case stmt_kind_bracket_close: case stmt_kind_deleted:
      break;
    case stmt_kind_call: case stmt_kind_discard:
      screen_call_statement(s);
      break;
    case stmt_kind_pause: case stmt_kind_stop:
      note_v_star(reason_io, kind, false, false);
      note_c_star(reason_io, kind, false, false);
      break;
    case stmt_kind_do_header2: case stmt_kind_module_heading:
      msg_report(msg_internal_error);
      break;
    case stmt_kind_do:
      screen_do(s);
      break;
    case stmt_kind_enddo: case stmt_kind_end_do:
      screen_loop_end(s);
      break;
    case stmt_kind_do_while:
      note_both_all(reason_statement, kind);
      cand_mark_enclosing_serial(s->block, reason_statement);
      break;
    case stmt_kind_target:
      screen_target(s, cand_pass().loop);
      break;
    case stmt_kind_punch: case stmt_kind_print: case stmt_kind_read: case stmt_kind_write: case stmt_kind_accept:
    case stmt_kind_rewrite: case stmt_kind_type_io: case stmt_kind_unlock: case stmt_kind_delete_record:
    case stmt_kind_find: case stmt_kind_define_file:
      // More than one flow successor means that the I/O statement can branch. That rules out
      // vector form for every enclosing loop, where plain I/O affects the statement alone.
      if (s->flow_succ_count > 1) {
        note_v_star(reason_alternate_returns, 0, false, true);
      } else {
        note_v_star(reason_io, kind, false, false);
      }
      note_c_star(reason_io, kind, false, false);
      break;
    case stmt_kind_decode: case stmt_kind_encode: case stmt_kind_buffer_in: case stmt_kind_buffer_out:
    case stmt_kind_open: case stmt_kind_close: case stmt_kind_inquire: case stmt_kind_backspace:
    case stmt_kind_endfile: case stmt_kind_rewind:
      note_both_all(reason_io, kind);
      break;
    case stmt_kind_switch:
      if (s->flow_succ_count < 2) {
        note_v_star(reason_io, kind, false, false);
        note_c_star(reason_io, kind, false, false);
      } else {
        note_both_all(reason_alternate_returns, kind);
      }
      break;
    default:
      // The terminal kinds past END and the further statements never reach the screen.
      if ((kind > stmt_kind_end && kind <= stmt_kind_last_terminal) ||
          (kind >= stmt_kind_f90_first && kind <= stmt_kind_f90_last)) {
        msg_report(msg_internal_error);
        break;
      }
      // Kinds without a case fall on the cautious side: they rule out both kinds for all enclosing
      // loops. A new statement kind that should be harmless has to be added to the list of cases
      // that do nothing.
      note_both_all(reason_statement, kind);
      break;
  }
  return s->lexical_succ;
}

}  // namespace

void cand_screen_unit(int32_t pass) {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  cand_module_init();
  cand_reasons_init();
  if (!globalutil_initialised()) globalutil_module_init();
  cand_pass_state& ps = cand_pass();
  ps.pass_argument = pass;
  // Block scratch1 records that a block already received the calls-concurrent mark from above, so
  // it must be zero before the walk.
  if (cand_concurrentizing()) block_fill_scratch1(0);
  // The walk overwrites both switches for each loop it screens, so the unit's values are kept
  // here, serve as the source for every loop, and are put back at the end.
  ps.saved_outer_switch = full_engine_loop_ordering();
  ps.saved_second_switch = switch_block.second_loop_switch;
  statement_record* const current = current_unit_globals.current_statement;
  std::intptr_t number = 0;
  // Numbers the statements in lexical order from 1; cand_goto_is_local_forward compares these
  // numbers to tell forward jumps from backward ones.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = ++number;
  bool any = false;
  // Nothing reads the flags of the outermost level, so one variable serves for both.
  cand_walk_blocks(root, any, any, false);
  full_engine_loop_ordering() = ps.saved_outer_switch;
  switch_block.second_loop_switch = ps.saved_second_switch;
  current_unit_globals.current_statement = current;
  ps.initialised = false;
  cand_reasons().initialised = false;
}

void cand_walk_blocks(block_record* first, bool& any_not_vector, bool& any_not_concurrent, bool propagate) {
  const bool vectorizing = cand_vectorizing();
  const bool concurrentizing = cand_concurrentizing();
  cand_pass_state& ps = cand_pass();
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    // Tests the mark as it stands before this block is screened. A loop that loses its mark
    // further down for an innermost-only reason, or because it alone is asserted serial, does not
    // set the flag, so its parent can still be a candidate.
    if (vectorizing && (b->block_flags & block_flag_vector_candidate) == 0) any_not_vector = true;
    if (concurrentizing) {
      if ((b->block_flags & block_flag_concurrent_candidate) == 0) any_not_concurrent = true;
      // The topmost marked block hands the mark to all blocks below it and sets their scratch1 to
      // 1, which spares each of them from repeating the same walk. This has to precede the
      // recursion, since screening the inner loops reads the mark.
      if ((b->block_flags2 & calls_concurrent_mark) != 0 && b->scratch1 == 0 && b->block_inner != nullptr)
        cand_propagate_block_bits(b->block_inner, calls_concurrent_mark);
    } else {
      any_not_concurrent = true;
      b->block_flags &= ~block_flag_concurrent_candidate;
    }
    bool child_not_vector = false;
    bool child_not_concurrent = false;
    if (b->block_inner != nullptr) {
      // Only a block that holds the exclusion bit, reached with propagate false, passes false
      // down, and it keeps its bit. Under propagate true the bit is cleared, but not until the
      // children have been walked.
      const bool pass_on = (b->block_flags2 & block_flag2_exclusion_to_propagate) == 0 || propagate;
      cand_walk_blocks(b->block_inner, child_not_vector, child_not_concurrent, pass_on);
      if (child_not_vector) {
        any_not_vector = true;
        b->block_flags &= ~block_flag_vector_candidate;
      }
      if (child_not_concurrent) {
        any_not_concurrent = true;
        b->block_flags &= ~block_flag_concurrent_candidate;
      }
      if (propagate) b->block_flags2 &= ~block_flag2_exclusion_to_propagate;
    }
    block_record* parent = b->block_outer;
    // A parent loop keeps only the low optimization levels that its child also has. With low bits
    // 111 in the parent and 101 in the child, the parent is left with 101. The parent's own tests
    // run after its children's, so they see the reduced set.
    if (parent != nullptr && parent->block_kind == block_kind_wrapped_loop)
      parent->feature_flags &= ~(~b->feature_flags & feature_optimize_low_levels);
    if (switch_block.ipa_mode != 0 && (b->block_flags & ipa_excluded) != 0) clear_candidate_marks(b);
    if ((b->block_flags & block_flag_inherited_exclusion) != 0) {
      clear_candidate_marks(b);
      any_not_vector = true;
      any_not_concurrent = true;
    }
    // A WHILE block is excluded without screening, and so is everything around it. Enclosing loops
    // may still be screened afterwards; if that yields no reason, store_first_reason leaves the
    // one set here in place.
    if (b->block_kind == block_kind_while) {
      set_loop_reasons(b, reason_statement);
      clear_candidate_marks(b);
      b->feature_flags &= ~(feature_optimize_low_levels | never_optimized_cleared);
      queue_on_first_statement(b, reason_statement);
      cand_mark_enclosing_serial(b, reason_statement);
    } else if (b->block_kind != block_kind_wrapped_loop) {
      // Other kinds are walked through.
    } else if ((b->block_flags2 & (serial_here | block_flag2_serial_with_enclosing)) != 0) {
      set_loop_reasons(b, reason_asserted_serial);
      clear_candidate_marks(b);
      queue_on_first_statement(b, reason_asserted_serial);
      if ((b->block_flags2 & block_flag2_serial_with_enclosing) != 0) cand_mark_enclosing_serial(b, reason_asserted_serial);
    } else if ((b->feature_flags & optimization_enabled) == 0) {
      set_loop_reasons(b, reason_disabled);
      queue_on_first_statement(b, reason_disabled);
      clear_candidate_marks(b);
    } else {
      // Each loop starts again from the saved value: with a saved value of 1, a loop lacking the
      // bit runs with 0 and the next loop that has it gets 1 back.
      full_engine_loop_ordering() = (b->feature_flags & outer_switch_enabled) != 0 ? ps.saved_outer_switch : 0;
      switch_block.second_loop_switch = (b->feature_flags & second_switch_enabled) != 0 ? ps.saved_second_switch : 0;
      cand_reason_state& r = cand_reasons();
      // The presets, the clearing of the loop-level reasons and the capture must run in this
      // order. A child's reason 22 is then captured first, and nothing of the previous loop is
      // left over.
      preset_first_reason(r.vector, vectorizing, child_not_vector);
      preset_first_reason(r.concurrent, concurrentizing, child_not_concurrent);
      ps.loop_vector = cand_first_reason{};
      ps.loop_concurrent = cand_first_reason{};
      capture_loop_level_reasons();
      // One kind still open is enough to screen the loop. When children have ruled out every
      // active kind, the screening is skipped and the preset reason 22 goes straight to the
      // record.
      if ((concurrentizing && !child_not_concurrent) || (vectorizing && !child_not_vector)) cand_screen_loop(b);
      // The loop record takes the first loop-level reason, else the first statement-level one.
      if (vectorizing) {
        store_first_reason(b, ps.loop_vector.code != 0 ? ps.loop_vector : r.vector, true);
        // The two scopes act separately: the innermost scope takes this loop's mark, while the
        // every-loop scope reports to the parent. A jump into the loop (reason 6) does the first
        // without the second.
        if (r.vector.for_innermost_loop) b->block_flags &= ~block_flag_vector_candidate;
        if (r.vector.for_all_loops) any_not_vector = true;
      }
      if (concurrentizing) {
        store_first_reason(b, ps.loop_concurrent.code != 0 ? ps.loop_concurrent : r.concurrent, false);
        if (r.concurrent.for_innermost_loop) b->block_flags &= ~block_flag_concurrent_candidate;
        if (r.concurrent.for_all_loops) any_not_concurrent = true;
      }
    }
  }
}

void cand_screen_loop(block_record* loop) {
  statement_record* d = loop->block_first;
  statement_record* e = loop->block_last;
  if (d == nullptr || e == nullptr) return;
  const bool vectorizing = cand_vectorizing();
  const bool concurrentizing = cand_concurrentizing();
  cand_pass_state& ps = cand_pass();
  ps.loop = loop;
  ps.loop_do = d;
  ps.loop_end = e;
  // The stack holds level 0 and one level per DO statement of the loop (its own included), so
  // no nesting the loop can hold overruns it.
  int32_t levels = 1;
  bool empty = true;
  // Sibling loops are counted too, so the size is an upper bound: a loop holding two DO loops side
  // by side gets 1 + 3 = 4 levels, though its depth reaches only 2. The loop's last statement is
  // not looked at. A body of nothing but CONTINUE and target statements counts as empty.
  for (const statement_record* t = d; t != nullptr && t != e; t = t->lexical_succ) {
    if (t->type_of_statement == stmt_kind_do) ++levels;
    if (t != d && t->type_of_statement != stmt_kind_continue && t->type_of_statement != stmt_kind_target) empty = false;
  }
  // The heap mark must be set before the level stack is allocated, since heap_release below frees
  // what was allocated after it, census cells included.
  Lqqmrk();
  heap_allocate(ps.levels, static_cast<std::uint32_t>(sizeof(cand_loop_level)) * static_cast<std::uint32_t>(levels));
  for (int32_t i = 0; i < levels; ++i) ps.levels[i] = cand_loop_level{};
  ps.level_capacity = levels;
  if (concurrentizing) ps.calls_concurrent = (loop->block_flags2 & calls_concurrent_mark) != 0;
  ps.vector_statement_seen = false;
  ps.concurrent_statement_seen = false;
  ps.depth = 0;
  ps.levels[0].calls_concurrent = ps.calls_concurrent ? 1 : 0;
  const expression_node* index = first_index_reference(d->stmt_expression);
  ps.index_exposed = index != nullptr && ptr_symbol_is_address_taken(index->right_value());
  cand_census_clear();

  cand_reason_state& r = cand_reasons();
  for (statement_record* s = d; s != nullptr && s != e;) {
    current_unit_globals.current_statement = s;
    // The statement scope is cleared for each statement, since both the counting of usable
    // statements and the statement flags below read it. The innermost and every-loop scopes build
    // up over the whole loop.
    r.vector.for_statement = false;
    r.concurrent.for_statement = false;
    // A jump out of the loop rules out concurrency for the innermost scope. The loop's own DO is
    // left out, as an exit edge from it would count as such a jump. One reason per statement is
    // enough, hence the break.
    if (concurrentizing && s != d) {
      for (int32_t i = 0; i < s->flow_succ_count; ++i) {
        const statement_record* t = s->flow_succs[i];
        if (t != nullptr && !block_inside(t->block, loop)) {
          note_c(reason_branch, s->type_of_statement, true, false);
          break;
        }
      }
    }
    statement_record* next = screen_statement(s, e);
    capture_loop_level_reasons();
    const bool disabled = s->block != nullptr && (s->block->block_flags2 & disabled_region) != 0;
    // Flags are only added here, so a nested statement marked while its own loop was screened
    // stays marked when the enclosing loops go over it again. Statements in a disabled region get
    // no flag.
    if (vectorizing && r.vector.for_statement && !disabled) s->stmt_flags |= stmt_flag_not_vector;
    if (concurrentizing && r.concurrent.for_statement && !disabled) s->stmt_flags |= stmt_flag_not_concurrent;
    s = next;
  }
  if (empty) {
    if (vectorizing) loop->block_flags &= ~block_flag_vector_candidate;
    if (concurrentizing) loop->block_flags &= ~block_flag_concurrent_candidate;
  }
  heap_release();
  // The level stack and the census cells are gone once the heap is released, so the pointers to
  // them have to be dropped here.
  ps.levels = nullptr;
  ps.level_capacity = 0;
  ps.depth = 0;
  cand_census_clear();
  if (vectorizing) {
    // A loop needs at least one statement that can run in the given form. Assignments and IFs
    // screened whole count for both kinds, marked calls for concurrency only; a loop without any
    // loses its mark even if no reason was recorded.
    if (!ps.vector_statement_seen) loop->block_flags &= ~block_flag_vector_candidate;
    if (r.vector.for_innermost_loop) d->stmt_flags |= stmt_flag_not_vector;
  }
  if (concurrentizing) {
    if (!ps.concurrent_statement_seen) loop->block_flags &= ~block_flag_concurrent_candidate;
    if (r.concurrent.for_innermost_loop && (loop->block_flags2 & disabled_region) == 0)
      d->stmt_flags |= stmt_flag_not_concurrent;
  }
}

int32_t cand_loop_index_symbol(const expression_node* do_expression) {
  for (const expression_node* c = do_expression; c != nullptr;
       c = op_has_right(c->type_of_operation) ? c->right.node() : nullptr) {
    // The first index cell found decides: if its operand is not a plain scalar reference the
    // result is 0, and later cells are not tried.
    if (c->type_of_operation != op_do_index) continue;
    const expression_node* ref = c->left.node();
    return ref != nullptr && ref->type_of_operation == op_ref_def ? ref->right_value() : 0;
  }
  return 0;
}

bool cand_goto_is_local_forward(const statement_record* stmt) {
  for (int32_t i = 0; i < stmt->flow_succ_count; ++i) {
    const statement_record* t = stmt->flow_succs[i];
    if (t == nullptr) continue;
    // Every target must pass, so one backward or out-of-block branch of a computed GOTO is enough
    // for false. From statement 12, a jump to 15 in the same block passes and one to 9 does not.
    // The numbers come from cand_screen_unit and hold only while scratch1 is left alone.
    if (t->block != stmt->block || t->scratch1 < stmt->scratch1) return false;
  }
  return true;
}

void cand_mark_enclosing_serial(block_record* block, int32_t reason) {
  // Starts at the given block itself and stops below the unit block. Blocks without a loop record
  // are stepped over, not treated as the end. Reasons stored earlier in the records are
  // overwritten.
  for (block_record* b = block; b != nullptr && b->block_kind != block_kind_unit; b = b->block_outer) {
    if (b->orig_loop == nullptr) continue;
    clear_candidate_marks(b);
    set_loop_reasons(b, reason);
    queue_on_first_statement(b, reason);
  }
}

void cand_mark_nested_serial(block_record* first_child, int32_t reason) {
  blocks_walk_postorder(first_child, [reason](block_record* b) {
    if (b->orig_loop == nullptr) return;
    clear_candidate_marks(b);
    set_loop_reasons(b, reason_disabled);
    queue_on_first_statement(b, reason);
  });
}

void cand_propagate_block_bits(block_record* first, std::uint32_t bits) {
  blocks_walk_preorder(first, [bits](block_record* b) {
    // The bits are added to what each block has. Setting scratch1 tells cand_walk_blocks that the
    // block is already served, so it will not start the same walk from there.
    b->block_flags2 |= bits;
    b->scratch1 = 1;
  });
}

}  // namespace lor
