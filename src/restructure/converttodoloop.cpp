/*
 * Turns a recognised IF-loop into a DO loop in stages run by doloop_from_ifloop. Recognition finds
 * the first and last statements, the exit test and a layout number, and can still refuse the loop.
 * The rewrite then removes the test and the jump back and redirects inner jumps. Last, the
 * remaining range is wrapped in a DO, and its limit, block flags and flow nodes are put in order.
 * The stages share one file-level state record. The layout picks the lower bound, the limit and
 * the index correction, so these three must be changed together.
 */
#include "restructure/converttodoloop.hpp"

#include <vector>

#include "foundation/heap.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "parallel/expr_simplified.hpp"
#include "restructure/doloop_kit.hpp"
#include "restructure/iftodo.hpp"
#include "restructure/iftodo_utilities.hpp"
#include "restructure/loop_finding.hpp"

namespace lor {

namespace {

constexpr int32_t sym_class_named_constant = 16;
// The masks share the bits 0x220, so a jump out also sets every bit that a jump in sets; only 0x10
// tells them apart.
constexpr std::uint32_t loop_jump_out_flags = 0x230;
constexpr std::uint32_t loop_jump_in_flags = 0x220;

// Working data of a single conversion. doloop_from_ifloop clears it on entry, so nothing carries
// over from one loop to the next, and conversions cannot be nested.
struct converttodoloop_state_type {
  found_loop_record* loop = nullptr;
  int32_t counter = 0;
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  // Stays -1 until converttodoloop_no_copying_needed stores a layout.
  int32_t layout = -1;
  statement_record* exit_test = nullptr;
  statement_record* after = nullptr;
  expression_node* control = nullptr;
  expression_node* bound_value = nullptr;  // T = U until it is placed before the DO
  statement_record* bound_assignment = nullptr;
  statement_record* null_statement = nullptr;
  block_record* block = nullptr;
  // Nodes other than the header that lost a statement in del. A node can appear twice and need not
  // be empty, which is why finish_block looks at its count again.
  std::vector<int32_t> emptied_nodes;
};
converttodoloop_state_type state;

int32_t node_of(const statement_record* s) { return loop_finding_node_of(s, 0); }
// A null statement, or one without a positive node number, counts as outside the loop.
bool in_body(const statement_record* s) {
  return s != nullptr && node_of(s) > 0 && loop_finding_in_body(state.loop, node_of(s));
}
int32_t role(const statement_record* s) { return s != nullptr ? static_cast<int32_t>(s->scratch4) : 0; }
// -1 stands for a missing statement, so callers can compare the kind of a neighbour without
// testing it for null first.
int32_t kind(const statement_record* s) { return s != nullptr ? s->type_of_statement : -1; }
statement_record* succ(const statement_record* s, int32_t k) {
  return s != nullptr && k < s->flow_succ_count ? s->flow_succs[k] : nullptr;
}
statement_record* next_exec(statement_record* s) { return iftodo_utilities_next_executable(s); }

void mark(statement_record* s) {
  if (s != nullptr) s->stmt_flags |= stmt_flag_restructured;
}

// Deletes a statement, keeping the node table's counts.
void del(statement_record* x) {
  // Null is accepted because callers hand over search results directly, such as that of
  // drop_gotos, which is null when no closing END IF is found.
  if (x == nullptr) return;
  const int32_t node = node_of(x);
  if (node > 0) {
    flow_node_entry& e = loop_finding_node(node);
    --e.statement_count;
    // The header is left out: it receives the DO statement, and finish_block counts its statements
    // afresh.
    if (node != state.loop->header_node) state.emptied_nodes.push_back(node);
    // The node's ends move to the lexical neighbours while X's links are still in place.
    if (e.first == x) e.first = x->lexical_succ;
    if (e.last == x) e.last = x->lexical_pred;
  }
  delete_statement(x);
}

// T becomes the statement's only successor; the old successors forget it.
void retarget_only_succ(statement_record* s, statement_record* t) {
  // Exactly one predecessor entry for S may survive in T. With successors T, U, T the first T
  // keeps its entry, while U and the second T each lose one; if T was no successor before, an
  // entry is added at the end.
  bool kept = false;
  for (int32_t k = 0; k < s->flow_succ_count; ++k) {
    statement_record* o = s->flow_succs[k];
    if (o == t && !kept) {
      kept = true;
      continue;
    }
    flow_remove_pred_once(o, s);
  }
  flow_set_only_succ(s, t);
  if (!kept && t != nullptr) flow_append_pred(t, s);
}

// The statement becomes a CONTINUE with the one successor.
void to_continue(statement_record* s, statement_record* t) {
  s->type_of_statement = stmt_kind_continue;
  expr_dispose(s->stmt_expression);
  retarget_only_succ(s, t);
  mark(s);
}

// Deletes the GO TOs to F at nesting level 1 from x on; returns the statement where it stopped.
statement_record* drop_gotos(statement_record* x, const statement_record* f) {
  // The search starts inside an IF that is already open, so the depth begins at 1 and the END IF
  // that brings it to 0 is the one closing that IF. GO TOs in deeper IFs are stepped over and
  // stay.
  int32_t depth = 1;
  for (statement_record* s = x; s != nullptr;) {
    // Fetched first because del may remove S below.
    statement_record* next = s->lexical_succ;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      ++depth;
    } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) {
      if (--depth == 0) return s;
    } else if (k == stmt_kind_goto && depth == 1 && succ(s, 0) == f) {
      del(s);
    }
    s = next;
  }
  return nullptr;
}

// Makes V the first successor of E and E the first predecessor of V. Whatever stood in V's first
// predecessor slot is overwritten, not moved, so this suits only a V that is about to be deleted,
// as in both uses here.
void relink(statement_record* e, statement_record* v) {
  if (statement_record* old = succ(e, 0)) flow_remove_pred_once(old, e);
  if (e->flow_succ_count < 1) flow_set_only_succ(e, v);
  e->flow_succs[0] = v;
  if (v->flow_pred_count < 1) flow_append_pred(v, e);
  else v->flow_preds[0] = e;
}

expression_node* ref(int32_t symbol) { return expr_make_symref(symbol, op_ref_use); }
expression_node* op2(expression_node* a, int32_t op, expression_node* b) { return expr_make_op(a, op, b); }
expression_node* copy(const expression_node* e) { return expr_copy(e); }
expression_node* simplified(expression_node* e) { return expr_take_simplified(e); }

// Besides a literal, only a direct reference to a named constant counts; an expression built from
// constants gives false.
bool named_or_integer_constant(const expression_node* e) {
  if (e == nullptr) return false;
  if (e->type_of_operation == op_constant) return true;
  if (e->type_of_operation != op_ref_use) return false;
  const int32_t s = e->right.value();
  return s > 0 && s <= sym_count() && sym_fetch(s)->symbol_class == sym_class_named_constant;
}

// Builds the limit as a new tree from copies, leaving the loop's own bound and increment
// untouched. O is the opposite of the step's operator, so one form serves both directions: i < 5
// stepping up gives 5 - 1 = 4, and i > 0 stepping down gives 0 + 1 = 1.
expression_node* upper_bound(const found_loop_record* loop, int32_t layout, int32_t relation) {
  const int32_t s_op = loop->step_operator == op_subtract ? op_subtract : op_add;
  const int32_t o_op = s_op == op_add ? op_subtract : op_add;
  const expression_node* b = loop->bound;
  const expression_node* inc = loop->increment;
  switch (converttodoloop_upper_form(layout, relation)) {
    case upper_bound_form::b: return copy(b);
    case upper_bound_form::b_o_0: return op2(copy(b), o_op, expr_make_int_constant(0));
    case upper_bound_form::b_o_1: return op2(copy(b), o_op, expr_make_int_constant(1));
    case upper_bound_form::b_o_i: return op2(copy(b), o_op, copy(inc));
    case upper_bound_form::b_o_i_s_1:
      return op2(copy(b), o_op, op2(copy(inc), s_op, expr_make_int_constant(1)));
    case upper_bound_form::b_o_1_s_i:
      return op2(op2(copy(b), o_op, expr_make_int_constant(1)), s_op, copy(inc));
    case upper_bound_form::b_o_1_or_i:
      // For i != 6 from 0 by the constant 2 the limit is 5, which still gives the three trips 0, 2
      // and 4. A step that is not constant is taken off whole.
      return named_or_integer_constant(inc) ? op2(copy(b), o_op, expr_make_int_constant(1))
                                            : op2(copy(b), o_op, copy(inc));
  }
  return copy(b);
}

// The clauses form a list through their right operands, with the value on the left; a null next
// ends the list, and do_clause walks it in the same order.
expression_node* clause(int32_t op, expression_node* value, expression_node* next) {
  expression_node* c = expr_new_node(true);
  c->type_of_operation = op;
  c->set_left_node(value);
  c->set_right_node(next);
  return c;
}

expression_node* do_clause(statement_record* head, int32_t op) {
  for (expression_node* c = head != nullptr ? head->stmt_expression : nullptr; c != nullptr;
       c = op_has_right(c->type_of_operation) ? c->right.node() : nullptr)
    if (c->type_of_operation == op) return c;
  return nullptr;
}

// Replaces every reference to the symbol in the tree by a copy of the value (the slot's tree).
void replace_refs(expression_node*& root, int32_t symbol, const expression_node* value) {
  // The stack holds the addresses of the operand slots, not the nodes, so a replacement can be
  // stored in the parent or, for the top node, in the caller's pointer.
  std::vector<expression_node**> stack{&root};
  while (!stack.empty()) {
    expression_node** slot = stack.back();
    stack.pop_back();
    expression_node* e = *slot;
    if (e == nullptr) continue;
    if (op_is_reference(e->type_of_operation) && e->right.value() == symbol) {
      expr_dispose(*slot);
      *slot = copy(value);
      // The inserted copy is not searched, so a value that itself mentions the symbol cannot cause
      // endless replacement.
      continue;
    }
    if (op_has_left(e->type_of_operation) && e->left.node() != nullptr)
      stack.push_back(reinterpret_cast<expression_node**>(e->left_slot()));
    if (op_has_right(e->type_of_operation) && e->right.node() != nullptr)
      stack.push_back(reinterpret_cast<expression_node**>(e->right_slot()));
  }
}

// Removes the exit test and the IF parts around it, and turns G into the CONTINUE that ends the
// range. G and B are references: the caller wraps the range up to whatever G is on return, and
// some branches move it.
void rewrite_statements(statement_record* f, statement_record*& g, statement_record* a, statement_record*& b) {
  const int32_t layout = state.layout;
  // The back edge goes first, so that the count below covers only the other jumps to F from inside
  // the loop.
  flow_purge_pred(g, f);
  int32_t inner = 0;
  for (int32_t k = 0; k < f->flow_pred_count; ++k)
    if (in_body(f->flow_preds[k])) ++inner;
  // E is the statement through which control left the loop for B: the one after the test in these
  // layouts, the test itself in the others. G takes its place among B's predecessors, since the
  // end of the loop now falls through to B.
  statement_record* e = (layout == 0 || layout == 1 || layout == 3 || layout == 4) ? next_exec(a) : a;
  g->type_of_statement = stmt_kind_continue;
  expr_dispose(g->stmt_expression);
  msg_report_stmt(converttodoloop_msg_end, g);
  flow_set_only_succ(g, b);
  mark(g);
  bool replaced = false;
  for (int32_t k = 0; k < b->flow_pred_count && !replaced; ++k) {
    if (b->flow_preds[k] == e) {
      b->flow_preds[k] = g;
      replaced = true;
    }
  }
  if (!replaced) {
    // E was not listed, so G is forced in: it takes the first slot of an END LOGICAL IF or ELSE,
    // while an END IF gets a new list holding G alone. Other kinds of B are left as they are.
    if (kind(b) == stmt_kind_end_logical_if || kind(b) == stmt_kind_else) {
      if (b->flow_pred_count < 1) flow_append_pred(b, g);
      else b->flow_preds[0] = g;
    } else if (kind(b) == stmt_kind_end_if) {
      b->flow_preds = flow_new_pred_array(1);
      b->flow_preds[0] = g;
      b->flow_pred_count = 1;
    }
  }
  mark(b);
  // The end target.
  statement_record* end_target = g->lexical_pred;
  // A label just before G is needed for jumps that used to start the next iteration through F. An
  // existing target there is reused; otherwise one is made with a new label.
  int32_t end_label = 0;
  if (kind(end_target) == stmt_kind_target) {
    end_label = end_target->label;
  } else {
    end_label = sym_new_label(type_int);
    stmt_create(end_target, stmt_kind_target, nullptr, g->line, end_label, g, nullptr, false, nullptr, nullptr);
    g->label = end_label;
  }
  if (inner > 0) {
    // F's predecessors are split in two. Those outside still enter at F, ahead of the DO. Those
    // inside must go to the end target instead, because a jump to F would start the DO again
    // rather than take its next trip.
    std::vector<statement_record*> others;
    std::vector<statement_record*> inside;
    for (int32_t k = 0; k < f->flow_pred_count; ++k) {
      statement_record* p = f->flow_preds[k];
      (in_body(p) ? inside : others).push_back(p);
    }
    for (statement_record* p : inside) {
      // The edge is changed on the last statement of the predecessor's node, and P itself is used
      // only when the node records none.
      statement_record* q = loop_finding_node(node_of(p)).last;
      if (q == nullptr) q = p;
      mark(q);
      for (int32_t k = 0; k < q->flow_succ_count; ++k)
        if (q->flow_succs[k] == f) q->flow_succs[k] = end_target;
      flow_append_pred(end_target, q);
      // A call can jump to F through an alternate return, whose label sits in the argument tree.
      // It has to change together with the flow edge, or the two would disagree.
      if (kind(q) == stmt_kind_call && q->stmt_expression != nullptr) {
        std::vector<expression_node*> stack{q->stmt_expression};
        while (!stack.empty()) {
          expression_node* x = stack.back();
          stack.pop_back();
          if (x->type_of_operation == op_alt_return_label) {
            if (x->right.value() == f->label) x->right.set_value(end_label);
            if (x->left.value() == f->label && !op_has_left(op_alt_return_label)) x->left.set_value(end_label);
          }
          if (op_has_right(x->type_of_operation) && x->right.node() != nullptr) stack.push_back(x->right.node());
          if (op_has_left(x->type_of_operation) && x->left.node() != nullptr) stack.push_back(x->left.node());
        }
      }
    }
    // With no outside predecessor left the old array is kept and only the count drops to 0, which
    // avoids asking for an array of length 0.
    f->flow_preds = others.empty() ? f->flow_preds : flow_new_pred_array(static_cast<int32_t>(others.size()));
    for (std::size_t k = 0; k < others.size(); ++k) f->flow_preds[k] = others[k];
    f->flow_pred_count = static_cast<int32_t>(others.size());
    mark(end_target);
  }
  // Read before the next line cuts A down to one successor.
  statement_record* v = kind(b) == stmt_kind_end_if ? succ(a, 1) : nullptr;
  retarget_only_succ(a, next_exec(a));
  a->type_of_statement = stmt_kind_continue;
  mark(a);
  if (layout == 2) {
    if (kind(a->lexical_succ) == stmt_kind_goto) {
      statement_record* go = a->lexical_succ;
      statement_record* n = next_exec(go);
      to_continue(go, n);
      del(go);
      del(n);
    } else if (kind(b) == stmt_kind_else) {
      statement_record* from = b->lexical_succ;
      del(b);
      b = drop_gotos(from, f);
    }
  } else if (kind(b) == stmt_kind_else) {
    // The ELSE goes together with its level-1 GO TOs to F. B then becomes the END IF that closed
    // it, which is deleted further down.
    statement_record* from = b->lexical_succ;
    del(b);
    b = drop_gotos(from, f);
    g->type_of_statement = stmt_kind_continue;
    mark(g);
  } else if (kind(b) == stmt_kind_end_if && kind(v) == stmt_kind_else) {
    // Here the test's other way leads to an ELSE. That ELSE and the exit statement E are deleted,
    // and if the END IF found is not B, the old B becomes the end of the range.
    if (e != a && e != v) {
      relink(e, v);
      del(e);
    }
    del(v);
    statement_record* stop = drop_gotos(a, f);
    if (b != stop) {
      g = b;
      b = stop;
    }
  } else if (kind(b) == stmt_kind_end_if) {
    b = drop_gotos(a->lexical_succ, f);
    g->type_of_statement = stmt_kind_continue;
    mark(g);
  } else if (g != e) {
    // What remains is a separate exit statement E inside the IF of the test. E is deleted with the
    // END IF behind it or, when an ELSE follows, with that ELSE, its GO TOs to F and its END IF.
    e->type_of_statement = stmt_kind_continue;
    mark(e);
    statement_record* n = next_exec(e);
    if (kind(n) == stmt_kind_else) {
      relink(e, n);
      del(e);
      statement_record* from = n->lexical_succ;
      del(n);
      del(drop_gotos(from, f));
    } else {
      if (e->flow_succ_count < 1) flow_set_only_succ(e, n);
      else {
        flow_remove_pred_once(e->flow_succs[0], e);
        e->flow_succs[0] = n;
        flow_append_pred(n, e);
      }
      del(e);
      del(n);
    }
  }
  // A's expression and A itself go only now, because the branches above still use A as their
  // starting point for finding neighbours.
  expr_dispose(a->stmt_expression);
  del(a);
  if (kind(b) == stmt_kind_end_logical_if || kind(b) == stmt_kind_end_if) {
    del(b);
  } else {
    // B was not the closing END IF, so the nearest executable statement before G is checked and
    // deleted if it is one.
    statement_record* p = g->lexical_pred;
    while (p != nullptr &&
           !(p->type_of_statement >= stmt_kind_none && p->type_of_statement < stmt_kind_first_nonexecutable)) p = p->lexical_pred;
    if (kind(p) == stmt_kind_end_if) del(p);
  }
  const found_loop_record* loop = state.loop;
  const int32_t s_op = loop->step_operator == op_subtract ? op_subtract : op_add;
  const int32_t o_op = s_op == op_add ? op_subtract : op_add;
  // Placed after G, and so outside the DO. In layout 1 the old loop stepped once more before its
  // failing test: from 0 while i < 5 the DO leaves 4, and this makes it 5. With no trips, a start
  // of 7 becomes 8, as before. In layouts 3 and 5 the test came before the step, so the DO body
  // steps once too often and one step is taken back.
  if (layout == 1 || layout == 3 || layout == 5) {
    expression_node* value = op2(ref(loop->index), layout == 1 ? s_op : o_op, copy(loop->increment));
    expression_node* assign = op2(expr_make_symref(loop->index, op_ref_def), op_assign, simplified(value));
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment, assign, g->line, 0, nullptr, g, false, nullptr, nullptr);
    mark(made);
  }
}

// Completes the new DO block: places the assignment to T, settles the trip count, sets the
// direction, and brings node counts and jump flags up to date. It relies on rewrite_statements and
// doloop_wrap_range having run.
void finish_block(block_record* k) {
  found_loop_record* loop = state.loop;
  block_inherit_loop_attributes(k);
  statement_record* head = k->block_first;
  // Decided while the limit clause is still the plain reference to T, before the steps below can
  // change it.
  const bool is_unsigned = ctype_access_flag(state.counter, do_clause(head, op_do_limit)->left.node());
  statement_record* bound = nullptr;
  stmt_create(bound, stmt_kind_assignment, state.bound_value, head->line, 0, head, nullptr, false, nullptr, nullptr);
  state.bound_value = nullptr;
  state.bound_assignment = bound;
  mark(bound);
  if (!is_unsigned) {
    if (!converttodoloop_top_tested(state.layout)) {
      doloop_force_one_trip(k);
      expression_node* limit_cell = do_clause(head, op_do_limit);
      expression_node* t_value = bound->stmt_expression->right.node();
      const int32_t t_symbol = bound->stmt_expression->left.node()->right.value();
      expression_node* limit = limit_cell->left.node();
      // Forcing the first trip can leave a limit expression that mentions T. T's old value is put
      // in for it, the whole expression becomes T's new value, and the DO gets a bare T again. The
      // old value is disposed of only after the copies are taken.
      if (limit != nullptr && expr_references_symbol(t_symbol, limit)) {
        replace_refs(limit, t_symbol, t_value);
        expr_dispose(t_value);
        bound->stmt_expression->set_right_node(limit);
        limit_cell->set_left_node(ref(t_symbol));
      }
    } else if (kernel_option_values.global_value[6] == 1) {
      // Guarded first: the count is then taken as one that may be 0 (with the flag cleared it
      // would be at least 1, and the guard would let a loop that runs no trip run once).
      doloop_guard_trip_count(k);
      k->block_flags2 &= ~block_flag2_zero_trip;
    }
  } else {
    k->block_flags2 &= ~block_flag2_zero_trip;
    k->block_flags |= block_flag_guarded;
    doloop_guard_trip_count(k);
  }
  // The new block took the flags of the block around it; the direction is this loop's own.
  if (loop->step_operator != op_subtract)
    k->block_flags |= block_flag_ascending;
  else
    k->block_flags &= ~block_flag_ascending;
  origloop_record_create(k, false, true);
  // Node bookkeeping.
  for (const int32_t node : state.emptied_nodes) {
    // Only nodes that really ran empty leave the enclosing loops' bodies; the walk starts at the
    // parent, so this loop's own body is not changed.
    if (loop_finding_node(node).statement_count != 0) continue;
    for (found_loop_record* p = loop->parent; p != nullptr; p = p->parent) loop_finding_remove_from_body(p, node);
  }
  flow_node_entry& h = loop_finding_node(loop->header_node);
  h.statement_count = 0;
  // Statements in the block that have no node yet, such as the DO, are assigned to the header
  // node. The break comes after the work, so the block's last statement is included.
  for (statement_record* s = head; s != nullptr; s = s->lexical_succ) {
    if (s->scratch1 == 0) {
      s->scratch1 = loop->header_node;
      ++h.statement_count;
    }
    if (s == k->block_last) break;
  }
  h.last = head;
  bound->scratch1 = loop->header_node;
  ++h.statement_count;
  // Jumps across the loop's boundary.
  auto inside = [k](const statement_record* s) {
    for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
      if (b == k) return true;
    return false;
  };
  std::uint32_t flags = 0;
  // The DO itself is skipped, so normal entry from above does not count as a jump in. Edges
  // between two statements inside K, inner blocks included, set nothing.
  for (statement_record* s = head->lexical_succ; s != nullptr && s != k->block_last; s = s->lexical_succ) {
    if (!(s->type_of_statement >= stmt_kind_none && s->type_of_statement < stmt_kind_first_nonexecutable)) continue;
    for (int32_t q = 0; q < s->flow_succ_count; ++q) {
      if (s->flow_succs[q] == nullptr) ir_internal_error("nil pred");
      if (!inside(s->flow_succs[q])) flags |= loop_jump_out_flags;
    }
    for (int32_t q = 0; q < s->flow_pred_count; ++q) {
      if (s->flow_preds[q] == nullptr) ir_internal_error("nil pred");
      if (!inside(s->flow_preds[q])) flags |= loop_jump_in_flags;
    }
  }
  if (flags != 0) k->block_flags |= flags;
}

}  // namespace

// In these layouts the test can fail before the body has run. Signed loops of the other layouts
// get a forced first trip in finish_block.
bool converttodoloop_top_tested(int32_t layout) { return layout == 0 || layout == 1 || layout == 6 || layout == 7; }

// Picks the limit that gives the DO as many trips as the old loop had. For bottom-tested layouts
// the relation arrives already negated. Layout 0 with i < 5 gives 5 - 1 = 4, so 0 to 4. Layout 2
// going on while i < 5 arrives as "greater or equal" and also gives 4. Layout 5 with that relation
// and step 2 gives 5 - 1 + 2 = 6, so 0, 2, 4 and 6, since its body runs before the test.
upper_bound_form converttodoloop_upper_form(int32_t layout, int32_t r) {
  const bool lt_gt = r == op_lt || r == op_gt;
  const bool le_ge = r == op_le || r == op_ge;
  if (layout == 1) {
    if (lt_gt) return upper_bound_form::b_o_1;
    if (r == op_ne) return upper_bound_form::b_o_i;
    return upper_bound_form::b;
  }
  if (layout == 3 || layout == 5) {
    if (le_ge) return upper_bound_form::b_o_1_s_i;
    if (r == op_eq) return upper_bound_form::b;
    return upper_bound_form::b_o_i;
  }
  if (r == op_eq) return upper_bound_form::b_o_i;
  if (r == op_ne) return upper_bound_form::b_o_1_or_i;
  const bool bottom = layout == 2 || layout == 4;
  if (le_ge) return bottom ? upper_bound_form::b_o_1 : upper_bound_form::b_o_0;
  if (layout == 7) return upper_bound_form::b_o_i_s_1;
  return bottom ? upper_bound_form::b : upper_bound_form::b_o_1;
}

// Reads state.loop, so the state must be set up before this is called.
bool converttodoloop_header_first() {
  const statement_record* f = loop_finding_node(state.loop->header_node).first;
  const statement_record* p = f->lexical_pred;
  return p == nullptr || p->type_of_statement == stmt_kind_flow_source || !in_body(p);
}

namespace {

// Checks that leaving the loop through the test leads to the statement that follows G, so that the
// end of the DO can simply fall through. The exit is the successor outside the body, and a GO TO
// standing just before body statements is followed to its target.
bool exit_target_test(statement_record* a, statement_record* g, statement_record*& b_out) {
  statement_record* t = succ(a, 0);
  if (in_body(t)) t = succ(a, 1);
  if (kind(t) == stmt_kind_goto && in_body(t->lexical_succ)) t = succ(t, 0);
  statement_record* b = g->lexical_succ;
  while (b != nullptr && b->type_of_statement >= stmt_kind_first_nonexecutable) b = b->lexical_succ;
  // The exit label may stand right behind the END IF that follows G. T then moves back to the
  // executable statement before it, and if that is this END IF, the two match.
  if (b != t && kind(b) == stmt_kind_end_if && t != nullptr) {
    statement_record* p = t->lexical_pred;
    while (p != nullptr &&
           !(p->type_of_statement >= stmt_kind_none && p->type_of_statement < stmt_kind_first_nonexecutable)) p = p->lexical_pred;
    t = p;
  }
  b_out = b;
  return b != nullptr && b == t;
}

// Gives null when no exit test stands before S.
statement_record* back_to_exit(statement_record* s) {
  while (s != nullptr && role(s) != iftodo_role_exit) s = s->lexical_pred;
  return s;
}

}  // namespace

// Tries the test at the top first, then at the bottom. On the bottom path it negates the loop's
// relation and marks G's role even when it goes on to return false, so the caller has to undo
// both.
bool converttodoloop_no_copying_needed(statement_record* f, statement_record* g, int32_t& layout,
                                     statement_record*& a, statement_record*& b) {
  if (kind(f) != stmt_kind_target) return false;
  statement_record* x = f->lexical_succ;
  if (kind(x) == stmt_kind_continue) x = x->lexical_succ;
  const bool step = role(x) == iftodo_role_step;
  a = step ? x->lexical_succ : x;
  if (role(a) == iftodo_role_exit) {
    layout = step ? 1 : 0;
    // A GO TO right after the test is the jump out and gives layout 0 or 1. Without one, the body
    // lies under the IF and the layout is 6 or 7. In either case G must be the GO TO back.
    if (kind(a->lexical_succ) == stmt_kind_goto) {
      if (kind(g) != stmt_kind_goto) return false;
    } else if (kind(g) == stmt_kind_goto) {
      layout = step ? 7 : 6;
    } else {
      return false;
    }
    return exit_target_test(a, g, b);
  }
  if (kind(g) != stmt_kind_goto) return false;
  layout = 2;
  state.loop->continue_relation = relop_negate(state.loop->continue_relation);
  g->scratch4 = iftodo_role_back_goto;
  a = g->lexical_pred;
  // The test guards its own GO TO out just before G, so A goes back over the END IF and that GO TO
  // to the statement ahead of them.
  if ((kind(a) == stmt_kind_end_if || kind(a) == stmt_kind_end_logical_if) && kind(a->lexical_pred) == stmt_kind_goto) {
    a = a->lexical_pred->lexical_pred;
    layout = 4;
  } else if (kind(a) == stmt_kind_else) {
    a = back_to_exit(a);
    layout = 4;
  }
  if (role(a) == iftodo_role_exit) return exit_target_test(a, g, b);
  if (role(a) == iftodo_role_step) {
    // The step stands between the test and G. Its first flow predecessor tells the two forms
    // apart: the test itself means layout 5, the end or ELSE of an IF means layout 3 with the test
    // further up.
    a = a->flow_pred_count > 0 ? a->flow_preds[0] : nullptr;
    if (role(a) == iftodo_role_exit) {
      layout = 5;
      return exit_target_test(a, g, b);
    }
    if (kind(a) == stmt_kind_else || kind(a) == stmt_kind_end_if) {
      a = back_to_exit(a);
      layout = 3;
      return a != nullptr && exit_target_test(a, g, b);
    }
  }
  return false;
}

bool doloop_from_ifloop(found_loop_record* loop) {
  state = converttodoloop_state_type{};
  state.loop = loop;
  Lqqmrk();
  const int32_t relation_before = loop->continue_relation;
  // The order matters: the second check supplies the first and last statements, and the layout
  // test, which reads them, runs only if both earlier checks passed.
  bool ok = converttodoloop_header_first() && iftodo_utilities_lexically_contiguous(state.first, state.last, loop, 1);
  statement_record* f = state.first;
  statement_record* g = state.last;
  ok = ok && converttodoloop_no_copying_needed(f, g, state.layout, state.exit_test, state.after);
  // A loop that needs a trip-count guard gets one only when its step is a constant: the guard's
  // trip count can then always be formed, so no count placeholder is left behind.
  if (ok) {
    // The counter takes the index's C type, so the exit test must compare in that type: a signed
    // index tested against an unsigned bound (an unsigned comparison) stays an IF-loop.
    expression_node* index_ref = ref(loop->index);
    const bool index_unsigned = ctype_access_flag(loop->index, index_ref);
    expr_dispose(index_ref);
    const bool is_unsigned = ctype_access_flag(loop->index, loop->bound);
    if (is_unsigned != index_unsigned) ok = false;
    // An unsigned char or short index stays an IF-loop: its test compares in int, so an empty
    // range's limit (n - 1 for n = 0) is -1, which a counter of the index's type makes 65535,
    // and the temporaries later phases make like the index keep its width but not its sign.
    if (sym_is_unsigned_narrow_integer(loop->index)) ok = false;
    // A loop tested at its bottom runs once whatever its bounds; an unsigned one gets no forced
    // first trip (the maximum of its bounds would be taken as signed), so it stays an IF-loop.
    if (is_unsigned && !converttodoloop_top_tested(state.layout)) ok = false;
    // Nor does one whose limit is made from its bound and its step (n - 2 for i != n by 2); the
    // trip test of the others (below) takes n - 1 for i < n as it stands, wrapped at n = 0 too.
    const upper_bound_form form = converttodoloop_upper_form(state.layout, loop->continue_relation);
    if (is_unsigned && form != upper_bound_form::b && form != upper_bound_form::b_o_0 &&
        form != upper_bound_form::b_o_1)
      ok = false;
    const bool guard = is_unsigned || (converttodoloop_top_tested(state.layout) && kernel_option_values.global_value[6] == 1);
    if (guard && (loop->increment == nullptr || loop->increment->type_of_operation != op_constant)) ok = false;
  }
  if (!ok) {
    // Recognition may have negated the relation and marked G, so both are put back for a loop that
    // stays as it was.
    loop->continue_relation = relation_before;
    if (g != nullptr && g->scratch4 == iftodo_role_back_goto) g->scratch4 = 0;
    heap_release();
    return false;
  }
  // The counter and the DO control.
  const symbol_record* index = sym_fetch(loop->index);
  // The counter takes the index's C type too (an unsigned index gives an unsigned one), and so
  // does the limit but for a narrow index.
  state.counter = temp_get(index->type);
  sym_copy_ctype(loop->index, state.counter);
  const int32_t s_op = loop->step_operator == op_subtract ? op_subtract : op_add;
  // In layout 1 the step precedes the test, so the first value tested is one step on: index 0 with
  // step 1 starts the counter at 1.
  expression_node* lower = state.layout == 1 ? op2(ref(loop->index), s_op, copy(loop->increment)) : ref(loop->index);
  lower = simplified(lower);
  expression_node* upper = simplified(upper_bound(loop, state.layout, loop->continue_relation));
  // A signed char or short index is compared with its bound in int: the limit is an int, since
  // a bound below the index's type (m - 1 for m = -40000) would wrap inside it and run the loop.
  const bool narrow = sym_is_narrow_integer(loop->index);
  const int32_t t = temp_get(narrow ? type_int : sym_fetch(state.counter)->type);
  if (!narrow) sym_copy_ctype(loop->index, t);
  expression_node* bound_assign = op2(expr_make_symref(t, op_ref_def), op_assign, upper);
  state.bound_value = bound_assign;
  expression_node* step_value = copy(loop->increment);
  // The DO always adds its step, so i = i - 2 becomes a step of -2.
  if (s_op == op_subtract) {
    step_value = expr_make_op(nullptr, op_negate, step_value);
    if (step_value->type == type_none) step_value->type = loop->increment->type;
    step_value->shape = expr_shape_scalar;
  }
  state.control = clause(op_do_index, expr_make_symref(state.counter, op_ref_def),
                         clause(op_do_initial, lower, clause(op_do_limit, ref(t), clause(op_do_step, step_value, nullptr))));
  rewrite_statements(f, g, state.exit_test, state.after);
  // This empty statement after F starts the range, which keeps F and its label ahead of the DO for
  // jumps from outside.
  stmt_create(state.null_statement, stmt_kind_null, nullptr, f->line, 0, nullptr, f, false, nullptr, nullptr);
  state.block = doloop_wrap_range(state.control, state.null_statement, g, false, converttodoloop_msg_begin, false);
  // A CONTINUE is put between two targets that follow each other, and the walk resumes from the
  // new statement.
  for (statement_record* s = state.null_statement; s != nullptr && s != g; s = s->lexical_succ) {
    statement_record* n = succ(s, 0);
    if (kind(s) == stmt_kind_target && kind(n) == stmt_kind_target) {
      statement_record* made = nullptr;
      stmt_create(made, stmt_kind_continue, nullptr, s->line, s->label, nullptr, s, false, nullptr, nullptr);
      s = made;
    }
  }
  finish_block(state.block);
  heap_release();
  return true;
}

void converttodoloop_module_reset() { state = converttodoloop_state_type{}; }

}  // namespace lor
