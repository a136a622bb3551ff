#include "scalar/srlcd_trans.hpp"

#include <algorithm>
#include <vector>

#include "dependence/flexdd.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmt_copy.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/bounds_normalise.hpp"
#include "scalar/simplifier.hpp"

namespace lor {

namespace {

constexpr int32_t simplify_all = 0x7ffff;

void fail(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// The loop control of the loop's DO statement.
struct control {
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  explicit control(const block_record* loop) { do_loop_control(loop->block_first, index, lower, upper, step); }
};

expression_node* int_node(int32_t v) { return expr_make_int_constant(v); }

// a op b over copies, simplified.
expression_node* simplified(expression_node* e) {
  simplify_expr(e, 0, simplify_all);
  return e;
}

int32_t handedness(expression_node* atom) {
  expression_node* base = srlcd_base_reference(atom);
  if (base == nullptr) fail("bad atom symbol reference in sub_temps_for_cc_atoms");
  return base->type_of_operation;
}

expression_node* template_of(const flexdd::flex_cc* cc) { return expr_copy(cc->root->atom); }

// trip > n (n 0) or trip >= n, the test a placed statement runs under.
expression_node* trip_at_least(const expression_node* trip, int32_t n) {
  return simplified(expr_make_op(expr_copy(trip), op_ge, int_node(n)));
}

// Encloses first..last (lexical order) in IF (trip >= n).
void guard(statement_record* first, statement_record* last, const expression_node* trip, int32_t n) {
  statement_record* made = nullptr;
  stmt_enclose_in_if(first, last, trip_at_least(trip, n), first->line, made);
}

bool is_constant_one(const expression_node* e) {
  return e != nullptr && e->type_of_operation == op_constant && e->left_value() == 1;
}

// A bound the simplifier leaves as it stands on a side of a relation.
bool plain_operand(const expression_node* e) {
  return e != nullptr && (e->type_of_operation == op_constant || e->type_of_operation == op_ref_use);
}

// Moves the value of the loop's DO clause `op` into a new temporary assigned before `before`, as
// the normalisation of bounds does (a concurrent loop around keeps it private).
void bound_to_temporary(block_record* loop, int32_t op, std::uint32_t flag, statement_record* before) {
  expression_node* cell = loop->block_first->stmt_expression;
  while (cell != nullptr && cell->type_of_operation != op) cell = cell->right_node();
  if (cell == nullptr || cell->left_node() == nullptr) return;
  expression_node* value = cell->left_node();
  const int32_t t = temp_new_symbol(value->type, 0);
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, expr_make_op(expr_make_symref(t, op_ref_def), op_assign, value),
              before->line, 0, before, nullptr, false, nullptr, nullptr);
  cell->set_left_node(expr_make_symref_typed(t, op_ref_use, value->type, expr_shape_scalar));
  loop->block_flags |= flag;
  looplist_add_local_to_concurrent_loop(t, made->block);
}

// The loop's own test of a first trip, as its printed header makes it: lower <= upper (lower < X
// for an upper X - 1; the same downward). Nil for a step of unknown sign. A guard that is this
// test, rather than the trip count, is one the host compiler relates to the loop: it sees that the
// guarded code runs exactly when the loop does. The simplifier would rewrite a relation over a bound
// of more than one operand (2 <= X - 2 into 4 <= X, which the header's test no longer is), so such a
// bound moves into a temporary assigned before `before` that the header and the test both read.
expression_node* first_trip_test(block_record* loop, statement_record* before) {
  const control c(loop);
  if (c.lower == nullptr || c.upper == nullptr || c.lower->type_of_operation == op_substituted_pair ||
      c.upper->type_of_operation == op_substituted_pair)
    return nullptr;
  int32_t step = 1;
  if (c.step != nullptr && !expr_constant_value(c.step, step, simplify_all)) return nullptr;
  const bool ascending = (loop->block_flags & block_flag_ascending) != 0;
  if (step == 0 || (step > 0) != ascending) return nullptr;
  const expression_node* upper = c.upper;
  const expression_node* single = nullptr;
  const int32_t op = upper->type_of_operation;
  if (ascending && op == op_subtract && is_constant_one(upper->right_node())) {
    single = upper->left_node();
  } else if (!ascending && op == op_add) {
    const expression_node* left = upper->left_node();
    if (left != nullptr && left->type_of_operation == op_constant) {
      if (is_constant_one(left)) single = upper->right_node();
    } else if (is_constant_one(upper->right_node())) {
      single = left;
    }
  }
  if (single != nullptr && single->type_of_operation != op_ref_use) single = nullptr;
  if (single == nullptr && !plain_operand(upper)) bound_to_temporary(loop, op_do_limit, block_flag_upper_invariant, before);
  if (!plain_operand(c.lower)) bound_to_temporary(loop, op_do_initial, block_flag_lower_invariant, before);
  const control now(loop);
  if (single != nullptr)
    return expr_make_op(expr_copy(now.lower), ascending ? op_lt : op_gt, expr_copy(single));
  return expr_make_op(expr_copy(now.lower), ascending ? op_le : op_ge, expr_copy(now.upper));
}

// Each arithmetic temporary of the loads (or the stores) first..last starts at 0 before `before`.
void start_at_zero(statement_record* first, statement_record* last, bool stores, statement_record* before) {
  constexpr int32_t first_logical_type = 6, last_real_type = 19;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    const expression_node* temp =
        s->type_of_statement == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign
            ? (stores ? e->right_node() : e->left_node())
            : nullptr;
    if (temp != nullptr && op_is_reference(temp->type_of_operation)) {
      const int32_t type = sym_fetch(temp->right_value())->type;
      if (type >= first_logical_type && type <= last_real_type) {
        statement_record* made = nullptr;
        stmt_create(made, stmt_kind_assignment,
                    expr_make_op(expr_make_symref_typed(temp->right_value(), op_ref_def, temp->type, expr_shape_scalar),
                                 op_assign, int_node(0)),
                    before->line, 0, before, nullptr, false, nullptr, nullptr);
      }
    }
    if (s == last) break;
  }
}

// Encloses first..last in IF (the loop runs at least n trips): the loop's own test of a first trip
// where one is formed (and, after the loop, the bounds it reads keep their values over the loop),
// with trip >= n added for n >= 2; else (and for a loop known to run) trip >= n alone.
// A C compiler follows the loop's own test, but not a test of the count, nor the path through the
// remainder loop that unrolling may make later (its test reads the index the unrolled loop left):
// so the loaded temporaries, which the loop reads before it assigns them, start at 0 before the
// loads, and so do the stored ones, which the stores after the loop read (under the loop's own
// test too: unrolling may split the loop later). The others the loop assigns in every trip before
// reading them.
void guard_trips(statement_record* first, statement_record* last, block_record* loop, const expression_node* trip,
                 int32_t n, bool after) {
  const bool may_skip = srlcd_may_skip(loop);
  expression_node* runs = may_skip ? first_trip_test(loop, after ? loop->block_first : first) : nullptr;
  if (runs != nullptr && after) {
    const control c(loop);
    if (!expr_unchanged_over_loop(c.lower, loop) || !expr_unchanged_over_loop(c.upper, loop)) expr_dispose(runs), runs = nullptr;
  }
  if (may_skip) start_at_zero(first, last, after, after ? loop->block_first : first);
  if (runs == nullptr) return guard(first, last, trip, n);
  if (n >= 2) runs = expr_make_op(runs, op_and, trip_at_least(trip, n));
  statement_record* made = nullptr;
  stmt_enclose_in_if(first, last, runs, first->line, made);
}

// The smallest and largest distance with a definition among the CC's members (D + 1 and -1 when none).
void definition_span(const flexdd::flex_cc* cc, int32_t& F, int32_t& L) {
  F = cc->max_dist + 1;
  L = -1;
  for (const flexdd::atom_assoc* a = cc->first; a != nullptr; a = a->next) {
    const int32_t h = handedness(a->atom);
    if ((h == op_ref_def || h == op_ref_read) && a->known) F = std::min(F, a->distance), L = std::max(L, a->distance);
  }
}

}  // namespace

expression_node* srlcd_base_reference(expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op >= op_ref_use && op <= op_ref_list) return e;
    if (op == op_subscript || op == op_member) e = e->left_node();
    else if (op == op_cast || op == op_deref || op == op_paren) e = e->right_node();
    else return nullptr;
  }
  return nullptr;
}

void set_handedness(expression_node* expression, int32_t h) {
  if (expression == nullptr) fail("nil expression in set_handedness...");
  expression_node* base = srlcd_base_reference(expression);
  if (base == nullptr) fail("bad expression in set_handedness...");
  base->type_of_operation = h;
}

bool substitute_expr_for_loop_dependency_in_expr(expression_node*& holder, const expression_node* new_index,
                                                 block_record* loop, int32_t index, const expression_node* lower,
                                                 const expression_node* step) {
  if (holder == nullptr || index <= 0 || new_index == nullptr || lower == nullptr) {
    fail("bad arg in substitute_expr_for_loop_dependency_in_expr...");
    return false;
  }
  std::vector<expression_node**> pending{&holder};
  while (!pending.empty()) {
    expression_node** cell = pending.back();
    pending.pop_back();
    expression_node* n = *cell;
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if ((op == op_ref_use || op == op_ref_read) && n->right_value() == index) {
      expr_dispose(*cell);
      *cell = expr_copy(new_index);
    } else if (op == op_loop_index && n->left_block() == loop) {
      expression_node* count = expr_make_op(expr_copy(new_index), op_subtract, expr_copy(lower));
      if (step != nullptr) count = expr_make_op(count, op_divide, expr_copy(step));
      expr_dispose(*cell);
      *cell = count;
    } else {
      // Right operand pushed first so that the left one is searched first.
      if (op_has_right(n->type_of_operation)) pending.push_back(reinterpret_cast<expression_node**>(n->right_slot()));
      if (op_has_left(n->type_of_operation)) pending.push_back(reinterpret_cast<expression_node**>(n->left_slot()));
    }
  }
  return simplify_expr(holder, 0, simplify_all);
}

bool srlcd_substitute_node(expression_node*& holder, expression_node* atom, expression_node* new_node) {
  std::vector<expression_node**> pending{&holder};
  while (!pending.empty()) {
    expression_node** cell = pending.back();
    pending.pop_back();
    expression_node* n = *cell;
    if (n == nullptr) continue;
    if (n == atom) {
      expr_dispose(*cell);
      *cell = new_node;
      return true;
    }
    if (op_has_right(n->type_of_operation)) pending.push_back(reinterpret_cast<expression_node**>(n->right_slot()));
    if (op_has_left(n->type_of_operation)) pending.push_back(reinterpret_cast<expression_node**>(n->left_slot()));
  }
  return false;
}

bool srlcd_substitute_in_statement(expression_node* atom, expression_node* new_node, statement_record* statement) {
  if (statement == nullptr || statement->stmt_expression == nullptr) return false;
  if (!srlcd_substitute_node(statement->stmt_expression, atom, new_node)) return false;
  statement->stmt_flags |= stmt_flag_restructured;
  return true;
}

void srlcd_clear_access_ranges(srlcd_ranges& ranges) {
  for (srlcd_range& r : ranges) r = srlcd_range{};
}

void srlcd_note_access(srlcd_ranges& ranges, int32_t d, int32_t order, int32_t h) {
  if (d < 0 || d >= static_cast<int32_t>(ranges.size()) || order < 0) return;
  srlcd_range& r = ranges[static_cast<std::size_t>(d)];
  if (h == op_ref_use || h == op_ref_read) r.first_use = std::min(r.first_use, order), r.last_use = std::max(r.last_use, order);
  if (h == op_ref_def || h == op_ref_read) r.first_def = std::min(r.first_def, order), r.last_def = std::max(r.last_def, order);
}

void sub_temps_for_cc_atoms(const srlcd_temps& temps, flexdd::flex_cc* cc, srlcd_ranges& ranges, bool near,
                            bool all_to_first) {
  srlcd_clear_access_ranges(ranges);
  const int32_t high = static_cast<int32_t>(temps.size()) - 1;
  for (flexdd::atom_assoc* a = cc->first; a != nullptr; a = a->next) {
    const int32_t d = a->distance;
    if (!all_to_first && (!a->known || d < 0 || (!near && d > high)))
      fail("bad distance found during sub_temps_for_cc_atoms");
    const int32_t h = handedness(a->atom);
    const int32_t at = all_to_first || (near && d < 2) ? 0 : d;
    const int32_t t = temps[static_cast<std::size_t>(at)];
    expression_node* node = expr_make_symref_typed(t, h, a->atom->type, expr_shape_scalar);
    srlcd_note_access(ranges, at, a->item != nullptr ? a->item->item_number : -1, h);
    if (!srlcd_substitute_in_statement(a->atom, node, a->item != nullptr ? a->item->statement : nullptr))
      fail("substitution failure in sub_temps_for_cc_atoms");
  }
}

void srlcd_make_temporaries(srlcd_temps& temps, int32_t high, const expression_node* templ, block_record* loop) {
  temps.assign(static_cast<std::size_t>(high + 1), 0);
  for (int32_t& t : temps) {
    t = sym_new_temp_like(templ, true);
    looplist_add_local_to_loops(t, loop, 0);
  }
}

namespace {
statement_record* place(int32_t t, expression_node* reference, statement_record* anchor, bool after, bool load) {
  set_handedness(reference, load ? op_ref_use : op_ref_def);
  expression_node* temp = expr_make_symref_typed(t, load ? op_ref_def : op_ref_use, reference->type, expr_shape_scalar);
  expression_node* e = load ? expr_make_op(temp, op_assign, reference) : expr_make_op(reference, op_assign, temp);
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_assignment, e, anchor->line, 0, after ? nullptr : anchor, after ? anchor : nullptr, false,
              nullptr, nullptr);
  return s;
}
}  // namespace

statement_record* srlcd_load_temporary(int32_t t, expression_node* reference, statement_record* anchor, bool after) {
  return place(t, reference, anchor, after, true);
}

statement_record* srlcd_store_temporary(int32_t t, expression_node* reference, statement_record* anchor, bool after) {
  return place(t, reference, anchor, after, false);
}

expression_node* srlcd_element(const expression_node* templ, block_record* loop, const expression_node* base,
                               int32_t k_plus_d) {
  const control c(loop);
  expression_node* offset = int_node(k_plus_d);
  if (c.step != nullptr) offset = expr_make_op(offset, op_multiply, expr_copy(c.step));
  expression_node* index = simplified(expr_make_op(expr_copy(base), op_subtract, offset));
  expression_node* element = expr_copy(templ);
  substitute_expr_for_loop_dependency_in_expr(element, index, loop, c.index, c.lower, c.step);
  expr_dispose(index);
  return element;
}

statement_record* srlcd_load_range(const srlcd_temps& temps, int32_t low, int32_t high, int32_t k,
                                   const expression_node* templ, block_record* loop, statement_record* anchor,
                                   bool after) {
  const control c(loop);
  if (low < 0 || high >= static_cast<int32_t>(temps.size()) || high < low || templ == nullptr || c.lower == nullptr)
    return anchor;
  for (int32_t d = low; d <= high; ++d)
    anchor = srlcd_load_temporary(temps[static_cast<std::size_t>(d)], srlcd_element(templ, loop, c.lower, k + d),
                                  anchor, after);
  return anchor;
}

statement_record* srlcd_store_range(const srlcd_temps& temps, int32_t low, int32_t high, int32_t k,
                                    const expression_node* templ, block_record* loop, const expression_node* last,
                                    statement_record* anchor, bool after) {
  if (low < 0 || high >= static_cast<int32_t>(temps.size()) || high < low || templ == nullptr || last == nullptr)
    return anchor;
  for (int32_t d = low; d <= high; ++d)
    anchor = srlcd_store_temporary(temps[static_cast<std::size_t>(d)], srlcd_element(templ, loop, last, k + d),
                                   anchor, after);
  return anchor;
}

statement_record* srlcd_store_at_distance(const srlcd_temps& temps, int32_t d, const expression_node* templ,
                                          block_record* loop, statement_record* anchor, bool after) {
  if (d < 0 || d >= static_cast<int32_t>(temps.size()) || templ == nullptr) return anchor;
  const control c(loop);
  expression_node* index = expr_make_symref(c.index, op_ref_use);
  expression_node* element = srlcd_element(templ, loop, index, d);
  expr_dispose(index);
  return srlcd_store_temporary(temps[static_cast<std::size_t>(d)], element, anchor, after);
}

void srlcd_store_after_loop(const srlcd_temps& temps, const srlcd_ranges& ranges, const expression_node* templ,
                            block_record* loop, const expression_node* trip, statement_record* anchor) {
  const int32_t D = static_cast<int32_t>(ranges.size()) - 1;
  int32_t F = D + 1, L = -1;
  for (int32_t d = 0; d <= D; ++d)
    if (ranges[static_cast<std::size_t>(d)].first_def != 2147483647) F = std::min(F, d), L = std::max(L, d);
  if (F + 1 > L || trip == nullptr) return;
  // The last index value: lower + (trip - 1) * step.
  const control c(loop);
  expression_node* span = expr_make_op(expr_copy(trip), op_subtract, int_node(1));
  if (c.step != nullptr) span = expr_make_op(span, op_multiply, expr_copy(c.step));
  expression_node* last = simplified(expr_make_op(expr_copy(c.lower), op_add, span));
  const bool may_skip = srlcd_may_skip(loop);
  std::vector<std::pair<statement_record*, int32_t>> stores;
  for (int32_t d = F + 1; d <= L; ++d) {
    anchor = srlcd_store_range(temps, d, d, -1, templ, loop, last, anchor, true);
    stores.emplace_back(anchor, d);
  }
  // t_d holds the element the root accessed d - 1 iterations before the last one; the loop wrote
  // it only when it ran at least d - F iterations.
  for (auto [s, d] : stores) {
    if (d - F >= 2 || may_skip) guard_trips(s, s, loop, trip, d - F, true);
    // In its first trips the loop's rotation copies these temporaries before it assigns them
    // (values that no store keeps): they start at 0, so that nothing reads an unset variable
    // (guard_trips does so for a loop that may run no trip).
    if (!may_skip) start_at_zero(s, s, true, loop->block_first);
  }
  expr_dispose(last);
}

void srlcd_load_before_loop(const srlcd_temps& temps, const srlcd_ranges& ranges, const expression_node* templ,
                            block_record* loop, const expression_node* trip, statement_record* anchor) {
  statement_record* before = anchor->lexical_pred;
  int32_t top = -1;
  for (int32_t d = static_cast<int32_t>(ranges.size()) - 1; d >= 0; --d) {
    const srlcd_range& r = ranges[static_cast<std::size_t>(d)];
    const bool use = r.last_use >= 0, def = r.last_def >= 0;
    if (top < 0) {
      if (use && (!def || r.first_use <= r.first_def)) top = d;
    } else if (def && (!use || r.first_use > r.first_def)) {
      srlcd_load_range(temps, d + 1, top, 0, templ, loop, anchor, false);
      top = -1;
    }
  }
  if (top >= 0) srlcd_load_range(temps, 0, top, 0, templ, loop, anchor, false);
  if (anchor->lexical_pred != before && srlcd_may_skip(loop) && trip != nullptr)
    guard_trips(before->lexical_succ, anchor->lexical_pred, loop, trip, 1, false);
}

void srlcd_rotate_temporaries(const srlcd_temps& temps, int32_t low, int32_t high, statement_record* anchor) {
  if (low < 0 || low >= static_cast<int32_t>(temps.size()) || low >= high) return;
  for (int32_t d = high; d > low; --d) {
    const int32_t from = temps[static_cast<std::size_t>(d - 1)];
    expression_node* source = expr_make_symref(from, op_ref_use);
    srlcd_load_temporary(temps[static_cast<std::size_t>(d)], source, anchor, false);
  }
}

expression_node* srlcd_trip_count(block_record* loop) {
  if (loop->bound_expressions[block_bound_tripcount] == 0) {
    std::intptr_t made = 0;
    bounds_normalise_loop(loop, made, 0);
  }
  const int32_t w = loop->bound_expressions[block_bound_tripcount];
  if (w > 0) return expr_make_symref(w, op_ref_use);
  if (w < 0) return expr_copy(expr_num_to_ptr(-w, false));
  return nullptr;
}

bool srlcd_may_skip(const block_record* loop) { return !do_loop_runs_once_or_more(loop); }

namespace {

// The symbols assigned in the loop's body, outside the CC's own references: a template that names
// one of them (or the index, for the invariant methods) does not stand for one element.
bool template_names_assigned(const expression_node* templ, const block_record* loop, bool with_index) {
  const control c(loop);
  if (with_index && expr_references_symbol(c.index, templ)) return true;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    expression_node* e = s->stmt_expression;
    if (s->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) continue;
    const expression_node* target = e->left_node();
    if (target != nullptr && target->type_of_operation >= op_ref_use && target->type_of_operation <= op_ref_read &&
        expr_references_symbol(target->right_value(), templ))
      return true;
  }
  return false;
}

// The trip count when the placed code needs it; `ok` false when it is needed and none is formed.
// Code after the loop also needs a count and a lower bound that do not read the index.
expression_node* needed_trip(block_record* loop, bool needed, bool after, bool& ok) {
  expression_node* trip = needed ? srlcd_trip_count(loop) : nullptr;
  ok = !needed || trip != nullptr;
  const control c(loop);
  if (ok && after && (expr_references_symbol(c.index, trip) || expr_references_symbol(c.index, c.lower))) ok = false;
  return trip;
}

}  // namespace

bool srlcd_replace_rotating(block_record* loop, flexdd::flex_cc* cc) {
  const int32_t D = cc->max_dist;
  int32_t F = 0, L = 0;
  definition_span(cc, F, L);
  bool ok = false;
  expression_node* trip = needed_trip(loop, F + 1 <= L || srlcd_may_skip(loop), F + 1 <= L, ok);
  expression_node* templ = template_of(cc);
  if (!ok || template_names_assigned(templ, loop, false)) {
    expr_dispose(trip), expr_dispose(templ);
    return false;
  }
  statement_record* first = loop->block_first;
  statement_record* last = loop->block_last;
  srlcd_temps temps;
  srlcd_make_temporaries(temps, D, templ, loop);
  srlcd_ranges ranges(static_cast<std::size_t>(D + 1));
  if (cc->root_reads != 0) srlcd_load_temporary(temps[0], expr_copy(cc->root->atom), first, true);
  sub_temps_for_cc_atoms(temps, cc, ranges, false, false);
  if (cc->last_write_dist_is_known != 0) srlcd_store_at_distance(temps, cc->last_write_dist, templ, loop, last, false);
  srlcd_store_after_loop(temps, ranges, templ, loop, trip, last);
  srlcd_load_before_loop(temps, ranges, templ, loop, trip, first);
  srlcd_rotate_temporaries(temps, 0, D, last);
  expr_dispose(trip), expr_dispose(templ);
  return true;
}

bool srlcd_replace_single(block_record* loop, flexdd::flex_cc* cc) {
  const bool may_skip = srlcd_may_skip(loop);
  bool ok = false;
  expression_node* trip = needed_trip(loop, may_skip, false, ok);
  expression_node* templ = template_of(cc);
  if (!ok || template_names_assigned(templ, loop, false)) {
    expr_dispose(trip), expr_dispose(templ);
    return false;
  }
  srlcd_temps temps;
  srlcd_make_temporaries(temps, 0, templ, loop);
  srlcd_ranges ranges(1);
  if (cc->root_reads != 0)
    srlcd_load_temporary(temps[0], expr_copy(cc->root->atom), cc->root->item->statement, false);
  sub_temps_for_cc_atoms(temps, cc, ranges, true, false);
  if (cc->last_write_dist_is_known != 0 && cc->last_write != nullptr)
    srlcd_store_temporary(temps[0], expr_copy(templ), cc->last_write->item->statement, true);
  statement_record* load = srlcd_load_range(temps, 0, 0, 1, templ, loop, loop->block_first, false);
  if (may_skip && load != loop->block_first) guard_trips(load, load, loop, trip, 1, false);
  expr_dispose(trip), expr_dispose(templ);
  return true;
}

namespace {
bool invariant_method(block_record* loop, flexdd::flex_cc* cc, bool load) {
  const bool may_skip = srlcd_may_skip(loop);
  bool ok = false;
  expression_node* trip = needed_trip(loop, may_skip, !load, ok);
  expression_node* templ = template_of(cc);
  if (!ok || template_names_assigned(templ, loop, true)) {
    expr_dispose(trip), expr_dispose(templ);
    return false;
  }
  srlcd_temps temps;
  srlcd_make_temporaries(temps, 0, templ, loop);
  srlcd_ranges ranges(1);
  sub_temps_for_cc_atoms(temps, cc, ranges, true, true);
  statement_record* s = load ? srlcd_load_temporary(temps[0], expr_copy(templ), loop->block_first, false)
                             : srlcd_store_temporary(temps[0], expr_copy(templ), loop->block_last, true);
  if (may_skip) guard_trips(s, s, loop, trip, 1, !load);
  expr_dispose(trip), expr_dispose(templ);
  return true;
}
}  // namespace

bool srlcd_hoist_invariant_load(block_record* loop, flexdd::flex_cc* cc) { return invariant_method(loop, cc, true); }
bool srlcd_sink_invariant_store(block_record* loop, flexdd::flex_cc* cc) { return invariant_method(loop, cc, false); }

void srlcd_two_version_loop(block_record* loop, const expression_node* a, const expression_node* b,
                            const expression_node* s, int32_t n) {
  expression_node* limit = int_node(n);
  if (s != nullptr) limit = expr_make_op(limit, op_multiply, expr_copy(s));
  expression_node* condition =
      simplified(expr_make_op(expr_make_op(expr_copy(b), op_subtract, expr_copy(a)), op_lt, limit));
  statement_record* first = loop->block_first;
  statement_record* last = loop->block_last;
  statement_record* anchor = nullptr;
  for (int32_t k = 0; k < first->flow_pred_count && anchor == nullptr; ++k)
    if (first->flow_preds[k] != last) anchor = first->flow_preds[k];
  statement_record* result = nullptr;
  statement_record* copy = stmt_range_copy(first, last, nullptr, first, anchor, result, false, false);
  if (copy == nullptr) return expr_dispose(condition);
  statement_record *made = nullptr, *end_if = nullptr;
  stmt_enclose_in_if_else(copy, last, condition, first->line, made, first->lexical_pred, end_if);
}

}  // namespace lor
