/*
 * Walks the statements of one block, strips their guard cells, and wraps runs of equally guarded
 * statements in new block IFs. reconnectifs_reform drives the walk: reconnectifs_take_mode moves a
 * statement's guards into st.new_mode, reconnectifs_mode_changed compares them with the open run
 * in st.mode, and reconnectifs_mode_transition opens, saves, resumes or closes runs.
 * reconnectifs_close_run turns a finished run's chain into the IF. Much of this works on the
 * shared state st, which serves one walk at a time, and a guard chain belongs to whichever of
 * st.mode, st.new_mode or a stack entry holds it.
 */
#include "restructure/ifreform.hpp"

#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"
#include "parallel/fullmake.hpp"
#include "restructure/reconnectifs.hpp"

namespace lor {
namespace {

// An outer run that waits while an inner one is open. The entry owns mode until pop_run hands it
// back, and depth is the block depth recorded when the run was opened.
struct saved_run {
  statement_record* start = nullptr;
  expression_node* mode = nullptr;
  int32_t depth = 0;
};

// The mode pass over one block: the open run and the saved runs (the stack grows past 26).
struct ifreform_state {
  expression_node* mode = nullptr;  // M, nil when no run is open
  statement_record* start = nullptr;
  int32_t depth = 0;
  // The statement at which the open run would end if it were closed now. It trails the walk,
  // because a run is mostly found to be over only at a statement that no longer belongs to it.
  statement_record* last = nullptr;
  // Guards of the statement being looked at. open_run moves them into mode; on paths that open no
  // run they have to be dropped.
  expression_node* new_mode = nullptr;  // M'
  std::vector<saved_run> stack;
};
ifreform_state st;

bool is_loop_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence;
}
bool is_loop_end(int32_t k) {
  return k == stmt_kind_enddo || k == stmt_kind_end_forall || k == stmt_kind_end_doall ||
         k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence || k == stmt_kind_end_do;
}

// Compares only the conditions in the left nodes, where expr_match gives 0 for equal. Two cells
// from different IFs therefore match when they test the same thing.
bool cond_match(const expression_node* a, const expression_node* b) {
  return expr_match(a->left_node(), b->left_node(), false, false, false, false, false, false) == 0;
}

int32_t length(const expression_node* m) {
  int32_t n = 0;
  for (; m != nullptr; m = m->right_node()) ++n;
  return n;
}

// Order matters: the chain A, B differs from B, A. A chain that is only a prefix of the other
// differs too, because one pointer is still non-null at the end.
bool chains_differ(const expression_node* a, const expression_node* b) {
  for (; a != nullptr && b != nullptr; a = a->right_node(), b = b->right_node())
    if (!cond_match(a, b)) return true;
  return a != nullptr || b != nullptr;
}

// A copy of a guard chain (its cells and conditions).
expression_node* copy_chain(const expression_node* m) {
  expression_node* head = nullptr;
  expression_node* tail = nullptr;
  for (; m != nullptr; m = m->right_node()) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_guard_cell;
    n->type = m->type;
    // reconnectifs_close_run looks up the IF's line, probability and flags through scratch0, so a
    // copy must carry it.
    n->scratch0 = m->scratch0;
    n->set_left_node(expr_copy(m->left_node()));
    if (tail == nullptr)
      head = n;
    else
      tail->set_right_node(n);
    tail = n;
  }
  return head;
}

block_record* depth_block(const statement_record* s) { return s->block; }
int32_t block_depth_of(const block_record* b) { return b != nullptr ? b->block_depth : 0; }
int32_t stmt_depth(const statement_record* s) { return block_depth_of(depth_block(s)); }

fullmake_region_record* first_region_of(const statement_record* s) {
  return s->block != nullptr ? block_first_region(s->block) : nullptr;
}

// Overwrites st.mode, so the earlier run must already have been pushed or closed or its chain
// would be lost.
void open_run(statement_record* s, int32_t depth) {
  st.mode = st.new_mode;
  st.new_mode = nullptr;
  st.start = s;
  st.depth = depth;
  st.last = s;
}

void open_run_here(statement_record* s) { open_run(s, reconnectifs_run_start_depth(s)); }

// The chain now belongs to the stack entry; clearing mode keeps it from having two owners.
void push_run() { st.stack.push_back({st.start, st.mode, st.depth}); st.mode = nullptr; }

void pop_run() {
  const saved_run r = st.stack.back();
  st.stack.pop_back();
  st.start = r.start;
  st.mode = r.mode;
  st.depth = r.depth;
}

void drop_new_mode() { expr_dispose(st.new_mode); }

void close_current(statement_record* end) {
  reconnectifs_close_run(st.mode, st.start, end);
  st.mode = nullptr;
}

}  // namespace

// Values outside 0..100 count as unknown. Two known values multiply as percentages, so 50 and 40
// give 20; a known p after an unknown one is halved, so 40 gives 20; a known combined value
// survives an unknown p.
int32_t reconnectifs_combine_probability(int32_t combined, int32_t p) {
  const bool pk = combined >= 0 && combined <= 100;
  const bool qk = p >= 0 && p <= 100;
  if (pk && qk) return combined * p / 100;
  if (!pk && qk) return p / 2;
  if (pk && !qk) return p;
  return combined;
}

// The caller owns the returned chain; null means the statement has no guards. A loop header yields
// a copy and leaves the region's list in place, so that the matching loop end can later take the
// list itself and compare equal to the run the header joined.
expression_node* reconnectifs_take_mode(statement_record* stmt) {
  const int32_t k = stmt->type_of_statement;
  if (is_loop_header(k)) {
    fullmake_region_record* r = first_region_of(stmt);
    if (r == nullptr || r->guard_list == nullptr) return nullptr;
    expression_node* m = copy_chain(r->guard_list);
    // The loop as a whole is now tested once by the run around it, so the same conditions are
    // removed from the statements inside.
    reconnectifs_drop_mode_in_loop(stmt->block, m);
    return m;
  }
  if (is_loop_end(k)) {
    fullmake_region_record* r = first_region_of(stmt);
    if (r == nullptr) return nullptr;
    expression_node* m = r->guard_list;
    r->guard_list = nullptr;
    return m;
  }
  expression_node* c = stmt->stmt_expression;
  if (c == nullptr || c->type_of_operation != op_guard_cell) return nullptr;
  // In other statements the guard cells sit in front of the real expression, linked through right
  // nodes. The chain is cut after the last cell, and what follows becomes the statement's
  // expression again.
  expression_node* tail = c;
  while (tail->right_node() != nullptr && tail->right_node()->type_of_operation == op_guard_cell)
    tail = tail->right_node();
  stmt->stmt_expression = tail->right_node();
  tail->set_right_node(nullptr);
  return c;
}

// Unlinks and disposes only the first matching cell. The walk stops at the first node that is not
// a guard cell, since from may be a statement expression whose tail is the real operand.
void reconnectifs_remove_condition(const expression_node* cell, expression_node*& from) {
  expression_node* prev = nullptr;
  for (expression_node* c = from; c != nullptr && c->type_of_operation == op_guard_cell; c = c->right_node()) {
    if (cond_match(cell, c)) {
      if (prev == nullptr)
        from = c->right_node();
      else
        prev->set_right_node(c->right_node());
      c->set_right_node(nullptr);
      expr_dispose(c);
      return;
    }
    prev = c;
  }
}

// mode must not share cells with from, because matching cells are disposed while mode is still
// being walked.
void reconnectifs_remove_conditions(const expression_node* mode, expression_node*& from) {
  for (const expression_node* c = mode; c != nullptr; c = c->right_node()) reconnectifs_remove_condition(c, from);
}

void reconnectifs_drop_mode_in_loop(block_record* loop, const expression_node* mode) {
  if (loop == nullptr || loop->block_first == nullptr) return;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;) {
    if (is_loop_header(s->type_of_statement)) {
      if (fullmake_region_record* r = first_region_of(s); r != nullptr) reconnectifs_remove_conditions(mode, r->guard_list);
    } else {
      reconnectifs_remove_conditions(mode, s->stmt_expression);
    }
    // The part controlled by a conditional assignment is stepped over, going on behind its second
    // successor.
    if ((s->stmt_flags & stmt_flag_conditional_assignment) != 0 && s->flow_succ_count > 1 && s->flow_succs[1] != nullptr)
      s = s->flow_succs[1]->lexical_succ;
    else
      s = s->lexical_succ;
  }
}

// Conditions tested by an outer run need no second test inside. Only the first cell of each
// stacked mode is compared.
void reconnectifs_prune_by_stack() {
  for (const saved_run& r : st.stack)
    if (r.mode != nullptr) reconnectifs_remove_condition(r.mode, st.new_mode);
}

// Not a pure query: when both modes exist it prunes st.new_mode first. With A on the stack and B
// open, a statement guarded by A, B is cut down to B and so counts as unchanged.
bool reconnectifs_mode_changed() {
  if (st.mode == nullptr || st.new_mode == nullptr) return st.mode != nullptr || st.new_mode != nullptr;
  reconnectifs_prune_by_stack();
  return chains_differ(st.mode, st.new_mode);
}

// True when new_mode holds the conditions of mode plus at least one more, in whatever order. Mode
// A against B, A gives one match for length 1 and is true; A against A fails because the new chain
// is not longer.
bool reconnectifs_new_mode_extends_mode() {
  const int32_t cur = length(st.mode);
  if (length(st.new_mode) <= cur) return false;
  if (cur == 0) return true;
  int32_t matches = 0;
  for (const expression_node* a = st.mode; a != nullptr; a = a->right_node())
    for (const expression_node* b = st.new_mode; b != nullptr; b = b->right_node())
      if (cond_match(a, b)) ++matches;
  return matches == cur;
}

bool reconnectifs_new_mode_all_stacked() {
  int32_t matches = 0;
  for (const expression_node* c = st.new_mode; c != nullptr; c = c->right_node())
    for (const saved_run& r : st.stack)
      if (r.mode != nullptr && cond_match(c, r.mode)) ++matches;
  return matches == length(st.new_mode);
}

// A loop header or end belongs to the loop's own block, yet an IF around the loop lies one level
// further out, so the outer block's depth is used.
int32_t reconnectifs_run_start_depth(const statement_record* stmt) {
  switch (stmt->type_of_statement) {
    case stmt_kind_do: case stmt_kind_enddo: case stmt_kind_forall: case stmt_kind_forall2: case stmt_kind_end_forall:
    case stmt_kind_doall: case stmt_kind_end_doall: case stmt_kind_endcloop: case stmt_kind_end_doacross:
    case stmt_kind_do_reduction: case stmt_kind_end_do_reduction: case stmt_kind_do_recurrence:
    case stmt_kind_end_do_recurrence:
      return stmt->block != nullptr ? block_depth_of(stmt->block->block_outer) : 0;
    default: return stmt_depth(stmt);
  }
}

// Unlike the start depth, only loop ends count as outside. A run whose last statement is a loop
// header is thus seen as still inside that loop, deeper than where it began.
int32_t reconnectifs_run_end_depth(const statement_record* stmt) {
  if (is_loop_end(stmt->type_of_statement))
    return stmt->block != nullptr ? block_depth_of(stmt->block->block_outer) : 0;
  return stmt_depth(stmt);
}

// Consumes mode. The run start..end must be linked lexically, as both the scan for work and the
// enclosing rely on it.
void reconnectifs_close_run(expression_node*& mode, statement_record* start, statement_record* end) {
  bool work = false;
  for (statement_record* s = start; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k < stmt_kind_entry_heading && k != stmt_kind_null && k != stmt_kind_target) work = true;
    if (s == end) break;
  }
  // A run without a statement that does work gets no IF; its guards are simply discarded.
  if (!work || mode == nullptr) {
    expr_dispose(mode);
    return;
  }
  expression_node* condition = nullptr;
  int32_t probability = -1;
  int32_t line = start->line;
  std::uint32_t flags = 0;
  for (expression_node* c = mode; c != nullptr; c = c->right_node()) {
    const reconnect_if_entry* e = reconnectifs_entry(c->scratch0.value());
    int32_t p = e != nullptr ? e->probability : -1;
    if (e != nullptr) {
      line = e->line;
      flags |= e->flags;
    }
    expression_node* cond = c->left_node();
    // The condition moves into the new IF's expression, so it is detached before the cells are
    // disposed.
    c->set_left_node(nullptr);
    // The stored probability belongs to the condition without the .NOT., so a negated guard takes
    // the complement: 30 becomes 70.
    if (cond != nullptr && cond->type_of_operation == op_not && p >= 0 && p <= 100) p = 100 - p;
    if (condition == nullptr) {
      condition = cond;
      probability = p;
    } else {
      expression_node* both = expr_make_op(cond, op_and, condition);
      both->type = type_logical;
      both->shape = expr_shape_scalar;
      condition = both;
      probability = reconnectifs_combine_probability(probability, p);
    }
  }
  expr_dispose(mode);
  statement_record* made = nullptr;
  stmt_enclose_in_if(start, end, condition, line, made);
  if (made != nullptr) {
    made->aux_word2 = probability;
    made->stmt_flags |= flags & reconnectifs_kept_if_flags;
  }
  // Goes backwards and reads the predecessor first, because the current statement may be deleted.
  // An END IF whose single predecessor is not an IF no longer joins two paths.
  for (statement_record* s = end; s != nullptr && s != start;) {
    statement_record* before = s->lexical_pred;
    if (s->type_of_statement == stmt_kind_end_if && s->flow_pred_count == 1 && s->flow_preds[0] != nullptr &&
        s->flow_preds[0]->type_of_statement != stmt_kind_logical_if &&
        s->flow_preds[0]->type_of_statement != stmt_kind_block_if)
      delete_statement(s);
    s = before;
  }
}

// Closes the open run and then outer ones until a resumed run's first condition equals the first
// of new_mode; that run stays open. The runs end at the flow predecessor of stmt where there is
// one.
void reconnectifs_unwind_to_match(statement_record* stmt) {
  statement_record* at = stmt->flow_pred_count > 0 ? stmt->flow_preds[0] : stmt->lexical_pred;
  close_current(at);
  while (!st.stack.empty()) {
    const bool match = st.stack.back().mode != nullptr && st.new_mode != nullptr && cond_match(st.stack.back().mode, st.new_mode);
    pop_run();
    if (match) return;
    close_current(at);
  }
}

// Closes runs for as long as the resumed run has the same depth as stmt; the first run at another
// depth stays open.
void reconnectifs_unwind_same_depth(statement_record* stmt) {
  statement_record* at = stmt->flow_pred_count > 0 ? stmt->flow_preds[0] : stmt->lexical_pred;
  close_current(at);
  while (!st.stack.empty()) {
    pop_run();
    if (stmt_depth(stmt) != st.depth) return;
    close_current(at);
  }
}

// Called only after reconnectifs_mode_changed said yes, so new_mode is already pruned if both
// modes exist.
void reconnectifs_mode_transition(statement_record* s) {
  const bool both = st.mode != nullptr && st.new_mode != nullptr;
  const int32_t k = s->type_of_statement;
  if (st.mode == nullptr) {
    // The first statement of a block is its header, and a run opened there surrounds the block, so
    // it gets the outer depth.
    const bool first_of_block = s->block != nullptr && s->block->block_first == s;
    open_run(s, first_of_block ? block_depth_of(s->block->block_outer) : stmt_depth(s));
    return;
  }
  // Statements inside a guarded loop arrive here without guards, since the header's conditions
  // were taken off them. They must not end the run, so only loop headers and ends are acted on.
  if (st.new_mode == nullptr) {
    if (is_loop_header(k) && s->block != nullptr && block_depth_of(s->block->block_outer) == st.depth) {
      close_current(st.last);
    } else if (is_loop_end(k) && stmt_depth(s) == st.depth) {
      // An unguarded loop end at the run's depth closes the loop the run was opened in, so the run
      // cannot go past it, and the outer run resumes.
      close_current(st.last);
      if (!st.stack.empty()) {
        pop_run();
        if (stmt_depth(s) == st.depth) reconnectifs_unwind_same_depth(s);
        st.last = s;
      }
    } else if ((is_loop_header(k) || is_loop_end(k)) && stmt_depth(s) > st.depth) {
      st.last = s;
    }
    return;
  }
  const bool contained = reconnectifs_new_mode_extends_mode();
  const bool deeper = stmt_depth(s) > st.depth;
  const int32_t last_depth = st.last != nullptr ? reconnectifs_run_end_depth(st.last) : st.depth;
  // A deeper statement with extra conditions opens an inner run that tests only the extras. If
  // nothing is left after pruning, the outer run is resumed as it was.
  if (contained && deeper) {
    fullmake_region_record* r = first_region_of(s);
    if (r != nullptr) {
      reconnectifs_remove_conditions(st.mode, r->guard_list);
      drop_new_mode();
      st.new_mode = copy_chain(r->guard_list);
    } else {
      reconnectifs_remove_conditions(st.mode, st.new_mode);
    }
    reconnectifs_prune_by_stack();
    push_run();
    if (st.new_mode == nullptr || reconnectifs_new_mode_all_stacked()) {
      pop_run();
      drop_new_mode();
    } else {
      open_run_here(s);
    }
  } else if (contained && last_depth == st.depth) {
    // push_run leaves the depth alone but a later pop replaces it, so the inner run is given the
    // same level explicitly.
    const int32_t d = st.depth;
    push_run();
    reconnectifs_prune_by_stack();
    open_run(s, d);
  } else if (!contained && last_depth == st.depth) {
    close_current(st.last);
    if (st.stack.empty()) {
      open_run_here(s);
    } else {
      // The resumed outer run may fit s as it is, need an inner run for extra guards, or have to
      // be closed as well; the modes are compared afresh to decide.
      pop_run();
      if (reconnectifs_new_mode_extends_mode() && stmt_depth(s) > st.depth) {
        if (fullmake_region_record* r = first_region_of(s); r != nullptr && r->guard_list != nullptr) {
          drop_new_mode();
          st.new_mode = copy_chain(r->guard_list);
          reconnectifs_remove_conditions(st.mode, st.new_mode);
        }
      }
      if (!reconnectifs_mode_changed()) {
        drop_new_mode();
      } else if (reconnectifs_new_mode_all_stacked()) {
        reconnectifs_unwind_to_match(s);
        drop_new_mode();
      } else {
        push_run();
        open_run_here(s);
      }
    }
  } else if (last_depth != st.depth && last_depth > st.depth && s->block != nullptr && s->block->block_last == s) {
    // The run reached into a deeper block that ends at s, so it is closed at s itself; ending at
    // st.last would leave the IF's end inside that block.
    close_current(s);
    if (st.stack.empty()) {
      open_run_here(s);
    } else {
      pop_run();
      if (reconnectifs_mode_changed()) {
        push_run();
        open_run_here(s);
      } else {
        drop_new_mode();
      }
    }
  } else {
    push_run();
    open_run_here(s);
  }
  if (both && st.mode != nullptr) st.last = s;
}

void reconnectifs_reform(block_record* block) {
  st = ifreform_state{};
  if (block == nullptr || block->block_first == nullptr) return;
  statement_record* first = block->block_first;
  statement_record* last = block->block_last;
  for (statement_record* s = first; s != nullptr;) {
    const bool at_end = s == last;
    // Taken before the transition, which can insert IFs and delete END IFs around s.
    statement_record* next = s->lexical_succ;
    const int32_t k = s->type_of_statement;
    // Statements that nothing flows into, and CONTINUE and target statements, neither open nor end
    // a run.
    if (s->flow_pred_count > 0 && k != stmt_kind_continue && k != stmt_kind_target) {
      if ((s->stmt_flags & stmt_flag_conditional_assignment) != 0 && s->flow_succ_count > 1 && s->flow_succs[1] != nullptr)
        next = s->flow_succs[1];
      st.new_mode = reconnectifs_take_mode(s);
      if (reconnectifs_mode_changed()) {
        reconnectifs_mode_transition(s);
      } else if (st.new_mode != nullptr) {
        st.last = s;
        drop_new_mode();
      }
      // The skipped part of a conditional assignment belongs to the run, so the run has to stretch
      // to its end.
      if (next != s->lexical_succ && st.mode != nullptr) st.last = next;
    }
    if (at_end) break;
    s = next;
  }
  if (st.mode != nullptr) close_current(st.last);
  while (!st.stack.empty()) {
    expr_dispose(st.stack.back().mode);
    st.stack.pop_back();
  }
  drop_new_mode();
  // Border markers of expanded routines have done their work.
  for (statement_record* s = block->block_first; s != nullptr && s != block->block_last;) {
    statement_record* next = s->lexical_succ;
    if (s->type_of_statement == stmt_kind_null && (s->stmt_flags & stmt_flag_expanded) != 0 &&
        (s->stmt_marks & stmt_mark_inserted) != 0 && s->flow_pred_count <= 1 && s->flow_succ_count <= 1)
      delete_statement(s);
    s = next;
  }
}

void ifreform_module_reset() {
  st.stack.clear();
  st = ifreform_state{};
}

}  // namespace lor
