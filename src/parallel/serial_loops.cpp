/*
 * Turns concurrent and vector-form loops back into serial DO loops and clears away the IF branches
 * this leaves empty. The unit pass has the vector statements serialized, then walks the block tree
 * with inner loops first; it converts vector-form loops itself and, in mode 1, hands concurrent
 * ones to the routine that also serves single loops. That routine strips marks and clauses,
 * replaces reductions and deletes synchronization statement by statement, and changes the loop
 * form last, only when asked. Branch removal reads and patches the flow predecessor and successor
 * arrays, so these must be current. The only state kept here is the pass's mode, set before the
 * walk.
 */
#include "parallel/serial_loops.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "loops/temputil.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/reduction_updates.hpp"
#include "parallel/serial.hpp"
#include "parallel/stmtconv.hpp"

namespace lor {
namespace {

struct serial_loops_state {
  int32_t mode = 0;  // the pass's argument: 1 also serializes concurrent loops
};
serial_loops_state st;

constexpr int32_t reason_not_enough_work = 31;

bool is_reduction_node(const expression_node* e) {
  return e != nullptr && e->type_of_operation >= op_c_reduction && e->type_of_operation <= op_a_reduction;
}

// The assignment's value is a chain of reduction nodes one of which names the loop.
bool serial_loop_has_reduction(const expression_node* e, const block_record* loop) {
  // Searches the whole tree, so a reduction under another operator is found too. The operand tests
  // guard the descent because a slot need not hold a node: the left of a reduction holds a block.
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if ((op == op_c_reduction || op == op_new_reduction || op == op_a_reduction || op == op_v_reduction) &&
      e->left_block() == loop)
    return true;
  if (op_has_right(op) && serial_loop_has_reduction(e->right_node(), loop)) return true;
  return op_has_left(op) && serial_loop_has_reduction(e->left_node(), loop);
}

// Looks only at the unbroken run of reduction nodes at the top of the assigned value. With a node
// for loop A over a node for loop B, asking for B steps past A and succeeds; the first node that
// is no reduction ends the search.
bool reduction_of(const statement_record* s, const block_record* loop) {
  if (s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr ||
      s->stmt_expression->type_of_operation != op_assign)
    return false;
  for (const expression_node* e = s->stmt_expression->right_node(); is_reduction_node(e); e = e->right_node())
    if (e->left_block() == loop) return true;
  return false;
}

// Frees the run-time condition and the variable lists of the DO clause chain: the first cell of
// code 171, 172 or 173 and everything after it.
void drop_clause_lists(statement_record* do_stmt) {
  expression_node* previous = nullptr;
  for (expression_node* c = do_stmt->stmt_expression; c != nullptr; previous = c, c = c->right_node()) {
    const int32_t op = c->type_of_operation;
    if (op != op_do_if && op != op_do_local && op != op_do_lastlocal) continue;
    if (previous == nullptr) {
      expr_dispose(do_stmt->stmt_expression);
    } else {
      expression_node* rest = previous->right_node();
      // The link is cut before the tail is freed, so the kept front of the chain never points at
      // freed cells.
      previous->set_right_node(nullptr);
      expr_dispose(rest);
    }
    return;
  }
}

// Returns 0 when the statement has no plain reference as its operand; callers must treat 0 as no
// variable.
int32_t sync_variable(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  return e != nullptr && op_is_reference(e->type_of_operation) ? e->right_value() : 0;
}

// Null and deleted statements between the two do not count, so a branch whose body has just been
// emptied still passes as empty.
bool lexically_adjacent(const statement_record* p, const statement_record* e) {
  for (const statement_record* x = p->lexical_succ; x != nullptr; x = x->lexical_succ) {
    if (x == e) return true;
    if (x->type_of_statement != stmt_kind_null && x->type_of_statement != stmt_kind_deleted) return false;
  }
  return false;
}

// A statement counts as before itself, which ends the sorting loop of the branch removal at an
// equal entry.
bool lexically_before(const statement_record* a, const statement_record* b) {
  for (const statement_record* x = a; x != nullptr; x = x->lexical_succ)
    if (x == b) return true;
  return false;
}

// Replaces the first match only; a statement listed twice keeps its second entry.
void replace_entry(statement_record** entries, int32_t count, const statement_record* from, statement_record* to) {
  for (int32_t k = 0; k < count; ++k)
    if (entries[k] == from) {
      entries[k] = to;
      return;
    }
}

// The reductions of the loop in its assignments (concurrent and vector forms) rewritten serially.
void rewrite_loop_reductions(block_record* loop) {
  for (statement_record* x = loop->block_first; x != nullptr && x != loop->block_last;) {
    // The successor is taken before the rewrite, which may insert new assignments after this
    // statement; those are not visited.
    statement_record* next = x->lexical_succ;
    if (x->type_of_statement == stmt_kind_assignment && serial_loop_has_reduction(x->stmt_expression, loop))
      serial_rewrite_reduction(loop, x, 0);
    x = next;
  }
}

// Clears the statement's own edges only. The caller must first have redirected the neighbours'
// entries that name it, or they would point at a deleted statement.
void unlink_and_delete(statement_record* s) {
  s->flow_pred_count = 0;
  s->flow_succ_count = 0;
  s->flow_preds = nullptr;
  s->flow_succs = nullptr;
  expr_dispose(s->stmt_expression);
  delete_statement(s);
}

}  // namespace

void serial_loops_module_reset() { st = serial_loops_state{}; }

bool parkit_synchronized_test_applies(const block_record* loop) {
  return loop != nullptr && loop->cthreshold < serial_synchronized_test_cthreshold;
}

void parkit_set_loop_concurrency(block_record* loop, int32_t clear_marks, int32_t message, int32_t restore_form,
                                 int32_t /*unused*/, int32_t vector_serialization) {
  // Read before the loop form can change further down; it decides which mark is cleared and which
  // reason and threshold fields are filled.
  const bool vector_form = loop->block_kind == block_kind_forall;
  statement_record* s = loop->block_first;
  s->stmt_marks &= vector_form ? ~stmt_mark_vector : ~stmt_mark_concurrent;
  s->stmt_marks |= stmt_mark_made_serial;
  original_loop_record* o = loop->orig_loop;
  if (clear_marks != 0 && o != nullptr) o->origloop_flags &= vector_form ? ~origloop_flag_vector : ~origloop_flag_concurrent;
  if (message > 0) {
    if (message == msg_too_little_concurrent_code && o != nullptr) {
      if (vector_form) {
        o->vector_reason = reason_not_enough_work;
        o->vector_threshold = loop->min_vector_length;
      } else {
        o->concurrent_reason = reason_not_enough_work;
        o->concurrent_threshold = loop->minconcurrent;
      }
    }
    msg_report_stmt(message, s);
  }
  drop_clause_lists(s);
  int32_t doall_depth = 0;
  for (statement_record* x = s; x != nullptr;) {
    // The end test, the successor and the kind are all saved first, because the statement may be
    // deleted below and must not be read afterwards.
    const bool at_end = x == loop->block_last;
    statement_record* next = at_end ? nullptr : x->lexical_succ;
    const int32_t k = x->type_of_statement;
    // The loop's own header is not counted, so the depth is 0 in its own body. A nested DOALL
    // raises it to 1 until after its END DOALL, and the statements in between keep their
    // concurrent marks.
    if (k == stmt_kind_doall && x != s) ++doall_depth;
    if (doall_depth == 0) x->stmt_marks &= ~stmt_mark_concurrent;
    if (reduction_of(x, loop)) {
      par_reduction_to_update(x, 0, 0);
      // A form the update does not know (a conditional assignment, an element of a vector form)
      // is rewritten serially: no reduction node of the loop is left for the printer.
      if (reduction_of(x, loop)) serial_rewrite_reduction(loop, x, 0);
    } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) {
      // Synchronization inside the IF has already been deleted when its end is reached, and inner
      // ends come before outer ones, so emptied IFs collapse outwards. Removal takes only this end
      // and the statement before it, so the saved successor stays valid.
      statement_record* end = x;
      parkit_remove_empty_if_branch(end);
    } else if (k == stmt_kind_send_sync || k == stmt_kind_wait_sync) {
      // The variable must be fetched before the expression that names it is freed.
      const int32_t v = sync_variable(x);
      if (v > 0) sym_clear_flag8(v);
      expr_dispose(x->stmt_expression);
      delete_statement(x);
    }
    if (k == stmt_kind_end_doall && doall_depth > 0) --doall_depth;
    x = next;
  }
  // Without restoring, marks, clauses and body are already serial, but the block kind and the DO
  // and end statement kinds stay as they were.
  if (restore_form == 0) return;
  const int32_t kind = loop->block_kind;
  const bool concurrent_or_vector =
      kind == block_kind_forall || kind == block_kind_doall || kind == block_kind_doall_group;
  // Has to precede the conversion below, while the loop still has its vector form.
  if (switch_block.vector_mode != 0 && (kind == block_kind_forall || kind == block_kind_doall_group))
    stmtconv_serialize_vector_statements(vector_serialization, loop);
  if (concurrent_or_vector) {
    stmtconv_forall_to_do(loop);
  } else {
    loop->block_kind = block_kind_wrapped_loop;
    loop->block_first->type_of_statement = stmt_kind_do;
    loop->block_last->type_of_statement = stmt_kind_enddo;
  }
}

bool parkit_serialize_synchronized_loop(block_record* loop) {
  // The loop's own header and end are passed over whatever their form.
  const statement_record* w = loop->block_first->lexical_succ;
  while (w != nullptr && w != loop->block_last) {
    const int32_t k = w->type_of_statement;
    if (k != stmt_kind_continue && k != stmt_kind_null && k != stmt_kind_target && k != stmt_kind_do &&
        k != stmt_kind_deleted)
      break;
    w = w->lexical_succ;
  }
  const statement_record* e = loop->block_last->lexical_pred;
  while (e != nullptr && e != loop->block_first) {
    const int32_t k = e->type_of_statement;
    if (k != stmt_kind_continue && k != stmt_kind_end_do && k != stmt_kind_null && k != stmt_kind_target &&
        k != stmt_kind_deleted && k != stmt_kind_enddo)
      break;
    e = e->lexical_pred;
  }
  // In a body with nothing but skipped statements the scans stop at the loop's end and header,
  // whose kinds fail this test.
  if (w == nullptr || e == nullptr || w->type_of_statement != stmt_kind_wait_sync ||
      e->type_of_statement != stmt_kind_send_sync)
    return false;
  const int32_t v = sync_variable(w);
  // Without the zero test, two synchronization statements lacking a variable would compare equal.
  if (v == 0 || v != sync_variable(e)) return false;
  parkit_set_loop_concurrency(loop, 1, msg_synchronization_prefers_serial, 0, 0, 1);
  return true;
}

void parkit_remove_empty_if_branch(statement_record*& end) {
  statement_record* e = end;
  if (e == nullptr || e->flow_pred_count < 1) return;
  // The last predecessor entry is taken as the end of the last branch, which relies on the entries
  // being in lexical order. The single predecessor required of it becomes q, the statement that
  // takes over its edges.
  statement_record* p = e->flow_preds[e->flow_pred_count - 1];
  if (p == nullptr || !lexically_adjacent(p, e) || p->flow_pred_count != 1) return;
  const int32_t k = p->type_of_statement;
  statement_record* q = p->flow_preds[0];
  if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
    // The IF's body is empty: the IF and its end go.
    statement_record* n = e->flow_succ_count > 0 ? e->flow_succs[0] : nullptr;
    // Checked before any edge is changed, so an end without exactly one successor leaves the IF
    // whole. Otherwise the path q, IF, end, n becomes q, n.
    if (n == nullptr || e->flow_succ_count != 1) return;
    replace_entry(q->flow_succs, q->flow_succ_count, p, n);
    replace_entry(n->flow_preds, n->flow_pred_count, e, q);
    unlink_and_delete(e);
    unlink_and_delete(p);
    end = nullptr;
  } else if (k == stmt_kind_else_if || k == stmt_kind_else) {
    // The last branch is empty: it goes, and its opener's false branch leads to the end.
    replace_entry(q->flow_succs, q->flow_succ_count, p, e);
    int32_t count = e->flow_pred_count;
    // An empty ELSE IF reaches the end twice, by its body and by its false branch, so one entry is
    // dropped and the other becomes q. Predecessors b, p, p shrink to b, q; for an ELSE, b, p
    // becomes b, q without shrinking.
    if (k == stmt_kind_else_if && count > 1 && e->flow_preds[count - 2] == p) --count;
    e->flow_pred_count = count;
    e->flow_preds[count - 1] = q;
    // The entries stay in lexical order of their statements.
    for (int32_t slot = count - 1; slot > 0 && !lexically_before(e->flow_preds[slot - 1], q); --slot) {
      e->flow_preds[slot] = e->flow_preds[slot - 1];
      e->flow_preds[slot - 1] = q;
    }
    unlink_and_delete(p);
  }
}

void parkit_remove_empty_if_branches(block_record* loop) {
  statement_record* last = parkit_range_end() != nullptr ? parkit_range_end() : loop->block_last;
  for (statement_record* x = loop->block_first; x != nullptr;) {
    const bool at_end = x == last;
    statement_record* next = at_end ? nullptr : x->lexical_succ;
    if (x->type_of_statement == stmt_kind_end_logical_if || x->type_of_statement == stmt_kind_end_if) {
      statement_record* end = x;
      parkit_remove_empty_if_branch(end);
    }
    x = next;
  }
}

// Unlike the search for one loop's reductions, this accepts a node naming any loop and ignores the
// vector form.
bool serial_expr_has_conc_reduction(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_c_reduction || op == op_new_reduction || op == op_a_reduction) return true;
  if (op_has_right(op) && serial_expr_has_conc_reduction(e->right_node())) return true;
  return op_has_left(op) && serial_expr_has_conc_reduction(e->left_node());
}

bool serial_loop_has_conc_reduction(const block_record* loop) {
  for (const statement_record* x = loop->block_first; x != nullptr; x = x->lexical_succ) {
    // Statements of nested loops are included, so a reduction belonging to an inner loop also
    // counts; nonexecutable kinds are passed over without reading their expression.
    if (x->type_of_statement < stmt_kind_first_nonexecutable && serial_expr_has_conc_reduction(x->stmt_expression))
      return true;
    if (x == loop->block_last) break;
  }
  return false;
}

void serial_walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr;) {
    block_record* next = b->block_next;
    if (b->block_inner != nullptr) serial_walk_blocks(b->block_inner);
    if (b->block_kind == block_kind_forall) {
      statement_record* s = b->block_first;
      // The bit protects only this loop; its inner loops have already been handled by the
      // recursion.
      if ((s->stmt_flags & stmt_flag_no_serialization) == 0) {
        stmtconv_forall_to_do(b);
        rewrite_loop_reductions(b);
        s->stmt_marks &= ~stmt_mark_vector;
        s->stmt_marks |= stmt_mark_made_serial;
        b->block_flags |= block_flag_serialized_vector;
      }
    } else if (b->block_kind == block_kind_doall && st.mode == 1) {
      // Must be decided before the next call, which rewrites the reductions and would leave none
      // to find. Message 0 there keeps the change unreported.
      if (!serial_loop_has_conc_reduction(b)) b->block_flags |= block_flag_no_concurrent_reduction;
      parkit_set_loop_concurrency(b, 1, 0, 1, 1, 1);
    }
    b = next;
  }
}

void par_serialize_loop_forms(int32_t mode) {
  parkit_module_init();
  if (switch_block.vector_mode != 0) {
    // The temporaries module is started and closed here only if no caller has it running, so a
    // caller's state survives.
    const bool started = !temputil_initialised();
    if (started) temputil_module_init();
    stmtconv_serialize_vector_statements(0, nullptr);
    if (started) temputil_clear_initialised();
  }
  st.mode = mode;
  if (current_unit_globals.root_block != nullptr) serial_walk_blocks(current_unit_globals.root_block);
  parkit_clear_initialised();
}

}  // namespace lor
