// Forloop: reversal, trip-count alignment, the fusion run and the peeling of guarded iterations.
#include "loops/forloop.hpp"

#include <algorithm>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "loops/checkblocks.hpp"
#include "loops/fusion_groups.hpp"
#include "loops/loop_clauses.hpp"
#include "parallel/expr_simplified.hpp"
#include "restructure/dead_code.hpp"
#include "restructure/index_ifs.hpp"
#include "restructure/substexpr.hpp"
#include "ir/stmt_copy.hpp"

namespace lor {
namespace {

// Prepares groups of counted loops for the fusion phase and puts right whatever that phase leaves
// apart. The group driver flags the member loops, may reverse some so that their subscripts run
// the same way, and may widen shorter loops to the longest trip count under a guard IF. After
// fusion, a witness statement from each body tells which loop now holds it. Fused loops have the
// guarded iterations peeled off; loops still standing get their bounds and direction back. The
// group members carry the state between these steps in their flags, trip, guard and shift fields,
// so the steps depend on their order.
expression_node* op2(expression_node* l, int32_t op, expression_node* r) { return expr_make_op(l, op, r); }
expression_node* num(int32_t v) { return expr_make_int_constant(v); }
expression_node* simplified(expression_node* e) { return expr_take_simplified(e); }
// A null expression counts as not constant and leaves v untouched, so callers can preset a
// default.
bool int_value(const expression_node* e, int32_t& v) { return e != nullptr && expr_constant_value(e, v, 0x7ffff); }

// The clause nodes found in a loop's DO chain, not copies: each value hangs on a clause's left
// node, so setting that node rewrites the loop itself. A clause may be null, and index stays 0
// when the chain names no index.
struct loop_cells {
  expression_node* chain = nullptr;
  expression_node* lower = nullptr;  // the cells
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  int32_t index = 0;
};

loop_cells cells_of(const block_record* loop) {
  loop_cells c;
  c.chain = loop_do_chain(loop);
  c.lower = loop_clause(c.chain, op_do_initial);
  c.upper = loop_clause(c.chain, op_do_limit);
  c.step = loop_clause(c.chain, op_do_step);
  const expression_node* ix = loop_clause(c.chain, op_do_index);
  if (ix != nullptr && ix->left_node() != nullptr) c.index = ix->left_node()->right_value();
  return c;
}

// The step as an integer: 1 without a step cell; false when it is no integer constant.
bool step_value(const loop_cells& c, int32_t& s) {
  // Set before the test because a missing step cell ends the expression early and the caller then
  // reads s as 1.
  s = 1;
  return c.step == nullptr || int_value(c.step->left_node(), s);
}

// ((upper + s) - lower) / s, without the division for s = 1, simplified.
expression_node* span_trip(const loop_cells& c, int32_t s) {
  // The bounds are copied, so the loop keeps its own and the caller must dispose the result. With
  // lower 1, upper 10 and step 3 this gives (10 + 3 - 1) / 3 = 4, for the index values 1, 4, 7 and
  // 10. The count is not clamped: lower 5 and upper 3 with step 1 give -1.
  expression_node* t = op2(op2(expr_copy(c.upper->left_node()), op_add, num(s)), op_subtract,
                           expr_copy(c.lower->left_node()));
  return simplified(s == 1 ? t : op2(t, op_divide, num(s)));
}

// Every statement strictly between the loop's header and end, in lexical order.
template <class F> void each_body_statement(block_record* loop, F f) {
  statement_record* end = loop->block_last;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != end;) {
    // The successor is read before the callback runs, so the walk does not depend on the links of
    // s afterwards.
    statement_record* next = s->lexical_succ;
    f(s);
    s = next;
  }
}

// Rewrites one statement for another iteration. Uses of the index symbol take index_value; the
// loop's op_loop_index placeholders, addressed by symbol 0 plus the loop, take iteration_value.
// Either may be null to leave that form alone. Both stay with the caller, which disposes them
// after the last statement.
void substitute(statement_record* s, int32_t index, const expression_node* index_value, block_record* loop,
                const expression_node* iteration_value) {
  if (s->stmt_expression == nullptr || s->type_of_statement > stmt_kind_module_heading) return;
  if (index_value != nullptr) expr_substitute_symbol(index_value, s->stmt_expression, index, nullptr);
  if (iteration_value != nullptr) expr_substitute_symbol(iteration_value, s->stmt_expression, 0, loop);
  s->stmt_expression = simplified(s->stmt_expression);
}

bool is_if(const statement_record* s) {
  return s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_block_if;
}

// Settles the marked index IFs of first..last (lexical, inclusive). A copy's IF is settled by its
// simplified condition; one that stays undecided keeps its test. With `all_true` every marked IF
// is settled true.
void settle_marked_ifs(statement_record* first, statement_record* last, bool all_true) {
  // The IFs are gathered first because settling one removes its test, which could disturb a walk
  // along the lexical chain.
  std::vector<statement_record*> ifs;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (is_if(s) && s->scratch1 == 1) ifs.push_back(s);
    if (s == last) break;
  }
  for (statement_record* s : ifs) {
    // The mark is dropped even when the condition stays undecided, so a later pass over the same
    // statements does not pick this IF up again.
    s->scratch1 = 0;
    int32_t v = 0;
    if (all_true) {
      forloop_settle_if(s, true);
    } else {
      s->stmt_expression = simplified(s->stmt_expression);
      if (int_value(s->stmt_expression, v)) forloop_settle_if(s, v != 0);
    }
  }
}

// Climbs outward from the statement's own block to the nearest DO loop; null when no loop encloses
// it.
block_record* loop_holding(statement_record* s) {
  block_record* b = s->block;
  while (b != nullptr && !block_kind_is_do_loop(b->block_kind)) b = b->block_outer;
  return b;
}

// The DO loop around the member's witness statement (its first body statement, or its guard IF).
block_record* current_loop_of(statement_record* witness) {
  // A witness whose kind has become stmt_kind_none no longer counts as being anywhere, so it
  // yields null just like a missing witness.
  return witness != nullptr && witness->type_of_statement != stmt_kind_none ? loop_holding(witness) : nullptr;
}

}  // namespace

// Unlike span_trip, this accepts a step that is no constant. Steps of 1 and -1 get forms without a
// division, which helps two counts to subtract down to a constant later: lower 10, upper 3 and
// step -1 give 10 - 3 + 1 = 8.
expression_node* forloop_trip_count_expr(const block_record* loop) {
  const loop_cells c = cells_of(loop);
  int32_t s = 1;
  const bool constant_step = step_value(c, s);
  expression_node* l = expr_copy(c.lower->left_node());
  expression_node* u = expr_copy(c.upper->left_node());
  if (constant_step && s == 1) return simplified(op2(op2(u, op_subtract, l), op_add, num(1)));
  if (constant_step && s == -1) return simplified(op2(op2(l, op_subtract, u), op_add, num(1)));
  // A missing step cell reads as the constant 1 and has returned above, so the cell exists here.
  expression_node* st = expr_copy(c.step->left_node());
  return simplified(op2(op2(op2(u, op_subtract, l), op_add, st), op_divide, expr_copy(c.step->left_node())));
}

// Tells whether the member still owns the loop it was recorded with: the block must still be of a
// loop kind, start and end at the recorded statements, and have its header point back to it. A
// loop absorbed or rebuilt by fusion fails one of these tests.
bool forloop_loop_stands(const ifg_member* m) {
  const block_record* b = m->loop;
  if (b == nullptr || !(b->block_kind == block_kind_wrapped_loop ||
                        (b->block_kind >= block_kind_forall && b->block_kind <= block_kind_doall_group)))
    return false;
  const statement_record* h = b->block_first;
  if (h != m->first || b->block_last != m->last || h->block != b) return false;
  const int32_t k = h->type_of_statement;
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_cloop || k == stmt_kind_doacross || k == stmt_kind_end_doacross;
}

// Finds whether subscripts in the loop's assignments grow or shrink as the loop runs, by carrying
// a sign down each expression. In a(10 - i) the subtraction flips the sign of i, so this is a down
// use; a(i) is an up use. One loop may have both.
void forloop_index_direction(ifg_member* m) {
  block_record* loop = m->loop;
  const loop_cells c = cells_of(loop);
  bool up = false, down = false;
  auto walk = [&](auto&& self, const expression_node* e, bool positive, bool in_subscript) -> void {
    if (e == nullptr) return;
    const int32_t op = e->type_of_operation;
    if (in_subscript && ((op == op_ref_use && e->right_value() == c.index) ||
                         (op == op_loop_index && e->left_block() == loop))) {
      (positive ? up : down) = true;
      return;
    }
    if (op == op_subscript) {
      self(self, e->left_node(), positive, in_subscript);
      // The subscript starts again with a positive sign, since the sign of the surrounding
      // expression does not affect which way the element position moves.
      self(self, e->right_node(), true, true);
      return;
    }
    if (op_has_left(op)) self(self, e->left_node(), op == op_negate ? !positive : positive, in_subscript);
    if (op_has_right(op))
      self(self, e->right_node(), (op == op_negate || op == op_subtract) ? !positive : positive, in_subscript);
  };
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_assignment) walk(walk, s->stmt_expression, true, false);
    if (s == loop->block_last) break;
  }
  int32_t step = 1;
  // The walk judged the direction against a growing index. With a negative constant step the index
  // falls, so a(i) becomes a down use; a step of unknown value is treated as growing.
  if (c.step != nullptr && int_value(c.step->left_node(), step) && step < 0) std::swap(up, down);
  m->flags = (m->flags & ~(ifg_up_use | ifg_down_use)) | (up ? ifg_up_use : 0) | (down ? ifg_down_use : 0);
}

// Reverses a loop in one of two ways: a step of 1 or -1 has its control rewritten, while other
// steps keep the control and have the body rewritten, which needs constant bounds. With test_only
// the answer comes before anything changes. Applying it twice restores the iteration order, which
// forloop_process_group relies on to undo a reversal.
bool forloop_reverse_loop(block_record* loop, bool test_only) {
  if (loop->block_kind != block_kind_doall && loop->block_kind != block_kind_doall_group &&
      (loop->block_flags & block_flag_no_concurrent_reduction) == 0)
    return false;
  loop_cells c = cells_of(loop);
  int32_t s = 1, lo = 0, hi = 0;
  if (c.lower == nullptr || c.upper == nullptr || !step_value(c, s) || s == 0) return false;
  const bool unit = s == 1 || s == -1;
  if (!unit && !(int_value(c.lower->left_node(), lo) && int_value(c.upper->left_node(), hi))) return false;
  if (test_only) return true;
  if (unit) {
    expression_node* l = c.lower->left_node();
    // The bound expressions trade places without copying, so nothing is disposed here. DO i = 1,
    // 10 becomes DO i = 10, 1, -1.
    c.lower->set_left_node(c.upper->left_node());
    c.upper->set_left_node(l);
    if (c.step != nullptr) {
      expression_node* old = c.step->left_node();
      expr_dispose(old);
      c.step->set_left_node(num(s >= 0 ? -1 : 1));
    } else {
      // With no step cell to rewrite, a new one is linked in directly behind the upper bound in
      // the clause chain.
      expression_node* cell = expr_make_op(num(-1), op_do_step, c.upper->right_node());
      c.upper->set_right_node(cell);
    }
    // The printed test and the parallel lowering read the direction from the flag.
    if (s >= 0)
      loop->block_flags &= ~block_flag_ascending;
    else
      loop->block_flags |= block_flag_ascending;
    return true;
  }
  // Other steps keep their control: the body runs the index values from the last down.
  expression_node* trip = span_trip(c, s);
  // This is 2*lower + trip*s - s - i. For lower 1, upper 10 and step 3 the trip is 4 and the value
  // is 11 - i, so 1, 4, 7, 10 become 10, 7, 4, 1. A second application gives 11 - (11 - i) = i.
  expression_node* index_value = simplified(op2(
      op2(op2(op2(num(2), op_multiply, expr_copy(c.lower->left_node())), op_add,
              op2(expr_copy(trip), op_multiply, num(s))),
          op_subtract, num(s)),
      op_subtract, expr_make_symref(c.index, op_ref_use)));
  expression_node* placeholder = expr_make_op(nullptr, op_loop_index, nullptr);
  placeholder->set_left_block(loop);
  // The zero-based iteration number must be mirrored as well: with 4 iterations, 0 becomes 3 and 3
  // becomes 0.
  expression_node* iteration = op2(op2(expr_copy(trip), op_subtract, num(1)), op_subtract, placeholder);
  each_body_statement(loop, [&](statement_record* st) { substitute(st, c.index, index_value, loop, iteration); });
  expr_dispose(index_value);
  expr_dispose(iteration);
  expr_dispose(trip);
  return true;
}

// Adds the amounts to the bound values, not to iteration counts, so callers scale by the step
// where needed. The old bound expressions become operands of the new ones and must not be disposed
// or reused by the caller.
void forloop_shift_bounds(block_record* loop, int32_t lower_add, int32_t upper_add) {
  const loop_cells c = cells_of(loop);
  c.lower->set_left_node(simplified(op2(c.lower->left_node(), op_add, num(lower_add))));
  c.upper->set_left_node(simplified(op2(c.upper->left_node(), op_add, num(upper_add))));
}

void forloop_settle_if(statement_record* if_stmt, bool truth) {
  expr_dispose(if_stmt->stmt_expression);
  if_stmt->stmt_expression = truth ? logical_make_true() : logical_make_false();
  // The successor is fetched before the removal, which takes it as an argument along with the
  // outcome.
  statement_record* next = if_stmt->lexical_succ;
  dead_code_remove_if_test(if_stmt, next, truth);
}

// Wraps first..last in IF (trip > k) and returns that IF. With k as a zero-based iteration number,
// the range runs exactly when iteration k exists. The trip is copied and stays with the caller.
statement_record* forloop_guard_trip_count(statement_record* first, statement_record* last,
                                           const expression_node* trip, int32_t k) {
  statement_record* result = nullptr;
  stmt_enclose_in_if(first, last, op2(expr_copy(trip), op_gt, num(k)), first->line, result);
  return result;
}

// Moves the first `leading` and last `trailing` iterations out of the loop as straight copies,
// then narrows the bounds. With 10 iterations and one peeled at each end, iteration 0 goes before
// the header, iteration 9 after the end, and 8 remain. A loop that does not qualify is left
// unchanged.
void forloop_peel_iterations(block_record* loop, int32_t leading, int32_t trailing) {
  statement_record* h = loop->block_first;
  statement_record* e = loop->block_last;
  const loop_cells c = cells_of(loop);
  int32_t s = 1, t_value = 0;
  // Loops with inner blocks, several entries or an exit elsewhere than after the end keep their
  // iterations.
  int32_t entries = 0;
  // Counts the ways into the header other than the back edge from the loop's end. Exactly one is
  // required, because it becomes the flow anchor of the leading copies.
  for (int32_t k = 0; k < h->flow_pred_count; ++k) entries += h->flow_preds[k] != nullptr && h->flow_preds[k] != e;
  statement_record* exit = e->lexical_succ;
  if (leading + trailing <= 0 || c.lower == nullptr || c.upper == nullptr || !step_value(c, s) || s == 0 ||
      loop->block_inner != nullptr || entries != 1 || exit == nullptr || h->flow_succ_count < 2 ||
      h->flow_succs[1] != exit)
    return;
  expression_node* trip = span_trip(c, s);
  const bool constant = int_value(trip, t_value);
  // A constant count without the iterations to peel is left alone; an unknown count guards each
  // copy by the count its iteration needs, so that a short loop runs no iteration twice.
  if (constant && t_value < leading + trailing) {
    expr_dispose(trip);
    return;
  }
  // One copy of the body before `before`, flowing from `anchor`, for the iteration given.
  auto copy_iteration = [&](expression_node* iteration, statement_record* before, statement_record* anchor,
                            int32_t guard_k) {
    // The copy lands between p and `before`, so p is remembered as the fixed point from which the
    // new statements can be found, even after settling has removed some of them.
    statement_record* p = before->lexical_pred;
    statement_record* result = nullptr;
    if (stmt_range_copy(h->lexical_succ, e->lexical_pred, nullptr, before, anchor, result, true, false) != nullptr) {
      expression_node* index_value = simplified(
          op2(expr_copy(c.lower->left_node()), op_add, op2(expr_copy(iteration), op_multiply, num(s))));
      for (statement_record* x = p->lexical_succ; x != before; x = x->lexical_succ) {
        // Statements copied straight from the loop's block now lie outside the loop and must
        // belong to the enclosing block.
        if (x->block == loop) x->block = loop->block_outer;
        substitute(x, c.index, index_value, loop, iteration);
      }
      // This has to follow the substitution: once the index is replaced by this iteration's value,
      // the marked conditions may simplify to a constant.
      settle_marked_ifs(p->lexical_succ, before->lexical_pred, false);
      expr_dispose(index_value);
      // Settling may have removed the whole copy, and then there is nothing left to guard.
      if (!constant && p->lexical_succ != before) forloop_guard_trip_count(p->lexical_succ, before->lexical_pred, trip, guard_k);
    }
    // The lambda takes over the iteration expression and disposes it whether or not the copy was
    // made.
    expr_dispose(iteration);
  };
  for (int32_t k = 1; k <= leading; ++k) {
    statement_record* anchor = nullptr;
    // The entry is looked up again on every turn, since an inserted copy changes what flows into
    // the header. Inserting each copy directly before the header keeps iterations 0, 1 and so on
    // in order.
    for (int32_t j = 0; j < h->flow_pred_count && anchor == nullptr; ++j)
      if (h->flow_preds[j] != nullptr && h->flow_preds[j] != e) anchor = h->flow_preds[j];
    copy_iteration(num(k - 1), h, anchor, k - 1);
  }
  for (int32_t k = 1; k <= trailing; ++k) {
    // The loop leaves through its header's second successor, so the first trailing copy flows from
    // the header; later ones follow the statement now just before the exit.
    statement_record* anchor = k == 1 ? h : exit->lexical_pred;
    // With leading 1, trailing 2 and 10 iterations, the copies are iterations 8 and 9. For an
    // unknown count their guards are trip > 2 and trip > 1: if the count turns out to be 2, the
    // first copy is skipped, since it would repeat iteration 0, and the second runs iteration 1.
    copy_iteration(simplified(op2(expr_copy(trip), op_add, num(k - 1 - trailing))), exit, anchor,
                   leading + trailing - k);
  }
  // Must wait until the copies are made, because they need the marked tests intact to settle them
  // for their own iteration.
  settle_marked_ifs(h, e, true);
  forloop_shift_bounds(loop, leading * s, -trailing * s);
  if (leading > 0) {
    expression_node* placeholder = expr_make_op(nullptr, op_loop_index, nullptr);
    placeholder->set_left_block(loop);
    expression_node* shifted = op2(placeholder, op_add, num(leading));
    // The remaining loop counts its iterations from 0 again, so the placeholder gains the number
    // peeled in front. The index symbol needs no such change, as the shifted lower bound already
    // gives it the right values.
    each_body_statement(loop, [&](statement_record* x) { substitute(x, 0, nullptr, loop, shifted); });
    expr_dispose(shifted);
  }
  expr_dispose(trip);
}

namespace {

// Reverses the member's loop and marks it reversed; a failure clears its reversible bit.
void reverse_member(ifg_member* m) {
  if (forloop_reverse_loop(m->loop, false)) {
    m->flags |= ifg_reversed;
  } else {
    m->flags &= ~ifg_reversible;
  }
}

// Decides the target direction and reverses the members that run against it; the retry flag.
bool decide_directions(ifg_group* g) {
  bool any_reversible = false, up = false, down = false;
  for (ifg_member* m = g->first; m != nullptr; m = m->next) {
    forloop_index_direction(m);
    if (forloop_reverse_loop(m->loop, true)) {
      m->flags |= ifg_reversible;
      any_reversible = true;
    } else {
      up = up || (m->flags & ifg_up_use) != 0;
      down = down || (m->flags & ifg_down_use) != 0;
    }
  }
  if (!any_reversible) return false;
  const bool target_up = up || !down;
  const bool retry = up == down;
  for (ifg_member* m = g->first; m != nullptr; m = m->next)
    if ((m->flags & ifg_reversible) != 0 && (m->flags & (target_up ? ifg_down_use : ifg_up_use)) != 0)
      reverse_member(m);
  return retry;
}

bool decreasing(const block_record* loop) {
  const loop_cells c = cells_of(loop);
  int32_t s = 1;
  return step_value(c, s) && s < 0;
}

// Widens each shorter loop at its lower bound to the longest trip count. With counts 10 and 8, a
// loop 1..8 becomes -1..8 and its body runs under IF (i >= 1 and i <= 8). The counts must differ
// by known constants, or the run stops with an internal error.
void align_trip_counts(ifg_group* g) {
  ifg_member* longest = nullptr;
  for (ifg_member* m = g->first; m != nullptr; m = m->next) {
    if (m->trip == nullptr) m->trip = forloop_trip_count_expr(m->loop);
    int32_t d = 0;
    if (longest != nullptr &&
        !int_value(simplified(op2(expr_copy(m->trip), op_subtract, expr_copy(longest->trip))), d))
      ir_internal_error("rel loop bnds");
    if (longest == nullptr || d > 0) longest = m;
  }
  for (ifg_member* m = g->first; m != nullptr; m = m->next) {
    int32_t d = 0;
    expression_node* diff = simplified(op2(expr_copy(longest->trip), op_subtract, expr_copy(m->trip)));
    const bool known = int_value(diff, d);
    expr_dispose(diff);
    if (!known || d <= 0) continue;
    block_record* loop = m->loop;
    const loop_cells c = cells_of(loop);
    statement_record* first = loop->block_first->lexical_succ;
    statement_record* last = loop->block_last->lexical_pred;
    // An empty body has nothing to guard, so such a loop keeps its bounds.
    if (first == loop->block_last) continue;
    const bool down = decreasing(loop);
    auto index = [&] { return expr_make_symref(c.index, op_ref_use); };
    // Built from copies of the bounds before they are shifted, so the guard admits only the
    // original index values. For a decreasing loop the comparisons turn round, as its lower cell
    // holds the largest value.
    expression_node* cond = op2(op2(index(), down ? op_le : op_ge, expr_copy(c.lower->left_node())), op_and,
                                op2(index(), down ? op_ge : op_le, expr_copy(c.upper->left_node())));
    stmt_enclose_in_if(first, last, cond, first->line, m->guard_if);
    // The shift is recorded so that settle_alignment can undo it if the loop stays unfused.
    m->shift1 = down ? d : -d;
    m->shift2 = 0;
    forloop_shift_bounds(loop, m->shift1, m->shift2);
  }
}

// Expects `now` to hold one entry per member, in list order. A loop found for two members, or a
// member whose loop no longer stands, counts as fused.
void settle_alignment(ifg_group* g, const std::vector<block_record*>& now) {
  std::vector<block_record*> done;
  int32_t k = 0;
  for (ifg_member* m = g->first; m != nullptr; m = m->next, ++k) {
    int32_t sharing = 0;
    // A member's own entry is counted too, hence the test for more than one. Null entries are left
    // out, so two lost witnesses do not look like a fusion.
    for (block_record* b : now) sharing += b != nullptr && b == now[k] ? 1 : 0;
    const bool fused = sharing > 1 || !forloop_loop_stands(m);
    if (fused && m->guard_if != nullptr) {
      block_record* loop = loop_holding(m->guard_if);
      // Several guarded members can end up in one loop; it is handled once, since the first pass
      // already deals with its index IFs.
      if (loop != nullptr && std::find(done.begin(), done.end(), loop) == done.end()) {
        int32_t leading = 0, trailing = 0;
        if (doloop_mark_index_ifs(loop, leading, trailing) && leading + trailing > 0)
          forloop_peel_iterations(loop, leading, trailing);
        done.push_back(loop);
      }
    } else if (!fused) {
      // With its original bounds back, the loop only takes index values that the guard admits, so
      // the test can be settled as true.
      if (m->guard_if != nullptr) forloop_settle_if(m->guard_if, true);
      forloop_shift_bounds(m->loop, -m->shift1, -m->shift2);
      m->shift1 = m->shift2 = 0;
    }
    m->guard_if = nullptr;
  }
}

}  // namespace

// Runs the whole sequence for one group. Reversal comes before alignment because alignment reads
// the bounds and the sign of the step as they then stand.
void forloop_process_group(ifg_group* g, bool reverse, bool align) {
  for (ifg_member* m = g->first; m != nullptr; m = m->next) m->loop->block_flags |= block_flag_fuse;
  const bool retry = reverse && decide_directions(g);
  if (align) align_trip_counts(g);
  // Each member's witness: a statement of its body that survives fusion, to tell where it went.
  std::vector<statement_record*> witnesses;
  for (ifg_member* m = g->first; m != nullptr; m = m->next) {
    // The guard IF is preferred when there is one; otherwise the first assignment serves. A body
    // with neither gives a null witness, which keeps its place so that the list stays in step with
    // the members.
    statement_record* w = m->guard_if;
    for (statement_record* s = m->first->lexical_succ; w == nullptr && s != nullptr && s != m->last;
         s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_assignment) w = s;
    witnesses.push_back(w);
  }
  fusion_phase();
  if (retry) {
    // The second try turns just the reversible members that still stand and were not turned in the
    // first.
    for (ifg_member* m = g->first; m != nullptr; m = m->next)
      if (forloop_loop_stands(m) && (m->flags & (ifg_reversible | ifg_reversed)) == ifg_reversible)
        reverse_member(m);
    fusion_phase();
  }
  // Where each member's body went: a loop that holds the bodies of two members is a fusion.
  std::vector<block_record*> now;
  for (statement_record* w : witnesses) now.push_back(current_loop_of(w));
  // The alignment shifts were made after decide_directions had turned its loops, so they are taken
  // back before the direction is restored below.
  if (align) settle_alignment(g, now);
  if (reverse)
    for (ifg_member* m = g->first; m != nullptr; m = m->next)
      if (forloop_loop_stands(m) && (m->flags & ifg_reversed) != 0) {
        if (!forloop_reverse_loop(m->loop, false)) ir_internal_error("unreverse");
        m->flags &= ~ifg_reversed;
      }
  // The fuse flag is cleared through the member where its loop still stands, and through the
  // witnesses for loops that took in other bodies. Blocks of kind none are passed over.
  for (ifg_member* m = g->first; m != nullptr; m = m->next)
    if (forloop_loop_stands(m)) m->loop->block_flags &= ~block_flag_fuse;
  for (block_record* b : now)
    if (b != nullptr && b->block_kind != block_kind_none) b->block_flags &= ~block_flag_fuse;
}

}  // namespace lor
