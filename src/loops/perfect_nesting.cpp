// Perfect nesting: loop-nest primitives (see the header).
#include "loops/perfect_nesting.hpp"

#include <cstdint>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/loop_clauses.hpp"
#include "restructure/dead_code.hpp"

namespace lor {

// --- The unroller's routines. ---

namespace {

struct perfect_nesting_state {
  bool initialised = false;
  block_record* loop = nullptr;  // the module's global: the loop under work
};

perfect_nesting_state nesting;

}  // namespace

void perfect_nesting_module_reset() { nesting = perfect_nesting_state{true, nullptr}; }
bool perfect_nesting_initialised() { return nesting.initialised; }
void perfect_nesting_clear_initialised() { nesting.initialised = false; }

void nest_substitute_index(expression_node*& holder, block_record* loop, const expression_node* iteration,
                           int32_t index, const expression_node* replacement) {
  expression_node* e = holder;
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if ((op == op_ref_use || op == op_ref_read) && e->right_value() == index) {
    if (replacement == nullptr) return;
    expr_dispose(holder);
    holder = expr_copy(replacement);
    return;
  }
  if (op == op_loop_index && e->left_block() == loop) {
    if (iteration == nullptr) return;
    expr_dispose(holder);
    holder = expr_copy(iteration);
    return;
  }
  if (op == op_subscript) {
    const expression_node* base = e->left_node();
    const symbol_record* r = base != nullptr && op_is_reference(base->type_of_operation)
                                 ? sym_fetch(base->right_value())
                                 : nullptr;
    if (r != nullptr && (r->flags & flag_expansion) != 0) {
      if (r->origin == 0 && r->value_expr != nullptr) return;
      int32_t skip = 0;
      if (r->origin != 0) skip = r->rank - sym_fetch(r->origin)->rank;
      expr_word* slot = e->right_slot();
      // The subscripts stand in a chain of list cells; the expansion's own dimensions come first.
      while (slot->node() != nullptr && slot->node()->type_of_operation == op_list && skip-- > 0)
        slot = slot->node()->right_slot();
      expression_node* rest = slot->node();
      nest_substitute_index(rest, loop, iteration, index, replacement);
      slot->set_node(rest);
      return;
    }
  }
  if (op_has_left(op)) {
    expression_node* l = e->left_node();
    nest_substitute_index(l, loop, iteration, index, replacement);
    e->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = e->right_node();
    nest_substitute_index(r, loop, iteration, index, replacement);
    e->set_right_node(r);
  }
}

void nest_substitute_index_range(statement_record* first, statement_record* last, block_record* loop,
                                 const expression_node* iteration, int32_t index,
                                 const expression_node* replacement) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    nest_substitute_index(s->stmt_expression, loop, iteration, index, replacement);
    if (s == last) break;
  }
}

int32_t nest_new_int_temp() {
  const int32_t configured = switch_block.integer_size == 8 ? 15 : 14;
  return sym_new_temp(configured > 14 ? configured : 14, false);
}

void unroll_guard_one_trip(block_record* loop) {
  statement_record* d = loop->block_first;
  // The single trip's limit is a copy of its start, and a remainder starts from the index the
  // unrolled loop leaves: a C loop reads its limit again after every trip, so the guarded form is
  // right only once the dead-code pass flattens it. Where that pass ends before the loop (a jump
  // into a loop lies before it in the unit), the remainder stays the loop it was.
  if (!dead_code_pass_reaches(d)) return;
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(d, index, lower, upper, step);
  int32_t step_value = 1;
  if (step != nullptr && !expr_constant_value(step, step_value, 0)) return;
  if (step_value == 0 || lower == nullptr || upper == nullptr) return;
  expression_node* index_ref = loop_clause(d->stmt_expression, op_do_index)->left_node();
  expression_node* guard = step_value > 0 ? expr_make_op(expr_copy(upper), op_ge, expr_copy(lower))
                                          : expr_make_op(expr_copy(lower), op_ge, expr_copy(upper));
  statement_record* if_stmt = nullptr;
  stmt_enclose_in_if(d, loop->block_last, guard, d->line, if_stmt);
  // The chain is rebuilt: index, lower, upper = lower, and the step when there is one.
  expression_node* chain = expr_make_op(
      expr_copy(index_ref), op_do_index,
      expr_make_op(expr_copy(lower), op_do_initial,
                   expr_make_op(expr_copy(lower), op_do_limit,
                                step != nullptr ? expr_make_op(expr_copy(step), op_do_step, nullptr) : nullptr)));
  expression_node* old = d->stmt_expression;
  d->stmt_expression = chain;
  expr_dispose(old);
  block_dispose_bounds(loop, true);
}

// --- End of the unroller's routines. ---

// --- Moves and tests of a perfect nest. ---
namespace {

// A loop of kinds 3 to 7 closes without a back edge to its header.
bool serial_type(const block_record* l) {
  return l->block_kind < block_kind_forall || l->block_kind > block_kind_recurrence;
}

void lexical_unlink(statement_record* s) {
  if (s->lexical_pred != nullptr) s->lexical_pred->lexical_succ = s->lexical_succ;
  else current_unit_globals.first_statement = s->lexical_succ;
  if (s->lexical_succ != nullptr) s->lexical_succ->lexical_pred = s->lexical_pred;
  else current_unit_globals.last_statement = s->lexical_pred;
  s->lexical_pred = s->lexical_succ = nullptr;
}

void lexical_link_before(statement_record* s, statement_record* at) {
  s->lexical_pred = at->lexical_pred;
  s->lexical_succ = at;
  if (at->lexical_pred != nullptr) at->lexical_pred->lexical_succ = s;
  else current_unit_globals.first_statement = s;
  at->lexical_pred = s;
}

void lexical_link_after(statement_record* s, statement_record* at) {
  s->lexical_succ = at->lexical_succ;
  s->lexical_pred = at;
  if (at->lexical_succ != nullptr) at->lexical_succ->lexical_pred = s;
  else current_unit_globals.last_statement = s;
  at->lexical_succ = s;
}

// Statements strictly inside the loop that belong to the block itself go to `to`.
void give_statements(block_record* loop, block_record* to) {
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last; s = s->lexical_succ)
    if (s->block == loop) s->block = to;
}

// Whether L can leave its nest: without a child it has no siblings, its child has none.
bool removable(const block_record* l) {
  const block_record* c = l->block_inner;
  if (c == nullptr) return l->block_prev == nullptr && l->block_next == nullptr;
  return c->block_prev == nullptr && c->block_next == nullptr;
}

// The sibling list that holds the block starts at the parent's first child, or at the root.
void replace_in_parent(block_record* parent, const block_record* old, block_record* repl) {
  if (parent != nullptr) {
    if (parent->block_inner == old) parent->block_inner = repl;
  } else if (current_unit_globals.root_block == old) {
    current_unit_globals.root_block = repl;
  }
}

}  // namespace

bool nest_move_allowed(const block_record* l, const block_record* m, bool inside) {
  if (l == nullptr || m == nullptr || !removable(l)) return false;
  if (!inside || l == m) return true;
  // M's first child once L is gone.
  const block_record* c = m->block_inner == l ? (l->block_inner != nullptr ? l->block_inner : l->block_next)
                                              : m->block_inner;
  return c == nullptr || c->block_next == nullptr;
}

bool nest_move_outside(block_record* l, block_record* m) {
  if (l == m) return true;
  if (!nest_move_allowed(l, m, false)) return false;
  nest_remove_loop(l);
  nest_insert_above(l, m);
  return true;
}

bool nest_move_inside(block_record* l, block_record* m) {
  if (l == m) return true;
  if (!nest_move_allowed(l, m, true)) return false;
  nest_remove_loop(l);
  return nest_insert_below(l, m);
}

bool nest_remove_loop(block_record* l) {
  // The moves test the nest first (nest_move_allowed), so only a caller that skipped the test
  // comes here with an imperfect nest: a state no valid input reaches.
  if (!removable(l))
    msg_report_p1(msg_internal_error, cs(l->block_inner == nullptr ? "Imperfect stuff." : "Non-perfectly nested stuff."));
  statement_record* d = l->block_first;
  statement_record* e = l->block_last;
  block_record* parent = l->block_outer;
  block_record* c = l->block_inner;
  give_statements(l, parent);
  // The entry leads to the first body statement; the body's last statement leads to the exit.
  statement_record* entry = d->flow_pred_count > 0 ? d->flow_preds[0] : nullptr;
  statement_record* first = d->flow_succ_count > 0 ? d->flow_succs[0] : nullptr;
  statement_record* last = e->flow_pred_count > 0 ? e->flow_preds[0] : nullptr;
  if (entry != nullptr) nest_replace_flow_successor(d, entry, first);
  if (first != nullptr) nest_replace_flow_predecessor(d, first, entry);
  if (serial_type(l)) {
    statement_record* exit = d->flow_succ_count > 1 ? d->flow_succs[1] : nullptr;
    if (last != nullptr) nest_replace_flow_successor(e, last, exit);
    if (exit != nullptr) nest_replace_flow_predecessor(d, exit, last);
  } else {
    statement_record* exit = e->flow_succ_count > 0 ? e->flow_succs[0] : nullptr;
    if (last != nullptr) nest_replace_flow_successor(e, last, exit);
    if (exit != nullptr) nest_replace_flow_predecessor(e, exit, last);
  }
  lexical_unlink(d);
  lexical_unlink(e);
  if (l->related_block == l) l->related_block = c;
  if (c != nullptr) block_replace_parent_ref(c, c, l);
  if (c == nullptr) {
    replace_in_parent(parent, l, nullptr);
  } else {
    // C is still L's only child here, so only C's subtree drops a level; once C takes L's place
    // its sibling list is L's, whose depths stay.
    nest_depth_decrement(c);
    replace_in_parent(parent, l, c);
    c->block_outer = parent;
    c->block_prev = l->block_prev;
    c->block_next = l->block_next;
    if (c->block_prev != nullptr) c->block_prev->block_next = c;
    if (c->block_next != nullptr) c->block_next->block_prev = c;
  }
  l->block_outer = l->block_inner = l->block_prev = l->block_next = nullptr;
  return true;
}

void nest_insert_above(block_record* l, block_record* m) {
  statement_record* d = l->block_first;
  statement_record* e = l->block_last;
  statement_record* dm = m->block_first;
  statement_record* em = m->block_last;
  const bool serial = serial_type(l);
  // Blocks.
  l->block_outer = m->block_outer;
  replace_in_parent(m->block_outer, m, l);
  l->block_prev = m->block_prev;
  l->block_next = m->block_next;
  if (l->block_prev != nullptr) l->block_prev->block_next = l;
  if (l->block_next != nullptr) l->block_next->block_prev = l;
  m->block_prev = m->block_next = nullptr;
  l->block_depth = m->block_depth;
  m->block_outer = l;
  l->block_inner = m;
  nest_depth_increment(m);
  l->block_flags |= block_flag_inherited_exclusion;
  if (l->related_block == m) l->related_block = l;
  block_replace_parent_ref(m, l, m);
  // Lexical list.
  lexical_link_before(d, dm);
  lexical_link_after(e, em);
  // Flow: the entry of M now enters L, whose body starts at M.
  statement_record* entry = dm->flow_preds[0];
  d->flow_succs[0] = dm;
  d->flow_preds[0] = entry;
  if (entry != nullptr) nest_replace_flow_successor(dm, entry, d);
  dm->flow_preds[0] = d;
  // M's exit: its header's second successor when M closes on its header, else its end's successor.
  const bool closes_on_header = em->flow_succ_count > 0 && em->flow_succs[0] == dm;
  statement_record* from = closes_on_header ? dm : em;
  statement_record*& exit_slot = closes_on_header ? dm->flow_succs[1] : em->flow_succs[0];
  statement_record* exit = exit_slot;
  e->flow_preds[0] = from;
  if (serial) {
    d->flow_succs[1] = exit;
    if (exit != nullptr) nest_replace_flow_predecessor(from, exit, d);
  } else {
    e->flow_succs[0] = exit;
    if (exit != nullptr) nest_replace_flow_predecessor(from, exit, e);
  }
  exit_slot = e;
}

bool nest_insert_below(block_record* l, block_record* m) {
  block_record* c = m->block_inner;
  if (c != nullptr && c->block_next != nullptr) msg_report_p1(msg_internal_error, cs("Non-perfectly nested stuff."));
  statement_record* d = l->block_first;
  statement_record* e = l->block_last;
  statement_record* dm = m->block_first;
  statement_record* em = m->block_last;
  // Blocks.
  l->block_depth = m->block_depth + 1;
  give_statements(m, l);
  l->block_outer = m;
  l->block_inner = c;
  l->block_prev = l->block_next = nullptr;
  if (c != nullptr) {
    c->block_outer = l;
    nest_depth_increment(c);
  }
  m->block_inner = l;
  m->block_flags |= block_flag_inherited_exclusion;
  // Lexical list.
  lexical_link_after(d, dm);
  lexical_link_before(e, em);
  // Flow: M's header enters L, L's end closes into M's end.
  statement_record* first = dm->flow_succs[0];
  d->flow_preds[0] = dm;
  d->flow_succs[0] = first;
  if (first != nullptr) nest_replace_flow_predecessor(dm, first, d);
  dm->flow_succs[0] = d;
  statement_record* last = em->flow_preds[0];
  e->flow_preds[0] = last;
  if (last != nullptr) nest_replace_flow_successor(em, last, e);
  if (serial_type(l)) {
    d->flow_succs[1] = em;
    em->flow_preds[0] = d;
  } else {
    e->flow_succs[0] = em;
    em->flow_preds[0] = e;
  }
  return true;
}

void nest_replace_flow_successor(const statement_record* old, statement_record* stmt, statement_record* repl) {
  for (int32_t i = 0; i < stmt->flow_succ_count; ++i)
    if (stmt->flow_succs[i] == old) stmt->flow_succs[i] = repl;
}

void nest_replace_flow_predecessor(const statement_record* old, statement_record* stmt, statement_record* repl) {
  for (int32_t i = 0; i < stmt->flow_pred_count; ++i)
    if (stmt->flow_preds[i] == old) stmt->flow_preds[i] = repl;
}

void nest_depth_increment(block_record* first) { block_renumber_depth(first); }
void nest_depth_decrement(block_record* first) { block_decrement_depth(first); }

bool expr_mentions_symbol(const expression_node* tree, int32_t symbol, const block_record* loop) {
  const int32_t op = tree->type_of_operation;
  if (op_is_reference(op)) return tree->right_value() == symbol;
  if (op == op_loop_index) return tree->left_block() == loop;
  return (op_has_left(op) && tree->left_node() != nullptr && expr_mentions_symbol(tree->left_node(), symbol, loop)) ||
         (op_has_right(op) && tree->right_node() != nullptr && expr_mentions_symbol(tree->right_node(), symbol, loop));
}

void nest_remove_marked_ifs(block_record* loop) {
  statement_record* end = loop->block_last;
  statement_record* s = loop->block_first;
  while (s != nullptr && s != end) {
    statement_record* next = s->lexical_succ;
    const int32_t kind = s->type_of_statement;
    if ((s->stmt_flags & stmt_flag_if_unconditional) != 0) {
      if (kind == stmt_kind_logical_if || kind == stmt_kind_block_if) {
        dead_code_remove_if_test(s, next, true);
      } else if (kind == stmt_kind_where || kind == stmt_kind_where_block) {
        bool to_end = false;
        for (statement_record* x = s->lexical_succ; x != nullptr && x != end;) {
          statement_record* after = x->lexical_succ;
          const int32_t k = x->type_of_statement;
          const bool closes = k == stmt_kind_end_logical_where || k == stmt_kind_end_where;
          if (k == stmt_kind_otherwise) to_end = true;
          if (closes || to_end) delete_statement(x);
          next = after;
          if (closes) break;
          x = after;
        }
        delete_statement(s);
      }
    }
    s = next;
  }
}

void nest_replace_symbol_in_range(block_record* loop, int32_t a, int32_t b, int32_t option) {
  (void)option;  // no caller gives it a meaning
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last; s = s->lexical_succ)
    if (s->type_of_statement <= stmt_kind_module_heading && s->stmt_expression != nullptr)
      expr_replace_symbol(s->stmt_expression, a, b, nullptr, nullptr);
}

}  // namespace lor
