// Loopfusion: adjacency, bounds, the candidate test, the merge and the DOALL serial form.
#include "loops/loopfusion.hpp"

#include <algorithm>

#include "c_layer/inputtrans.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "ir/block_sets.hpp"
#include "ir/program_units.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/expr_walks.hpp"
#include "parallel/expr_simplified.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "foundation/switch_block.hpp"
#include "parallel/loop_reasons.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// Reported twice per merge, first on the absorbed header and then on the surviving one.
constexpr int32_t msg_fused = 80345;

// Context that the recursive rewriting reads instead of taking it as parameters.
// loopfusion_merge_loop sets the two blocks at its start and clears them at its end; replacement
// is set just around a rewriting walk and belongs to the caller, since rewrite_node inserts copies
// of it.
struct loopfusion_state {
  bool initialised = false;
  block_record* surviving = nullptr;
  block_record* absorbed = nullptr;
  const expression_node* replacement = nullptr;  // nil: the index is renamed, not replaced
  statement_record* cursor = nullptr;
};
loopfusion_state st;
loopfusion_lists_type lists;

// Nil is no separator, so the skipping loops below stop when a chain of flow edges runs out.
bool is_separator(const statement_record* s) {
  return s != nullptr && (s->type_of_statement == stmt_kind_continue || s->type_of_statement == stmt_kind_null);
}
// Nil in gives nil out, so calls can be chained without testing each step.
statement_record* succ0(const statement_record* s) {
  return s != nullptr && s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
}
statement_record* pred0(const statement_record* s) {
  return s != nullptr && s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
}
// Skips CONTINUE and null statements along first successors (bounded by the statement count).
statement_record* skip_forward(statement_record* s) {
  // Without the guard a cycle made up of separators would never end. When the guard runs out, the
  // separator reached is returned, not nil.
  for (int32_t guard = current_unit_globals.statement_count + 1; is_separator(s) && guard > 0; --guard) s = succ0(s);
  return s;
}
// With nulls_need_pred a null statement without predecessors is returned itself; without it the
// walk steps past and gives nil. A CONTINUE without predecessors gives nil either way.
statement_record* skip_backward(statement_record* s, bool nulls_need_pred) {
  for (int32_t guard = current_unit_globals.statement_count + 1; guard > 0 && s != nullptr; --guard) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_continue || (k == stmt_kind_null && (!nulls_need_pred || s->flow_pred_count > 0)))
      s = pred0(s);
    else
      break;
  }
  return s;
}

// For these kinds the header holds the loop's exit as its second successor and the end statement
// flows back to the header. The DOALL and FORALL kinds have no such edge: their end statement
// flows on to the exit.
bool header_has_back_edge(int32_t kind) {
  return kind == stmt_kind_do || kind == stmt_kind_do_reduction || kind == stmt_kind_do_recurrence;
}

// The statement a loop exits to; nil for a header kind without a known exit.
statement_record* exit_target(const block_record* loop) {
  const statement_record* h = loop->block_first;
  const int32_t k = h->type_of_statement;
  if (header_has_back_edge(k)) return h->flow_succ_count > 1 ? h->flow_succs[1] : nullptr;
  if (k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall) return succ0(loop->block_last);
  return nullptr;
}

// expr_match answers 0 for a match. Despite its name this also compares bounds and trip counts.
bool steps_equal(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, false, false, true, false, false) == 0;
}

expression_node* copy_or_null(const expression_node* e) { return e != nullptr ? expr_copy(e) : nullptr; }

// The candidate owns copies, so its bounds outlive the header's expression, which
// normalise_control disposes before it uses lower and step. The old copies are disposed first,
// which lets a candidate be read again.
void read_bounds(fusion_candidate* r) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(r->block->block_first, index, initial, limit, step);
  expr_dispose(r->lower);
  expr_dispose(r->upper);
  expr_dispose(r->step);
  r->lower = copy_or_null(initial);
  r->upper = copy_or_null(limit);
  r->step = copy_or_null(step);
}

// A step with no computable constant value answers false, so a symbolic step is never taken to be
// one.
bool step_is_one(const expression_node* step) {
  int32_t v = 0;
  return expr_constant_value(step, v, 0x7ffff) && v == 1;
}

// An operand is followed only where the operator table says the word holds an expression; in other
// nodes the same word may hold a symbol number or a block.
bool contains_pointer_operator(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_deref || op == op_address) return true;
  if (op_has_left(op) && contains_pointer_operator(e->left_node())) return true;
  return op_has_right(op) && contains_pointer_operator(e->right_node());
}

// Gives s a new array on one side of its edges; b counts only when count is above 1. The
// neighbours are not touched, so the caller must update their opposite edges. A caller may pass
// pred0 or succ0 of s itself, because the arguments are read before the array is replaced.
void set_flow(statement_record* s, bool preds, int32_t count, statement_record* a, statement_record* b) {
  flow_link_array arr = preds ? flow_new_pred_array(count) : flow_new_succ_array(count);
  arr[0] = a;
  if (count > 1) arr[1] = b;
  (preds ? s->flow_preds : s->flow_succs) = arr;
  (preds ? s->flow_pred_count : s->flow_succ_count) = count;
}
// Redirects existing edges in place and leaves their number alone, so a predecessor that has to be
// added or dropped needs set_flow.
void replace_pred(statement_record* s, const statement_record* from, statement_record* to) {
  if (s == nullptr) return;
  for (int32_t k = 0; k < s->flow_pred_count; ++k)
    if (s->flow_preds[k] == from) s->flow_preds[k] = to;
}

// --- Index rewriting. ---

bool is_placeholder(int32_t op) { return op >= op_loop_sdi && op <= op_raw_tripcount; }
// In these nodes the left word names the loop block of the reduction, not an expression; only the
// right one may be walked.
bool is_reduction_node(int32_t op) {
  return (op >= op_c_reduction && op <= op_a_reduction) || op == op_v_reduction || op == op_c_array_reduction;
}

// Replaces uses of old_index below slot and moves block operands from the absorbed loop to the
// surviving one; the result tells whether anything changed. side is 0 for the left operand of
// parent, 1 for the right one and 2 for the root, which has no parent.
bool rewrite_node(expr_word* slot, statement_record* stmt, expression_node* parent, int32_t side, int32_t old_index,
                  int32_t new_index) {
  expression_node* n = slot->node();
  if (n == nullptr) return false;
  const int32_t op = n->type_of_operation;
  if ((op == op_ref_use || op == op_ref_read) && n->right_value() == old_index) {
    // Without a replacement both loops run over the same index values, so changing the symbol
    // number in place is enough.
    if (st.replacement == nullptr) {
      n->set_right_value(new_index);
      return true;
    }
    // Each use gets its own copy, as a tree must not be shared between parents. The walk returns
    // without entering the copy, so a replacement that mentions old_index itself is not expanded
    // again.
    expression_node* copy = expr_copy(st.replacement);
    if (parent != nullptr) {
      inputtrans_set_bound_expr(stmt, copy, parent, side);
    } else {
      // At the root there is no parent to hang the copy on, so the slot itself is changed and
      // rewrite_statement stores it back.
      expr_dispose(n);
      slot->set_node(copy);
    }
    return true;
  }
  bool changed = false;
  // The index under this node is a definition, which the test for uses above does not match. It is
  // renamed even when a replacement is set, because a loop must define a variable and not an
  // expression. The bounds hang on the right side.
  if (op == op_do_index) {
    expression_node* ref = n->left_node();
    if (ref != nullptr && ref->right_value() == old_index) {
      ref->set_right_value(new_index);
      changed = true;
    }
    // The recursive call stands before the || so that it runs even when changed is already true;
    // swapped, the bounds would be skipped. The calls at the end of the function rely on the same
    // order.
    return rewrite_node(n->right_slot(), stmt, n, 1, old_index, new_index) || changed;
  }
  // A placeholder's left word is a block. It must leave the absorbed loop, whose block is deleted
  // at the end of the merge.
  if (is_placeholder(op)) {
    if (n->left_block() == st.absorbed) {
      n->left.set_block(st.surviving);
      changed = true;
    }
    return changed;
  }
  if (is_reduction_node(op)) {
    if (n->left_block() == st.absorbed) {
      n->left.set_block(st.surviving);
      changed = true;
    }
    return op_has_right(op) && rewrite_node(n->right_slot(), stmt, n, 1, old_index, new_index) ? true : changed;
  }
  if (op_has_left(op)) changed = rewrite_node(n->left_slot(), stmt, n, 0, old_index, new_index) || changed;
  if (op_has_right(op)) changed = rewrite_node(n->right_slot(), stmt, n, 1, old_index, new_index) || changed;
  return changed;
}

// Rewrites one statement's expression; a changed statement is marked.
void rewrite_statement(statement_record* s, int32_t old_index, int32_t new_index) {
  if (s->type_of_statement > stmt_kind_module_heading || s->stmt_expression == nullptr) return;
  // The root sits in a local slot so that rewrite_node can replace the whole expression, as when
  // the statement's expression is just a use of the index.
  expr_word top;
  top.set_node(s->stmt_expression);
  if (rewrite_node(&top, s, nullptr, 2, old_index, new_index)) s->stmt_flags |= stmt_flag_restructured;
  s->stmt_expression = top.node();
}

// old = value, inserted after the statement.
void insert_index_copy(statement_record* after, int32_t old_index, expression_node* value) {
  // The new statement takes over value; a caller that needs it afterwards must pass a copy.
  statement_record* made = nullptr;
  expression_node* target = expr_make_symref(old_index, op_ref_def);
  stmt_create(made, stmt_kind_assignment, expr_make_op(target, op_assign, value), after->line, 0, nullptr, after,
              false, nullptr, nullptr);
}

// Makes a symbol modelled on the given one, with its origin cleared, and copies the C type when
// there is one.
int32_t new_symbol_from(int32_t symbol) {
  symbol_record* r = sym_new(symbol, false);
  r->origin = 0;
  const int32_t made = r->number;
  sym_put(r);
  if (ctype_of_symbol(symbol, false) != nullptr) sym_copy_ctype(symbol, made);
  return made;
}

// F's control becomes 1..trip count; every reference to the old index after the header becomes
// the loop's index expression.
void normalise_control(fusion_candidate* f, int32_t old_index, int32_t new_index) {
  block_record* b = f->block;
  statement_record* h = b->block_first;
  // The trip count must be taken before the old control is disposed below. A count that
  // loopfusion_same_trip_count has already stored is used again.
  if (f->trip == nullptr) f->trip = inputtrans_trip_count_expr(h->stmt_expression);
  // Builds the chain index, initial value 1, limit without a step node, which stands for a step of
  // 1. DO i = 3, 11, 2 has five trips, so it becomes 1..5, and a use of i becomes new * 2 - 2 + 3,
  // giving 3 on the first trip and 11 on the last.
  expression_node* limit = expr_make_op(nullptr, op_do_limit, nullptr);
  limit->set_left_node(expr_copy(f->trip));
  expression_node* initial = expr_make_op(nullptr, op_do_initial, nullptr);
  initial->set_left_node(expr_make_int_constant(1));
  initial->set_right_node(limit);
  expression_node* index = expr_make_op(nullptr, op_do_index, nullptr);
  index->set_left_node(expr_make_symref(new_index, op_ref_def));
  index->set_right_node(initial);
  expr_dispose(h->stmt_expression);
  h->stmt_expression = index;
  h->stmt_flags |= stmt_flag_restructured;
  expression_node* value = loopfusion_index_expression(new_index, f->lower, f->step);
  st.replacement = value;
  // The walk starts behind the header, whose new control already uses the new index.
  for (statement_record* s = h->lexical_succ; s != nullptr; s = s->lexical_succ) {
    rewrite_statement(s, old_index, new_index);
    if (s == b->block_last) break;
  }
  st.replacement = nullptr;
  // value either moves into the inserted assignment or is disposed here, so it does not outlive
  // this call.
  if (f->index_copy)
    insert_index_copy(h, old_index, value);
  else
    expr_dispose(value);
}

// The joined temporaries regions of a merge.
void merge_temporaries_brackets(block_record* f, block_record* m, bool back_edge) {
  // a follows the first loop and d precedes the second, so both lie between the loops; c precedes
  // the first and b follows the second. If a region stops and another starts between the loops,
  // the two are joined; a lone stop moves behind the second loop and a lone start moves before the
  // first.
  statement_record* a = skip_forward(back_edge ? exit_target(f) : succ0(f->block_last));
  statement_record* b = skip_forward(back_edge ? exit_target(m) : succ0(m->block_last));
  statement_record* c = skip_backward(pred0(f->block_first), true);
  statement_record* d = skip_backward(pred0(m->block_first), true);
  auto kind = [](const statement_record* s) { return s != nullptr ? s->type_of_statement : -1; };
  if (kind(a) == stmt_kind_stop_temporaries && kind(d) == stmt_kind_start_temporaries) {
    const int32_t guard0 = current_unit_globals.statement_count + 1;
    // Other statements may lie between a loop and the bracket that encloses it, so the outer start
    // and stop are searched along first predecessors and successors, again with a guard against
    // cycles.
    for (int32_t g = guard0; c != nullptr && kind(c) != stmt_kind_start_temporaries && g > 0; --g) c = pred0(c);
    for (int32_t g = guard0; b != nullptr && kind(b) != stmt_kind_stop_temporaries && g > 0; --g) b = succ0(b);
    if (c == nullptr || b == nullptr || c->stmt_expression == nullptr) return;  // no start found: not joined
    expr_dispose(a->stmt_expression);
    expr_dispose(d->stmt_expression);
    // Both outer brackets must list the temporaries of both regions. With t1 at c and t2 at b, c
    // becomes t1, t2 and b gets a copy of the old c list in front of its own, also t1, t2.
    expression_node* last = c->stmt_expression;
    while (last->type_of_operation == op_list && last->right_node() != nullptr &&
           last->right_node()->type_of_operation == op_list)
      last = last->right_node();
    // Copied before c's list is extended; taken later, the copy would already contain b's entries
    // and b would list them twice.
    expression_node* original = expr_copy(c->stmt_expression);
    if (b->stmt_expression != nullptr && last->type_of_operation == op_list && last->right_node() == nullptr)
      last->set_right_node(expr_copy(b->stmt_expression));
    expression_node* tail = original;
    while (tail != nullptr && tail->type_of_operation == op_list && tail->right_node() != nullptr) tail = tail->right_node();
    if (tail != nullptr && tail->type_of_operation == op_list) {
      tail->set_right_node(b->stmt_expression);
      b->stmt_expression = original;
    } else {
      expr_dispose(original);
    }
    delete_statement(a);
    delete_statement(d);
  } else if (kind(a) == stmt_kind_stop_temporaries) {
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_stop_temporaries, a->stmt_expression, a->line, 0, nullptr, m->block_last, false,
                nullptr, nullptr);
    // The list now belongs to the new statement, so it is detached before the old one is deleted.
    // The branch for a lone start does the same.
    a->stmt_expression = nullptr;
    delete_statement(a);
  } else if (kind(d) == stmt_kind_start_temporaries) {
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_start_temporaries, d->stmt_expression, d->line, 0, f->block_first, nullptr, false,
                nullptr, nullptr);
    d->stmt_expression = nullptr;
    delete_statement(d);
  }
}

void to_serial_form(block_record* b) {
  // A nonzero scratch1 is the pointer to the save record, so a loop already converted is not saved
  // a second time with its shortened control.
  if (b->block_kind != block_kind_doall || b->scratch1 != 0) return;
  statement_record* h = b->block_first;
  statement_record* e = b->block_last;
  // The copy holds the complete control, because the clauses cut below could not be rebuilt when
  // the loop is restored.
  auto* r = new doall_save_record{b, expr_copy(h->stmt_expression)};
  lists.saved_doalls.push_back(r);
  b->scratch1 = reinterpret_cast<std::intptr_t>(r);
  // The clauses from the first run-time condition or local list on are cut off.
  expr_word* slot = nullptr;
  expr_word top;
  top.set_node(h->stmt_expression);
  // Walks the words that hold the nodes rather than the nodes, so the cut works the same at the
  // root and further down the chain.
  for (expr_word* w = &top; w->node() != nullptr; w = w->node()->right_slot()) {
    const int32_t op = w->node()->type_of_operation;
    if (op == op_do_if || op == op_do_local || op == op_do_lastlocal) {
      slot = w;
      break;
    }
    if (!op_has_right(op)) break;
  }
  if (slot != nullptr) {
    expression_node* cut = slot->node();
    // Emptied before the disposal so that the remaining control keeps no pointer to freed nodes.
    slot->clear();
    expr_dispose(cut);
  }
  h->stmt_expression = top.node();
  b->block_kind = block_kind_wrapped_loop;
  h->type_of_statement = stmt_kind_do;
  e->type_of_statement = stmt_kind_enddo;
  // Read while the end statement still flows to it; the last step below turns that edge back to
  // the header. In between, the header gains the end statement as second predecessor and the exit
  // as second successor, and the exit's predecessor changes from the end statement to the header.
  statement_record* exit = succ0(e);
  set_flow(h, true, 2, pred0(h), e);
  set_flow(h, false, 2, succ0(h), exit);
  replace_pred(exit, e, h);
  e->flow_succs[0] = h;
}

void serialize_nested(block_record* first) {
  // Blocks of other kinds need no test here, as to_serial_form returns at once for them.
  blocks_walk_preorder(first, [](block_record* b) { to_serial_form(b); });
}

}  // namespace

loopfusion_lists_type& loopfusion_lists() { return lists; }

bool loopfusion_adjacent_loops(block_record* first, block_record* second) {
  // A pragma passed through between the loops stays between them: fused, one loop's statements
  // would cross it (and an OpenMP loop pragma would bind another statement).
  for (const statement_record* s = first->block_last; s != nullptr && s != second->block_first; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_directive || s->type_of_statement == stmt_kind_directive2) return false;
  // A header kind that exit_target does not know has no usable exit, so its loop is never adjacent
  // to another.
  statement_record* target = exit_target(first);
  if (target == nullptr) return false;
  if (target == second->block_first) return true;
  return loopfusion_follows_directly(target, second->block_first);
}

// Between the loops it allows separators and, among them, a start of temporaries, a stop, or a
// stop followed by a start. These are the arrangements that merge_temporaries_brackets can
// resolve; any other statement keeps the loops apart.
bool loopfusion_follows_directly(statement_record* exit_target_stmt, statement_record* second_header) {
  statement_record* s = skip_forward(exit_target_stmt);
  if (s == second_header) return true;
  if (s == nullptr) return false;
  if (s->type_of_statement == stmt_kind_start_temporaries) return skip_forward(succ0(s)) == second_header;
  if (s->type_of_statement != stmt_kind_stop_temporaries) return false;
  statement_record* t = skip_forward(succ0(s));
  if (t == second_header) return true;
  statement_record* back = skip_backward(pred0(second_header), false);
  return back != nullptr && back->type_of_statement == stmt_kind_start_temporaries && back == t;
}

// Follows the control chain along right operands to the index node; a control without one is
// reported as an internal error.
int32_t loopfusion_index_symbol(const statement_record* do_stmt) {
  for (const expression_node* c = do_stmt->stmt_expression; c != nullptr;
       c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr)
    if (c->type_of_operation == op_do_index && c->left_node() != nullptr) return c->left_node()->right_value();
  rt_report_missing_return("Loopfusiond1m3i_getindexsymbol");
}

int32_t loopfusion_fusion_kind(fusion_candidate* current, fusion_candidate* next) {
  // The current loop's bounds are kept from the first reading. After normalise_control its header
  // says 1..trip count, but later loops are still compared with the original bounds.
  if (current->lower == nullptr || current->upper == nullptr) read_bounds(current);
  read_bounds(next);
  // The next loop's bounds are read after the current loop has run: fused, they would be read
  // before it. Only bounds the current loop leaves as they were read the same (a loop that a
  // WHILE loop became starts from its index, DO i = i, n - 1, which the loop before leaves at n).
  if (!do_bounds_unchanged_over_loop(next->block, current->block)) return fusion_kind_none;
  // A missing step stands for 1, so a single explicit step must be the constant 1 to match.
  if (current->step != nullptr && next->step != nullptr) {
    if (!steps_equal(current->step, next->step)) return fusion_kind_none;
  } else if (current->step != nullptr || next->step != nullptr) {
    if (!step_is_one(current->step != nullptr ? current->step : next->step)) return fusion_kind_none;
  }
  // Equal bounds need just a renamed index: 1..10 with 1..10. Bounds such as 1..10 and 3..12
  // differ but both give ten trips, so that pair goes on to the trip count test and would be fused
  // over a counter from 1.
  if (steps_equal(current->lower, next->lower) && steps_equal(current->upper, next->upper))
    return fusion_kind_same_bounds;
  return loopfusion_same_trip_count(current, current->block->block_first, next, next->block->block_first)
             ? fusion_kind_same_trips
             : fusion_kind_none;
}

bool loopfusion_same_trip_count(fusion_candidate* current, const statement_record* current_do, fusion_candidate* next,
                                const statement_record* next_do) {
  // The current loop's count is cached across comparisons, while the next loop's is computed anew
  // each time.
  if (current->trip == nullptr) current->trip = inputtrans_trip_count_expr(current_do->stmt_expression);
  expr_dispose(next->trip);
  next->trip = inputtrans_trip_count_expr(next_do->stmt_expression);
  return steps_equal(current->trip, next->trip);
}

bool loopfusion_qualifies(block_record* loop, int32_t& index_symbol, bool& index_needed_after) {
  statement_record* h = loop->block_first;
  statement_record* e = loop->block_last;
  // Both output values are set before the checks, so they are filled in even when the loop does
  // not qualify.
  index_symbol = loopfusion_index_symbol(h);
  index_needed_after = index_symbol <= lists.symbol_base && (loop->block_flags2 & block_flag2_no_final_index) == 0 &&
                       block_set_contains(index_symbol, loop);
  // Marks the statements of the loop so that the scan below can recognise a flow edge that leaves
  // it: its target has no mark.
  for (statement_record* s = h; s != nullptr; s = s->lexical_succ) {
    s->scratch1 = 1;
    if (s == e) break;
  }
  // A loop that a binding pragma (OpenMP's) runs in parallel keeps its form.
  bool ok = (h->stmt_flags & stmt_flag_expanded) == 0 && !block_under_directive(loop);
  // The header and the end statement are left out because their own edges lead to the exit and
  // would fail the test on every loop.
  for (statement_record* s = h->lexical_succ; ok && s != nullptr && s != e; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_goto || k == stmt_kind_computed_goto || (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2) ||
        k == stmt_kind_call || (k >= stmt_kind_punch && k <= stmt_kind_delete_record) || k == stmt_kind_find ||
        k == stmt_kind_define_file || k == stmt_kind_switch)
      ok = false;
    if (k >= stmt_kind_none && k <= stmt_kind_module_heading)
      for (int32_t j = 0; ok && j < s->flow_succ_count; ++j)
        if (s->flow_succs[j] == nullptr || s->flow_succs[j]->scratch1 != 1) ok = false;
  }
  // Clears the whole marked range even when the scan stopped early, so no mark is left behind in
  // the shared scratch field.
  for (statement_record* s = h; s != nullptr; s = s->lexical_succ) {
    s->scratch1 = 0;
    if (s == e) break;
  }
  // This pass begins at the header, so pointer operators in the bounds disqualify the loop as
  // well.
  for (statement_record* s = h; ok && s != nullptr && s != e; s = s->lexical_succ)
    if (s->type_of_statement <= stmt_kind_module_heading && contains_pointer_operator(s->stmt_expression)) ok = false;
  return ok;
}

// Value of the original index on trip new_index: new * step - step + lower, or new - 1 + lower
// without a step. With lower 3 and step 2, trip 4 gives 8 - 2 + 3 = 9, the fourth of 3, 5, 7, 9.
// The caller owns the result.
expression_node* loopfusion_index_expression(int32_t new_index, const expression_node* lower,
                                             const expression_node* step) {
  expression_node* v = expr_make_symref(new_index, op_ref_use);
  if (step != nullptr)
    v = expr_make_op(expr_make_op(v, op_multiply, expr_copy(step)), op_subtract, expr_copy(step));
  else
    v = expr_make_op(v, op_subtract, expr_make_int_constant(1));
  v = expr_make_op(v, op_add, expr_copy(lower));
  return expr_take_simplified(v);
}

// Puts both loops on one index. The two flags are the caller's memory over a series of merges into
// the same loop: the first merge creates the shared index, later ones reuse it, and control once
// normalised stays so.
void loopfusion_unify_index(fusion_candidate* surviving, fusion_candidate* absorbed, bool& index_created,
                            bool& normalised_control) {
  block_record* f = surviving->block;
  block_record* m = absorbed->block;
  const bool asserts = switch_block.assertions_on != 0;
  if (!index_created) {
    const int32_t old_index = surviving->index_symbol;
    const int32_t made = new_symbol_from(old_index);
    index_created = true;
    surviving->index_symbol = made;
    if (absorbed->fusion_mark == fusion_kind_same_trips) {
      normalised_control = true;
      normalise_control(surviving, old_index, made);
    } else {
      // With equal bounds the new index takes the same values as both old ones, so what was
      // asserted of either also holds for it.
      if (asserts) {
        assertdb_copy_symbol_assertions(old_index, made, f);
        assertdb_copy_symbol_assertions(absorbed->index_symbol, made, f);
      }
      for (statement_record* s = f->block_first; s != nullptr; s = s->lexical_succ) {
        rewrite_statement(s, old_index, made);
        if (s == f->block_last) break;
      }
      if (surviving->index_copy) insert_index_copy(f->block_first, old_index, expr_make_symref(made, op_ref_use));
    }
  } else if (absorbed->fusion_mark == fusion_kind_same_trips && !normalised_control) {
    // Reached when earlier loops were joined by equal bounds and this one matches by trip count
    // alone. The shared index already exists, so it is kept as the symbol while the control
    // changes to 1..trip count and its uses become the index expression.
    normalised_control = true;
    normalise_control(surviving, surviving->index_symbol, surviving->index_symbol);
  } else if (absorbed->fusion_mark == fusion_kind_same_bounds && asserts) {
    assertdb_copy_symbol_assertions(absorbed->index_symbol, surviving->index_symbol, f);
  }
  const int32_t common = surviving->index_symbol;
  // Depends on the state of the control, not on this loop's mark: a loop with equal bounds that
  // arrives after normalisation needs the expression too. For an absorbed 3..12 the uses become
  // common - 1 + 3.
  expression_node* value = normalised_control ? loopfusion_index_expression(common, absorbed->lower, absorbed->step)
                                              : nullptr;
  st.replacement = value;
  statement_record* hm = m->block_first;
  for (statement_record* s = hm; s != nullptr; s = s->lexical_succ) {
    // Statements of loops nested in m keep their own block; just those directly in m change owner.
    if (s->block == m) s->block = f;
    rewrite_statement(s, absorbed->index_symbol, common);
    if (s == m->block_last) break;
  }
  st.replacement = nullptr;
  if (absorbed->index_copy)
    insert_index_copy(hm, absorbed->index_symbol, value != nullptr ? expr_copy(value) : expr_make_symref(common, op_ref_use));
  expr_dispose(value);
}

// Joins the absorbed loop m to f: the result has f's header and m's end statement, while f's end
// and m's header are deleted. back_edge tells whether the loops have DO edges, with the exit on
// the header, or the DOALL and FORALL layout.
void loopfusion_merge_loop(fusion_candidate* surviving, fusion_candidate* absorbed, bool& index_created,
                           bool& normalised_control, bool back_edge) {
  block_record* f = surviving->block;
  block_record* m = absorbed->block;
  block_record* parent = f->block_outer;
  st.surviving = f;
  st.absorbed = m;
  statement_record* hf = f->block_first;
  statement_record* hm = m->block_first;
  if (m->orig_loop != nullptr) m->orig_loop->vector_reason = m->orig_loop->concurrent_reason = cand_reason_fused;
  msg_report_stmt(msg_fused, hm);
  // Must come before any edge changes, as it finds the brackets through the exits that both loops
  // still have. f_exit is read after it because the bracket f exits to may have been deleted.
  merge_temporaries_brackets(f, m, back_edge);
  statement_record* ef = f->block_last;
  statement_record* em = m->block_last;
  statement_record* f_exit = back_edge ? hf->flow_succs[1] : nullptr;
  if (back_edge) {
    statement_record* m_exit = hm->flow_succs[1];
    // The surviving header takes over m's exit and receives its back edge from m's end statement.
    // Second places are used because the first ones hold the body and the entry.
    hf->flow_succs[1] = m_exit;
    hf->flow_preds[1] = em;
    replace_pred(m_exit, hm, hf);
    em->flow_succs[0] = hf;
  }
  msg_report_stmt(msg_fused, hf);
  // Statements between the loops belonged to the enclosing block and now lie inside the fused
  // loop.
  for (statement_record* s = ef->lexical_succ; s != nullptr && s != hm; s = s->lexical_succ)
    if (s->block == parent) s->block = f;
  loopfusion_unify_index(surviving, absorbed, index_created, normalised_control);
  block_record* inner = m->block_inner;
  if (inner != nullptr) block_replace_parent_ref(inner, f, m);
  // Remembered for expressions elsewhere that still name m. The pointer serves just for
  // comparison, as m is deleted below.
  lists.remaps.emplace_back(m, f);
  if (!back_edge) {
    expr_dispose(hm->stmt_expression);
  } else {
    // The first body must now flow on to the second: straight to m's header when that was f's
    // exit, otherwise through the statements in between.
    if (f_exit == hm) {
      ef->flow_succs[0] = hm;
    } else {
      if (f_exit->flow_pred_count > 0) f_exit->flow_preds[0] = ef;
      ef->flow_succs[0] = f_exit;
    }
    // The old header is reduced to a CONTINUE with one edge in and one out, free of loop edges,
    // before it is deleted. If its predecessor was f's header, that place now belongs to f's end
    // statement.
    statement_record* first_pred = pred0(hm);
    hm->type_of_statement = stmt_kind_continue;
    set_flow(hm, true, 1, first_pred == hf ? ef : first_pred, nullptr);
    set_flow(hm, false, 1, succ0(hm), nullptr);
    expr_dispose(hm->stmt_expression);
  }
  // Also removes a target and CONTINUE pair directly before f's end. Both must have a single edge
  // each way; a target that other statements reach stays.
  statement_record* p = pred0(ef);
  if (p != nullptr && p->type_of_statement == stmt_kind_continue && p->flow_pred_count == 1 &&
      p->flow_succ_count == 1) {
    statement_record* t = pred0(p);
    if (t != nullptr && t->type_of_statement == stmt_kind_target && t->flow_pred_count == 1 && t->flow_succ_count == 1) {
      delete_statement(p);
      delete_statement(t);
    }
  }
  loop_cloning_remove(hm);
  if (hm->block == f || hm->block == m) hm->block = f;
  if (ef->block == f) ef->block = f;
  delete_statement(ef);
  delete_statement(hm);
  f->block_last = em;
  // Clears in f those of the two flags that m lacks, so the fused loop keeps one only if both
  // loops had it. If f has both and m just block_flag_serialized_vector, that one remains.
  constexpr std::uint32_t kept = block_flag_no_concurrent_reduction | block_flag_serialized_vector;
  f->block_flags &= ~(kept & ~m->block_flags);
  // The nested loops are detached before m is deleted and given f as their outer block.
  m->block_inner = nullptr;
  for (block_record* c = inner; c != nullptr; c = c->block_next) c->block_outer = f;
  block_delete(m);
  if (inner != nullptr) {
    // Appended behind f's own nested loops, which matches the order of the two bodies.
    block_record* tail = f->block_inner;
    while (tail != nullptr && tail->block_next != nullptr) tail = tail->block_next;
    if (tail == nullptr) {
      f->block_inner = inner;
      inner->block_prev = nullptr;
    } else {
      tail->block_next = inner;
      inner->block_prev = tail;
    }
  }
  msg_report_class_stmt(6, hf);
  st.surviving = st.absorbed = nullptr;
}

bool loopfusion_remap_block_operands_in(expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  bool changed = false;
  if (is_placeholder(op)) {
    // The left block is read again for each pair, so a chain resolves in one pass: after A was
    // merged into B and B into C, the pairs (A, B) and (B, C) take an operand from A to C.
    for (const auto& [from, to] : lists.remaps)
      if (e->left_block() == from) {
        e->left.set_block(to);
        changed = true;
      }
    return changed;
  }
  if (op_has_left(op)) changed = loopfusion_remap_block_operands_in(e->left_node()) || changed;
  if (op_has_right(op)) changed = loopfusion_remap_block_operands_in(e->right_node()) || changed;
  return changed;
}

// To be called once the expressions that may name a merged loop have been remapped; afterwards the
// old blocks can no longer be translated.
void loopfusion_free_block_remaps() { lists.remaps.clear(); }

void loopfusion_serialize_group_doalls(block_record* first, block_record* last) {
  // Read before the loop because converting the first block changes its kind. It decides for the
  // sibling loops from first to last; DOALLs nested in them are converted in either case.
  const bool whole = first->block_kind == block_kind_doall;
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (whole) to_serial_form(b);
    if (b->block_inner != nullptr) serialize_nested(b->block_inner);
    if (b == last) break;
  }
}

// Reverses to_serial_form: the saved control with all its clauses returns to the header and the
// exit edge moves back to the end statement.
void loopfusion_restore_doall(doall_save_record* r) {
  block_record* b = r->block;
  statement_record* h = b->block_first;
  statement_record* e = b->block_last;
  expr_dispose(h->stmt_expression);
  h->stmt_expression = r->saved_control;
  b->block_kind = block_kind_doall;
  // Must be read before the header is cut down to one successor below, which drops the exit edge.
  statement_record* exit = h->flow_succ_count > 1 ? h->flow_succs[1] : nullptr;
  e->flow_succs[0] = exit;
  set_flow(h, true, 1, pred0(h), nullptr);
  set_flow(h, false, 1, succ0(h), nullptr);
  replace_pred(exit, h, e);
  h->type_of_statement = stmt_kind_doall;
  e->type_of_statement = stmt_kind_end_doall;
  auto& v = lists.saved_doalls;
  // The record leaves the list before it is deleted, and the cleared scratch1 allows the loop to
  // be converted again.
  v.erase(std::remove(v.begin(), v.end(), r), v.end());
  b->scratch1 = 0;
  delete r;
}

// Takes the front record until none is left; this ends because each restore removes its own record
// from the list.
void loopfusion_restore_all_doalls() {
  while (!lists.saved_doalls.empty()) loopfusion_restore_doall(lists.saved_doalls.front());
}

// Resets the working state but not the lists, so saved DOALLs and remaps survive a new start.
void loopfusion_module_init() {
  st = loopfusion_state{};
  st.initialised = true;
}
bool loopfusion_initialised() { return st.initialised; }
void loopfusion_clear_initialised() { st.initialised = false; }

// Deletes the save records without restoring their loops, so loopfusion_restore_all_doalls has to
// run first where the DOALL forms are still wanted.
void loopfusion_module_reset() {
  st = loopfusion_state{};
  for (doall_save_record* r : lists.saved_doalls) delete r;
  lists = loopfusion_lists_type{};
}

}  // namespace lor
