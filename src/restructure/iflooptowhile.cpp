/*
 * Turns loops built from a backward GO TO into DO WHILE loops steered by an integer temporary,
 * which is set to 1 ahead of the loop and compared with 1 at its head. The entry filters the found
 * loops, and convert accepts one of two shapes: an unconditional GO TO back, or a closing logical
 * IF whose body is that GO TO. Once the body is wrapped, fix_jumps redirects remaining jumps to
 * the old head and rewrites recognised exits to clear the temporary. Successor and predecessor
 * lists have to be edited together throughout.
 */
#include "restructure/iflooptowhile.hpp"

#include <vector>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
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
#include "restructure/condtranslate.hpp"
#include "restructure/doloop_kit.hpp"
#include "restructure/iftodo_utilities.hpp"
#include "restructure/loop_finding.hpp"

namespace lor {

namespace {

constexpr std::uint32_t sym_flag_expanded_routine = 0x8000000;

// Nil maps to -1, so callers can probe lexical neighbours at either end of the unit without a
// separate check.
int32_t kind(const statement_record* s) { return s != nullptr ? s->type_of_statement : -1; }
statement_record* succ0(const statement_record* s) {
  return s != nullptr && s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
}
void mark(statement_record* s) {
  if (s != nullptr) s->stmt_flags |= stmt_flag_restructured;
}

// The range is half open: G itself does not count as inside.
bool in_stretch(const statement_record* s, const statement_record* f, const statement_record* g) {
  for (const statement_record* t = f; t != nullptr && t != g; t = t->lexical_succ)
    if (t == s) return true;
  return false;
}

// Shape 1 needs a target right after the GO TO that some statement of the stretch jumps to, as
// that is the loop's way out. A GO TO that directly follows a block IF or directly precedes an END
// IF is refused.
bool shape1_test(statement_record* f, statement_record* g) {
  if (kind(g->lexical_succ) == stmt_kind_end_if || kind(g->lexical_pred) == stmt_kind_block_if) return false;
  if (!iflooptowhile_block_ifs_balanced(f, g)) return false;
  const statement_record* n = g->lexical_succ;
  if (kind(n) != stmt_kind_target) return false;
  for (const statement_record* s = f; s != nullptr; s = s->lexical_succ) {
    for (int32_t k = 0; k < s->flow_succ_count; ++k)
      if (s->flow_succs[k] == n) return true;
    if (s == g) break;
  }
  return false;
}

statement_record* new_target_after(statement_record* at, int32_t line) {
  statement_record* t = nullptr;
  stmt_create(t, stmt_kind_target, nullptr, line, sym_new_label(type_int), nullptr, at, false, nullptr, nullptr);
  mark(t);
  return t;
}

expression_node* flag_assignment(int32_t w, int32_t value) {
  return expr_make_op(expr_make_symref(w, op_ref_def), op_assign, expr_make_int_constant(value));
}

// The wrapped range becomes a DO WHILE only when the block and both its delimiting statements
// change kind together.
void fix_new_loop(block_record* k) {
  k->block_kind = block_kind_while;
  k->block_first->type_of_statement = stmt_kind_do_while;
  k->block_last->type_of_statement = stmt_kind_end_do;
}

// Jumps to F would restart ahead of the flag assignment, so they go to a target T at the end of
// the body instead; the flag is still 1 there and the loop repeats. Exits to N are rewritten only
// when they are the sole body of a logical IF; other forms keep their jump.
void fix_jumps(statement_record* f, statement_record* x, statement_record* n, int32_t w) {
  std::vector<statement_record*> back;
  bool any_out = false;
  for (statement_record* s = f; s != nullptr; s = s->lexical_succ) {
    if (kind(s) == stmt_kind_goto) {
      if (succ0(s) == f) back.push_back(s);
      if (succ0(s) == n) any_out = true;
    }
    if (s == x) break;
  }
  if (back.empty() && !any_out) return;
  // An existing target at the end of the body is reused, also when a CONTINUE follows it;
  // otherwise a new one is made.
  statement_record* p = x->flow_pred_count > 0 ? x->flow_preds[0] : x->lexical_pred;
  statement_record* t = nullptr;
  if (kind(p) == stmt_kind_target)
    t = p;
  else if (kind(p) == stmt_kind_continue && kind(p->lexical_pred) == stmt_kind_target)
    t = p->lexical_pred;
  else
    t = new_target_after(p, x->line);
  for (statement_record* g : back) {
    flow_remove_pred_once(f, g);
    flow_append_pred(t, g);
    g->flow_succs[0] = t;
    mark(g);
  }
  mark(t);
  if (!any_out) return;
  for (statement_record* g = f; g != nullptr && g != t;) {
    statement_record* next = g->lexical_succ;
    statement_record* c = g->lexical_pred;
    statement_record* e = g->lexical_succ;
    if (kind(g) == stmt_kind_goto && succ0(g) == n && kind(c) == stmt_kind_logical_if &&
        iflooptowhile_condition_usable(c->stmt_expression) && kind(e) == stmt_kind_end_logical_if) {
      flow_remove_pred_once(n, g);
      statement_record* y = kind(e->lexical_succ) == stmt_kind_target ? e->lexical_succ : new_target_after(e, e->line);
      // IF (c) GO TO N becomes IF (not c) GO TO Y, followed by flag = 0 and GO TO T. With c true
      // the inner jump is skipped, the flag drops to 0 and the test 0 == 1 ends the loop; with c
      // false control resumes at Y with the flag still 1.
      cond_translate(c, cond_mode_negate);
      mark(c);
      g->flow_succs[0] = y;
      flow_append_pred(y, g);
      mark(g);
      mark(y);
      statement_record* assign = nullptr;
      // Inserting after E puts the assignment ahead of Y, even when Y was itself just created
      // after E.
      stmt_create(assign, stmt_kind_assignment, flag_assignment(w, 0), e->line, 0, nullptr, e, false, nullptr, nullptr);
      statement_record* go = nullptr;
      stmt_create(go, stmt_kind_goto, nullptr, e->line, 0, nullptr, assign, true, nullptr, nullptr);
      // The assignment flows into the GO TO, which jumps to the end target.
      if (statement_record* old = succ0(assign)) flow_remove_pred_once(old, assign);
      flow_set_only_succ(assign, go);
      flow_set_only_pred(go, assign);
      flow_set_only_succ(go, t);
      flow_append_pred(t, go);
      mark(assign);
      mark(go);
      next = go->lexical_succ;
    }
    g = next;
  }
}

// The loop attribute words of the new loop from the nearest loop or unit block around it.
void inherit_words(block_record* k) {
  const block_record* from = k->block_outer;
  while (from != nullptr && from->block_kind != block_kind_wrapped_loop && from->block_kind != block_kind_unit)
    from = from->block_outer;
  if (from == nullptr) return;
  k->strip_length = from->strip_length;
  k->collapse_value = from->collapse_value;
  k->cthreshold = from->cthreshold;
  k->order_limit = from->order_limit;
  k->min_vector_length = from->min_vector_length;
  k->inherited_word = from->inherited_word;
  k->unroll = from->unroll;
  k->unroll2 = from->unroll2;
  k->unroll3 = from->unroll3;
  k->arc_limit = from->arc_limit;
  k->max_invariant_if_growth = from->max_invariant_if_growth;
  k->each_invariant_if_growth = from->each_invariant_if_growth;
  // Only the parallel candidate bits are replaced; the block's other flags stay as they were.
  k->block_flags = (k->block_flags & ~block_flags_parallel_candidates) | (from->block_flags & block_flags_parallel_candidates);
}

bool convert(found_loop_record* loop) {
  statement_record* f = nullptr;
  statement_record* g = nullptr;
  if (!iftodo_utilities_lexically_contiguous(f, g, loop, 2)) return false;
  int32_t shape = 0;
  statement_record* p = nullptr;
  statement_record* back = nullptr;
  if (kind(g) == stmt_kind_goto && succ0(g) == f) {
    if (kind(g->lexical_pred) == stmt_kind_logical_if && kind(g->lexical_succ) == stmt_kind_end_logical_if) {
      if (iflooptowhile_block_ifs_balanced(f, g)) {
        shape = 2;
        p = g->lexical_pred;
        back = g;
        // The stretch grows by one statement so that it takes in the END IF of the logical IF
        // around the jump.
        g = g->lexical_succ;
      }
    } else if (shape1_test(f, g)) {
      shape = 1;
      back = g;
    }
  } else if (kind(g) == stmt_kind_end_logical_if && kind(g->lexical_pred) == stmt_kind_goto &&
             succ0(g->lexical_pred) == f && kind(g->lexical_pred->lexical_pred) == stmt_kind_logical_if) {
    if (iflooptowhile_block_ifs_balanced(f, g)) {
      shape = 2;
      back = g->lexical_pred;
      p = back->lexical_pred;
    }
  }
  if (shape == 0) return false;
  if (shape == 1) {
    // fix_jumps may negate the condition of a logical IF in the body, so one unusable condition
    // rules out the whole loop.
    for (statement_record* s = f; s != nullptr && s != g; s = s->lexical_succ)
      if (kind(s) == stmt_kind_logical_if && !iflooptowhile_condition_usable(s->stmt_expression)) return false;
  } else if (!iflooptowhile_condition_usable(p->stmt_expression)) {
    return false;
  }
  // The body may be entered only through F: a jump from outside into its middle would bypass the
  // setting of the flag.
  for (statement_record* s = f->lexical_succ; s != nullptr && s != g; s = s->lexical_succ)
    for (int32_t k = 0; k < s->flow_pred_count; ++k)
      if (!in_stretch(s->flow_preds[k], f, g)) return false;
  statement_record* n = nullptr;
  statement_record* q = nullptr;
  if (shape == 1) {
    n = g->lexical_succ;
    // Q is the statement that flows into the closing GO TO and may become the last of the body, so
    // it must not be a jump itself.
    q = g->flow_pred_count > 0 ? g->flow_preds[0] : nullptr;
    if (kind(n) != stmt_kind_target || q == nullptr || kind(q) == stmt_kind_goto || kind(q) == stmt_kind_computed_goto)
      return false;
  }
  const int32_t w = temp_get(type_int);
  if (switch_block.ipa_mode != 0 && f->block != nullptr && (f->block->block_flags & block_flag_expanded_routine) != 0) {
    symbol_record* r = sym_fetch(w);
    r->flags |= sym_flag_expanded_routine;
    sym_put(r);
  }
  statement_record* set_one = nullptr;
  stmt_create(set_one, stmt_kind_assignment, flag_assignment(w, 1), f->line, 0, nullptr, f, false, nullptr, nullptr);
  mark(f);
  mark(set_one);
  statement_record* v = succ0(set_one);
  if (v == nullptr) return false;
  // The label moves to the flag assignment, which now comes ahead of V.
  set_one->label = v->label;
  v->label = 0;
  mark(v);
  expression_node* condition = expr_make_op(expr_make_symref(w, op_ref_use), op_eq, expr_make_int_constant(1));
  msg_report_stmt(iflooptowhile_msg_end, back);
  block_record* k = nullptr;
  if (shape == 1) {
    flow_remove_pred_once(f, g);
    mark(f);
    mark(g);
    // If Q shares the GO TO's block, the range can end at Q and the GO TO goes away. Otherwise the
    // GO TO stays as a CONTINUE flowing to N, giving the range a last statement in its own block.
    if (q->block == g->block) {
      k = doloop_wrap_range(condition, v, q, false, iflooptowhile_msg_begin, false);
      delete_statement(g);
    } else {
      g->type_of_statement = stmt_kind_continue;
      flow_set_only_succ(g, n);
      flow_append_pred(n, g);
      mark(g);
      mark(n);
      k = doloop_wrap_range(condition, v, g, false, iflooptowhile_msg_begin, false);
    }
    fix_new_loop(k);
    statement_record* head = k->block_first;
    if (head->flow_succ_count >= 2) {
      // The loop head's second successor is its exit edge and has to lead to N.
      if (head->flow_succs[1] != n) {
        flow_remove_pred_once(head->flow_succs[1], head);
        head->flow_succs[1] = n;
        flow_append_pred(n, head);
      }
    }
    mark(head);
    fix_jumps(f, k->block_last, n, w);
  } else {
    statement_record* e = g;
    n = e->lexical_succ;
    // IF (c) GO TO F becomes IF (not c) flag = 0. With c true the flag stays 1 and the loop
    // repeats; with c false it becomes 0 and the next test fails.
    cond_translate(p, cond_mode_negate);
    mark(p);
    flow_remove_pred_once(f, back);
    back->type_of_statement = stmt_kind_assignment;
    back->stmt_expression = flag_assignment(w, 0);
    flow_set_only_succ(back, e);
    flow_append_pred(e, back);
    mark(back);
    k = doloop_wrap_range(condition, v, e, false, iflooptowhile_msg_begin, false);
    fix_new_loop(k);
    fix_jumps(f, k->block_last, n, w);
  }
  inherit_words(k);
  origloop_record_create(k, true, true);
  return true;
}

}  // namespace

// Compares totals only, counting both F and G, and needs at least one block IF: two IFs with two
// END IFs pass, while none of either fails.
bool iflooptowhile_block_ifs_balanced(statement_record* f, statement_record* g) {
  int32_t ifs = 0;
  int32_t ends = 0;
  for (const statement_record* s = f; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_block_if) ++ifs;
    if (s->type_of_statement == stmt_kind_end_if) ++ends;
    if (s == g) break;
  }
  return ifs > 0 && ifs == ends;
}

// Logical and comparison operators qualify at once. A reference or call qualifies by its type, and
// for a subscript the type is that of the innermost subscripted operand. Parentheses are peeled
// off first; nil and other operators are refused.
bool iflooptowhile_condition_usable(const expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    switch (op) {
      case op_ref_use: case op_ref_def: case op_ref_read: case op_subscript: case op_call: case op_intrinsic_call:
      case op_reference_form: case op_function_call: {
        const expression_node* x = e;
        while (x != nullptr && x->type_of_operation == op_subscript) x = x->left.node();
        return x != nullptr && x->type >= type_logical1 && x->type <= type_logical;
      }
      case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and: case op_or:
      case op_xor: case op_eqv: case op_neqv:
        return true;
      case op_paren:
        e = op_has_right(op) ? e->right.node() : e->left.node();
        continue;
      default:
        return false;
    }
  }
  return false;
}

bool iflooptowhile_convert(found_loop_record* loop) {
  Lqqmrk();
  const bool made = convert(loop);
  // Runs whether or not the loop was converted, which is why convert's early returns stay inside
  // the inner function.
  heap_release();
  return made;
}

// Nodes are numbered from 1. A loop is tried only if it is not a DO, was rejected and is a while
// candidate, and its header's block has the feature enabled; a refusal does not stop the scan.
void iflooptowhile_entry() {
  for (int32_t h = 1; h <= loop_finding_last_node(); ++h) {
    found_loop_record* loop = loop_finding_loop_at(h);
    if (loop == nullptr || loop->is_do != 0 || !loop->rejected() || !loop->while_candidate) continue;
    const statement_record* f = loop_finding_node(loop->header_node).first;
    if (f == nullptr) continue;
    if (switch_block.ipa_mode != 0 && (f->stmt_flags & stmt_flag_expanded) != 0) continue;
    if (f->block == nullptr || (f->block->feature_flags & feature_scalaropt_1) == 0) continue;
    iflooptowhile_convert(loop);
  }
}

}  // namespace lor
