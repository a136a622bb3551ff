/*
 * Turns a C for loop into a counted DO loop when its three parts allow it, and into a WHILE loop
 * otherwise. c_for_loops_to_do_loop builds the init and increment as statement fragments, picks an
 * induction variable from the increment, takes the lower bound from the init and the upper bound
 * with its direction from the test, then hands the pieces to one of two builders. Until an upper
 * bound is found the fragments lose nothing but parentheses, so the WHILE path can still use them
 * whole. The file-level st is set at each entry and read by the helpers, and the loop's context
 * must already be on the loop switch stack.
 */
#include "c_layer/c_for_loops.hpp"

#include <vector>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_expression_checks.hpp"
#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_statement_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/constexpr.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {

namespace {

struct processforloop_state {
  int32_t body_line = 0;
  // When set, c_for_loops_is_induction_increment accepts an index of non-integer type.
  bool pfor = false;
  statement_fragment* loop_lead = nullptr;  // directives for right in front of a WHILE loop
};
processforloop_state st;

// The step of an increment: a new node; scratch0 holds the known-constant flag, scratch1 the value.
struct induction {
  int32_t variable = 0;
  // Owned by whoever holds the induction: c_for_loops_build_do uses or disposes it, and a rejected
  // candidate's step is disposed by the code that rejects it.
  expression_node* step = nullptr;
  // Matters for an unknown step, which still has to be negated; a known step has its sign applied
  // already, so v = v - 3 holds -3.
  bool subtract = false;
  // Null when the increment fragment is this one statement, so the whole fragment can be freed.
  statement_record* statement = nullptr;
};

bool is_ref(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}
// Stricter than is_ref: the node must be a use of exactly this symbol, not a definition or another
// kind of reference.
bool is_read_of(const expression_node* e, int32_t symbol) {
  return e != nullptr && e->type_of_operation == op_ref_use && e->right_value() == symbol;
}
// The flag and value are written by c_for_loops_step_of_increment; step_value means something only
// when step_known holds.
bool step_known(const expression_node* step) { return step->scratch0.value() == 1; }
int32_t step_value(const expression_node* step) { return step->scratch1.value(); }

// Takes a snapshot, so a caller may free statements while walking the result. The walk ends at
// f.last because the lexical chain can run on beyond the fragment; an empty fragment gives an
// empty list.
std::vector<statement_record*> statements_of(const statement_fragment& f) {
  std::vector<statement_record*> out;
  for (statement_record* s = f.first; s != nullptr; s = s->lexical_succ) {
    out.push_back(s);
    if (s == f.last) break;
  }
  return out;
}

}  // namespace

// Grouping nodes out of the tree; below a call's function part only the arguments are searched.
void expr_strip_parens(expression_node*& e) {
  if (e == nullptr) return;
  while (e->type_of_operation == op_paren) {
    // The operand is detached before its parenthesis node is freed, then takes that node's place
    // in the caller's slot because e is a reference. The loop repeats for nested parentheses.
    expression_node* inner = e->right_node();
    e->set_right_node(nullptr);
    expr_free_node(e);
    e = inner;
    if (e == nullptr) return;
  }
  const int32_t op = e->type_of_operation;
  if (op == op_call) {
    if (op_has_right(op)) expr_strip_parens(*reinterpret_cast<expression_node**>(e->right_slot()));
    return;
  }
  if (op_has_left(op)) expr_strip_parens(*reinterpret_cast<expression_node**>(e->left_slot()));
  if (op_has_right(op)) expr_strip_parens(*reinterpret_cast<expression_node**>(e->right_slot()));
}

// A value read through a pointer or returned by a call may change without any visible assignment
// to a symbol, so the step and the test are refused when this holds, and an init value when
// further init statements follow it.
bool expr_has_deref_or_call(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_deref || op == op_call) return true;
  return (op_has_left(op) && expr_has_deref_or_call(e->left_node())) ||
         (op_has_right(op) && expr_has_deref_or_call(e->right_node()));
}

bool expr_uses_symbol_deref_or_call(const expression_node* e, int32_t symbol) {
  return expr_references_symbol(symbol, e) || expr_has_deref_or_call(e);
}

// Whether a statement of the fragment other than `except` references the symbol.
bool fragment_others_reference(const statement_fragment& f, const statement_record* except, int32_t symbol) {
  for (statement_record* s : statements_of(f))
    if (s != except && expr_references_symbol(symbol, s->stmt_expression)) return true;
  return false;
}

// Takes the statement out of a fragment whose statements run on one flow path.
void fragment_remove_stmt(statement_fragment& f, statement_record* s) {
  statement_record* prev = s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
  statement_record* next = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
  // The neighbours are joined to each other through slot 0, which is enough on a single flow path.
  // The fragment's ends are moved next, while the links of s can still be read, and s drops its
  // own edges before it is freed.
  if (prev != nullptr && prev->flow_succ_count > 0) prev->flow_succs[0] = next;
  if (next != nullptr && next->flow_pred_count > 0) next->flow_preds[0] = prev;
  if (f.first == s) f.first = s->lexical_succ;
  if (f.last == s) f.last = s->lexical_pred;
  if (f.flow_first == s) f.flow_first = next;
  if (f.flow_last == s) f.flow_last = prev;
  if (f.first == nullptr || f.last == nullptr) f = {};
  s->flow_pred_count = s->flow_succ_count = 0;
  expr_dispose(s->stmt_expression);
  stmt_free(s);
}

void fragment_free(statement_fragment& f) {
  for (statement_record* s : statements_of(f)) {
    expr_dispose(s->stmt_expression);
    s->flow_pred_count = s->flow_succ_count = 0;
    stmt_free(s);
  }
  f = {};
}

// The step of v = v + s, v = s + v or v = v - s, or nullptr.
expression_node* c_for_loops_step_of_increment(const expression_node* value, int32_t variable, bool& subtract) {
  subtract = false;
  const expression_node* s = nullptr;
  if (value->type_of_operation == op_add) {
    if (is_read_of(value->left_node(), variable))
      s = value->right_node();
    else if (is_read_of(value->right_node(), variable))
      s = value->left_node();
  } else if (value->type_of_operation == op_subtract && is_read_of(value->left_node(), variable)) {
    s = value->right_node();
    subtract = true;
  }
  // A step that reads the variable itself, or goes through a dereference or call, could differ
  // from one pass to the next, so it gives no induction.
  if (s == nullptr || expr_uses_symbol_deref_or_call(s, variable)) return nullptr;
  std::uint8_t is_constant = 0;
  int32_t v = 0;
  expression_node* step = nullptr;
  // Negating INT32_MIN overflows, so that one subtraction takes the copy path below and is negated
  // later as an expression.
  if (cexpr_eval_constant(s, is_constant, v, 3, 0, 0) && is_constant != 0 && !(subtract && v == INT32_MIN)) {
    step = expr_make_int_constant(subtract ? -v : v);
    step->scratch0.set_value(1);
    step->scratch1.set_value(subtract ? -v : v);
  } else {
    step = expr_copy(s);
    step->scratch0.set_value(0);
  }
  return step;
}

// Whether the statement is the increment of an induction variable.
bool c_for_loops_is_induction_increment(statement_record* s, induction& found) {
  if (s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr) return false;
  // Strips the statement's own tree, which stays stripped even when the statement turns out not to
  // be an increment.
  expr_strip_parens(s->stmt_expression);
  const expression_node* e = s->stmt_expression;
  if (e->type_of_operation != op_assign || !is_ref(e->left_node())) return false;
  const int32_t variable = e->left_node()->right_value();
  const int32_t type = e->left_node()->type;
  if (!st.pfor && !type_is_integer(type)) return false;
  bool subtract = false;
  expression_node* step = c_for_loops_step_of_increment(e->right_node(), variable, subtract);
  if (step == nullptr) return false;
  found = {variable, step, subtract, s};
  return true;
}

// On success found owns a step. With several statements, the first increment whose variable no
// other statement references wins: in i++, j++ that is i. The others will run inside the loop
// body, so they must not depend on when the index is stepped.
bool c_for_loops_find_increment(const statement_fragment& incr, induction& found) {
  std::vector<statement_record*> list = statements_of(incr);
  if (list.size() == 1) {
    if (!c_for_loops_is_induction_increment(list[0], found)) return false;
    found.statement = nullptr;  // the only statement: the whole fragment goes
    return true;
  }
  if (list.empty() || incr.flow_first == incr.flow_last) return false;
  for (statement_record* s : list) {
    induction candidate;
    if (!c_for_loops_is_induction_increment(s, candidate)) continue;
    if (!fragment_others_reference(incr, s, candidate.variable)) {
      found = candidate;
      return true;
    }
    expr_dispose(candidate.step);
  }
  return false;
}

// The lower bound; lower_is_variable when it is the index itself.
expression_node* c_for_loops_lower_bound(const statement_fragment& init, int32_t variable, bool& lower_is_variable,
                                     statement_record*& giver) {
  std::vector<statement_record*> list = statements_of(init);
  const expression_node* value = nullptr;
  size_t at = 0;
  giver = nullptr;
  // The scan does not stop at the first match, so the last assignment to the variable supplies the
  // value.
  for (size_t i = 0; i < list.size(); ++i) {
    statement_record* s = list[i];
    if (s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr) continue;
    expr_strip_parens(s->stmt_expression);
    const expression_node* e = s->stmt_expression;
    if (e->type_of_operation == op_assign && is_ref(e->left_node()) && e->left_node()->right_value() == variable) {
      value = e->right_node();
      at = i;
      giver = s;
    }
  }
  // A value that reads the variable, as in i = i + 1, would give a different result if evaluated
  // again after the init, so the index itself becomes the lower bound.
  bool usable = value != nullptr && !expr_references_symbol(variable, value);
  // A later init statement that assigns what the value reads would change the copy's operands.
  for (size_t i = at + 1; usable && i < list.size(); ++i) {
    const expression_node* e = list[i]->stmt_expression;
    // For i = n, n = 0 the copy of n would be read after n has changed, so the bound falls back to
    // i. A later statement that is not a plain assignment to a reference also rules the copy out.
    if (list[i]->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign ||
        !is_ref(e->left_node()) || expr_has_deref_or_call(value) ||
        expr_references_symbol(e->left_node()->right_value(), value))
      usable = false;
  }
  lower_is_variable = !usable;
  // With no giver, c_for_loops_keep_init does not drop an init statement that the loop still
  // relies on to set the index.
  if (!usable) giver = nullptr;
  return usable ? expr_copy(value) : expr_make_symref(variable, op_ref_use);
}

namespace {

// X is a single operand: a variable, a member or an element.
bool single_operand(const expression_node* x) {
  const int32_t op = x->type_of_operation;
  return is_ref(x) || op == op_member || op == op_subscript || op == op_constant;
}

bool compared_unsigned(const expression_node* a, const expression_node* b) {
  // The operands are judged by the common type they would have in a subtraction, so an unsigned
  // operand can decide for a signed one.
  c_type_node* common =
      cexpr_result_ctype(cop_minus, ctype_of_expression_shared(a), ctype_of_expression_shared(b));
  return ctype_is_unsigned_integer(common);
}

}  // namespace

// The upper bound and direction from the test; nullptr when the test gives none.
expression_node* c_for_loops_upper_bound(expression_node*& test, int32_t variable, const expression_node* step,
                                     bool& ascending) {
  expr_strip_parens(test);
  if (expr_has_deref_or_call(test)) return nullptr;
  expression_node* bound = nullptr;
  // A bare index as the test, as in for (i = 5; i; i--), counts down and last runs with 1.
  if (is_ref(test) && test->right_value() == variable) {
    ascending = false;
    bound = expr_make_int_constant(1);
  } else {
    const int32_t op = test->type_of_operation;
    if (op != op_lt && op != op_le && op != op_gt && op != op_ge) return nullptr;
    const expression_node* l = op_has_left(op) ? test->left_node() : nullptr;
    const expression_node* r = op_has_right(op) ? test->right_node() : nullptr;
    if (l == nullptr || r == nullptr) return nullptr;
    // When both sides read the variable the left form is taken, and the right side is the bound.
    const bool left_form = is_read_of(l, variable);
    if (!left_form && !is_read_of(r, variable)) return nullptr;
    const expression_node* x = left_form ? r : l;
    // v < X, X > v: X - 1; v > X, X < v: X + 1; the others X.
    int32_t adjust = 0;
    if (left_form) {
      ascending = op == op_lt || op == op_le;
      adjust = op == op_lt ? -1 : op == op_gt ? 1 : 0;
    } else {
      ascending = op == op_gt || op == op_ge;
      adjust = op == op_gt ? -1 : op == op_lt ? 1 : 0;
    }
    // One less than an unsigned 0 wraps to the largest value, so a compound X compared as unsigned
    // gives no adjusted bound. The <= and >= forms need no adjustment and pass.
    if (adjust != 0 && !single_operand(x) && compared_unsigned(l, r)) return nullptr;
    bound = expr_copy(x);
    if (adjust != 0) bound = expr_make_op(bound, adjust < 0 ? op_subtract : op_add, expr_make_int_constant(1));
  }
  // A known step must move towards the bound: i < 10 with a step of -1 or 0 is refused. For an
  // unknown step the test alone sets the direction.
  if (step_known(step) && (ascending ? step_value(step) <= 0 : step_value(step) >= 0)) {
    expr_dispose(bound);
    return nullptr;
  }
  return bound;
}

// False lets c_for_loops_build_do free the init: it is empty, its single statement already lives
// on as the lower bound, or it assigns the variable to itself as in i = i. Several statements are
// kept together, even if one of them gave the bound.
bool c_for_loops_keep_init(const statement_fragment& init, bool lower_is_variable, const statement_record* giver) {
  std::vector<statement_record*> list = statements_of(init);
  if (list.size() != 1) return !list.empty();
  const statement_record* s = list[0];
  if (!lower_is_variable && s == giver) return false;
  const expression_node* e = s->stmt_expression;
  if (s->type_of_statement == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign &&
      is_ref(e->left_node()) && is_ref(e->right_node()) && e->right_node()->type_of_operation == op_ref_use &&
      e->left_node()->right_value() == e->right_node()->right_value())
    return false;
  return true;
}

void c_for_loops_build_while(statement_fragment& result, statement_fragment& init, expression_node* test,
                         expression_node* test_side_effects, statement_fragment& incr, const statement_fragment& body) {
  loop_switch_context* context = loop_switch_current();
  msg_report_stmt(c_for_loops_message_not_do, context->head);
  statement_fragment b = body;
  const statement_fragment* increment = &incr;
  // With an empty body the increment serves as the body, and is then not passed a second time as
  // the increment.
  if (incr.first != nullptr && body.first == nullptr) {
    b = incr;
    increment = nullptr;
  } else if (incr.first == nullptr) {
    increment = nullptr;
  }
  // A missing test, as in for (;;), becomes the constant 1.
  while_build(result, test != nullptr ? test : expr_make_int_constant(1), test_side_effects, b, increment, st.body_line);
  // Prepending the lead before the init gives the order init, lead, WHILE. The lead is then
  // emptied so that its statements have one holder.
  if (st.loop_lead != nullptr && st.loop_lead->first != nullptr) {
    fragment_prepend(result, *st.loop_lead);
    *st.loop_lead = statement_fragment{};
  }
  if (init.flow_first != nullptr) fragment_prepend(result, init);
}

void c_for_loops_build_do(statement_fragment& result, statement_fragment& init, statement_fragment& incr,
                      statement_fragment body, induction& ind, expression_node* lower, expression_node* upper,
                      bool ascending, bool lower_is_variable, statement_record* giver) {
  loop_switch_context* context = loop_switch_current();
  statement_record* head = context->head;
  // The DO loop steps the index itself, so the increment statement must go or the index would move
  // twice per pass. What remains of the increment is kept and becomes the body if there was none.
  if (ind.statement != nullptr) {
    fragment_remove_stmt(incr, ind.statement);
    if (body.first == nullptr) {
      body = incr;
      incr = {};
    }
  } else {
    fragment_free(incr);
  }
  statement_fragment work = body;
  // The continue targets go after the body but before the remaining increment statements, so that
  // a continue still runs those, as C requires.
  if (context->continue_count > 0) {
    if (work.first == nullptr) work = {};
    jump_targets_append(work, true);
  }
  if (ind.statement != nullptr && incr.first != nullptr) {
    if (work.first == nullptr)
      work = incr;
    else
      fragment_append(work, incr);
  }
  int32_t line = st.body_line;
  // END DO takes the later of the body line and the last statement's line: with 10 and 14 it gets
  // 14.
  if (work.first != nullptr && work.last->line > line) line = work.last->line;
  cstmt_set_current_line(line);
  statement_record* end = nullptr;
  stmt_new_linked(end, stmt_kind_enddo, nullptr, nullptr, work.first != nullptr ? work.last : head, line);
  // The head statement already exists in the loop context and is turned into the DO here.
  // Predecessor slot 1 is the back edge from END DO and successor slot 0 leads into the body; the
  // two remaining slots are for the flow into and out of the loop.
  head->type_of_statement = stmt_kind_do;
  head->flow_pred_count = 2;
  head->flow_preds = flow_new_pred_array(2);
  head->flow_preds[1] = end;
  head->flow_succ_count = 2;
  head->flow_succs = flow_new_succ_array(2);
  if (work.first != nullptr) {
    // Lexically: head, body, END DO.
    head->lexical_succ = work.first;
    work.first->lexical_pred = head;
  }
  if (work.flow_first != nullptr) {
    head->flow_succs[0] = work.flow_first;
    stmt_link_predecessor(work.flow_first, head);
    statement_record* exit = work.flow_last;
    // A body whose flow never reaches its end has no last flow statement. An empty statement
    // without predecessors then stands in front of END DO, which so still gets its one
    // predecessor.
    if (exit == nullptr) {
      stmt_new_linked(exit, stmt_kind_null, nullptr, end, nullptr, line);
      exit->flow_pred_count = 0;
    }
    stmt_link_successor(exit, end);
    if (exit->flow_succ_count == 0) stmt_set_single_successor(exit, end);
    stmt_set_single_predecessor(end, exit);
  } else {
    head->flow_succs[0] = end;
    stmt_set_single_predecessor(end, head);
  }
  stmt_set_single_successor(end, head);

  // The clause chain: 165 index, 166 lower, 167 upper, 168 step.
  expression_node* step_cell = nullptr;
  // A known step of 1 gets no cell. Any other known value is written as a fresh constant, so the
  // step node that carried the flags is disposed.
  if (step_known(ind.step)) {
    if (step_value(ind.step) != 1) {
      step_cell = expr_make_op(expr_make_int_constant(step_value(ind.step)), op_do_step, nullptr);
    }
    expr_dispose(ind.step);
  } else {
    expression_node* s = ind.step;
    // The flag was private to this analysis and must not travel into the finished tree.
    s->scratch0.clear();
    if (ind.subtract) s = expr_make_op(nullptr, op_negate, s);
    step_cell = expr_make_op(s, op_do_step, nullptr);
  }
  // The chain is built from its tail, each cell holding the next in its right arm. For i = 0; i <
  // 10; i += 2 it reads index i, lower 0, upper 10 - 1, step 2.
  expression_node* upper_cell = expr_make_op(upper, op_do_limit, step_cell);
  expression_node* lower_cell = expr_make_op(lower, op_do_initial, upper_cell);
  head->stmt_expression = expr_make_op(expr_make_symref(ind.variable, op_ref_def), op_do_index, lower_cell);

  block_record* block = head->block;
  // Records the direction for c_for_loops_continuation_relation, which cannot get it from the
  // clauses when the step is unknown.
  if (ascending) block->block_flags |= block_flag_ascending;
  if (current_unit_globals.current_origloop != nullptr) {
    current_unit_globals.current_origloop->origloop_end_line = end->line;
    current_unit_globals.current_origloop->origloop_index = ind.variable;
  }
  // Lexically the loop ends at END DO, but its flow both enters and leaves at the head, where the
  // test is made. The init is prepended after this, so it runs once in front.
  result = {head, end, head, head};
  if (c_for_loops_keep_init(init, lower_is_variable, giver)) {
    if (init.flow_first != nullptr) fragment_prepend(result, init);
  } else {
    fragment_free(init);
  }
  block->block_kind = block_kind_wrapped_loop;
  loop_close_block(head, end);
  // The context supplied the head and the continue count, so it is popped last.
  loop_switch_pop();
}

void c_for_loops_to_do_loop(bool pfor, statement_fragment& result, expression_node* init,
                        expression_node* init_side_effects, expression_node* test,
                        expression_node* test_side_effects, expression_node* increment,
                        expression_node* increment_side_effects, const statement_fragment& body,
                        int32_t body_line, statement_fragment* loop_lead) {
  st = {body_line, pfor, loop_lead};
  loop_switch_context* context = loop_switch_current();
  cstmt_set_current_line(context->line);
  statement_fragment init_f;
  statement_fragment incr_f;
  if (init != nullptr || init_side_effects != nullptr) init_f = cstmt_expression_statement(init, init_side_effects);
  if (increment != nullptr || increment_side_effects != nullptr)
    incr_f = cstmt_expression_statement(increment, increment_side_effects);
  // A break would leave before the count is done, and side effects of the test must run on each
  // pass; a DO loop with a fixed bound can express neither.
  const bool candidate =
      context->break_count == 0 && test != nullptr && test_side_effects == nullptr && increment != nullptr;
  induction ind;
  if (candidate && incr_f.first != nullptr && c_for_loops_find_increment(incr_f, ind)) {
    bool lower_is_variable = false;
    statement_record* giver = nullptr;
    expression_node* lower = c_for_loops_lower_bound(init_f, ind.variable, lower_is_variable, giver);
    bool ascending = false;
    expression_node* upper = c_for_loops_upper_bound(test, ind.variable, ind.step, ascending);
    if (upper != nullptr) {
      expr_dispose(test);
      c_for_loops_build_do(result, init_f, incr_f, body, ind, lower, upper, ascending, lower_is_variable, giver);
      return;
    }
    // The copies made for the failed attempt are freed here; the test and both fragments go on to
    // the WHILE loop.
    expr_dispose(lower);
    expr_dispose(ind.step);
  }
  c_for_loops_build_while(result, init_f, test, test_side_effects, incr_f, body);
}

// The relation between index and bound under which the loop goes on. It includes equality because
// the bound was adjusted to the last allowed value: i < 10 became i <= 9.
int32_t c_for_loops_continuation_relation(const block_record* block) {
  return (block->block_flags & block_flag_ascending) != 0 ? op_le : op_ge;
}

}  // namespace lor
