/*
 * Replaces minimum and maximum reduction statements of a parallel loop by explicit compares and
 * assignments on a private running value, followed by a merge into the shared target.
 * guarded_reductions_convert_parallel builds a record for the first statement, which creates the
 * temporaries, and one for each further statement, which borrows them. The record goes to
 * convert_with_locations or convert_value_only; for the first statement these also emit the start
 * values and the merge. The records stay in st until release_records frees their expression
 * copies, which must wait for the last statement. The serial entry hands its statement to
 * serial_rewrite_compare_update.
 */
#include "parallel/guarded_reductions.hpp"

#include <deque>

#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/serial.hpp"

namespace lor {
namespace {

struct guarded_reductions_state {
  bool initialised = false;
  // The records of the conversion under way (their expressions are copies, freed at its end).
  std::deque<if_reduction_record> records;
};
guarded_reductions_state st;

struct code_row {
  int32_t code;
  // Strictness has its own column because it does not follow from the tie-break: 384 and 387 have
  // no tie-break and are not strict either. A wrapper of 0 means that values are compared as they
  // are.
  guarded_reductions_properties properties;
};

// maximum, with locations, tie-break, wrapper, strict.
constexpr code_row code_rows[] = {
    {381, {true, false, false, 6, true}},   {382, {true, true, false, 6, true}},
    {383, {true, true, true, 6, false}},    {384, {true, false, false, 6, false}},
    {385, {true, true, false, 0, true}},    {386, {true, true, true, 0, false}},
    {387, {false, false, false, 6, false}}, {388, {false, true, false, 6, true}},
    {389, {false, true, true, 6, false}},   {390, {false, false, false, 6, true}},
    {391, {false, true, false, 0, true}},   {392, {false, true, true, 0, false}},
    {28, {true, false, false, 0, true}},    {29, {true, false, false, 0, true}},
    {464, {true, false, false, 0, true}},   {465, {true, false, false, 0, true}},
    {466, {true, false, false, 0, true}},   {30, {false, false, false, 0, true}},
    {31, {false, false, false, 0, true}},   {474, {false, false, false, 0, true}},
    {475, {false, false, false, 0, true}},  {476, {false, false, false, 0, true}},
};

// The call that is the statement's value, under any reduction nodes.
expression_node* value_call(const statement_record* s) {
  expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return nullptr;
  expression_node* v = e->right_node();
  while (v != nullptr && v->type_of_operation >= op_reduction && v->type_of_operation <= op_a_reduction)
    v = v->right_node();
  return v != nullptr && v->type_of_operation == op_intrinsic_call ? v : nullptr;
}

// Position carries the meaning: argument 0 is the current value and 1 the candidate; in a call
// with locations, variables and their values alternate from 2 on. A null argument keeps its place
// in the result.
std::vector<const expression_node*> call_arguments(const expression_node* call) {
  std::vector<const expression_node*> a;
  for (const expression_node* c = call != nullptr ? call->right_node() : nullptr;
       c != nullptr && c->type_of_operation == op_list; c = c->right_node())
    a.push_back(c->left_node());
  return a;
}

// Each place in the new code gets a tree of its own, because the records dispose theirs at the end
// of the conversion.
expression_node* use_copy(const expression_node* e) {
  expression_node* c = expr_copy(e);
  serial_make_uses(c);
  return c;
}

expression_node* target_copy(const expression_node* e) {
  expression_node* c = expr_copy(e);
  serial_make_target(c);
  return c;
}

expression_node* use_of(int32_t symbol) { return expr_make_symref(symbol, op_ref_use); }
expression_node* def_of(int32_t symbol) { return expr_make_symref(symbol, op_ref_def); }

expression_node* wrapped(expression_node* e, int32_t wrapper) {
  return wrapper != 0 ? serial_transform_call(e, wrapper) : e;
}

// Both operands become part of the new node, so callers pass fresh trees. The wrapper goes on both
// sides so that like is compared with like.
expression_node* compare(expression_node* a, int32_t relation, expression_node* b, int32_t wrapper) {
  expression_node* c = expr_make_op(wrapped(a, wrapper), relation, wrapped(b, wrapper));
  c->shape = expr_shape_scalar;
  return c;
}

// Puts the assignment directly ahead of AT, so repeated calls with the same AT come out in call
// order; the start values and the merge depend on this.
statement_record* assign_before(statement_record* at, expression_node* target, expression_node* value, int32_t line) {
  expression_node* a = expr_make_op(target, op_assign, value);
  a->type = target->type;
  a->shape = target->shape;
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, a, line, 0, at, nullptr, false, nullptr, nullptr);
  made->stmt_flags |= stmt_flag_restructured;
  return made;
}

// The relation under which the candidate replaces the running value: the code's own (strict or
// not), with the running value on the left.
int32_t running_relation(const if_reduction_record& r) {
  // With a running value of 5 and a candidate of 5, the strict test 5 < 5 keeps the earlier one,
  // while 5 <= 5 lets the later one replace it.
  if (r.maximum) return r.strict ? op_lt : op_le;
  return r.strict ? op_gt : op_ge;
}

// A logical temporary (the type of the logical constants).
int32_t new_flag() {
  // The constant only supplies the type and is disposed once the symbol exists.
  expression_node* f = logical_make_false();
  const int32_t symbol = sym_new_temp_like(f, false);
  expr_dispose(f);
  return symbol;
}

// A wrapper alone is enough: values that are equal after wrapping need not be equal themselves, so
// it matters which iteration supplied the result.
bool order_aware(const if_reduction_record& r) { return r.with_locations || r.wrapper != 0; }

// The assignments that take the processor's result: target = private value (unless the current
// value is derived), each location variable = its private temporary, the merged iteration.
statement_record* take_result(const if_reduction_record& r, statement_record* at, int32_t line, bool derived,
                              statement_record*& first) {
  // FIRST and the returned statement mark the ends of the run, for enclosing it in an IF; both
  // stay null if nothing was assigned.
  first = nullptr;
  statement_record* last = nullptr;
  auto add = [&](statement_record* s) {
    if (first == nullptr) first = s;
    last = s;
  };
  if (!derived) add(assign_before(at, target_copy(r.target), use_of(r.private_value), line));
  for (const if_reduction_pair& p : r.pairs)
    add(assign_before(at, target_copy(p.variable), use_of(p.private_temporary), line));
  if (r.private_iteration != 0) add(assign_before(at, def_of(r.shared_iteration), use_of(r.private_iteration), line));
  return last;
}

// The tie test: the processor's location (or iteration) against the merged one, by the step
// direction and the tie-break flag.
expression_node* tie_test(const if_reduction_record& r) {
  expression_node* t = nullptr;
  expression_node* v = nullptr;
  // The index pair counts from 1, and 0 means that no location holds the loop index; the iteration
  // temporaries made for that case are compared instead.
  if (r.index_pair > 0) {
    const if_reduction_pair& p = r.pairs[static_cast<std::size_t>(r.index_pair - 1)];
    t = use_of(p.private_temporary);
    v = use_copy(p.variable);
  } else {
    t = use_of(r.private_iteration);
    v = use_of(r.shared_iteration);
  }
  // True means that the greater index wins. With a step of -1 and no tie-break flag both sides are
  // false, so the test is greater than: index 9 beats a merged 7, and 9 is the iteration that ran
  // first.
  const bool later_wins = r.tie_break == r.step_positive;
  expression_node* c = expr_make_op(t, later_wins ? op_gt : op_lt, v);
  c->shape = expr_shape_scalar;
  return c;
}

// Fills in the anchors the caller left null. Head and initialisation then both fall before the
// loop's first statement, and a null statement is put behind the loop's end so that the merge has
// something to be inserted before.
void anchors_of(const block_record* loop, const guarded_reductions_anchors& given, guarded_reductions_anchors& used) {
  used = given;
  if (used.region_head == nullptr) used.region_head = loop->block_first;
  if (used.region_init == nullptr) used.region_init = loop->block_first;
  if (used.region_tail == nullptr) {
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_null, nullptr, loop->block_last->line, 0, nullptr, loop->block_last, false, nullptr,
                nullptr);
    used.region_tail = made;
  }
}

// The in-loop part is emitted for each statement, the start values and the merge only for the
// first, as all statements share one private value and one set of temporaries. T serves as the
// insertion point and is therefore removed last.
void convert_with_locations(statement_record* t, if_reduction_record& r, bool first, const guarded_reductions_anchors& anchors) {
  const int32_t line = t->line;
  const bool derived = r.derived_current;
  if (first) {
    // The start value has to be saved before the private value reads it, which matters when both
    // anchors are the same statement.
    assign_before(anchors.region_head, def_of(r.start_value), use_copy(r.current), line);
    assign_before(anchors.region_init, def_of(r.private_value), use_of(r.start_value), line);
    assign_before(anchors.region_head, def_of(r.shared_flag), logical_make_false(), line);
    assign_before(anchors.region_init, def_of(r.local_flag), logical_make_false(), line);
    // The merge reads a processor's locations only when it found a value, but the host compiler
    // cannot see that; integer locations and the private iteration start at 0, so that its
    // uninitialised-use checks stay quiet on the printed C.
    for (const if_reduction_pair& p : r.pairs)
      if (type_is_integral(sym_fetch(p.private_temporary)->type))
        assign_before(anchors.region_init, def_of(p.private_temporary), expr_make_int_constant(0), line);
    if (r.private_iteration != 0)
      assign_before(anchors.region_init, def_of(r.private_iteration), expr_make_int_constant(0), line);
  }
  // In the loop: IF (running rel candidate) the private value, the private locations, found.
  statement_record* u = assign_before(t, def_of(r.private_value), use_copy(r.candidate), line);
  statement_record* last = u;
  for (const if_reduction_pair& p : r.pairs) last = assign_before(t, def_of(p.private_temporary), use_copy(p.value), line);
  if (r.private_iteration != 0) {
    bool positive = true;
    const int32_t index = guarded_reductions_loop_index_and_direction(r.loop, positive);
    last = assign_before(t, def_of(r.private_iteration), use_of(index), line);
  }
  // This flag tells a value found in the loop from the start value, which the private value also
  // holds before any update.
  last = assign_before(t, def_of(r.local_flag), logical_make_true(), line);
  statement_record* if_stmt = nullptr;
  stmt_enclose_in_if(u, last, compare(use_of(r.private_value), running_relation(r), use_copy(r.candidate), r.wrapper),
                     line, if_stmt);
  if (first) {
    // The merge is laid down as three runs in a row, A, B and C, and the IFs are put round them
    // from the inside out. A better value takes A. Otherwise, if a value was found and it equals
    // the current one, B is taken when a processor has already merged and the tie test holds, and
    // C when none has merged yet.
    statement_record* at = anchors.region_tail;
    statement_record* a_first = nullptr;
    statement_record* a_last = take_result(r, at, line, derived, a_first);
    a_last = assign_before(at, def_of(r.shared_flag), logical_make_true(), line);
    if (a_first == nullptr) a_first = a_last;
    statement_record* b_first = nullptr;
    statement_record* b_last = take_result(r, at, line, derived, b_first);
    // C covers a value equal to the one from before the loop. With a non-strict maximum, a start
    // value of 5 and a candidate of 5, the private value is 5, the local flag is true and the
    // shared flag false, so the new locations replace the old ones.
    statement_record* c_first = nullptr;
    statement_record* c_last = take_result(r, at, line, derived, c_first);
    c_last = assign_before(at, def_of(r.shared_flag), logical_make_true(), line);
    if (c_first == nullptr) c_first = c_last;
    statement_record* if_tie = nullptr;
    // B is never empty: without an index pair the private iteration is assigned, and with one
    // there is at least that pair.
    stmt_enclose_in_if(b_first, b_last, tie_test(r), line, if_tie);
    // The second flow successor of an IF made here is its closing statement, which marks where the
    // THEN part ends.
    statement_record* tie_end = if_tie->flow_succs[1];
    statement_record* if_shared = nullptr;
    statement_record* shared_end = nullptr;
    stmt_enclose_in_if_else(if_tie, c_last, use_of(r.shared_flag), line, if_shared, tie_end, shared_end);
    statement_record* if_equal = nullptr;
    stmt_enclose_in_if(if_shared, shared_end, compare(use_of(r.private_value), op_eq, use_copy(r.current), r.wrapper),
                       line, if_equal);
    statement_record* if_found = nullptr;
    stmt_enclose_in_if(if_equal, if_equal->flow_succs[1], use_of(r.local_flag), line, if_found);
    statement_record* if_better = nullptr;
    statement_record* better_end = nullptr;
    // No test of the local flag is needed on this branch. The private value begins as the start
    // value and merging only improves the current one, so being strictly better means that the
    // loop supplied it.
    stmt_enclose_in_if_else(a_first, if_found->flow_succs[1],
                            compare(use_of(r.private_value), r.maximum ? op_gt : op_lt, use_copy(r.current), r.wrapper),
                            line, if_better, a_last, better_end);
  }
  expr_dispose(t->stmt_expression);
  delete_statement(t);
}

// Without locations a tie changes nothing, so the merge needs one strict compare and neither flags
// nor a tie test.
void convert_value_only(statement_record* t, if_reduction_record& r, bool first, const guarded_reductions_anchors& anchors) {
  const int32_t line = t->line;
  if (first) {
    assign_before(anchors.region_head, def_of(r.start_value), use_copy(r.current), line);
    assign_before(anchors.region_init, def_of(r.private_value), use_of(r.start_value), line);
  }
  statement_record* u = assign_before(t, def_of(r.private_value), use_copy(r.candidate), line);
  statement_record* if_stmt = nullptr;
  stmt_enclose_in_if(u, u, compare(use_of(r.private_value), running_relation(r), use_copy(r.candidate), r.wrapper),
                     line, if_stmt);
  if (first) {
    statement_record* m = assign_before(anchors.region_tail, target_copy(r.target), use_of(r.private_value), line);
    stmt_enclose_in_if(m, m, compare(use_of(r.private_value), r.maximum ? op_gt : op_lt, use_copy(r.current), 0), line,
                       if_stmt);
  }
  expr_dispose(t->stmt_expression);
  delete_statement(t);
}

// The temporaries are symbols used by the new code and stay; just the trees copied into the
// records are freed.
void release_records() {
  for (if_reduction_record& r : st.records) {
    expr_dispose(r.first);
    expr_dispose(r.target);
    expr_dispose(r.current);
    expr_dispose(r.candidate);
    for (if_reduction_pair& p : r.pairs) {
      expr_dispose(p.variable);
      expr_dispose(p.value);
    }
  }
  st.records.clear();
}

}  // namespace

void guarded_reductions_init() {
  st.records.clear();
  st.initialised = true;
}
bool guarded_reductions_initialised() { return st.initialised; }
void guarded_reductions_module_reset() { st = guarded_reductions_state{}; }

// Leaves the properties untouched for a code that is not in the table, so the result must be
// tested first.
bool guarded_reductions_code_properties(int32_t code, guarded_reductions_properties& properties) {
  for (const code_row& row : code_rows) {
    if (row.code != code) continue;
    properties = row.properties;
    return true;
  }
  return false;
}

// An absent step counts as 1, and a step of 0 as not positive. A step without a known constant
// value is an internal error, so the code here asks for the direction only where ties depend on
// it.
bool guarded_reductions_step_is_positive(const expression_node* step) {
  if (step == nullptr) return true;
  int32_t value = 0;
  if (!expr_constant_value(step, value, 0x7ffff)) ir_internal_error("Too late for this");
  return value >= 1;
}

int32_t guarded_reductions_loop_index_and_direction(const block_record* loop, bool& step_positive) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_control_from_list(loop->block_first->stmt_expression, index, initial, limit, step);
  step_positive = guarded_reductions_step_is_positive(step);
  return index;
}

// An explicit stack replaces recursion. op_has_left and op_has_right guard the descent, since a
// word can hold a number instead of a node, as with the intrinsic code of a call.
bool guarded_reductions_expr_uses_symbol(const expression_node* expression, int32_t symbol) {
  expr_walk_stack<const expression_node*> pending;
  if (expression != nullptr) pending.push(expression);
  while (!pending.empty()) {
    const expression_node* e = pending.pop();
    const int32_t op = e->type_of_operation;
    if ((op == op_ref_use || op == op_ref_def) && e->right_value() == symbol) return true;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push(e->right_node());
  }
  return false;
}

// Looks at the direct right side only, unlike value_call, which also goes through reduction nodes;
// 0 means no intrinsic call.
int32_t guarded_reductions_assignment_intrinsic(const expression_node* expression) {
  if (expression == nullptr || expression->type_of_operation != op_assign) return 0;
  const expression_node* v = expression->right_node();
  return v != nullptr && v->type_of_operation == op_intrinsic_call ? v->left_value() : 0;
}

// Collects one statement's parts as copies. With make_temporaries set it also creates and
// registers the temporaries; otherwise it takes them from first_record, matching pairs by
// position. A call that yields no candidate or no current value is an internal error.
if_reduction_record* guarded_reductions_build_record(statement_record* statement, bool maximum, bool with_locations, bool tie_break,
                                        int32_t wrapper, bool make_temporaries, block_record* loop,
                                        int32_t private_value, const if_reduction_record* first_record) {
  const expression_node* call = value_call(statement);
  if (call == nullptr) ir_internal_error("unknown reduction_intrinsic");
  const std::vector<const expression_node*> a = call_arguments(call);
  // A deque keeps its elements in place as it grows at the end, so the pointer to the first record
  // stays good while further records are added.
  if_reduction_record& r = st.records.emplace_back();
  r.maximum = maximum;
  r.with_locations = with_locations;
  r.tie_break = tie_break;
  r.wrapper = wrapper;
  guarded_reductions_properties properties;
  // Strictness goes by the call's own code; a code outside the table is strict unless it breaks
  // ties.
  r.strict = guarded_reductions_code_properties(call->left_value(), properties) ? properties.strict : !tie_break;
  r.loop = loop;
  r.private_value = private_value;
  r.target = expr_copy(statement->stmt_expression->left_node());
  if (!a.empty()) r.first = expr_copy(a[0]);
  if (a.size() > 2 && !with_locations) {
    // A value-only call of more values: the candidate is the call over the others.
    expression_node* list = nullptr;
    // Built from the back so that the order is kept. Four arguments give k = 3, 2, 1 and leave out
    // argument 0, the current value: a maximum of s, x, y, z compares s with the maximum of x, y,
    // z.
    for (std::size_t k = a.size(); k-- > 1;) {
      list = expr_make_op(expr_copy(a[k]), op_list, list);
      list->type = 0;
    }
    r.candidate = expr_make_call(call->left_value(), list, false);
    r.candidate->type = call->type;
    r.candidate->shape = expr_shape_scalar;
  } else if (a.size() > 1) {
    r.candidate = expr_copy(a[1]);
  }
  if (with_locations) {
    // Six arguments give two pairs, (2, 3) and (4, 5); a variable with no value after it is left
    // out.
    for (std::size_t k = 2; k + 1 < a.size(); k += 2) {
      if (a[k] == nullptr) continue;
      if_reduction_pair& p = r.pairs.emplace_back();
      p.variable = expr_copy(a[k]);
      p.value = expr_copy(a[k + 1]);
    }
  }
  r.pair_count = static_cast<int32_t>(r.pairs.size());
  if (r.first != nullptr) {
    r.current = use_copy(r.first);
  } else if (r.candidate != nullptr) {
    // Without a first argument the current value is worked out from the candidate and up to two
    // pairs, and take_result then does not assign the target.
    r.derived_current = true;
    r.current = serial_derive_current(r.candidate, a.size() > 2 ? a[2] : nullptr, a.size() > 3 ? a[3] : nullptr,
                                      a.size() > 4 ? a[4] : nullptr, a.size() > 5 ? a[5] : nullptr);
  }
  if (r.candidate == nullptr || r.current == nullptr) ir_internal_error("unknown reduction_intrinsic");
  // The index pair: the last pair whose value is the loop's index itself (an expression over it need
  // not grow with it).
  if (loop != nullptr && order_aware(r)) {
    bool positive = true;
    const int32_t index = guarded_reductions_loop_index_and_direction(loop, positive);
    r.step_positive = positive;
    for (int32_t k = 0; k < r.pair_count; ++k) {
      const expression_node* v = r.pairs[static_cast<std::size_t>(k)].value;
      if (v != nullptr && op_is_reference(v->type_of_operation) && v->right_value() == index) r.index_pair = k + 1;
    }
  }
  if (make_temporaries) {
    if (loop != nullptr) {
      r.start_value = sym_new_temp_like(r.current, false);
      parkit_add_entry(r.start_value, nullptr, parkit_shared, statement, loop, 0, parkit_origin_scan);
    }
    for (if_reduction_pair& p : r.pairs) {
      p.private_temporary = sym_new_temp_like(p.variable, false);
      parkit_add_entry(p.private_temporary, nullptr, parkit_local, statement, loop, 0, parkit_origin_scan);
    }
    if (loop != nullptr && order_aware(r)) {
      r.shared_flag = new_flag();
      parkit_add_entry(r.shared_flag, nullptr, parkit_shared, statement, loop, 0, parkit_origin_scan);
      r.local_flag = new_flag();
      parkit_add_entry(r.local_flag, nullptr, parkit_local, statement, loop, 0, parkit_origin_scan);
      // When no location holds the loop index, the locations cannot settle a tie, so the iteration
      // is recorded as well, in a private temporary and in a shared one for the merged result.
      if (r.index_pair == 0) {
        bool positive = true;
        expression_node* index = use_of(guarded_reductions_loop_index_and_direction(loop, positive));
        r.private_iteration = sym_new_temp_like(index, false);
        r.shared_iteration = sym_new_temp_like(index, false);
        expr_dispose(index);
        parkit_add_entry(r.private_iteration, nullptr, parkit_local, statement, loop, 0, parkit_origin_scan);
        parkit_add_entry(r.shared_iteration, nullptr, parkit_shared, statement, loop, 0, parkit_origin_scan);
      }
    }
  } else if (first_record != nullptr) {
    for (std::size_t k = 0; k < r.pairs.size() && k < first_record->pairs.size(); ++k)
      r.pairs[k].private_temporary = first_record->pairs[k].private_temporary;
    r.shared_flag = first_record->shared_flag;
    r.start_value = first_record->start_value;
    r.local_flag = first_record->local_flag;
    r.private_iteration = first_record->private_iteration;
    r.shared_iteration = first_record->shared_iteration;
  }
  return &r;
}

void guarded_reductions_convert_parallel(int32_t code, statement_record* first, block_record* loop, int32_t private_value,
                            const parkit_statement_cell* further, const guarded_reductions_anchors& anchors) {
  guarded_reductions_properties p;
  if (!guarded_reductions_code_properties(code, p)) ir_internal_error("unknown reduction_intrinsic");
  guarded_reductions_anchors at;
  anchors_of(loop, anchors, at);
  if_reduction_record* r0 =
      guarded_reductions_build_record(first, p.maximum, p.with_locations, p.tie_break, p.wrapper, true, loop, private_value, nullptr);
  const bool ordered = order_aware(*r0);
  if (ordered)
    convert_with_locations(first, *r0, true, at);
  else
    convert_value_only(first, *r0, true, at);
  for (const parkit_statement_cell* c = further; c != nullptr; c = c->next) {
    statement_record* s = c->statement;
    // The list may name the first statement again; it has been converted and deleted by then and
    // must not be handled twice.
    if (s == nullptr || s == first) continue;
    if_reduction_record* r =
        guarded_reductions_build_record(s, p.maximum, p.with_locations, p.tie_break, p.wrapper, false, loop, private_value, r0);
    s->stmt_flags |= stmt_flag_restructured;
    if (ordered)
      convert_with_locations(s, *r, false, at);
    else
      convert_value_only(s, *r, false, at);
  }
  // This comes last because the further records take their temporaries from the first one.
  release_records();
}

void guarded_reductions_convert_serial(statement_record* statement) {
  if (statement == nullptr) return;
  const expression_node* call = value_call(statement);
  if (call == nullptr) return;
  const int32_t code = call->left_value();
  // Other codes in the table, such as 28 or 474, are left as they stand.
  if (code < 381 || code > 392) return;
  serial_rewrite_compare_update(statement);
}

}  // namespace lor
