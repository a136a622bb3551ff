/*
 * Removes statements that control flow no longer reaches and resolves branches and loops whose
 * outcome is known, working on the lexical statement list and on the flow links together. The
 * phase collects the ASSIGN list, then repeats a pass until no check asks for another. A pass
 * walks the list with one check per statement kind, then marks what the flow source reaches and
 * removes or reshapes the rest. Both walks use the same removal routines, which reroute flow,
 * shrink blocks and dispose of expressions. They share one file-level state, so a phase cannot be
 * nested inside another.
 */
#include "restructure/dead_code.hpp"

#include <cstring>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/expr_sizes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "parallel/expr_simplified.hpp"
#include "restructure/region_flow_links.hpp"
#include "scalar/simplifier.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

// Bits of the property set asked for a loop index. The loop check acts on them only when trip_more
// is clear and at least one of the other two is set; both together mean zero or one trip.
constexpr std::uint32_t trip_zero = 512;
constexpr std::uint32_t trip_one = 1024;
constexpr std::uint32_t trip_more = 2048;

// One entry for each ASSIGN statement. The label is a symbol number, or 0 when the statement's
// expression holds no label reference, so lookups must not be made with 0.
struct assign_entry {
  statement_record* stmt;
  int32_t label;
};

struct dead_code_state {
  bool initialised = false;
  // Asks the phase for another pass, because one removal can leave other statements without
  // predecessors or make a branch empty.
  bool repeat = false;
  // The answer for callers after the phase. It is not the same as repeat: removing a plain
  // unreachable statement asks for another pass but leaves this flag alone.
  bool changed = false;
  // Equals 1 only during the first pass, when conditions are simplified, loops of at most one trip
  // are decided and an empty loop is reported. It keeps its last value after the phase.
  int32_t pass = 0;
  // True when the unit holds an assigned GO TO; ASSIGN statements must then stay, since such a
  // jump may use their labels.
  bool assigned_goto = false;
  std::vector<assign_entry> assigns;
  char scratch[64] = {};
  // Statements whose removal is no news: the IF being resolved, its ELSE and the closer it turned
  // into a target; the header and end of a loop being removed (the loop has its own message).
  std::vector<const statement_record*> quiet;
};
dead_code_state st;

// A range test that depends on the order of the statement kinds: a new executable kind must be
// numbered below stmt_kind_first_nonexecutable. Null statements and targets count as executable
// here.
bool exec(int32_t k) { return k >= stmt_kind_none && k < stmt_kind_first_nonexecutable; }
bool do_like(int32_t k) { return kind_is_any_loop_header(k) || k == stmt_kind_do_while; }
// FORALL, DOALL, CLOOP, DOACROSS and begin box: the loop ends at its block's last statement.
bool ends_at_block_last(int32_t k) {
  return k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall || k == stmt_kind_cloop ||
         k == stmt_kind_doacross || k == stmt_kind_begin_box;
}
bool closer(int32_t k) { return k == stmt_kind_end_logical_if || k == stmt_kind_end_if; }

// A null result means either no slots or an emptied slot 0. The slot positions carry meaning: a DO
// header has its entry in predecessor 0 and its back edge in predecessor 1, its body in successor
// 0 and its exit in successor 1; an IF has THEN in successor 0 and the false side in successor 1.
statement_record* pred0(const statement_record* s) { return s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr; }
statement_record* succ0(const statement_record* s) { return s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr; }
statement_record* succ1(const statement_record* s) { return s->flow_succ_count > 1 ? s->flow_succs[1] : nullptr; }

// Removing an edge can leave an empty slot behind, so flow_pred_count is only an upper bound. With
// the slots {P, null, Q} the count is 3 and the result is 2.
int32_t live_preds(const statement_record* s) {
  int32_t n = 0;
  for (int32_t i = 0; i < s->flow_pred_count; ++i) n += s->flow_preds[i] != nullptr ? 1 : 0;
  return n;
}

// Messages go on user statements only: the ones the compiler made carry the creation mark.
void report(int32_t number, statement_record* s) {
  if ((s->stmt_marks & stmt_mark_inserted) != 0) return;
  for (const statement_record* q : st.quiet)
    if (q == s) return;
  msg_report_stmt(number, s);
}

// A null statement without live predecessors that is the entry of a loop header: the loop is
// reached other than through its top (a jump into its body), and the header keeps its entry slot.
// Deleting it would move the back edge into that slot.
bool is_unreached_loop_entry(const statement_record* s) {
  const statement_record* h = succ0(s);
  return live_preds(s) == 0 && s->flow_succ_count == 1 && h != nullptr && do_like(h->type_of_statement) &&
         h->flow_pred_count >= 2 && h->flow_preds[0] == s;
}

// A statement of the kind lexically before S (no flow), made the only predecessor of S.
statement_record* null_pred_before(statement_record* s) {
  // S must have no live predecessor on entry. The callers set its flow_pred_count to 0 first,
  // which lets the new edge land in slot 0.
  statement_record* n = nullptr;
  stmt_create(n, stmt_kind_null, nullptr, s->line, 0, nullptr, nullptr, true, s, nullptr);
  flow_add_edge(n, s);
  return n;
}

// Blocks that begin or end at S shrink past it; a block of S alone goes. Then S is deleted.
void delete_stmt(statement_record* s) {
  const int32_t k = s->type_of_statement;
  // A user statement with the keep flag, not forced free and of none of the kinds listed, leaves
  // the blocks untouched, so that no block shrinks past a statement meant to stay.
  const bool stays = (s->stmt_flags & stmt_flag_keep) != 0 && (s->stmt_flags & stmt_flag_force_free) == 0 &&
                     (s->stmt_marks & stmt_mark_inserted) == 0 && k != stmt_kind_end_logical_if &&
                         k != stmt_kind_enddo && k != stmt_kind_null && k != stmt_kind_target &&
                     k != stmt_kind_start_temporaries && k != stmt_kind_stop_temporaries;
  // Goes outward from the innermost block and stops at the first one that S neither begins nor
  // ends: blocks nest, so S cannot stand on the edge of a block further out either.
  for (block_record* b = stays ? nullptr : s->block; b != nullptr;) {
    // Read before block_delete, after which b must not be used.
    block_record* outer = b->block_outer;
    if (b->block_first == s && b->block_last == s) {
      // A block that still has inner blocks cannot go, even when S is its whole range.
      if (b->block_inner != nullptr) break;
      s->block = outer;
      block_delete(b);
    } else if (b->block_first == s) {
      b->block_first = s->lexical_succ;
    } else if (b->block_last == s) {
      b->block_last = s->lexical_pred;
    } else {
      break;
    }
    b = outer;
  }
  // The deletion comes last because the loop above still reads S's block and lexical neighbours.
  delete_statement(s);
}

// Clearing the pointer makes a second call harmless. That matters because range marking may
// dispose of an expression before the statement itself is removed.
void dispose_expression(statement_record* s) {
  if (s->stmt_expression != nullptr) expr_dispose(s->stmt_expression);
  s->stmt_expression = nullptr;
}

// Every current-iteration placeholder of the block becomes the constant 0.
void zero_iteration_refs(block_record* loop) {
  // The whole unit is searched and not just the loop's statements, since a placeholder names its
  // loop by block and would be left pointing at a block that goes.
  for (statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ) {
    if (!exec(x->type_of_statement) || x->stmt_expression == nullptr) continue;
    // A placeholder at the root has no parent slot to rewrite, so the statement's own pointer is
    // replaced; the walk below handles those deeper down.
    if (x->stmt_expression->type_of_operation == op_loop_index && x->stmt_expression->left_block() == loop) {
      expr_free_node(x->stmt_expression);
      x->stmt_expression = expr_make_int_constant(0);
      continue;
    }
    expr_walk_stack<expression_node*> nodes;
    nodes.push(x->stmt_expression);
    while (!nodes.empty()) {
      expression_node* n = nodes.pop();
      const int32_t op = n->type_of_operation;
      // An operand word may hold a plain value or a block instead of a node, so the operator is
      // asked first whether it has a child on that side.
      for (expr_word* w : {op_has_left(op) ? n->left_slot() : nullptr, op_has_right(op) ? n->right_slot() : nullptr}) {
        if (w == nullptr || w->node() == nullptr) continue;
        expression_node* c = w->node();
        if (c->type_of_operation == op_loop_index && c->left_block() == loop) {
          expr_free_node(c);
          w->set_node(expr_make_int_constant(0));
        } else {
          nodes.push(c);
        }
      }
    }
  }
}

// Whether the block is the loop or lies inside it.
bool block_within(const block_record* b, const block_record* loop) {
  for (; b != nullptr; b = b->block_outer)
    if (b == loop) return true;
  return false;
}

// --- Possibly-unreachable marking. ---

void mark_range_unreachable(statement_record* first, statement_record* last) {
  // Starts by assuming the whole range unreachable and withdraws the mark wherever a live
  // predecessor is unmarked, until nothing changes. If an outside jump enters B in the range A, B,
  // C and B falls to C, then B loses its mark, C loses it because of B, and A keeps it. Statements
  // that only reach each other in a cycle stay marked, so a dead loop is recognised.
  std::vector<statement_record*> range;
  for (statement_record* x = first; x != nullptr; x = x->lexical_succ) {
    x->scratch1 |= dead_code_mark_unreachable;
    range.push_back(x);
    if (x == last) break;
  }
  for (bool again = true; again;) {
    again = false;
    for (statement_record* x : range) {
      if ((x->scratch1 & dead_code_mark_unreachable) == 0) continue;
      for (int32_t i = 0; i < x->flow_pred_count; ++i) {
        const statement_record* p = x->flow_preds[i];
        // A statement outside the range carries no mark, so a single edge from there is enough.
        // Callers that want the range gone must therefore reroute its entry edge beforehand.
        if (p != nullptr && (p->scratch1 & dead_code_mark_unreachable) == 0) {
          x->scratch1 &= ~dead_code_mark_unreachable;
          again = true;
          break;
        }
      }
    }
  }
  // What is still marked loses its expression now. Loop headers keep theirs until remove_loop has
  // expanded the references to the trip count.
  for (statement_record* x : range)
    if ((x->scratch1 & dead_code_mark_unreachable) != 0 && exec(x->type_of_statement) && !do_like(x->type_of_statement))
      dispose_expression(x);
}

// Removes the loop D..E; header_reported: D already has its message (or needs none), so it goes
// quietly. The loop end always goes quietly.
void remove_loop(statement_record* d, statement_record* e, statement_record*& next, bool scalar_message,
                 bool header_reported);

// Joins P and T around S (partner C) and detaches S's other successors.
void join_around(statement_record* s, statement_record* c) {
  statement_record* p = pred0(s);
  statement_record* t = succ0(s);
  // T takes over S's place between its neighbours. When only one neighbour exists, its edge to S
  // is simply dropped.
  if (t != nullptr && p != nullptr) {
    flow_replace_pred(t, s, p);
    flow_replace_succ(p, s, t);
  } else if (t != nullptr) {
    flow_remove_pred(t, s, false);
  } else if (p != nullptr) {
    flow_remove_succ(p, s, false);
  }
  // Only the first predecessor is joined to T; the others just lose their edge to S.
  for (int32_t i = 1; i < s->flow_pred_count; ++i)
    if (s->flow_preds[i] != nullptr) flow_remove_succ(s->flow_preds[i], s, false);
  std::vector<std::pair<statement_record*, statement_record*>> work;  // (from, successor)
  for (int32_t i = 0; i < s->flow_succ_count; ++i)
    if (s->flow_succs[i] != nullptr && s->flow_succs[i] != t) work.emplace_back(s, s->flow_succs[i]);
  // Follows the arms of the IF that is going. For IF, ELSE IF, ELSE, END IF the ELSE IF becomes a
  // null statement and passes on its own successors, which brings in the ELSE; edges to the closer
  // are cut. Successors of other kinds are left alone.
  while (!work.empty()) {
    auto [from, x] = work.back();
    work.pop_back();
    const int32_t k = x->type_of_statement;
    if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) {
      flow_remove_edge(from, x, false);
    } else if (k == stmt_kind_else_if || k == stmt_kind_else) {
      flow_remove_edge(from, x, false);
      dispose_expression(x);
      x->type_of_statement = stmt_kind_null;
      x->stmt_flags |= stmt_flag_restructured;
      // Cut before the successors are gathered, so that the closer is not queued again from this
      // arm.
      if (c != nullptr) flow_remove_edge(x, c, false);
      if (k == stmt_kind_else_if)
        for (int32_t i = 0; i < x->flow_succ_count; ++i)
          if (x->flow_succs[i] != nullptr) work.emplace_back(x, x->flow_succs[i]);
    }
  }
  // The edges were taken out on the neighbours' side only, so S's own slots are dropped by count.
  s->flow_pred_count = 0;
  s->flow_succ_count = 0;
}

// A GO TO S that is to fall to N: its jump to T goes.
void redirect_goto(statement_record* s, statement_record* q, statement_record* t, statement_record* n) {
  // If S is the last live predecessor of T, cutting the edge would leave T with none. A null
  // statement without predecessors then takes over S's slot in T, and T stays linked until the
  // reachability walk judges it.
  if (live_preds(t) < 2) {
    statement_record* np = nullptr;
    stmt_create(np, stmt_kind_null, nullptr, t->line, 0, nullptr, nullptr, true, t, nullptr);
    flow_replace_pred(t, s, np);
    // T's side of this edge is already in place through flow_replace_pred, so only the successor
    // side is written; adding a whole edge would enter it twice.
    np->flow_succs = flow_new_succ_array(1);
    np->flow_succ_count = 1;
    np->flow_succs[0] = t;
    for (int32_t i = 0; i < s->flow_succ_count; ++i)
      if (s->flow_succs[i] == t) s->flow_succs[i] = nullptr;
  } else {
    flow_remove_edge(s, t, true);
  }
  // If the statement before the null statement Q already leads to N, the path past the GO TO
  // exists, so Q is cut from S and no second edge to N is made.
  if (q != nullptr && q->type_of_statement == stmt_kind_null) {
    statement_record* before = dead_code_previous_lexical_executable(q);
    for (int32_t i = 0; i < before->flow_succ_count; ++i) {
      if (before->flow_succs[i] == n) {
        flow_remove_edge(q, s, false);
        s->flow_succ_count = 0;
        return;
      }
    }
  }
  flow_add_edge(s, n);
}

// Whether a statement strictly between S and X is entered from outside S..X; S then keeps.
bool entered_from_outside(statement_record* s, statement_record* x) {
  // The flag also remembers an earlier positive answer, so the region is not scanned again.
  if ((s->stmt_flags & dead_code_flag_keep) != 0) return true;
  // Both ends are marked, so an edge from S or X into the middle counts as coming from inside.
  for (statement_record* y = s; y != nullptr; y = y->lexical_succ) {
    y->scratch1 |= dead_code_mark_region;
    if (y == x) break;
  }
  bool entered = false;
  for (statement_record* y = s->lexical_succ; y != nullptr && y != x && !entered; y = y->lexical_succ) {
    for (int32_t i = 0; i < y->flow_pred_count; ++i) {
      const statement_record* p = y->flow_preds[i];
      if (p != nullptr && (p->scratch1 & dead_code_mark_region) == 0) entered = true;
    }
  }
  // The region bit must be clear again before the next query, or statements of this region would
  // count as inside another one.
  for (statement_record* y = s; y != nullptr; y = y->lexical_succ) {
    y->scratch1 &= ~dead_code_mark_region;
    if (y == x) break;
  }
  // The flag outlives this pass, and the first walk skips a flagged statement that has live
  // predecessors, so the same IF is not tried over and over.
  if (entered) s->stmt_flags |= dead_code_flag_keep;
  return entered;
}

// The node names the loop by its block. The caller owns it and must expand it before the loop is
// dissolved, or free it when it cannot be expanded.
expression_node* make_tripcount_ref(block_record* loop) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_tripcount;
  n->type = 14;
  n->shape = 2;
  n->set_left_block(loop);
  return n;
}

// The callers pass 2 where the index is assigned and 1 where it is read.
expression_node* index_ref(int32_t index, int32_t op) { return expr_make_symref(index, op); }

// A statement "index = value" placed by default flow before `before` or after `after`.
statement_record* insert_assignment(int32_t index, expression_node* value, int32_t line, statement_record* before,
                                    statement_record* after) {
  statement_record* a = nullptr;
  stmt_create(a, stmt_kind_assignment, expr_make_op(index_ref(index, 2), op_assign, value), line, 0, before, after,
              false, nullptr, nullptr);
  a->stmt_flags |= stmt_flag_restructured;
  return a;
}

// Whether the target T leads through a CONTINUE to the enddo of a reached loop.
bool leads_to_reached_loop(const statement_record* t) {
  if (t == nullptr || t->type_of_statement != stmt_kind_target) return false;
  const statement_record* c = succ0(t);
  if (c == nullptr || c->type_of_statement != stmt_kind_continue) return false;
  const statement_record* e = succ0(c);
  if (e == nullptr || e->type_of_statement != stmt_kind_enddo) return false;
  const statement_record* h = succ0(e);
  return h != nullptr && (h->scratch1 & dead_code_mark_reached) != 0;
}

void mark_reachable() {
  statement_record* source = current_unit_globals.flow_source;
  if (source == nullptr) return;
  std::vector<statement_record*> pending{source};
  while (!pending.empty()) {
    statement_record* x = pending.back();
    pending.pop_back();
    // The inner loop follows successor 0 directly and only the other successors go on the stack,
    // so a long straight run of statements costs no stack space. The mark stops cycles.
    while (x != nullptr && (x->scratch1 & dead_code_mark_reached) == 0) {
      x->scratch1 |= dead_code_mark_reached;
      for (int32_t i = x->flow_succ_count - 1; i >= 1; --i)
        if (x->flow_succs[i] != nullptr) pending.push_back(x->flow_succs[i]);
      const int32_t k = x->type_of_statement;
      // The end of such a loop counts as reached along with its header, even when no flow path
      // leads there; otherwise the second walk would take the end away from a loop that is alive.
      if ((k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall || k == stmt_kind_cloop ||
          k == stmt_kind_doacross || k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence) &&
          x->block != nullptr && x->block->block_kind >= block_kind_forall &&
          x->block->block_kind <= block_kind_doall_group &&
          x->block->block_last != nullptr) pending.push_back(x->block->block_last);
      x = succ0(x);
    }
  }
}

bool check_if(statement_record* s, statement_record*& next);
bool check_continue(statement_record* s);
bool check_target(statement_record* s);
void check_expanded_end(statement_record* s);
void check_reversible_end(statement_record* s);
void unreachable_walk();

// Hands S to the check for its kind. The check may delete S and statements after it, so it
// receives next by reference and must move it to a statement that is still on the list.
void first_walk_statement(statement_record* s, statement_record*& next) {
  const int32_t k = s->type_of_statement;
  bool done = false;
  bool message = false;
  switch (k) {
    case stmt_kind_assign_label: done = dead_code_delete_label_assign(s); break;
    case stmt_kind_goto: done = dead_code_check_goto(s, next); break;
    case stmt_kind_computed_goto: done = message = dead_code_check_computed_goto(s); break;
    case stmt_kind_logical_if:
    case stmt_kind_block_if: done = check_if(s, next); break;
    case stmt_kind_arithmetic_if: done = message = dead_code_check_arithmetic_if(s); break;
    case stmt_kind_do: done = dead_code_check_do_loop(s, next); break;
    case stmt_kind_continue: done = check_continue(s); break;
    case stmt_kind_null:
      // A null statement stays where several paths meet, where it is flagged to be kept, or where
      // it holds a loop's entry slot. Its removal asks for no further pass, since flow is
      // unchanged by it.
      if (live_preds(s) < 2 && s->flow_succ_count < 2 && (s->stmt_flags & dead_code_flag_keep) == 0 &&
          !is_unreached_loop_entry(s)) {
        flow_compact_preds(s->flow_preds, s->flow_pred_count);
        delete_stmt(s);
      }
      return;
    case stmt_kind_target: done = check_target(s); break;
    case stmt_kind_end_expanded:
      if (switch_block.ipa_mode != 0 || switch_block.inline_ipa_mode != 0) check_expanded_end(s);
      return;
    case stmt_kind_end_expanded_reversible:
      if (switch_block.ipa_mode != 0) check_reversible_end(s);
      return;
    default: return;
  }
  if (message) msg_report_stmt(dead_code_msg_resolved, s);
  // A check that succeeded has changed flow, which may give new work to statements already walked.
  if (done) st.repeat = st.changed = true;
}

}  // namespace

// --- Lexical walks. ---

statement_record* dead_code_next_lexical_executable(statement_record* s, statement_record* fallback) {
  for (statement_record* x = s->lexical_succ; x != nullptr; x = x->lexical_succ) {
    const int32_t k = x->type_of_statement;
    // Meeting an ELSE or ELSE IF means S ends the arm before it, so control skips the remaining
    // arms and goes to the closer. The fallback is used when no closer matches.
    if (k == stmt_kind_else_if || k == stmt_kind_else) {
      if (statement_record* c = flow_matching_end_if(x, true)) return c;
      if (fallback != nullptr) return fallback;
      ir_internal_error("no matching endif");
    }
    if (k == stmt_kind_null) {
      if (x->flow_succ_count > 0) return x;
      continue;
    }
    if (k == stmt_kind_deleted) continue;
    if (exec(k)) return x;
  }
  ir_internal_error("no next lexical executable");
}

// The backward search has no special case for ELSE, so an executable ELSE is itself a possible
// result.
statement_record* dead_code_previous_lexical_executable(statement_record* s) {
  for (statement_record* x = s->lexical_pred; x != nullptr; x = x->lexical_pred) {
    const int32_t k = x->type_of_statement;
    if (k == stmt_kind_null) {
      if (x->flow_succ_count > 0) return x;
      continue;
    }
    if (k != stmt_kind_deleted && exec(k)) return x;
  }
  ir_internal_error("no previous lexical executable");
}

// --- Removal of one statement and of ranges. ---

void dead_code_remove_statement(statement_record* s, statement_record* partner, statement_record* fallback) {
  const int32_t k = s->type_of_statement;
  if (!exec(k)) return;
  // 1. Preparation.
  if (k == stmt_kind_end_logical_if || k == stmt_kind_null || k == stmt_kind_start_temporaries ||
      k == stmt_kind_stop_temporaries || kind_is_any_loop_end(k)) {
  } else if (k == stmt_kind_target && live_preds(s) == 0 && s->flow_succ_count == 1) {
    // The added null statement gives S one predecessor and one successor, the shape that step 4
    // can bypass. The successor of S so keeps a predecessor.
    s->flow_pred_count = 0;
    null_pred_before(s);
  } else if (!st.assigns.empty() && s->label != 0 && dead_code_label_is_assigned(s->label)) {
    // The ASSIGNed label stays alive on a CONTINUE (after a target statement).
    statement_record* x = s->lexical_pred;
    while (x != nullptr && !(x->flow_pred_count > 0 && x->flow_succ_count > 0)) x = x->lexical_pred;
    // The anchor is the nearest earlier statement with flow on both sides. The new CONTINUE
    // follows it if it is a target; otherwise a target and the CONTINUE are put before it, in the
    // order target, CONTINUE, anchor.
    if (x != nullptr) {
      const std::uint32_t copied = s->stmt_flags & stmt_flag_expanded;
      statement_record* c = nullptr;
      if (x->type_of_statement == stmt_kind_target) {
        stmt_create(c, stmt_kind_continue, nullptr, s->line, s->label, nullptr, x, false, nullptr, nullptr);
        c->stmt_flags |= copied;
      } else {
        statement_record* t = nullptr;
        stmt_create(c, stmt_kind_continue, nullptr, s->line, s->label, x, nullptr, false, nullptr, nullptr);
        stmt_create(t, stmt_kind_target, nullptr, s->line, s->label, c, nullptr, false, nullptr, nullptr);
        c->stmt_flags |= copied;
        t->stmt_flags |= copied;
      }
      // The label now belongs to the CONTINUE, so S must not carry it into its own removal.
      s->label = 0;
    }
  }
  // 2. Kind-specific removal.
  if (k == stmt_kind_return || k == stmt_kind_stop) {
    // A RETURN or STOP leads to the flow sink. Once it is gone, control from its predecessor falls
    // to the next executable statement, so that edge has to be made.
    if (statement_record* sink = current_unit_globals.flow_sink) flow_remove_edge(s, sink, false);
    if (statement_record* p = pred0(s)) flow_add_edge(p, dead_code_next_lexical_executable(s, fallback));
  } else if (do_like(k) || k == stmt_kind_begin_box) {
    block_record* loop = s->block;
    if (loop != nullptr && loop->block_first == s) {
      // References to the iteration and to the trip count depend on the loop, so they are replaced
      // while it still exists; dissolving it comes after.
      if (k != stmt_kind_begin_box) {
        zero_iteration_refs(loop);
        if (k != stmt_kind_do_header2 && k != stmt_kind_do_while) block_expand_tripcount_refs(loop);
      }
      block_dissolve_loop(loop, true);
      // Dissolving deals with the header as well, so none of the later steps may touch S.
      return;
    }
  }
  // 3. The expression.
  dispose_expression(s);
  // 4. Flow.
  if (s->flow_pred_count == 1 && s->flow_succ_count == 1 && s->flow_preds[0] != nullptr && s->flow_succs[0] != nullptr) {
    statement_record* q = s->flow_preds[0];
    statement_record* t = s->flow_succs[0];
    // Without its jump a GO TO falls through. For GO TO 10 followed by X, the predecessor is
    // therefore joined to X and not to the statement labelled 10.
    if (k == stmt_kind_goto) {
      statement_record* n = dead_code_next_lexical_executable(s, fallback);
      if (t != n) {
        redirect_goto(s, q, t, n);
        t = n;
      }
    }
    flow_bypass_range(q, s, s, t);
    // Emptied slots are squeezed out so that the counts show whether real edges are left; those
    // are then cut.
    flow_compact_succs(s->flow_succs, s->flow_succ_count);
    flow_compact_preds(s->flow_preds, s->flow_pred_count);
    if (s->flow_pred_count > 0 || s->flow_succ_count > 0) flow_isolate(s, false);
  } else if (partner == nullptr) {
    // Nothing is joined here: a statement with several or no neighbours just loses its edges, so a
    // caller that needs the path kept must have rerouted it before.
    flow_isolate(s, false);
  } else {
    join_around(s, partner);
  }
  // 5. Disposal.
  if (k == stmt_kind_end_logical_if || k == stmt_kind_null || k == stmt_kind_start_temporaries ||
      k == stmt_kind_stop_temporaries) {
    // These kinds may carry the keep flag; they then remain on the list, without expression or
    // flow.
    if ((s->stmt_flags & dead_code_flag_keep) == 0) delete_stmt(s);
  } else {
    delete_stmt(s);
  }
}

// Removes from the range what no outside path enters. The caller first reroutes the entry edge
// around it. The first entered statement comes back in first_kept, or null when there is none;
// null and non-executable statements that merely stay on the list do not count.
void dead_code_remove_range(statement_record* first, statement_record* last, statement_record*& first_kept,
                           statement_record* fallback, bool scalar_message) {
  mark_range_unreachable(first, last);
  first_kept = nullptr;
  // Read before the walk, because LAST itself may be deleted on the way.
  statement_record* stop = last->lexical_succ;
  statement_record* x = first;
  while (x != nullptr && x != stop) {
    statement_record* next = x->lexical_succ;
    const int32_t k = x->type_of_statement;
    if ((x->scratch1 & dead_code_mark_unreachable) == 0) {
      if (first_kept == nullptr) first_kept = x;
    } else if (do_like(k) || k == stmt_kind_begin_box) {
      // The loop's end is its block's last statement for the kinds without a back edge in slot 1,
      // and otherwise the source of that back edge. The block serves as a second source when the
      // slot is empty.
      statement_record* e = ends_at_block_last(k) ? (x->block != nullptr ? x->block->block_last : nullptr)
                                                  : (x->flow_pred_count > 1 ? x->flow_preds[1] : nullptr);
      if (e == nullptr && x->block != nullptr && x->block->block_first == x) e = x->block->block_last;
      if (e == nullptr) ir_internal_error("loop without end");
      // The loop may reach beyond LAST. Its removal then also covers stop, which the walk would no
      // longer meet, so the walk has to end here.
      const bool stop_inside = stmt_in_range(stop, x, e);
      remove_loop(x, e, next, scalar_message, false);
      if (stop_inside) break;
    } else if (k == stmt_kind_null) {
      // Null statements are left to the walks of the pass, which know when one still holds a
      // needed slot.
      x->scratch1 &= ~dead_code_mark_unreachable;
    } else if (!exec(k)) {
      x->scratch1 &= ~dead_code_mark_unreachable;
      // Of the non-executable statements only directives go with the code; the rest stay although
      // the range around them disappears.
      if (k == stmt_kind_directive) {
        dispose_expression(x);
        delete_stmt(x);
      }
    } else {
      report(scalar_message ? dead_code_msg_scalar : dead_code_msg_unreachable, x);
      x->scratch1 &= ~dead_code_mark_unreachable;
      dead_code_remove_statement(x, nullptr, fallback);
    }
    x = next;
  }
}

namespace {

void remove_loop(statement_record* d, statement_record* e, statement_record*& next, bool scalar_message,
                 bool header_reported) {
  mark_range_unreachable(d, e);
  // Fixed before anything is removed, because E goes as well. Nested loops that are removed in the
  // recursion lie before this statement.
  next = e->lexical_succ;
  const int32_t k = d->type_of_statement;
  block_record* loop = d->block != nullptr && d->block->block_first == d ? d->block : nullptr;
  if (k != stmt_kind_do_header2 && k != stmt_kind_do_while && k != stmt_kind_begin_box && loop != nullptr) {
    // References to the trip count are expanded while the header's expression still exists; it is
    // disposed of further down.
    block_expand_tripcount_refs(loop);
    loop_cloning_remove(d);
  }
  if (ends_at_block_last(k)) {
    // A loop that ends at its block's last statement is left through that statement's successor,
    // other loops through the header's second successor. The predecessor of D is linked to that
    // exit before the ends are isolated.
    statement_record* last = loop != nullptr ? loop->block_last : e;
    if (statement_record* y = succ0(last)) flow_bypass_range(pred0(d), d, e, y);
  } else if (d->flow_succ_count == 2) {
    flow_bypass_range(pred0(d), d, d, d->flow_succs[1]);
  }
  if (loop != nullptr) {
    // The loop's own statements move to the enclosing block first, so that none refers to the
    // block about to be deleted. Statements of inner blocks keep theirs.
    for (statement_record* x = d; x != nullptr; x = x->lexical_succ) {
      if (x->block == loop) x->block = loop->block_outer;
      if (x == e) break;
    }
    block_delete(loop);
  }
  dispose_expression(d);
  // As a CONTINUE the header is an ordinary statement to dead_code_remove_range, which would
  // otherwise find a loop again and call back here without end.
  d->type_of_statement = stmt_kind_continue;
  d->stmt_flags |= stmt_flag_restructured;
  // Cutting both ends takes away the entry and the back edge, so the marking below finds the body
  // unreachable unless a jump from outside enters it.
  flow_isolate(d, false);
  flow_isolate(e, false);
  statement_record* kept = nullptr;
  // The quiet list is used as a stack: inner loops come back through this function, and each call
  // restores the length it found.
  const std::size_t depth = st.quiet.size();
  if (header_reported) st.quiet.push_back(d);
  st.quiet.push_back(e);
  dead_code_remove_range(d, e, kept, nullptr, scalar_message);
  st.quiet.resize(depth);
}

}  // namespace

// --- IFs. ---

namespace {

// The closer C of the IF being resolved becomes a target statement that goes without a message.
void closer_to_target(statement_record* c) {
  c->type_of_statement = stmt_kind_target;
  // The entry is popped by dead_code_remove_if_test, which restores the list's length after the IF
  // is resolved.
  st.quiet.push_back(c);
}

// Removes the test and one side of an IF. T is the THEN side, X the ELSE, ELSE IF or closer on the
// false side. With keep_then the code after THEN goes, without it the THEN branch goes. False
// means that the IF stays, because a slot is empty or because an outside jump enters the part that
// would go.
bool remove_if_test(statement_record* s, statement_record*& next, bool keep_then) {
  statement_record* p = pred0(s);
  statement_record* t = succ0(s);
  statement_record* x = succ1(s);
  if (t == nullptr || x == nullptr) return false;
  statement_record* y = succ0(x);
  statement_record* kept = nullptr;
  if (!keep_then) {
    if (entered_from_outside(s, x)) return false;
    const int32_t xk = x->type_of_statement;
    // Without an ELSE nothing remains of the IF, so flow passes from P to the statement after the
    // closer.
    if (closer(xk)) {
      flow_bypass_range(p, s, x, y);
      next = x->lexical_succ;
      closer_to_target(x);
      dead_code_remove_range(s, x, kept, nullptr, false);
    } else if (xk == stmt_kind_else_if) {
      // The ELSE IF becomes the first test: IF (false) A, ELSE IF (q) B, END IF turns into IF (q)
      // B, END IF. The range stops just before X, and the walk resumes at X to check its condition
      // too.
      flow_bypass_range(p, s, s, x);
      next = x;
      dead_code_remove_range(s, x->lexical_pred, kept, nullptr, false);
      x->type_of_statement = stmt_kind_block_if;
      x->stmt_flags |= stmt_flag_restructured;
    } else if (xk == stmt_kind_else) {
      statement_record* z = flow_matching_end_if(x, false);
      // The successor of the ELSE is the closer, so the ELSE is empty and the whole IF goes.
      if (z == y) {
        flow_bypass_range(p, s, z, succ0(z));
        next = z->lexical_succ;
        closer_to_target(z);
        dead_code_remove_range(s, z, kept, nullptr, false);
      } else {
        // The body of the ELSE survives: P now leads to its first statement Y, and only S up to
        // the ELSE is removed.
        flow_bypass_range(p, s, x, y);
        flow_remove_edge(s, z, false);
        next = x->lexical_succ;
        x->stmt_flags |= stmt_flag_restructured;
        dead_code_remove_range(s, x, kept, nullptr, false);
        closer_to_target(z);
        // With a single predecessor left, the former closer no longer joins paths and can go too.
        // The walk position is moved off it first.
        if (z->flow_pred_count == 1) {
          if (next == z) next = z->lexical_succ;
          dead_code_remove_statement(z, nullptr, nullptr);
        }
        if (kept != nullptr && p != nullptr && p->type_of_statement == stmt_kind_null && y != nullptr) {
          statement_record* n = nullptr;
          stmt_create(n, stmt_kind_null, nullptr, y->line, 0, y, nullptr, false, nullptr, nullptr);
          flow_remove_edge(p, n, false);
          flow_add_edge(p, kept);
        }
      }
    } else {
      ir_internal_error(" (1) illegal 2nd successor of if statement");
    }
    return true;
  }
  // The THEN that should stay is empty, so everything up to the closer goes, an ELSE branch
  // included.
  if (closer(t->type_of_statement)) {
    flow_bypass_range(p, s, t, succ0(t));
    next = t->lexical_succ;
    closer_to_target(t);
    dead_code_remove_range(s, t, kept, nullptr, false);
    return true;
  }
  const int32_t xk = x->type_of_statement;
  // There is no ELSE, so only the test and the closer go and the THEN body stays where it is.
  if (closer(xk)) {
    flow_bypass_range(p, s, s, t);
    // This is the path that skipped the THEN body, which can no longer be taken.
    flow_remove_edge(s, x, false);
    statement_record* xs = succ0(x);
    // If the THEN body does not fall to the closer, the closer has no predecessor once S is cut
    // off. Where a loop header or loop end follows, a null statement is put in between, so that
    // the loop statement still has a predecessor after the closer is gone.
    if (live_preds(x) == 0 && x->flow_succ_count == 1 && xs != nullptr) {
      const int32_t sk = xs->type_of_statement;
      if (sk == stmt_kind_do || sk == stmt_kind_do_header2 || sk == stmt_kind_do_reduction || sk == stmt_kind_do_recurrence ||
          sk == stmt_kind_do_while || sk == stmt_kind_enddo || sk == stmt_kind_end_do_reduction ||
          sk == stmt_kind_end_do_recurrence || sk == stmt_kind_end_do) {
        statement_record* n = nullptr;
        stmt_create(n, stmt_kind_null, nullptr, x->line, 0, nullptr, x, false, nullptr, nullptr);
      }
    }
    next = t;
    dead_code_remove_statement(s, nullptr, nullptr);
    closer_to_target(x);
    dead_code_remove_statement(x, nullptr, nullptr);
    return true;
  }
  if (xk == stmt_kind_else_if || xk == stmt_kind_else) {
    statement_record* z = flow_matching_end_if(x, false);
    if (entered_from_outside(x, z)) {
      // The region check has flagged only X. The IF gets the flag as well, so that later passes do
      // not try it again.
      s->stmt_flags |= dead_code_flag_keep;
      return false;
    }
    flow_bypass_range(p, s, s, t);
    flow_remove_edge(s, z, false);
    next = t;
    dead_code_remove_statement(s, nullptr, nullptr);
    closer_to_target(z);
    dead_code_remove_range(x, z, kept, nullptr, false);
    return true;
  }
  ir_internal_error(" (2) illegal 2nd successor of an IF statement");
}

}  // namespace

bool dead_code_remove_if_test(statement_record* s, statement_record*& next, bool keep_then) {
  const std::size_t depth = st.quiet.size();
  st.quiet.push_back(s);
  // The ELSE is entered before the removal, since the IF's successor slots are changed by it. The
  // user is told once about the IF and not separately about its parts.
  if (succ1(s) != nullptr && kind_is_else_like(succ1(s)->type_of_statement)) st.quiet.push_back(succ1(s));
  const bool done = remove_if_test(s, next, keep_then);
  st.quiet.resize(depth);
  return done;
}

// Errs towards true: it decides whether a condition may be dropped or evaluated a different number
// of times, and a wrong false would lose a call. An absent expression has no effects.
bool dead_code_may_have_side_effects(const expression_node* e) {
  if (e == nullptr) return false;
  // A volatile read counts too: it may give another value each time and must not be dropped.
  if (simplify_has_side_effects(e)) return true;
  expr_walk_stack<const expression_node*> pending;
  pending.push(e);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_call || op == op_ref_def || op == op_ref_read || op == op_argument_holder) return true;
    if (op == op_intrinsic_call || op == op_intrinsic_call2) {
      std::uint32_t flags = 0;
      if ((intrinsic_flags(n->left_value(), flags) & intrinsic_flag_side_effect) != 0) return true;
    }
    if (op == op_function_call) {
      const expression_node* callee = n->left_node();
      // A callee that is no plain symbol gives 0, which the next test counts as having effects, as
      // it does a number outside the symbol table. Only routines flagged as built in are passed
      // over.
      const int32_t s = callee != nullptr && op_has_right(callee->type_of_operation) == false ? callee->right_value() : 0;
      if (s < 1 || s > sym_count() || (sym_fetch(s)->flags & flag_builtin_routine) == 0) return true;
    }
    if (op_has_right(op)) pending.push(n->right_node());
    if (op_has_left(op)) pending.push(n->left_node());
  }
  return false;
}

// Assigns the condition to a new temporary just before S, so that its calls still happen once S is
// gone. The value is a copy, because S's own expression is disposed of with S. The result is true
// whether or not anything was saved.
bool dead_code_keep_condition_side_effects(statement_record* s, expression_node* condition) {
  expression_node* q = condition;
  if (q != nullptr && q->type_of_operation == op_conditional_assignment) q = q->left_node();
  if (q != nullptr && dead_code_may_have_side_effects(q)) {
    const int32_t temp = sym_new_temp_like(q, false);
    statement_record* a = nullptr;
    stmt_create(a, stmt_kind_assignment, expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, expr_copy(q)),
                s->line, 0, s, nullptr, false, nullptr, nullptr);
  }
  return true;
}

// Resolves an IF where both outcomes lead to the closer: an empty THEN with no ELSE, or with an
// empty ELSE. The value of the test then makes no difference, only its side effects do, and these
// are saved before the removal.
bool dead_code_if_branches_meet(statement_record* s, statement_record*& next) {
  statement_record* e = succ0(s);
  statement_record* x = succ1(s);
  if (e == nullptr || x == nullptr || !closer(e->type_of_statement)) return false;
  if (x != e && !(x->type_of_statement == stmt_kind_else && succ0(x) == e)) return false;
  dead_code_keep_condition_side_effects(s, s->stmt_expression);
  return dead_code_remove_if_test(s, next, false);
}

namespace {

// The IF check of the pass.
bool check_if(statement_record* s, statement_record*& next) {
  statement_record* t = succ0(s);
  if (t != nullptr && closer(t->type_of_statement)) {
    if (dead_code_if_branches_meet(s, next)) return true;
  } else if (statement_record* x = succ1(s); x != nullptr && x->type_of_statement == stmt_kind_else) {
    statement_record* z = succ0(x);
    if (z != nullptr && z->type_of_statement == stmt_kind_end_if) {
      // The empty ELSE goes; S takes its place as Z's first predecessor.
      x->flow_pred_count = 0;
      x->flow_succ_count = 0;
      // S replaces the ELSE among the closer's predecessors. If others exist, the ELSE's slot is
      // emptied, S is put in slot 0, and what stood there moves to a new slot at the end, so no
      // path is lost.
      if (z->flow_pred_count == 1) {
        z->flow_preds[0] = s;
      } else {
        for (int32_t i = 0; i < z->flow_pred_count; ++i)
          if (z->flow_preds[i] == x) z->flow_preds[i] = nullptr;
        flow_compact_preds(z->flow_preds, z->flow_pred_count);
        statement_record* old_first = z->flow_preds[0];
        z->flow_preds[0] = s;
        *flow_pred_slot(z->flow_preds, z->flow_pred_count) = old_first;
      }
      // The IF now looks like one written without an ELSE: its false side goes straight to the
      // closer.
      s->flow_succs[1] = z;
      // The ELSE may be the statement to be walked next, so the position moves on before it is
      // deleted.
      if (next == x) next = x->lexical_succ;
      delete_stmt(x);
    }
  }
  // Conditions are simplified and compared in the first pass only; the empty-branch checks above
  // run in the others too.
  if (st.pass != 1 || s->stmt_expression == nullptr) return false;
  s->stmt_expression = expr_take_simplified(s->stmt_expression);
  // Settled by the enclosing IF, when the condition gives the same value twice.
  statement_record* p = pred0(s);
  statement_record* c = nullptr;
  bool in_then = true;
  if (p != nullptr && p->type_of_statement == stmt_kind_block_if && succ0(p) == s) {
    c = p;
  } else if (p != nullptr && p->type_of_statement == stmt_kind_else && pred0(p) != nullptr &&
             pred0(p)->type_of_statement == stmt_kind_block_if) {
    c = pred0(p);
    in_then = false;
  }
  // Applies only when S is the first statement of the enclosing arm, so nothing in between can
  // change an operand. Directly inside IF (a > 0), a second test a > 0 is true; as the first
  // statement of the ELSE it is false. For the negated condition the two results swap.
  if (c != nullptr && c->stmt_expression != nullptr && !dead_code_may_have_side_effects(s->stmt_expression)) {
    c->stmt_expression = expr_take_simplified(c->stmt_expression);
    // expr_match returns 0 for expressions that match.
    const bool equal = expr_match(s->stmt_expression, c->stmt_expression, false, false, false, false, false, false) == 0;
    expression_node* negated = expr_make_not(expr_copy(c->stmt_expression));
    negated = expr_take_simplified(negated);
    const bool opposite = expr_match(s->stmt_expression, negated, false, false, false, false, false, false) == 0;
    expr_dispose(negated);
    if ((in_then && equal) || (!in_then && opposite)) {
      expr_dispose(s->stmt_expression);
      s->stmt_expression = logical_make_true();
    } else if ((in_then && opposite) || (!in_then && equal)) {
      expr_dispose(s->stmt_expression);
      s->stmt_expression = logical_make_false();
    }
  }
  const expression_node* cond = s->stmt_expression;
  // Only a condition that has become a constant decides the IF; otherwise the simplified
  // expression just stays in place.
  if (cond == nullptr || cond->type_of_operation != op_constant) return false;
  const int32_t truth = logical_truth_of_value(cond->left.value(), cond->type);
  if (truth == truth_undecided) return false;
  // The message goes out before the removal, while S still exists.
  msg_report_stmt(dead_code_msg_resolved, s);
  return dead_code_remove_if_test(s, next, truth == truth_true);
}

bool check_continue(statement_record* s) {
  // An assigned label may be jumped to at run time without a flow edge that proves it, so its
  // statement stays.
  if (s->label != 0 && dead_code_label_is_assigned(s->label)) return false;
  statement_record* p = pred0(s);
  // A CONTINUE after a target forms a pair that later code looks for, among others at the end of a
  // loop.
  if (p != nullptr && p->type_of_statement == stmt_kind_target) return false;
  // A CONTINUE joined by several paths stays: bypassing only the first would drop the others.
  if (live_preds(s) != 1) return false;
  statement_record* t = succ0(s);
  if (t == nullptr) return false;
  // The path is led around S first; the removal that follows then only has to clear what is left
  // of its edges.
  flow_bypass_range(p, s, s, t);
  dead_code_remove_statement(s, nullptr, nullptr);
  return true;
}

bool check_target(statement_record* s) {
  if (s->label != 0 && dead_code_label_is_assigned(s->label)) return false;
  if (live_preds(s) == 0) {
    // Nobody jumps to this target. Its edge is cut on both sides, so the successor may lose its
    // last predecessor and is then judged by the reachability walk.
    if (statement_record* t = succ0(s)) flow_remove_edge(s, t, false);
    s->flow_pred_count = 0;
    dead_code_remove_statement(s, nullptr, nullptr);
    return true;
  }
  if (live_preds(s) != 1 || s->flow_pred_count != 1) return false;
  statement_record* p = s->flow_preds[0];
  statement_record* t = succ0(s);
  if (t == nullptr || s->flow_succ_count != 1) return false;
  // A target that is reached by a jump stays, because the jump needs it. The exception is the exit
  // of a loop header, its second successor, which can lead straight to what follows.
  if (!flow_is_default_succ(p, s)) {
    const int32_t pk = p->type_of_statement;
    if (!((pk >= stmt_kind_do && pk <= stmt_kind_end_do_recurrence) || pk == stmt_kind_do_while) ||
        p->flow_succ_count != 2 || p->flow_succs[1] != s) return false;
  } else {
    // The target falls in from above and looks redundant, but a loop end with the same label may
    // follow. Only CONTINUEs, nulls, targets and non-executable statements are looked through; the
    // first real statement ends the search.
    for (statement_record* x = s->lexical_succ; x != nullptr; x = x->lexical_succ) {
      if (kind_is_any_loop_end(x->type_of_statement) && x->label == s->label && s->label != 0) return false;
      if (exec(x->type_of_statement) && x->type_of_statement != stmt_kind_continue &&
          x->type_of_statement != stmt_kind_null && x->type_of_statement != stmt_kind_target)
        break;
    }
  }
  flow_bypass_range(p, s, s, t);
  dead_code_remove_statement(s, nullptr, nullptr);
  return true;
}

void check_expanded_end(statement_record* s) {
  statement_record* b = s->lexical_pred;
  // The pair goes only when the begin stands directly before the end, so that nothing was left
  // between them.
  if (b == nullptr || b->type_of_statement != stmt_kind_begin_expanded) return;
  dispose_expression(b);
  dispose_expression(s);
  delete_stmt(b);
  delete_stmt(s);
}

void check_reversible_end(statement_record* s) {
  int32_t depth = 0;
  statement_record* b = nullptr;
  bool empty = true;
  // Looks backward for the matching begin and counts nested pairs. From S, an inner end raises the
  // depth to 1 and its begin lowers it to 0, so the next begin is the partner of S.
  for (statement_record* x = s->lexical_pred; x != nullptr; x = x->lexical_pred) {
    const int32_t k = x->type_of_statement;
    if (k == stmt_kind_end_expanded_reversible) ++depth;
    if (k == stmt_kind_begin_expanded_reversible) {
      if (depth == 0) {
        b = x;
        break;
      }
      --depth;
    }
    // Null statements and interprocedural call markers do not count as content; any other
    // executable statement keeps the pair.
    if (exec(k) && k != stmt_kind_null && k != stmt_kind_ipa_call) empty = false;
  }
  if (b == nullptr || !empty) return;
  const statement_record* first = b->lexical_succ;
  if (first == nullptr || first->stmt_expression == nullptr ||
      first->stmt_expression->type_of_operation != op_subroutine_call) return;
  statement_record* c = nullptr;
  flow_link_region(b, c);
  if (c != nullptr) {
    dispose_expression(c);
    dead_code_remove_statement(c, nullptr, nullptr);
  }
}

// The unreachable statements of the second walk.
void unreachable_walk() {
  // mark_reachable stops at a statement that already has its mark, so a mark left on the source
  // would end the search at once and make the whole unit look dead.
  if (current_unit_globals.flow_source != nullptr) current_unit_globals.flow_source->scratch1 = 0;
  if (current_unit_globals.flow_sink != nullptr) current_unit_globals.flow_sink->scratch1 = 0;
  mark_reachable();
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr) {
    statement_record* next = s->lexical_succ;
    const int32_t k = s->type_of_statement;
    if (!exec(k) || (s->scratch1 & dead_code_mark_reached) != 0) {
      s = next;
      continue;
    }
    // These kinds stay even when unreached. They delimit the unit, its flow or a construct; an END
    // IF goes together with its IF in the branch below.
    if (k == stmt_kind_none || k == stmt_kind_end_if || (k >= stmt_kind_end && k < stmt_kind_last_terminal) ||
        k == stmt_kind_flow_source || k == stmt_kind_flow_sink ||
        (k >= stmt_kind_entry_heading && k <= stmt_kind_subroutine_heading) ||
        (kind_is_any_loop_end(k) && k != stmt_kind_enddo && k != stmt_kind_end_do)) {
    } else if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      statement_record* c = flow_matching_end_if(s, true);
      // The IF itself is dead, but a jump into its body can still run to the closer.
      bool reached_pred = false;
      if (c != nullptr)
        for (int32_t i = 0; i < c->flow_pred_count; ++i)
          if (c->flow_preds[i] != nullptr && (c->flow_preds[i]->scratch1 & dead_code_mark_reached) != 0)
            reached_pred = true;
      if (reached_pred) {
        // C stays as a labelled target; every reached path into it jumps there, since the
        // statements between may now fall elsewhere.
        c->type_of_statement = stmt_kind_target;
        c->stmt_flags |= stmt_flag_restructured;
        if (c->label == 0) c->label = sym_new_label(14);
        symbol_record* label_record = sym_fetch(c->label);
        label_record->flags |= flag_label_used;
        sym_put(label_record);
        // Collected first, because the edge changes below rewrite the predecessor slots that are
        // being read. GO TOs are left out, since they already jump.
        std::vector<statement_record*> reached;
        for (int32_t i = 0; i < c->flow_pred_count; ++i) {
          statement_record* r = c->flow_preds[i];
          if (r != nullptr && (r->scratch1 & dead_code_mark_reached) != 0 && r->type_of_statement != stmt_kind_goto)
            reached.push_back(r);
        }
        for (statement_record* r : reached) {
          statement_record* g = nullptr;
          expression_node* label = expr_new_node(true);
          label->type_of_operation = op_label_ref;
          label->set_right_value(c->label);
          stmt_create(g, stmt_kind_goto, label, r->line, 0, nullptr, nullptr, true, nullptr, r);
          // The new GO TO lies on a reached path, and this same walk may still come to it; without
          // the mark it would be removed.
          g->scratch1 |= dead_code_mark_reached;
          // The GO TO is put between R and C by replacing each in the other's slots, and then its
          // own two slots are filled by hand, so neither neighbour gets an additional edge.
          flow_replace_succ(r, c, g);
          flow_replace_pred(c, r, g);
          g->flow_preds = flow_new_pred_array(1);
          g->flow_pred_count = 1;
          g->flow_preds[0] = r;
          g->flow_succs = flow_new_succ_array(1);
          g->flow_succ_count = 1;
          g->flow_succs[0] = c;
        }
      }
      report(dead_code_msg_unreachable, s);
      dead_code_remove_statement(s, c, nullptr);
      // A closer that was not turned into a target has no further use and goes with its IF. The
      // walk position is moved past it before that.
      if (c != nullptr && closer(c->type_of_statement)) {
        if (next == c) next = c->lexical_succ;
        flow_isolate(c, false);
        dead_code_remove_statement(c, nullptr, nullptr);
      }
      st.repeat = st.changed = true;
    } else if (do_like(k)) {
      report(dead_code_msg_unreachable, s);
      // The end comes from the loop's block, or from the back edge when S does not begin its
      // block. With neither, S stands for the whole loop.
      statement_record* e = s->block != nullptr && s->block->block_first == s ? s->block->block_last
                                                                              : (s->flow_pred_count > 1 ? s->flow_preds[1] : s);
      remove_loop(s, e, next, false, true);
      st.repeat = st.changed = true;
    } else if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
      statement_record* h = succ0(s);
      // The header is alive but its end is not, as when the body leaves the loop by a jump. The
      // end must stay for the loop to be complete, so it only receives a null predecessor.
      if (h != nullptr && (h->scratch1 & dead_code_mark_reached) != 0) {
        if (live_preds(s) == 0) {
          s->flow_pred_count = 0;
          null_pred_before(s);
        }
      } else {
        flow_isolate(s, false);
        delete_stmt(s);
        st.repeat = st.changed = true;
      }
    } else if (k == stmt_kind_continue) {
      if (statement_record* t = succ0(s); leads_to_reached_loop(t)) {
        // It stays as a null statement without predecessors that still leads into the loop end.
        while (s->flow_pred_count > 0) {
          // Taken from the last slot backwards, so that removing an edge does not shift the slots
          // still to come. An empty slot is just counted off.
          statement_record* p = s->flow_preds[s->flow_pred_count - 1];
          if (p == nullptr) --s->flow_pred_count;
          else flow_remove_edge(p, s, false);
        }
        dispose_expression(s);
        s->type_of_statement = stmt_kind_null;
        s->stmt_flags = 0;
        statement_record* c = succ0(t);
        // The CONTINUE and the loop end come later in this walk and are marked so that it leaves
        // them alone.
        c->scratch1 |= dead_code_mark_reached;
        succ0(c)->scratch1 |= dead_code_mark_reached;
      } else {
        report(dead_code_msg_unreachable, s);
        dead_code_remove_statement(s, nullptr, nullptr);
        st.repeat = true;
      }
    } else if (k == stmt_kind_null) {
      if (live_preds(s) < 2 && s->flow_succ_count < 2 && !is_unreached_loop_entry(s)) {
        flow_compact_preds(s->flow_preds, s->flow_pred_count);
        delete_stmt(s);
      }
    } else if (k == stmt_kind_target) {
      if (!leads_to_reached_loop(s)) dead_code_remove_statement(s, nullptr, nullptr);
    } else if (k == stmt_kind_switch) {
      if (s->stmt_expression != nullptr) {
        // The statements that the switch leads to go before it. Each has its edge cut first, and
        // the walk position is moved off a statement that is about to disappear.
        while (s->flow_succ_count > 0) {
          statement_record* t = s->flow_succs[s->flow_succ_count - 1];
          if (t == nullptr) {
            --s->flow_succ_count;
            continue;
          }
          flow_remove_edge(s, t, false);
          if (next == t) next = t->lexical_succ;
          dead_code_remove_statement(t, nullptr, nullptr);
        }
        report(dead_code_msg_unreachable, s);
        dead_code_remove_statement(s, nullptr, nullptr);
        st.repeat = st.changed = true;
      }
    } else {
      report(dead_code_msg_unreachable, s);
      dead_code_remove_statement(s, nullptr, nullptr);
      // Only another pass is asked for; the changed flag is not set for such a removal.
      st.repeat = true;
    }
    s = next;
  }
}

}  // namespace

// --- The other per-kind checks. ---

bool dead_code_check_arithmetic_if(statement_record* s) {
  int32_t v = 0;
  if (s->stmt_expression == nullptr || s->flow_succ_count < 3 || !expr_constant_value(s->stmt_expression, v, 0))
    return false;
  // Successors 0, 1 and 2 belong to a negative, zero and positive value. For a constant of -3 slot
  // 0 is kept, for 0 slot 1, and for 7 slot 2.
  statement_record* kept = s->flow_succs[v < 0 ? 0 : (v == 0 ? 1 : 2)];
  if (kept == nullptr) return false;
  // One statement may stand in more than one slot, so all edges go and a single one to the kept
  // statement is added afterwards. Compaction brings live slots to the front; an empty slot 0
  // after it means none is left.
  while (s->flow_succ_count > 0) {
    statement_record* t = s->flow_succs[0];
    if (t == nullptr) {
      flow_compact_succs(s->flow_succs, s->flow_succ_count);
      if (s->flow_succ_count > 0 && s->flow_succs[0] == nullptr) s->flow_succ_count = 0;
      continue;
    }
    flow_remove_edge(s, t, false);
  }
  flow_add_edge(s, kept);
  dispose_expression(s);
  s->type_of_statement = stmt_kind_goto;
  if (kept->label != 0) {
    s->stmt_expression = expr_new_node(true);
    s->stmt_expression->type_of_operation = op_label_ref;
    s->stmt_expression->set_right_value(kept->label);
  }
  s->stmt_flags |= stmt_flag_restructured;
  return true;
}

// Successor 0 is the statement after S and successor v the v-th label. With three labels n is 4:
// the value 2 takes slot 2, while 0 or 4 is out of range and falls through. A constant of either
// sort decides the jump.
bool dead_code_check_computed_goto(statement_record* s) {
  int32_t v = 0;
  const int32_t n = s->flow_succ_count;
  expression_node* index = s->stmt_expression;
  if (index != nullptr && index->type_of_operation == op_list) index = index->left_node();
  if (index == nullptr || n < 1 || !expr_constant_value(index, v, 0)) return false;
  statement_record* fall = s->flow_succs[0];
  if (v < 1 || v > n - 1 || s->flow_succs[v] == fall) {
    // Control falls to the first successor: every predecessor goes there, the statement goes.
    for (int32_t i = n - 1; i >= 1; --i)
      if (s->flow_succs[i] != nullptr && s->flow_succs[i] != fall) flow_remove_edge(s, s->flow_succs[i], false);
    // S may be joined by several paths, so each predecessor is linked to the fall-through
    // statement one at a time; bypassing just the first would lose the others.
    while (s->flow_pred_count > 0) {
      statement_record* p = s->flow_preds[s->flow_pred_count - 1];
      if (p == nullptr) {
        --s->flow_pred_count;
        continue;
      }
      flow_replace_succ(p, s, fall);
      flow_remove_pred(s, p, false);
      *flow_pred_slot(fall->flow_preds, fall->flow_pred_count) = p;
    }
    flow_isolate(s, false);
    dispose_expression(s);
    delete_stmt(s);
    return true;
  }
  statement_record* target = s->flow_succs[v];
  // S is withdrawn from all successors, the chosen one included, and then entered once below. A
  // target named by several labels so ends up with one edge from the new GO TO.
  for (int32_t i = 0; i < n; ++i)
    if (s->flow_succs[i] != nullptr) flow_remove_pred(s->flow_succs[i], s, false);
  dispose_expression(s);
  s->type_of_statement = stmt_kind_goto;
  s->stmt_flags |= stmt_flag_restructured;
  s->flow_succ_count = 1;
  s->flow_succs[0] = target;
  *flow_pred_slot(target->flow_preds, target->flow_pred_count) = s;
  if (target->label != 0) {
    s->stmt_expression = expr_new_node(true);
    s->stmt_expression->type_of_operation = op_label_ref;
    s->stmt_expression->set_right_value(target->label);
  }
  return true;
}

bool dead_code_check_goto(statement_record* s, statement_record*& next) {
  statement_record* t = nullptr;
  if (!flow_if_falls_to_target(s, t) || t == nullptr) return false;
  statement_record* lp = s->lexical_pred;
  // The GO TO is the whole body of a logical IF and leads where control goes anyway, so the test
  // decides nothing. The IF goes as a unit, after the side effects of its condition are saved.
  if (lp != nullptr && lp->type_of_statement == stmt_kind_logical_if && s->lexical_succ != nullptr &&
      s->lexical_succ->type_of_statement == stmt_kind_end_logical_if) {
    dead_code_keep_condition_side_effects(lp, lp->stmt_expression);
    return dead_code_remove_if_test(lp, next, false);
  }
  statement_record* n = dead_code_next_lexical_executable(s, nullptr);
  if (n->type_of_statement == stmt_kind_null && succ0(n) == t && n->flow_pred_count <= 1 &&
      !is_unreached_loop_entry(n)) {
    // A null statement that something still reaches (the GO TO itself, when it jumps to N) is
    // bypassed, so its predecessor leads to T; cutting it from T first would leave that
    // predecessor without a successor.
    if (live_preds(n) == 0) flow_remove_edge(n, t, false);
    // T takes over as the next statement, because N is about to be deleted.
    if (next == n) next = t;
    delete_stmt(n);
  }
  flow_remove_statement_relink(s, t);
  return true;
}

bool dead_code_delete_label_assign(statement_record* s) {
  // The value of an ASSIGN is used by an assigned GO TO or as a format. With no assigned GO TO in
  // the unit only the second use has to be ruled out.
  if (st.assigned_goto) return false;
  const expression_node* e = s->stmt_expression;
  // The label reference is found by going down the right operands, as in
  // dead_code_collect_assigns; an ASSIGN without one is an internal error.
  while (e != nullptr && e->type_of_operation != op_label_ref)
    e = op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
  if (e == nullptr) ir_internal_error("label assign");
  const int32_t label = e->right_value();
  if (label >= 1 && label <= sym_count() && (sym_fetch(label)->flags & dead_code_sym_format_label) != 0) return false;
  // The entry in the ASSIGN list is not taken out, so the label counts as assigned until the phase
  // ends.
  dead_code_remove_statement(s, nullptr, nullptr);
  return true;
}

// --- DO loops. ---

namespace {

// Whether the final value initial + count * step of an empty loop over the index is the value the
// C loop leaves. An index of int or wider counts as the DO loop does. A narrower or unsigned index
// wraps where the count does not (unsigned char from 9 down by 5 passes 255 on its way to 0): a
// DO loop over one that DO-loop validation has not yet seen (an inlined body's, in the clean-up of
// the expansion) is exact only when its values stay in the index's range, with constant bounds.
bool final_value_exact(int32_t index, const expression_node* initial, const expression_node* step, int32_t count) {
  const c_type_node* type = ctype_of_symbol(index, true);
  if (type == nullptr) return true;
  const bool is_unsigned = (type->qualifiers & ctype_qualifier_unsigned) != 0;
  const int64_t size = ctype_size_of_symbol(index);
  if (!is_unsigned && size >= 4) return true;
  if (size < 1 || size > 4) return false;
  int32_t first = 0;
  int32_t by = 1;
  if (!expr_constant_value(initial, first, 0)) return false;
  if (step != nullptr && !expr_constant_value(step, by, 0)) return false;
  // For one byte the limits are 0 to 255 unsigned and -128 to 127 signed. The shifts are done in
  // 64 bits, so a four-byte unsigned index does not overflow them.
  const int64_t bits = size * 8;
  const int64_t low = is_unsigned ? 0 : -(int64_t{1} << (bits - 1));
  const int64_t high = is_unsigned ? (int64_t{1} << bits) - 1 : (int64_t{1} << (bits - 1)) - 1;
  // In 64 bits the product of two 32-bit values plus a third cannot wrap. The index moves in one
  // direction, so checking the first and last value covers those between: from 250 by 1 for 10
  // trips gives 260, which an unsigned byte cannot hold.
  const int64_t last = int64_t{first} + int64_t{count} * by;
  return first >= low && first <= high && last >= low && last <= high;
}

}  // namespace

// Tries, in this order, to drop a loop whose flow is broken, one with an empty body, and one that
// runs at most once. False leaves the loop in place; true means next has been moved to a statement
// that still exists.
bool dead_code_check_do_loop(statement_record* d, statement_record*& next) {
  block_record* loop = d->block != nullptr && d->block->block_first == d ? d->block : nullptr;
  statement_record* e = d->flow_pred_count > 1 ? d->flow_preds[1] : nullptr;
  if (e == nullptr && loop != nullptr) e = loop->block_last;
  if (e == nullptr || loop == nullptr) return false;
  // 1. A body entered from outside the loop stays.
  for (statement_record* x = d->lexical_succ; x != nullptr && x != e; x = x->lexical_succ)
    for (int32_t i = 0; i < x->flow_pred_count; ++i)
      if (x->flow_preds[i] != nullptr && !block_within(x->flow_preds[i]->block, loop)) return false;
  // 2. Broken loop.
  if (d->flow_pred_count != 2 || d->flow_preds[0] == nullptr || d->flow_succ_count != 2 || d->flow_succs[1] == nullptr) {
    // An intact header has an entry, a back edge and an exit. With one of them gone the loop
    // cannot run as a loop and is removed under the message for unreachable code.
    remove_loop(d, e, next, false, false);
    return true;
  }
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(d, index, initial, limit, step);
  // 3. Empty loop.
  bool empty = true;
  for (statement_record* x = d->lexical_succ; x != nullptr && x != e && empty; x = x->lexical_succ) {
    const int32_t k = x->type_of_statement;
    // Only statements without any action count as an empty body; a directive or declaration there
    // keeps the loop.
    empty = k == stmt_kind_continue || k == stmt_kind_null || k == stmt_kind_target || k == stmt_kind_deleted;
  }
  if (empty && (d->stmt_flags & dead_code_flag_keep) == 0 && index > 0 && initial != nullptr) {
    // The final value needs the loop's count, and the count must be exact: the count formula
    // (limit - initial + step) / step can wrap in 32 bits where the C loop it came from never does
    // (a while loop from near INT_MIN), so only a count known as a constant that fits is used;
    // otherwise the loop stays, and prints as the loop it was.
    int32_t known_count = 0;
    if (!do_trip_count(initial, limit, step, known_count)) return false;
    // For DO I = 1, 10, 3 the count is (10 - 1 + 3) / 3 = 4 and the index ends at 1 + 4 * 3 = 13.
    // A count of zero or less is taken as 0, which leaves the initial value.
    if (!final_value_exact(index, initial, step, known_count > 0 ? known_count : 0)) return false;
    expression_node* count = expr_make_int_constant(known_count > 0 ? known_count : 0);
    if (st.pass == 1) msg_report_stmt(dead_code_msg_empty_loop, d);
    expression_node* value = step != nullptr ? expr_make_op(count, op_multiply, expr_copy(step)) : count;
    value = expr_make_op(expr_copy(initial), op_add, value);
    statement_record* after = e->lexical_succ;
    statement_record* final_value = nullptr;
    stmt_create(final_value, stmt_kind_assignment, expr_make_op(index_ref(index, 2), op_assign, value), e->line, 0,
                nullptr, nullptr, true, after, nullptr);
    final_value->stmt_flags |= stmt_flag_restructured;
    looplist_add_local_to_loops(index, loop->block_outer, 0);
    // Both ends of the path are saved here, because remove_loop cuts the header's edges.
    statement_record* entry = d->flow_preds[0];
    statement_record* exit = d->flow_succs[1];
    remove_loop(d, e, next, true, true);
    // The final value takes the loop's place on the path to its exit.
    flow_splice_range(entry, final_value, final_value, exit);
    next = final_value;
    return true;
  }
  // 4. At most one trip, decided in the first pass only.
  if (st.pass != 1 || index <= 0 || initial == nullptr || limit == nullptr) return false;
  std::uint32_t trips = 0;
  // What is asserted about the index is asked first; the symbolic count below is worked out only
  // when that does not limit the loop to one trip.
  if (switch_block.assertions_on != 0)
    trips = asksym_collect_properties(index, loop, 0) & (trip_zero | trip_one | trip_more);
  const bool zero_trip_test = (loop->block_flags2 & block_flag2_zero_trip) != 0;
  if (((trips & (trip_zero | trip_one)) == 0) || (trips & trip_more) != 0) {
    trips = 0;
    // Forms (limit - initial + step) / step and compares it with 1. DO I = N, N gives N - N + 1 =
    // 1, so one trip. DO I = 5, 3 gives -1: no trip if the loop tests before entering, but one
    // trip if it does not.
    expression_node* count = expr_make_op(expr_copy(limit), op_subtract, expr_copy(initial));
    count = step != nullptr ? expr_make_op(expr_make_op(count, op_add, expr_copy(step)), op_divide, expr_copy(step))
                            : expr_make_op(count, op_add, expr_make_int_constant(1));
    alg_normalize_expr(count, alg_context_default);
    if (alg_is_constant_expr(count)) {
      expression_node* one = expr_make_int_constant(1);
      const sign_class_code c = alg_compare_sign(count, one, alg_context_default);
      expr_dispose(one);
      if (c == 2) trips = trip_one;
      else if (c == 4) trips = zero_trip_test ? trip_zero : trip_one;
      else if (c == 6) trips = trip_one | (zero_trip_test ? trip_zero : 0);
    }
    expr_dispose(count);
  }
  if (((trips & (trip_zero | trip_one)) == 0) || (trips & trip_more) != 0) return false;
  // True when the body may run once, so its statements stay and only the loop around them goes.
  // With a zero trip as the only possibility the body goes as well.
  const bool flatten = (trips & trip_one) != 0 || (trips & trip_zero) == 0;
  expression_node* test = nullptr;
  if (flatten && zero_trip_test && (trips & trip_zero) != 0 && d->lexical_succ != e) {
    // The body runs under (trip count .EQ. 1); without a count the loop stays.
    expression_node* count = make_tripcount_ref(loop);
    // If the reference is still unexpanded, no expression for the count exists to test, so the
    // check gives up before it has changed anything.
    expr_expand_tripcount_ref(count, loop);
    if (count->type_of_operation == op_tripcount) {
      expr_free_node(count);
      return false;
    }
    test = expr_make_op(count, op_eq, expr_make_int_constant(1));
  }
  // A body that reads the index reads the assignments below in the loops around, where the index
  // was the loop's own: it becomes a local of the concurrent loop around them, as an empty loop's
  // final value does.
  bool body_reads_index = false;
  for (const statement_record* s = d->lexical_succ; s != nullptr && s != e && !body_reads_index; s = s->lexical_succ)
    body_reads_index = s->stmt_expression != nullptr && expr_references_symbol(index, s->stmt_expression);
  // Placed before the loop, so the index has its initial value even when the body does not run.
  insert_assignment(index, expr_copy(initial), d->line, d, nullptr);
  if (body_reads_index) looplist_add_local_to_loops(index, loop->block_outer, 0);
  if (flatten) {
    // For DO I = 5, 5 the index is set to 5, the body runs, and this assignment makes it 6, as the
    // loop would leave it. If no path reaches the loop end, there is nothing to add.
    if (live_preds(e) > 0)
      insert_assignment(index, expr_make_op(index_ref(index, 1), op_add,
                        step != nullptr ? expr_copy(step) : expr_make_int_constant(1)), e->line, e, nullptr);
    // The only iteration left is the first, number 0. Both replacements must come before the loop
    // is dissolved.
    zero_iteration_refs(loop);
    block_expand_tripcount_refs(loop);
    // This is the assignment of the initial value just inserted. It survives the dissolving, so
    // the walk can resume right after it, at the former body.
    statement_record* before = d->lexical_pred;
    if (test != nullptr) {
      // The range up to E's predecessor includes the increment, so the index is stepped only when
      // the body really runs.
      statement_record* result = nullptr;
      stmt_enclose_in_if(d->lexical_succ, e->lexical_pred, test, d->line, result);
    }
    block_dissolve_loop(loop, true);
    next = before != nullptr ? before->lexical_succ : current_unit_globals.first_statement;
    return true;
  }
  // The loop makes no trip, so the assignment of the initial value is all that stays of it.
  msg_report_stmt(dead_code_msg_empty_loop, d);
  remove_loop(d, e, next, true, true);
  return true;
}

// --- The ASSIGN list. ---

bool dead_code_collect_assigns() {
  st.assigned_goto = false;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_assign_label) {
      int32_t label = 0;
      for (const expression_node* e = s->stmt_expression; e != nullptr;
           e = op_has_right(e->type_of_operation) ? e->right_node() : nullptr) {
        if (e->type_of_operation == op_label_ref) {
          label = e->right_value();
          break;
        }
      }
      st.assigns.insert(st.assigns.begin(), assign_entry{s, label});
    }
    if (k == stmt_kind_assigned_goto || k == stmt_kind_assigned_goto_list) st.assigned_goto = true;
  }
  if (!st.assigns.empty()) {
    sym_new_generation(0, 0, 0);
    // Labels of FORMAT statements get a flag, which stops dead_code_delete_label_assign from
    // dropping an ASSIGN that supplies a format.
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement != stmt_kind_format || s->label < 1 || s->label > sym_count()) continue;
      symbol_record* r = sym_fetch(s->label);
      r->flags |= dead_code_sym_format_label;
      sym_put(r);
    }
  }
  return st.assigned_goto;
}

void dead_code_free_assign_list() { st.assigns.clear(); }

// Callers test for label 0 themselves, since an entry without a label reference holds 0 and would
// match every unlabelled statement.
bool dead_code_label_is_assigned(int32_t label_symbol) {
  for (const assign_entry& a : st.assigns)
    if (a.label == label_symbol) return true;
  return false;
}

// --- The pass and the phase. ---

namespace {

// The passes run only in a unit whose root block has optimization bit 0 or 10.
bool phase_runs_on_unit() {
  const block_record* root = current_unit_globals.root_block;
  return root != nullptr && (root->feature_flags & (feature_optimize_1 | feature_scalaropt_1)) != 0;
}

// A pass ends at the first executable statement of a block that a jump from outside enters.
bool pass_ends_at(const statement_record* s) {
  return exec(s->type_of_statement) && s->block != nullptr &&
         (s->block->block_flags & block_flag_entered_from_outside) != 0;
}

}  // namespace

// Predicts whether the first walk of a pass gets as far as S on the list as it stands. The stop
// test comes before the comparison, as in dead_code_pass, so a statement that ends the pass is
// itself not reached; the two loops have to agree.
bool dead_code_pass_reaches(const statement_record* s) {
  if (!phase_runs_on_unit()) return false;
  for (const statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ) {
    if (pass_ends_at(x)) return false;
    if (x == s) return true;
  }
  return false;
}

void dead_code_pass() {
  // Marks of an earlier pass or another phase would make the reachability search and the range
  // marking go wrong.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = 0;
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr) {
    statement_record* next = s->lexical_succ;
    const int32_t k = s->type_of_statement;
    // Leaves the whole pass, so the unreachable walk below does not run either.
    if (pass_ends_at(s)) return;
    // A statement without live predecessors is left to the second walk, which can tell whether it
    // is really unreachable. Only null statements and the ends of expanded regions are looked at
    // here.
    if (live_preds(s) == 0) {
      if (k == stmt_kind_null || k == stmt_kind_end_expanded || k == stmt_kind_end_expanded_reversible)
        first_walk_statement(s, next);
    } else if ((s->stmt_flags & dead_code_flag_keep) == 0) {
      first_walk_statement(s, next);
    }
    s = next;
  }
  unreachable_walk();
}

// Runs the passes to a standstill on the current unit. A unit without the optimization bits is
// left alone, and dead_code_changed then answers false.
void dead_code_phase() {
  st.changed = false;
  st.repeat = true;
  if (!phase_runs_on_unit()) return;
  // The list of the unit before must go first, since the collection only adds and the symbol
  // numbers belong to this unit.
  dead_code_free_assign_list();
  dead_code_collect_assigns();
  if (!stmtinit_initialised()) stmtinit_module_init();
  if (!global_utilities_initialised()) global_utilities_module_init();
  // Loop lists set up here are also released here; those a caller has set up stay initialised.
  const bool own_looplist = !looplist_initialised();
  if (own_looplist) looplist_init();
  st.pass = 1;
  while (st.repeat) {
    st.repeat = false;
    dead_code_pass();
    ++st.pass;
    // A guard against a hang: every useful pass removes at least one statement.
    if (st.repeat && st.pass > current_unit_globals.statement_count + 1) ir_internal_error("deadcode passes");
  }
  // Every executable statement gets a predecessor.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (!exec(k) || k == stmt_kind_none || k == stmt_kind_end || k == stmt_kind_null || k == stmt_kind_flow_source ||
        k == stmt_kind_flow_sink || (k >= stmt_kind_entry_heading && k < stmt_kind_first_nonexecutable))
      continue;
    // Such a statement is one that the passes left standing without flow into it. The null
    // statement adds no path; it only provides a predecessor.
    if (live_preds(s) == 0) {
      s->flow_pred_count = 0;
      null_pred_before(s);
    }
  }
  // The order of predecessors is restored last, after the edges added just above.
  flow_order_preds();
  dead_code_free_assign_list();
  if (own_looplist) looplist_clear_initialised();
}

void dead_code_module_init() {
  st.initialised = true;
  st.assigns.clear();
  st.changed = false;
}
bool dead_code_changed() { return st.changed; }
bool dead_code_initialised() { return st.initialised; }
void dead_code_clear_initialised() { st.initialised = false; }

// Copies at most 63 characters and ends them with a zero byte, so a length of 100 is cut to 63.
// The text must have that many readable bytes, because the copy does not stop at a zero byte. A
// null text or a length of zero or less gives an empty string. The next call overwrites the
// result, as all calls share one buffer.
const char* str_copy_to_scratch(const char* text, int32_t length) {
  const std::size_t n = length <= 0 || text == nullptr ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), sizeof st.scratch - 1);
  if (n > 0) std::memcpy(st.scratch, text, n);
  st.scratch[n] = '\0';
  return st.scratch;
}

// Puts all of the shared state back, including the pass number, the quiet list and the scratch
// text, which dead_code_module_init leaves as they are.
void dead_code_module_reset() { st = dead_code_state{}; }

}  // namespace lor
