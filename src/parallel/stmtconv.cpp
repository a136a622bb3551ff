/*
 * Turns vector forms of loops and masked statements into serial ones by editing statement kinds,
 * block kinds and flow links in place, and also offers the reverse loop conversion and the merging
 * of nested loops. The serializing walk reads statements in lexical order and keeps its open
 * WHEREs on a stack in the module state, which each run clears at its start. Loop conversions
 * depend on a fixed link order: in DO flow the header's predecessors are entry then loop end, and
 * its successors are body then exit. Merging first brings a whole chain to vector form, then folds
 * each inner loop into the outermost one and deletes its records.
 */
#include "parallel/stmtconv.hpp"

#include <vector>

#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/parloop.hpp"
#include "parallel/serial.hpp"

namespace lor {
namespace {

// A positive stack entry is the number of the WHERE statement itself. A negative entry is the
// negated number of the statement that used to lead into the OTHERWISE, so it no longer identifies
// the WHERE.
struct stmtconv_state {
  bool initialised = false;
  // The open WHERE statements by number, negated once their OTHERWISE was met.
  std::vector<int32_t> where_stack;
};
stmtconv_state st;

// Builds an array one entry longer and leaves the old one untouched. The count belongs to the
// statement, so the caller must store the new array and raise the count together.
flow_link_array grown(flow_link_array entries, int32_t count, statement_record* added, bool in_front,
                      bool successors) {
  flow_link_array a = successors ? flow_new_succ_array(count + 1) : flow_new_pred_array(count + 1);
  int32_t k = 0;
  if (in_front) a[k++] = added;
  for (int32_t i = 0; i < count; ++i) a[k++] = entries[i];
  if (!in_front) a[k] = added;
  return a;
}

// Swaps only the first matching entry and keeps its position, since other code here reads
// predecessors by index. Without a match nothing changes.
void replace_pred(statement_record* s, const statement_record* from, statement_record* to) {
  for (int32_t i = 0; i < s->flow_pred_count; ++i)
    if (s->flow_preds[i] == from) {
      s->flow_preds[i] = to;
      return;
    }
}

// The DO statement already has DO flow: its second predecessor is its loop end.
bool has_do_flow(const statement_record* h, const statement_record* e) {
  return h->flow_pred_count == 2 && h->flow_preds[1] == e && h->flow_succ_count == 2;
}

// Returns the statement named by the top entry, whatever its sign: the WHERE before an OTHERWISE,
// the end of the true part after one. Callers that need to know which must test the sign
// themselves. The entry stays on the stack, and the caller pops it.
statement_record* open_where() {
  if (st.where_stack.empty()) ir_internal_error("End where with no Where");
  const int32_t n = st.where_stack.back();
  statement_record* s = n != 0 ? stmt_num_to_ptr(n < 0 ? -n : n, false) : nullptr;
  if (s == nullptr) ir_internal_error("End where with no Where");
  return s;
}

// Looks at the root operator only, because a clause chain starts with one of these cells. A null
// expression is no chain.
bool is_clause_chain(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  return (op >= op_do_index && op <= op_do_reduction) || op == op_clause;
}

// Clause chains are left alone because the loop code here walks their cells by operator and order.
// For the rest, a vector section, an earlier rewrite or an inserted statement is each enough to
// qualify.
void rewrite_statement(statement_record* s) {
  if (s->stmt_expression == nullptr || s->type_of_statement >= stmt_kind_first_nonexecutable ||
      is_clause_chain(s->stmt_expression))
    return;
  const bool wanted = stmtconv_has_vector_section(s->stmt_expression) || (s->stmt_flags & stmt_flag_restructured) != 0 ||
                      (s->stmt_marks & stmt_mark_inserted) != 0;
  if (!wanted) return;
  statement_record* chain = nullptr;
  temputil_rewrite_statement(s, chain);
  // A FORMAT statement keeps the expression the rewrite left in it, without simplification.
  if (s->type_of_statement != stmt_kind_format) s->stmt_expression = expr_take_simplified(s->stmt_expression);
  // This flag is also one of the conditions tested above, so a later run takes the statement again
  // even when no vector section is left in it.
  s->stmt_flags |= stmt_flag_restructured;
}

// For these operators the left operand names a loop block, which is what retargeting compares and
// replaces.
bool carries_loop(int32_t op) {
  return (op >= op_loop_sdi && op <= op_raw_tripcount) || (op >= op_c_reduction && op <= op_a_reduction) ||
         op == op_vstride || op == op_v_reduction;
}

// The cells 165 to 168 of a DO clause chain, copied.
expression_node* control_cells_copy(const expression_node* chain) {
  // Copying stops at the first cell outside the control range, so only the leading run of control
  // cells is taken, in its order. A chain that starts with another cell gives null.
  expression_node* head = nullptr;
  expression_node* tail = nullptr;
  for (const expression_node* c = chain; c != nullptr && c->type_of_operation >= op_do_index &&
                                         c->type_of_operation <= op_do_step;
       c = c->right_node()) {
    expression_node* cell = expr_new_node(true);
    *cell = *c;
    // The record assignment above also copied the operand pointers. The left tree is duplicated
    // because the inner header's expression is disposed of later, and the right link is cleared so
    // that the copy does not run on into the source chain.
    cell->set_left_node(expr_copy(c->left_node()));
    cell->set_right_node(nullptr);
    if (tail == nullptr)
      head = cell;
    else
      tail->set_right_node(cell);
    tail = cell;
  }
  return head;
}

// Appends the inner loop's control cells after the outer chain's own control cells.
void merge_control(statement_record* outer, const statement_record* inner) {
  // With outer cells 165, 166, 167, 168, local and inner cells 165 to 168, the result is the outer
  // four, the inner four, then local. Merging a further loop appends after those eight, so
  // controls stand in nesting order from the outside in.
  expression_node* cells = control_cells_copy(inner->stmt_expression);
  if (cells == nullptr) return;
  // The first cell is passed over without a test, so the outer chain is expected to begin with a
  // control cell.
  expression_node* at = outer->stmt_expression;
  while (at != nullptr && at->right_node() != nullptr && at->right_node()->type_of_operation >= op_do_index &&
         at->right_node()->type_of_operation <= op_do_step)
    at = at->right_node();
  if (at == nullptr) {
    outer->stmt_expression = cells;
    return;
  }
  // The clauses behind the outer controls are hung after the last copied cell, otherwise they
  // would be lost from the header.
  expression_node* rest = at->right_node();
  at->set_right_node(cells);
  expression_node* tail = cells;
  while (tail->right_node() != nullptr) tail = tail->right_node();
  tail->set_right_node(rest);
}

// Unlinks the first local cell of the header's chain and stops there. A chain without one stays as
// it is.
void drop_local_cell(statement_record* header) {
  expression_node* previous = nullptr;
  for (expression_node* c = header->stmt_expression; c != nullptr; previous = c, c = c->right_node()) {
    if (c->type_of_operation != op_do_local) continue;
    expression_node* next = c->right_node();
    // Cutting the right link first keeps the rest of the chain out of the disposal.
    c->set_right_node(nullptr);
    if (previous == nullptr)
      header->stmt_expression = next;
    else
      previous->set_right_node(next);
    expr_dispose(c);
    return;
  }
}

bool collapsible_kind(int32_t kind) {
  return kind == block_kind_forall || kind == block_kind_doall_group || kind == block_kind_reduction;
}

// Only labelled targets of one predecessor between the two statements (both excluded).
bool only_plain_targets_between(const statement_record* a, const statement_record* b) {
  // Directly adjacent statements give true, since there is nothing between them to test.
  for (const statement_record* x = a->lexical_succ; x != nullptr && x != b; x = x->lexical_succ)
    if (!stmtconv_is_plain_target(x)) return false;
  return true;
}

// Removes a FORALL-form loop's header and end from the flow (the body stays in place) and deletes
// them with the block record; the body's statements go to the outer loop.
void remove_inner_loop(block_record* inner, block_record* outer) {
  // The caller must have copied the controls and redirected references to the inner block
  // beforehand, because both the header's expression and the block record are gone afterwards.
  statement_record* h = inner->block_first;
  statement_record* e = inner->block_last;
  for (statement_record* x = h; x != nullptr; x = x->lexical_succ) {
    // Only statements directly in the inner block move. Those of loops nested deeper keep their
    // own block.
    if (x->block == inner) x->block = outer;
    if (x == e) break;
  }
  expr_dispose(h->stmt_expression);
  expr_dispose(e->stmt_expression);
  delete_statement(h);
  delete_statement(e);
  block_delete(inner);
}

}  // namespace

// Replacing the whole state also empties the WHERE stack, whereas clearing the initialised mark
// alone leaves the stack as it is.
void stmtconv_init() {
  st = stmtconv_state{};
  st.initialised = true;
}
bool stmtconv_initialised() { return st.initialised; }
void stmtconv_clear_initialised() { st.initialised = false; }
void stmtconv_module_reset() { st = stmtconv_state{}; }

// The position matters because successors are read by index. Appending a WHERE's bypass keeps its
// body as the first successor.
void stmtconv_add_flow_succ(statement_record* s, statement_record* successor, bool in_front) {
  s->flow_succs = grown(s->flow_succs, s->flow_succ_count, successor, in_front, true);
  ++s->flow_succ_count;
}

void stmtconv_add_flow_pred(statement_record* s, statement_record* predecessor, bool in_front) {
  s->flow_preds = grown(s->flow_preds, s->flow_pred_count, predecessor, in_front, false);
  ++s->flow_pred_count;
}

// Walks the tree with an explicit stack, so deep expressions do not deepen the call stack, and
// stops at the first hit. A null expression gives false.
bool stmtconv_has_vector_section(const expression_node* expression) {
  expr_walk_stack<const expression_node*> pending;
  if (expression != nullptr) pending.push(expression);
  while (!pending.empty()) {
    const expression_node* e = pending.pop();
    const int32_t op = e->type_of_operation;
    if (op == op_tripcount || op == op_loop_index || op == op_loop_tt || op == op_raw_tripcount) return true;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push(e->right_node());
  }
  return false;
}

void stmtconv_forall_to_do(block_record* loop) {
  statement_record* h = loop->block_first;
  statement_record* e = loop->block_last;
  // A loop that already has DO flow skips the relinking and changes only its kinds. Relinking it
  // would take the header for the exit, because its end already leads back to the header.
  if (!has_do_flow(h, e)) {
    // The neighbours are read before any link is written, since the end's first successor is
    // overwritten below. For p to h to b and e to x, the result is h with predecessors p, e and
    // successors b, x, while e leads to h and x has h in place of e. A missing neighbour leaves a
    // null entry.
    statement_record* p = h->flow_pred_count > 0 ? h->flow_preds[0] : nullptr;
    statement_record* b = h->flow_succ_count > 0 ? h->flow_succs[0] : nullptr;
    statement_record* x = e->flow_succ_count > 0 ? e->flow_succs[0] : nullptr;
    flow_link_array preds = flow_new_pred_array(2);
    preds[0] = p;
    preds[1] = e;
    flow_link_array succs = flow_new_succ_array(2);
    succs[0] = b;
    succs[1] = x;
    h->flow_preds = preds;
    h->flow_pred_count = 2;
    h->flow_succs = succs;
    h->flow_succ_count = 2;
    if (x != nullptr) replace_pred(x, e, h);
    if (e->flow_succ_count > 0) {
      e->flow_succs[0] = h;
    } else {
      // An end without successors has no entry to overwrite, so it gets a fresh array for the link
      // back to the header.
      e->flow_succs = flow_new_succ_array(1);
      e->flow_succs[0] = h;
      e->flow_succ_count = 1;
    }
  }
  h->type_of_statement = stmt_kind_do;
  e->type_of_statement = stmt_kind_enddo;
  loop->block_kind = block_kind_wrapped_loop;
}

void stmtconv_serialize_vector_statements(int32_t rewrite, block_record* block) {
  // Each helper module is started only when it is not already running, and the result is
  // remembered, so that the end of the method shuts down just those started here and a caller's
  // running module keeps its state.
  const bool temputil_started = !temputil_initialised();
  if (temputil_started) temputil_module_init();
  const bool pool_started = !temp_pool_initialised();
  if (pool_started) temp_pool_init();
  const bool lists_started = !looplist_initialised();
  if (lists_started) looplist_init();
  const bool parloop_started = !parloop_initialised();
  if (parloop_started) parloop_init();
  block_record* b = block != nullptr ? block : current_unit_globals.root_block;
  // Entries left from an earlier run would otherwise be matched with this run's END WHERE
  // statements.
  st.where_stack.clear();
  statement_record* first = b != nullptr ? b->block_first : current_unit_globals.first_statement;
  statement_record* last = b != nullptr ? b->block_last : current_unit_globals.last_statement;
  // The range's last statement ends the walk and is not converted itself.
  for (statement_record* s = first; s != nullptr && s != last; s = s->lexical_succ) {
    // The skip comes before any stack work, so the WHERE, OTHERWISE and END WHERE of one construct
    // must agree on this flag. Otherwise a closing statement would find no entry or that of
    // another construct.
    if ((s->stmt_flags & stmt_flag_no_serialization) != 0) continue;
    switch (s->type_of_statement) {
      case stmt_kind_where:
      case stmt_kind_where_block:
        // The statement goes on the stack by number, which leaves the sign free to record that an
        // OTHERWISE was met.
        st.where_stack.push_back(stmt_ptr_to_num(s, false));
        s->type_of_statement = s->type_of_statement == stmt_kind_where ? stmt_kind_logical_if : stmt_kind_block_if;
        s->stmt_marks &= ~stmt_mark_vector;
        break;
      case stmt_kind_end_logical_where: {
        statement_record* w = open_where();
        // Adds the path taken when the mask is false, from the WHERE past its statement to the
        // end. The link is entered on both sides so that successors and predecessors agree.
        stmtconv_add_flow_succ(w, s, false);
        stmtconv_add_flow_pred(s, w, true);
        st.where_stack.pop_back();
        s->type_of_statement = stmt_kind_end_logical_if;
        s->stmt_marks &= ~stmt_mark_vector;
        break;
      }
      case stmt_kind_otherwise: {
        statement_record* w = open_where();
        // A negative entry means this construct already had its OTHERWISE, and a second one is an
        // internal error.
        if (st.where_stack.back() < 0) ir_internal_error("End where with no Where");
        // This predecessor is the end of the true part. It has to be read before the entry is
        // overwritten with the WHERE.
        statement_record* p = s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
        if (p == nullptr) ir_internal_error("End where with no Where");
        if (s->flow_pred_count > 0)
          s->flow_preds[0] = w;
        else
          stmtconv_add_flow_pred(s, w, true);
        stmtconv_add_flow_succ(w, s, false);
        // For WHERE 10, body 11, OTHERWISE 12, body 13 and END WHERE 14, statement 12 now has
        // predecessor 10, statement 10 has successors 11 and 12, and the stack holds -11. At 14,
        // the first successor of 11 changes from 12 to 14, and 14 gets 11 in front of 13.
        st.where_stack.back() = -stmt_ptr_to_num(p, false);
        s->type_of_statement = stmt_kind_else;
        s->stmt_marks &= ~stmt_mark_vector;
        break;
      }
      case stmt_kind_end_where: {
        statement_record* w = open_where();
        // With an empty true part the stacked statement is the WHERE itself, with the OTHERWISE as
        // both successors. Replacing the first one gives END IF for a true mask and ELSE for a
        // false one.
        if (st.where_stack.back() < 0) {
          // The end of the true part leads to the END IF.
          statement_record* p = w;
          if (p->flow_succ_count > 0)
            p->flow_succs[0] = s;
          else
            stmtconv_add_flow_succ(p, s, true);
          stmtconv_add_flow_pred(s, p, true);
        } else {
          // Without an OTHERWISE the WHERE itself leads to the END IF when the mask is false.
          stmtconv_add_flow_succ(w, s, false);
          stmtconv_add_flow_pred(s, w, true);
        }
        st.where_stack.pop_back();
        s->type_of_statement = stmt_kind_end_if;
        s->stmt_marks &= ~stmt_mark_vector;
        break;
      }
      default:
        break;
    }
    // Comes after the switch, so the temporary utilities see the IF kinds and no longer the WHERE
    // kinds.
    if (rewrite != 0) rewrite_statement(s);
  }
  if (temputil_started) temputil_clear_initialised();
  if (pool_started) temp_pool_clear_initialised();
  if (lists_started) looplist_clear_initialised();
  if (parloop_started) parloop_clear_initialised();
}

void serial_convert_vector_block(block_record* loop) {
  // The test comes before any change, so the loop is still as it was when the error is raised.
  if (!serial_initialised()) ir_internal_error("serialize_utilities is not allocated");
  if (loop->block_first == nullptr || loop->block_last == nullptr) return;
  loop->block_first->type_of_statement = stmt_kind_do;
  loop->block_last->type_of_statement = stmt_kind_enddo;
  for (statement_record* s = loop->block_first; s != nullptr && s != loop->block_last;) {
    // The successor is read before the rewrite, so the walk does not depend on what becomes of the
    // statement.
    statement_record* next = s->lexical_succ;
    if (s->type_of_statement == stmt_kind_assignment) serial_rewrite_reduction(loop, s, 0);
    s = next;
  }
  loop->block_kind = block_kind_wrapped_loop;
}

void stmtconv_do_to_forall(block_record* loop, int32_t flag) {
  if (!serial_initialised()) ir_internal_error("serialize_utilities is not allocated");
  statement_record* h = loop->block_first;
  statement_record* e = loop->block_last;
  h->type_of_statement = stmt_kind_forall2;
  e->type_of_statement = stmt_kind_end_forall;
  // Reads the exit from the second successor, so the loop must come in with DO flow.
  statement_record* x = h->flow_succ_count > 1 ? h->flow_succs[1] : nullptr;
  // The end now leads to the exit where it led back to the header, and the exit's predecessor
  // changes to match. Both sides must be changed together.
  if (e->flow_succ_count > 0) e->flow_succs[0] = x;
  if (x != nullptr) replace_pred(x, h, e);
  // Lowering the counts drops the exit and the loop end, which are the second entries. The arrays
  // stay as they are, and body and entry remain at index 0.
  if (h->flow_succ_count > 1) --h->flow_succ_count;
  if (h->flow_pred_count > 1) --h->flow_pred_count;
  for (statement_record* s = h; s != nullptr && s != e;) {
    statement_record* next = s->lexical_succ;
    // The flag is inverted for the serializer: 0 is passed as 1, and anything else as 0.
    if (s->type_of_statement == stmt_kind_assignment) serial_rewrite_reduction(loop, s, flag == 0 ? 1 : 0);
    s = next;
  }
  loop->block_kind = block_kind_forall;
}

bool stmtconv_is_plain_target(const statement_record* s) {
  return s != nullptr && s->type_of_statement == stmt_kind_target && s->label != 0 && s->flow_pred_count == 1;
}

// The starting loop's own kind is not tested, so the caller must check it. A result equal to the
// argument means there is nothing to merge.
block_record* stmtconv_find_collapsible_chain(block_record* loop) {
  block_record* b = loop;
  while (b->block_inner != nullptr && b->block_inner->block_next == nullptr &&
         collapsible_kind(b->block_inner->block_kind)) {
    block_record* inner = b->block_inner;
    if (!only_plain_targets_between(b->block_first, inner->block_first) ||
        !only_plain_targets_between(inner->block_last, b->block_last))
      break;
    b = inner;
  }
  return b;
}

// Looks at direct children only, not at loops deeper down.
bool stmtconv_has_vector_child(const block_record* block) {
  for (const block_record* c = block->block_inner; c != nullptr; c = c->block_next)
    if (c->block_kind == block_kind_reduction) return true;
  return false;
}

// Follows the first child at each level, which is enough for a chain whose loops are only
// children. Both ends are included.
bool stmtconv_chain_has_vector_form(const block_record* first, const block_record* last) {
  for (const block_record* b = first; b != nullptr; b = b->block_inner) {
    if (b->block_kind == block_kind_forall) return true;
    if (b == last) break;
  }
  return false;
}

void stmtconv_retarget_expr(expression_node* expression, const block_record* from, block_record* to) {
  expr_walk_stack<expression_node*> pending;
  if (expression != nullptr) pending.push(expression);
  while (!pending.empty()) {
    expression_node* e = pending.pop();
    const int32_t op = e->type_of_operation;
    // Blocks are compared by identity, so a node that names another loop keeps its block.
    if (carries_loop(op) && e->left.block() == from) e->set_left_block(to);
    if (op_has_left(op) && e->left_node() != nullptr) pending.push(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push(e->right_node());
  }
}

void stmtconv_retarget_statements(statement_record* first, statement_record* last, const block_record* from,
                                  block_record* to) {
  // Both ends are included, so the controls merged into the outer header are redirected together
  // with the body.
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) stmtconv_retarget_expr(s->stmt_expression, from, to);
    if (s == last) break;
  }
}

void stmtconv_collapse_loops(block_record* first, block_record* last, block_record* /*enclosing*/, int32_t argument) {
  if (first == last) return;
  // Every loop of the chain takes the vector form first.
  for (block_record* b = first; b != nullptr; b = b->block_inner) {
    // Each kind needs its own conversion: a kind-6 loop must have its DO links undone, while a
    // kind-5 loop only loses its concurrent marks and local clause. A kind-3 loop is already in
    // the wanted form.
    if (b->block_kind == block_kind_reduction) {
      stmtconv_do_to_forall(b, argument);
    } else if (b->block_kind == block_kind_doall_group) {
      drop_local_cell(b->block_first);
      b->block_first->stmt_marks &= ~stmt_mark_concurrent;
      if (b->orig_loop != nullptr) b->orig_loop->origloop_flags &= ~origloop_flag_concurrent;
      b->block_kind = block_kind_forall;
      b->block_first->type_of_statement = stmt_kind_forall2;
      b->block_last->type_of_statement = stmt_kind_end_forall;
    }
    if (b == last) break;
  }
  // The inner loops' controls join the outer header; their bodies and blocks move outward.
  block_record* inner = first->block_inner;
  while (inner != nullptr) {
    // Both values are read before the inner block's record is deleted.
    const bool at_last = inner == last;
    block_record* next = inner->block_inner;
    // The order is fixed: controls are copied first so that the next step redirects them too, and
    // references leave the inner block before its record is deleted.
    merge_control(first->block_first, inner->block_first);
    stmtconv_retarget_statements(first->block_first, first->block_last, inner, first);
    remove_inner_loop(inner, first);
    if (at_last) break;
    inner = next;
  }
  first->block_kind = block_kind_forall;
  first->block_first->type_of_statement = stmt_kind_forall2;
  first->block_last->type_of_statement = stmt_kind_end_forall;
}

void stmtconv_parloop_pass() {
  if (!st.initialised) ir_internal_error("statement_conversion is not allocated");
  std::vector<block_record*> pending;
  if (current_unit_globals.root_block != nullptr) pending.push_back(current_unit_globals.root_block);
  while (!pending.empty()) {
    block_record* b = pending.back();
    pending.pop_back();
    // Siblings are handled in this loop and children are stacked, so each block of the tree is
    // reached once.
    for (; b != nullptr; b = b->block_next) {
      if (b->block_kind == block_kind_wrapped_loop && b->block_last != nullptr && b->block_last->label == 0)
        b->block_last->label = sym_new_label(type_int);
      if (b->block_inner != nullptr) pending.push_back(b->block_inner);
    }
  }
}

void stmtconv_collapse_in_block(block_record* block, int32_t argument) {
  for (block_record* b = block->block_inner; b != nullptr;) {
    block_record* next = b->block_next;
    if (collapsible_kind(b->block_kind)) {
      block_record* last = stmtconv_find_collapsible_chain(b);
      // Merging needs more than one loop, and either a kind-3 loop in the chain or a kind-6 child
      // of the outermost one. Kinds 5, 6 and 5, 3 are merged, while 6, 5 and 5, 5, 6 stay nested.
      if (last != b && (stmtconv_chain_has_vector_form(b, last) || stmtconv_has_vector_child(b)))
        stmtconv_collapse_loops(b, last, block, argument);
    }
    b = next;
  }
}

void stmtconv_collapse_unit(int32_t argument) {
  // The boxes are collected before anything is merged, because merging deletes block records that
  // a running walk could still hold. A box is not of a collapsible kind, so the collected pointers
  // stay valid.
  std::vector<block_record*> boxes;
  std::vector<block_record*> pending;
  if (current_unit_globals.root_block != nullptr) pending.push_back(current_unit_globals.root_block);
  while (!pending.empty()) {
    block_record* b = pending.back();
    pending.pop_back();
    for (; b != nullptr; b = b->block_next) {
      if (b->block_kind == block_kind_box) boxes.push_back(b);
      if (b->block_inner != nullptr) pending.push_back(b->block_inner);
    }
  }
  for (block_record* box : boxes) stmtconv_collapse_in_block(box, argument);
}

}  // namespace lor
