/*
 * Replaces the branches of a statement range by conditions on the statements they skip or reach.
 * removebranches_region walks the range once, removing GO TOs and multi-way IFs and OR-ing the
 * condition of each path into the guard of the statement it leads to; a second walk encloses runs
 * of equal guards in block IFs, and a last one drops IFs left empty. While this runs, scratch2 of
 * a statement owns its guard expression, nil meaning unguarded. removebranches_regions applies it
 * to the FORALL-kind regions of a region tree and repairs the region bounds, which the rewrite
 * moves.
 */
#include "restructure/removebranches.hpp"

#include <vector>

#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/stmtutil.hpp"
#include "parallel/condsimplify.hpp"

namespace lor {
namespace {

constexpr int32_t type_logical = 9;

expression_node* guard(const statement_record* s) { return reinterpret_cast<expression_node*>(s->scratch2); }
// The mark sits on the root node of the guard, not on the statement: 1 for a guard that came from
// a jump, 0 for one from falling through. The former guard is not freed here; callers have already
// merged it into g.
void set_guard(statement_record* s, expression_node* g, int32_t mark) {
  s->scratch2 = reinterpret_cast<std::intptr_t>(g);
  if (g != nullptr) g->scratch0.set_value(mark);
}

bool is_branch(int32_t k) {
  return k == stmt_kind_goto || k == stmt_kind_computed_goto || k == stmt_kind_two_way_if ||
         k == stmt_kind_arithmetic_if || k == stmt_kind_two_way_if2;
}

// Kinds that cannot open a run in step 5. Enclosing from one of these could put one half of a
// construct inside the new IF and the other half outside.
bool structural_start(int32_t k) {
  switch (k) {
    case stmt_kind_logical_if: case stmt_kind_end_logical_if: case stmt_kind_arithmetic_if: case stmt_kind_block_if:
    case stmt_kind_else_if: case stmt_kind_else: case stmt_kind_end_if: case stmt_kind_end_logical_where:
    case stmt_kind_where_block: case stmt_kind_otherwise: case stmt_kind_end_where: case stmt_kind_enddo:
    case stmt_kind_forall: case stmt_kind_forall2: case stmt_kind_end_forall: case stmt_kind_doall:
    case stmt_kind_end_doall: case stmt_kind_doacross: case stmt_kind_end_doacross: case stmt_kind_do_reduction:
    case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence: case stmt_kind_do_while: case stmt_kind_end_do:
    case stmt_kind_continue: case stmt_kind_target: return true;
    default: return false;
  }
}
// Inside a run the rule is looser: an END DO, CONTINUE or target statement may be carried along,
// though it cannot open the run.
bool structural_in_run(int32_t k) {
  return structural_start(k) && k != stmt_kind_end_do && k != stmt_kind_continue && k != stmt_kind_target;
}

expression_node* logical_op(expression_node* a, int32_t op, expression_node* b) {
  expression_node* n = expr_make_op(a, op, b);
  n->type = type_logical;
  n->shape = expr_shape_scalar;
  return n;
}

// The conjunction of copies of the non-nil terms; nil when all are nil.
expression_node* conjunction(std::initializer_list<const expression_node*> terms) {
  // Terms are copied, so callers keep and must dispose their own. Nil stands for "no condition"
  // and is skipped: {cond, nil, g} gives cond AND g.
  expression_node* r = nullptr;
  for (const expression_node* t : terms) {
    if (t == nullptr) continue;
    expression_node* c = expr_copy(t);
    r = r == nullptr ? c : logical_op(r, op_and, c);
  }
  return r;
}

// Takes ownership of the term: it becomes part of the statement's guard, or is freed when there is
// no statement to receive it.
void or_into(statement_record* s, expression_node* term, int32_t mark) {
  if (s == nullptr) {
    expr_dispose(term);
    return;
  }
  set_guard(s, removebranches_disjunction(guard(s), term), mark);
}

// Works on a copy of e, because the same selector is compared several times and still belongs to
// its statement.
expression_node* relation(const expression_node* e, int32_t op, int32_t value) {
  return logical_op(expr_copy(e), op, expr_make_int_constant(value));
}

// Takes a statement whose neighbours no longer name it out of the unit.
void drop_statement(statement_record* s) {
  // Zeroing the counts first leaves the statement without edges when it is deleted; the neighbours
  // must have been relinked by then.
  s->flow_pred_count = 0;
  s->flow_succ_count = 0;
  delete_statement(s);
}

void write_overflow() {
  static const char text[] = " Stack over flow ";
  unit_write_string(unit_output, text, static_cast<int32_t>(sizeof text - 1), 0);
  LQQPLN(unit_output);
}

// Removes a branch S (its guards already given) and goes on at the next executable statement N:
// S's predecessors lead to N.
void remove_branch(statement_record* s, statement_record* n) {
  // Order matters: the first two calls read S's predecessor list, which drop_statement empties.
  // The unlink then takes S out of its successors' predecessor lists; the predecessor side is kept
  // because it already points to N.
  removebranches_redirect_preds(s, n);
  removebranches_merge_preds(s, n);
  removebranches_unlink(s, true, false);
  drop_statement(s);
}

}  // namespace

// Changes only the successor side of the edges; y's predecessor list is brought up to date by
// removebranches_merge_preds. Every slot naming x is rewritten, so a predecessor that reaches x by
// two paths keeps both.
void removebranches_redirect_preds(statement_record* x, statement_record* y) {
  for (int32_t i = 0; i < x->flow_pred_count; ++i) {
    statement_record* p = x->flow_preds[i];
    if (p == nullptr) continue;
    for (int32_t j = 0; j < p->flow_succ_count; ++j)
      if (p->flow_succs[j] == x) p->flow_succs[j] = y;
  }
}

// Edits the neighbours' lists and leaves x's own arrays alone. Slots are set to nil first and then
// compacted, so the remaining neighbours keep no holes.
void removebranches_unlink(statement_record* x, bool keep_pred_side, bool keep_succ_side) {
  if (!keep_pred_side)
    for (int32_t i = 0; i < x->flow_pred_count; ++i)
      if (statement_record* p = x->flow_preds[i]; p != nullptr) {
        for (int32_t j = 0; j < p->flow_succ_count; ++j)
          if (p->flow_succs[j] == x) p->flow_succs[j] = nullptr;
        flow_compact_succs(p->flow_succs, p->flow_succ_count);
      }
  if (!keep_succ_side)
    for (int32_t i = 0; i < x->flow_succ_count; ++i)
      if (statement_record* t = x->flow_succs[i]; t != nullptr) {
        for (int32_t j = 0; j < t->flow_pred_count; ++j)
          if (t->flow_preds[j] == x) t->flow_preds[j] = nullptr;
        flow_compact_preds(t->flow_preds, t->flow_pred_count);
      }
}

// y gets its own predecessors without x, followed by those of x: with y {x, a} and x {p, q} the
// result is {a, p, q}. An ELSE or ELSE IF keeps its list unchanged.
void removebranches_merge_preds(statement_record* x, statement_record* y) {
  if (y->type_of_statement == stmt_kind_else || y->type_of_statement == stmt_kind_else_if) return;
  std::vector<statement_record*> merged;
  for (int32_t i = 0; i < y->flow_pred_count; ++i)
    if (y->flow_preds[i] != nullptr && y->flow_preds[i] != x) merged.push_back(y->flow_preds[i]);
  for (int32_t i = 0; i < x->flow_pred_count; ++i)
    if (x->flow_preds[i] != nullptr) merged.push_back(x->flow_preds[i]);
  const int32_t n = static_cast<int32_t>(merged.size());
  y->flow_preds = n > 0 ? flow_new_pred_array(n) : nullptr;
  for (int32_t i = 0; i < n; ++i) y->flow_preds[i] = merged[static_cast<std::size_t>(i)];
  y->flow_pred_count = n;
}

// Consumes both operands. A nil operand adds nothing and the other comes back as it is; otherwise
// the simplified OR may have a new root, so callers must store the result.
expression_node* removebranches_disjunction(expression_node* a, expression_node* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  return cond_simplify_or(logical_op(a, op_or, b));
}

// The search starts at s itself and passes over null and nonexecutable statements. `last` is
// returned whatever its kind, so the search does not run beyond the range; nil means the list
// ended before it.
statement_record* removebranches_next_executable(statement_record* s, statement_record* last) {
  for (; s != nullptr; s = s->lexical_succ) {
    if (s == last) return s;
    const int32_t k = s->type_of_statement;
    if (k >= stmt_kind_none && k < stmt_kind_first_nonexecutable && k != stmt_kind_null) return s;
  }
  return nullptr;
}

// Expects the closer to follow the IF directly, since statements between them would stay behind
// without their condition.
void removebranches_drop_if_pair(statement_record* if_stmt, statement_record* closer) {
  flow_remove_edge(if_stmt, closer, false);
  expr_dispose(if_stmt->stmt_expression);
  delete_statement(if_stmt);
  delete_statement(closer);
}

void removebranches_drop_empty_ifs(statement_record* first, statement_record* last) {
  std::vector<statement_record*> stack;  // grows past 50 open IFs
  for (statement_record* s = first; s != nullptr;) {
    // Taken before the pair is dropped, because s may be the closer that gets deleted.
    statement_record* next = s->lexical_succ;
    const bool at_end = s == last;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      stack.push_back(s);
    } else if ((k == stmt_kind_end_logical_if || k == stmt_kind_end_if) && !stack.empty()) {
      statement_record* f = stack.back();
      stack.pop_back();
      bool work = false;
      for (statement_record* x = f->lexical_succ; x != nullptr && x != s; x = x->lexical_succ)
        if (x->type_of_statement >= stmt_kind_none && x->type_of_statement < stmt_kind_first_nonexecutable) work = true;
      // Inner pairs close first, so nested empties go in one pass: in IF a, IF b, END IF, END IF,
      // dropping b's pair makes a's IF and closer adjacent, and they go next.
      if (!work && f->lexical_succ == s) removebranches_drop_if_pair(f, s);
    }
    if (at_end) break;
    s = next;
  }
}

void removebranches_region(statement_record*& first, statement_record*& last) {
  // 1.
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    s->scratch4 = 0;
    if (s == last) break;
  }
  int32_t branches = 0;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    s->scratch2 = 0;
    if (is_branch(s->type_of_statement)) {
      if (s->lexical_succ != nullptr) s->lexical_succ->scratch4 = 1;
      // Targets may lie outside the range, where the loop does not reset scratch2, and a stale
      // value would later be read as a guard pointer.
      for (int32_t i = 0; i < s->flow_succ_count; ++i)
        if (s->flow_succs[i] != nullptr) s->flow_succs[i]->scratch2 = 0;
      ++branches;
    }
    if (s == last) break;
  }
  // 2, 3.
  if (branches == 0) return;
  statement_record* f = nullptr;
  statement_record* l = nullptr;
  // Null statements become the new bounds, since the old first or last may itself be a branch that
  // gets deleted. Both parameters are references, so the caller sees the new bounds.
  stmt_create(f, stmt_kind_null, nullptr, first->line, 0, first, nullptr, false, nullptr, nullptr);
  stmt_create(l, stmt_kind_null, nullptr, last->line, 0, nullptr, last, false, nullptr, nullptr);
  f->scratch2 = l->scratch2 = 0;
  first = f;
  last = l;
  // 4. Guards along the walk.
  expression_node* g = nullptr;
  const expression_node* c = nullptr;
  std::vector<const expression_node*> contexts;
  std::vector<bool> pushed;
  for (statement_record* s = f; s != nullptr;) {
    statement_record* next = s->lexical_succ;
    const int32_t k = s->type_of_statement;
    statement_record* ip = s->lexical_pred;
    // Example: IF (K) GO TO 10; A = 1; 10 B = 2. Label 10 gets K, A gets .NOT. K, and the IF
    // disappears. On reaching label 10 the walk adds A's guard, giving K OR .NOT. K, which goes
    // through the simplifier.
    if (k == stmt_kind_goto && ip != nullptr && ip->type_of_statement == stmt_kind_logical_if) {
      const expression_node* cond = ip->stmt_expression;
      statement_record* t = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
      or_into(t, conjunction({cond, c, g}), 1);
      statement_record* end = s->lexical_succ;  // the end logical IF
      statement_record* after = end != nullptr ? end->lexical_succ : nullptr;
      expression_node* not_k = expr_make_not(expr_copy(cond));
      // The IF, the GO TO and the end logical IF go; control that reached the IF reaches `after`.
      if (after != nullptr) {
        // The predecessors of the IF take over the place of the end logical IF in `after`'s list,
        // so both directions of these edges agree again.
        removebranches_redirect_preds(ip, after);
        std::vector<statement_record*> merged;
        for (int32_t i = 0; i < ip->flow_pred_count; ++i)
          if (ip->flow_preds[i] != nullptr) merged.push_back(ip->flow_preds[i]);
        for (int32_t i = 0; i < after->flow_pred_count; ++i)
          if (after->flow_preds[i] != nullptr && after->flow_preds[i] != end) merged.push_back(after->flow_preds[i]);
        after->flow_preds = flow_new_pred_array(static_cast<int32_t>(merged.size()));
        after->flow_pred_count = static_cast<int32_t>(merged.size());
        for (std::size_t i = 0; i < merged.size(); ++i) after->flow_preds[i] = merged[i];
      }
      // The target still lists the GO TO as a predecessor, and deleting the GO TO with zeroed
      // counts would not correct that.
      if (t != nullptr) flow_remove_pred(t, s, false);
      expr_dispose(ip->stmt_expression);
      drop_statement(ip);
      drop_statement(s);
      if (end != nullptr) drop_statement(end);
      statement_record* n = removebranches_next_executable(after, l);
      expression_node* term = conjunction({not_k, g});
      expr_dispose(not_k);
      // The context c is not added here, unlike for the target: the fall-through does not jump out
      // of the enclosing IF. With the term stored on n, g restarts as nil so that the old guard is
      // not carried past the branch.
      or_into(n, term, 0);
      g = nullptr;
      s = after;
      continue;
    }
    if (k == stmt_kind_goto) {
      statement_record* n = removebranches_next_executable(s->lexical_succ, l);
      if (n == nullptr) {
        g = nullptr;
        s = next;
        continue;
      }
      statement_record* t = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
      // Nothing falls through an unconditional GO TO, so the next statement starts from constant
      // false and becomes reachable through the terms that jumps add. Nil would not do, as it
      // means unguarded.
      or_into(n, logical_make_false(), 0);
      or_into(t, conjunction({c, g}), 1);
      remove_branch(s, n);
      g = nullptr;
      s = n;
      continue;
    }
    if (k == stmt_kind_computed_goto) {
      const expression_node* e = s->stmt_expression;
      // Successor slot 0 is left out, and slot j goes with selector value j. With four successors
      // there are three targets, guarded by E == 1, E == 2 and E == 3; the next executable
      // statement receives the condition built from the limits 0 and 3.
      const int32_t targets = s->flow_succ_count - 1;
      for (int32_t j = 1; j <= targets; ++j) {
        expression_node* eq = relation(e, op_eq, j);
        or_into(s->flow_succs[j], conjunction({eq, g}), 1);
        expr_dispose(eq);
      }
      statement_record* n = removebranches_next_executable(s->lexical_succ, l);
      if (n != nullptr) {
        expression_node* out = logical_op(relation(e, op_le, 0), op_or, relation(e, 22, targets));
        or_into(n, conjunction({out, g}), 0);
        expr_dispose(out);
        remove_branch(s, n);
        g = nullptr;
        s = n;
      } else {
        g = nullptr;
        s = next;
      }
      continue;
    }
    if (k == stmt_kind_two_way_if || k == stmt_kind_two_way_if2 || k == stmt_kind_arithmetic_if) {
      const expression_node* e = s->stmt_expression;
      if (k == stmt_kind_arithmetic_if) {
        // The slots follow the sign of E: negative, zero, positive. For E = -2 only the guard of
        // slot 0 holds.
        const int32_t ops[3] = {op_lt, op_eq, op_gt};
        for (int32_t j = 0; j < 3 && j < s->flow_succ_count; ++j) {
          expression_node* r = relation(e, ops[j], 0);
          or_into(s->flow_succs[j], conjunction({g, r}), 1);
          expr_dispose(r);
        }
      } else {
        // One kind branches on a logical expression, first slot when true; the other compares its
        // expression with zero, first slot when equal.
        expression_node* k0 = k == stmt_kind_two_way_if ? expr_copy(e) : relation(e, op_eq, 0);
        expression_node* k1 = k == stmt_kind_two_way_if ? expr_make_not(expr_copy(e)) : relation(e, op_ne, 0);
        if (s->flow_succ_count > 0) or_into(s->flow_succs[0], conjunction({k0, g}), 1);
        if (s->flow_succ_count > 1) or_into(s->flow_succs[1], conjunction({k1, g}), 1);
        expr_dispose(k0);
        expr_dispose(k1);
      }
      statement_record* n = removebranches_next_executable(s->lexical_succ, l);
      if (n != nullptr) {
        // The outcomes have been handed to the successors, so nothing is left to fall through. If
        // n is itself one of them, its term is already in the guard and the OR with false keeps
        // it.
        or_into(n, logical_make_false(), 0);
        remove_branch(s, n);
        g = nullptr;
        s = n;
      } else {
        g = nullptr;
        s = next;
      }
      continue;
    }
    if (k == stmt_kind_block_if || k == stmt_kind_where_block) {
      // `pushed` gets an entry even beyond the limit, so that each closer knows whether it has a
      // context to restore. Past the limit c keeps the outer condition and a message is written.
      const bool push = static_cast<int32_t>(pushed.size()) < removebranches_context_limit;
      if (push) {
        contexts.push_back(c);
        c = s->stmt_expression;
      } else {
        write_overflow();
      }
      pushed.push_back(push);
    } else if (k == stmt_kind_end_if || k == stmt_kind_end_where) {
      if (!pushed.empty()) {
        if (pushed.back()) {
          c = contexts.back();
          contexts.pop_back();
        }
        pushed.pop_back();
      }
    } else {
      // The statement is reached by falling from the previous one or by the jumps already recorded
      // in its guard, hence the OR. A copy of g is used because each statement frees its own guard
      // later. The mark is read beforehand, as the merged guard may have a new root.
      or_into(s, expr_copy(g), guard(s) != nullptr ? guard(s)->scratch0.value() : 0);
      g = guard(s);
    }
    if (s == l) break;
    s = next;
  }
  // 5. Guarded runs into block IFs.
  for (statement_record* s = f; s != nullptr;) {
    const int32_t k = s->type_of_statement;
    // Runs open at a guarded, executable, nonstructural statement; others are stepped over.
    if (!(k >= stmt_kind_none && k < stmt_kind_first_nonexecutable) || structural_start(k) || guard(s) == nullptr) {
      if (s == l) break;
      s = s->lexical_succ;
      continue;
    }
    statement_record* end = s;
    bool work = k != stmt_kind_continue && k != stmt_kind_null && k != stmt_kind_target;
    for (statement_record* x = s->lexical_succ; x != nullptr && end != l; x = x->lexical_succ) {
      const int32_t xk = x->type_of_statement;
      // A nonexecutable statement does not break a run, but `end` is not moved onto it, so it is
      // enclosed only when a matching executable statement follows.
      if (xk >= stmt_kind_first_nonexecutable) {
        if (x == l) break;
        continue;
      }
      // expr_match returns 0 for equal guards. If A and B carry .NOT. K and C another guard, A and
      // B share one IF and C is tried as the start of the next run.
      if (guard(x) == nullptr || structural_in_run(xk) ||
          expr_match(guard(x), guard(s), false, false, false, false, false, false) != 0)
        break;
      end = x;
      if (xk != stmt_kind_continue && xk != stmt_kind_null && xk != stmt_kind_target) work = true;
      if (x == l) break;
    }
    const expression_node* gs = guard(s);
    const bool true_constant = gs->type_of_operation == op_constant &&
                               logical_truth_of_value(gs->left_value(), gs->type) == truth_true;
    // Fetched before the enclosing, which puts new statements around the run and could otherwise
    // make the new closer the next one visited.
    statement_record* after = end->lexical_succ;
    const bool ends_walk = end == l;
    // A run of only CONTINUE, null or target statements has nothing to protect, and a constant
    // true guard needs no IF. The IF gets a copy because the guards themselves are freed below.
    if (work && !true_constant) {
      statement_record* made = nullptr;
      stmt_enclose_in_if(s, end, expr_copy(gs), s->line, made);
    }
    if (ends_walk || after == nullptr) break;
    s = after;
  }
  for (statement_record* s = f; s != nullptr; s = s->lexical_succ) {
    expression_node* gs = guard(s);
    if (gs != nullptr) {
      // Cleared along with the disposal, so that no later user of scratch2 finds a pointer to a
      // freed expression.
      s->scratch2 = 0;
      expr_dispose(gs);
    }
    if (s == l) break;
  }
  // 6.
  removebranches_drop_empty_ifs(f, l);
}

void removebranches_regions(fullmake_region_record* first) {
  struct frame {
    fullmake_region_record* r;
    bool after_children;
    statement_record* old_first;
    statement_record* old_last;
    bool equal;
  };
  // An explicit stack replaces recursion. Entries are pushed in reverse so that siblings are
  // handled in list order, and a parent's second frame lies beneath its children and comes up once
  // they are done.
  std::vector<frame> pending;
  std::vector<fullmake_region_record*> level;
  for (fullmake_region_record* r = first; r != nullptr; r = r->next) level.push_back(r);
  for (std::size_t i = level.size(); i-- > 0;) pending.push_back({level[i], false, nullptr, nullptr, false});
  while (!pending.empty()) {
    frame fr = pending.back();
    pending.pop_back();
    fullmake_region_record* r = fr.r;
    if (fr.after_children) {
      if (fr.equal && r->first_child != nullptr) {
        // A region whose first and last statement were the same takes its bounds from its children
        // again, since these may have received new null statements as bounds.
        r->first_stmt = r->first_child->first_stmt;
        fullmake_region_record* lc = r->first_child;
        while (lc->next != nullptr) lc = lc->next;
        r->last_stmt = lc->last_stmt;
      }
      continue;
    }
    if (r->kind == block_kind_forall && r->first_stmt != nullptr && r->last_stmt != nullptr) {
      // Saved because the call overwrites both fields. The old statements may be deleted by then,
      // so they serve only for comparing addresses and must not be dereferenced.
      statement_record* old_first = r->first_stmt;
      statement_record* old_last = r->last_stmt;
      removebranches_region(r->first_stmt, r->last_stmt);
      for (fullmake_region_record* ch = r->first_child; ch != nullptr; ch = ch->next) {
        if (ch->first_stmt == old_first) ch->first_stmt = r->first_stmt;
        if (ch->last_stmt == old_last) ch->last_stmt = r->last_stmt;
      }
    } else if (r->first_child != nullptr) {
      const bool equal = r->first_stmt == r->last_stmt;
      pending.push_back({r, true, nullptr, nullptr, equal});
      std::vector<fullmake_region_record*> kids;
      for (fullmake_region_record* ch = r->first_child; ch != nullptr; ch = ch->next) kids.push_back(ch);
      for (std::size_t i = kids.size(); i-- > 0;) pending.push_back({kids[i], false, nullptr, nullptr, false});
    }
  }
}

}  // namespace lor
