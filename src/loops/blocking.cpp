// Blocking (see the header).
#include "loops/blocking.hpp"

#include <string>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/loop_clauses.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "restructure/doloop_kit.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

constexpr int32_t msg_strip_loop = 160450;
constexpr int32_t msg_block_loop = 160449;
// The block loop of a blocked nest: the marks of option 25's first value.
constexpr std::uint32_t block_flags2_block_loop = block_flag2_directive_inside | block_flag2_no_interchange;

// The state of one call.
struct blokloop_state {
  // Below 2 when the size came as an expression; then only x holds it.
  int32_t b = 0;
  std::string text;             // B in decimal
  expression_node* x = nullptr;  // the block size as an expression
  int32_t index = 0;
  expression_node* lower = nullptr;  // copies of L's control
  expression_node* upper = nullptr;
  expression_node* step = nullptr;   // nil for a step that is the constant 1
  expression_node* tc = nullptr;     // L's trip count (owned)
};
blokloop_state st;

expression_node* ref(int32_t s) { return expr_make_symref(s, op_ref_use); }
expression_node* num(int32_t v) { return expr_make_int_constant(v); }
expression_node* op(expression_node* a, int32_t o, expression_node* b) { return expr_make_op(a, o, b); }
expression_node* simplified(expression_node* e) { return expr_take_simplified(e); }
expression_node* cell(int32_t o, expression_node* value, expression_node* next) {
  expression_node* c = expr_new_node(true);
  c->type_of_operation = o;
  c->set_left_node(value);
  c->set_right_node(next);
  return c;
}
// Iterations are numbered from 0, which is why expand_walk adds 1 to make a subscript of this
// node.
expression_node* iteration_of(block_record* loop) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_loop_index;
  n->set_left_block(loop);
  n->type = 14;
  n->shape = expr_shape_scalar;
  return n;
}
// The control chain: index, lower, upper, then the step (nil: none) and the tail.
expression_node* chain(expression_node* index, expression_node* lower, expression_node* upper, expression_node* step,
                       expression_node* tail) {
  expression_node* rest = step != nullptr ? cell(op_do_step, step, tail) : tail;
  return cell(op_do_index, index, cell(op_do_initial, lower, cell(op_do_limit, upper, rest)));
}

// temp = value, before `before` or after `after`; unless told otherwise the temporary becomes
// local to the loops around it.
statement_record* assign(int32_t temp, expression_node* value, statement_record* before, statement_record* after,
                         int32_t line, bool local = true) {
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, op(expr_make_symref(temp, op_ref_def), op_assign, value), line, 0, before,
              after, false, nullptr, nullptr);
  if (local) looplist_add_local_to_loops(temp, made->block, 0);
  return made;
}

// Runs the walk on one operand of the node, storing back what it leaves there.
template <class Walk> void on_operand(expression_node* e, bool left, Walk&& walk) {
  expression_node* x = left ? e->left_node() : e->right_node();
  walk(x);
  if (left) e->set_left_node(x);
  else e->set_right_node(x);
}

bool is_constant(const expression_node* e) { return e != nullptr && e->type_of_operation == op_constant; }
// The value of a constant expression (a negated constant among them).
bool constant_value(const expression_node* e, int32_t& v) { return e != nullptr && expr_constant_value(e, v, 0); }

// The old chain is disposed of near the end, so a caller must first copy what it still needs, as
// both callers do with the index reference. A loop that keeps its clauses has to be pointed at the
// new chain as well.
void set_chain(block_record* loop, expression_node* c) {
  statement_record* d = loop->block_first;
  expression_node* old = d->stmt_expression;
  d->stmt_expression = c;
  if ((loop->block_flags & block_flag_keeps_clauses) != 0) loop->kept_do_clauses = c;
  expr_dispose(old);
  d->stmt_flags |= stmt_flag_restructured;
}

// Copies are taken because set_chain later disposes of the originals. A step that is the constant
// 1 becomes nil, so the code after it can leave out the multiplications.
void read_control(block_record* l) {
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(l->block_first, st.index, lower, upper, step);
  st.lower = expr_copy(lower);
  st.upper = expr_copy(upper);
  int32_t v = 0;
  st.step = constant_value(step, v) && v == 1 ? nullptr : expr_copy(step);
}

// The block loop around N's range, with L's lines, estimates, records and flags.
block_record* wrap_block_loop(block_record* l, block_record* n, expression_node* control) {
  block_record* o = doloop_wrap_range(control, n->block_first, n->block_last, false, doloop_msg_inserted, true);
  // With an estimate of 100 trips and B = 32, the block loop gets 100 / 32 + 1 = 4 and L gets 32.
  // A size given as an expression leaves L's estimate alone.
  if (l->block_number_word > 0 && st.b > 1) {
    o->block_number_word = l->block_number_word / st.b + 1;
    l->block_number_word = st.b;
  }
  block_take_direction(o, l);
  o->orig_loop = l->orig_loop;
  o->block_first->line = l->block_first->line;
  o->block_last->line = l->block_last->line;
  o->block_first->line_extra = o->block_last->line_extra = 0;
  block_sets_copy(l, o);
  return o;
}

// A size given as an expression has no decimal text to report, so that case stays silent.
void report_block_loop(block_record* o) {
  if (st.b > 1) msg_report_stmt_p1(msg_block_loop, o->block_first, cs(st.text.c_str()));
}

// The block loop's flags and the placement blocks of the nest.
void mark_and_place(block_record* l, block_record* n, block_record* o) {
  o->block_flags2 |= block_flags2_block_loop;
  for (block_record* x = o; x != nullptr; x = x->block_inner) {
    x->block_flags |= block_flag_inherited_exclusion;
    if (x == l) break;
  }
  block_replace_parent_ref(n, o, n);
  if (n->related_block == nullptr) n->related_block = o;
  o->related_block = l->related_block;
  l->related_block = n;
}

void copy_assertions(block_record* l, block_record* o) {
  if (switch_block.assertions_on != 0) assertdb_copy_assertions(l, o, 0xFFFFFFFFu, false);
}

// Every "ci#"(L) of L's statements becomes a copy of the replacement; whether any did.
bool replace_iterations(block_record* l, const expression_node* replacement) {
  bool changed = false;
  for (statement_record* s = l->block_first->lexical_succ; s != nullptr && s != l->block_last; s = s->lexical_succ)
    blocking_replace_iteration(s->stmt_expression, l, replacement, changed);
  return changed;
}

// The first strip is the short one, so later iterations lie X - F below what the block number
// times X gives. With B = 4 and 10 trips, F is 2. In the first block the offset a is 0; in the
// next, numbered 1, the first iteration is 1 * 4 + (0 - 2) = 2, right after 0 and 1.
void serial_iterations(block_record* l, block_record* o, const expression_node* f) {
  const int32_t a = nest_new_int_temp();
  const int32_t d = nest_new_int_temp();
  expression_node* n_l = op(op(iteration_of(o), op_multiply, expr_copy(st.x)), op_add,
                            op(iteration_of(l), op_subtract, ref(a)));
  const bool changed = replace_iterations(l, n_l);
  expr_dispose(n_l);
  if (changed) {
    const int32_t line = o->block_first->line;
    assign(a, num(0), o->block_first, nullptr, line);
    assign(d, simplified(op(expr_copy(st.x), op_subtract, expr_copy(f))), o->block_first, nullptr, line);
    // Set at the bottom of each block, so that only the first one runs with an offset of 0.
    assign(a, ref(d), o->block_last, nullptr, line);
  } else {
    // Nothing in the body used the iteration number, so the two temporaries get no assignments and
    // lose the generated mark.
    sym_fetch(a)->flags &= ~flag_generated;
    sym_fetch(d)->flags &= ~flag_generated;
  }
}

// Puts the short strip first and carries the strip bounds from block to block, which ties the
// blocks to serial order. For DO I = 1, 10 with B = 4 the strips are 1..2, 3..6 and 7..10. The
// block loop K = 1, 10, 4 makes three trips and serves only as a counter.
bool blocking_serial(block_record* l, block_record* n) {
  // Set-up: the trip count, the strip start, the first strip's length.
  if (l->bound_expressions[block_bound_tripcount] == 0 && l->bound_expressions[block_bound_raw_tripcount] == 0) {
    std::intptr_t inserted = 0;
    bounds_normalise_loop(l, inserted, 1);
    // The block loop reads the count before N: what was computed for it before L goes before N.
    if (l != n) temputil_move_chain_before(reinterpret_cast<statement_record*>(inserted), n->block_first);
  }
  // The trip count is preferred to the raw one. A positive entry is a symbol, a negative one the
  // negated number of an expression, and 0 after the normalising above means that the loop cannot
  // be blocked here.
  const int32_t w = l->bound_expressions[block_bound_tripcount] != 0 ? l->bound_expressions[block_bound_tripcount]
                                                                     : l->bound_expressions[block_bound_raw_tripcount];
  if (w == 0) return false;
  st.tc = w > 0 ? ref(w) : expr_copy(expr_num_to_ptr(-w, false));
  read_control(l);
  statement_record* dn = n->block_first;
  const int32_t line = l->block_first->line;
  const int32_t s = nest_new_int_temp(), e = nest_new_int_temp(), c = nest_new_int_temp();
  assign(s, expr_copy(st.lower), dn, nullptr, line);
  int32_t t = 0;
  expression_node* f = nullptr;
  // A constant trip count gives the first strip's length at once, in the range 1 to B: 10 trips by
  // 4 give 9 % 4 + 1 = 2, and 8 trips give 7 % 4 + 1 = 4, a full strip. Otherwise the same formula
  // is computed at run time into a temporary.
  if (st.b >= 2 && is_constant(st.tc) && (t = st.tc->left_value()) > 0) {
    f = num((t - 1) % st.b + 1);
  } else {
    const int32_t ft = nest_new_int_temp();
    expression_node* diff = simplified(op(expr_copy(st.tc), op_subtract, num(1)));
    // Read before N, it follows the count's statements there rather than going before L's
    // placement block.
    assign(ft, op(op(diff, op_mod, expr_copy(st.x)), op_add, num(1)), dn, nullptr, line);
    f = ref(ft);
  }
  // Holds the current strip's length: F for the first block and X from then on.
  assign(c, expr_copy(f), dn, nullptr, line);
  int32_t z = 0, wt = 0;
  // With a step other than 1 the lengths are also needed in units of the index: z for a full
  // strip, wt for the current one. A step of 2 with X = 4 and c = 2 gives z = 8 and wt = 4.
  if (st.step != nullptr) {
    z = nest_new_int_temp();
    wt = nest_new_int_temp();
    assign(z, simplified(op(expr_copy(st.x), op_multiply, expr_copy(st.step))), dn, nullptr, line);
    assign(wt, simplified(op(ref(c), op_multiply, expr_copy(st.step))), dn, nullptr, line);
  }
  // The loops: L over the strip S..E, the block loop over the trip count by X.
  block_dispose_bounds(l, true);
  expression_node* index_ref = expr_copy(loop_clause(loop_do_chain(l), op_do_index)->left_node());
  set_chain(l, chain(index_ref, ref(s), ref(e), st.step != nullptr ? expr_copy(st.step) : nullptr, nullptr));
  const int32_t k = nest_new_int_temp();
  block_record* o =
      wrap_block_loop(l, n, chain(expr_make_symref(k, op_ref_def), num(1), expr_copy(st.tc), expr_copy(st.x), nullptr));
  // It counts the trip count up by X whichever way L runs.
  o->block_flags |= block_flag_ascending;
  report_block_loop(o);
  mark_and_place(l, n, o);
  copy_assertions(l, o);
  // The strip's end at the top of each block, the next strip's start and length at its bottom.
  expression_node* span = st.step == nullptr ? op(ref(c), op_subtract, num(1))
                                             : op(ref(wt), op_subtract, expr_copy(st.step));
  // The strip ends c - 1 steps after S. S = 3 and c = 4 without a step give 6; wt = 4 with a step
  // of 2 gives S + 2, which is two iterations.
  assign(e, simplified(op(ref(s), op_add, simplified(span))), nullptr, o->block_first, line);
  // These run after the nest, in the order written, because each is placed just before the block
  // loop's end. The next strip starts one step past E.
  assign(s, op(ref(e), op_add, st.step != nullptr ? expr_copy(st.step) : num(1)), o->block_last, nullptr, line);
  assign(c, expr_copy(st.x), o->block_last, nullptr, line);
  if (st.step != nullptr) assign(wt, ref(z), o->block_last, nullptr, line);
  // The block loop has to exist by now, since the new iteration numbers refer to it.
  serial_iterations(l, o, f);
  expr_dispose(f);
  return true;
}

// Each strip works out its bounds from J alone, so no strip needs another's, and the short one
// comes last. For DO I = 1, 10 with B = 4, J is 1, 5, 9 and V is MIN(10, J + 3) = 4, 8, 10. For DO
// I = 10, 1, -1 the stride is -4, J is 10, 6, 2 and V is MAX(1, J - 3) = 7, 3, 1.
bool blocking_concurrent(block_record* l, block_record* n, bool private_arrays) {
  read_control(l);
  // A loop that counts down ends its strips with MAX; one whose direction is not known stays.
  int32_t step_value = 1;
  const bool known = st.step == nullptr || constant_value(st.step, step_value);
  // A step that is not constant passes if L is flagged as ascending. Neither loop control nor
  // statements have been changed by this function yet, so it can still refuse.
  if (!known && (l->block_flags & block_flag_ascending) == 0) return false;
  const bool down = step_value < 0;
  expression_node* kept = nullptr;
  // The first local, last-local or IF clause is copied, with what follows it in the chain, for the
  // block loop. L's new chain gets no tail, so these clauses move outwards.
  for (expression_node* x = l->block_first->stmt_expression; x != nullptr && do_clause_rank(x->type_of_operation) != 0;
       x = x->right_node())
    if (x->type_of_operation == op_do_local || x->type_of_operation == op_do_lastlocal ||
        x->type_of_operation == op_do_if) {
      kept = expr_copy(x);
      break;
    }
  const int32_t line = l->block_first->line;
  expression_node* w = st.b < 2 ? op(expr_copy(st.x), op_subtract, num(1)) : num(st.b - 1);
  const int32_t j = nest_new_int_temp();
  expression_node* stride = expr_copy(st.x);
  if (st.step != nullptr) {
    stride = simplified(op(stride, op_multiply, expr_copy(st.step)));
    // A stride that is not constant is computed once before N, so that the block loop and the
    // strip's end read the same temporary.
    if (!is_constant(stride)) {
      const int32_t zt = nest_new_int_temp();
      assign(zt, stride, n->block_first, nullptr, line);
      stride = ref(zt);
    }
  }
  block_dispose_bounds(l, true);
  const int32_t v = nest_new_int_temp();
  // The end is J plus the strip's span: X - 1 for a step of 1, stride - step otherwise. w serves
  // only the first form and is disposed of in the other.
  expression_node* end = st.step == nullptr ? op(ref(j), op_add, w)
                                            : op(ref(j), op_add, simplified(op(expr_copy(stride), op_subtract,
                                                                               expr_copy(st.step))));
  if (st.step != nullptr) expr_dispose(w);
  expression_node* bound = expr_make_call_n(down ? intrinsic_max : intrinsic_min, 2, expr_copy(st.upper), end);
  bound->type = st.upper->type;
  // The block loop gets copies of its own, because blocking_strip_mine disposes of those in the
  // state.
  expression_node* lower = expr_copy(st.lower);
  expression_node* upper = expr_copy(st.upper);
  expression_node* index_ref = expr_copy(loop_clause(loop_do_chain(l), op_do_index)->left_node());
  set_chain(l, chain(index_ref, ref(j), ref(v), st.step != nullptr ? expr_copy(st.step) : nullptr, nullptr));
  block_record* o = wrap_block_loop(l, n, chain(expr_make_symref(j, op_ref_def), lower, upper, stride, kept));
  block_convert_to_doall(o);
  o->block_first->stmt_marks |= stmt_mark_concurrent;
  // V is set at the top of each strip. The false turns off the registration with all surrounding
  // loops; the next line makes V local to the block loop alone, so that strips running at the same
  // time do not share it.
  assign(v, bound, nullptr, o->block_first, line, false);
  looplist_add_local(v, o);
  report_block_loop(o);
  mark_and_place(l, n, o);
  // Only the last strip can be short, so no offset is needed: with X = 4, iteration 5 is 1 * 4 +
  // 1.
  expression_node* mapped = op(op(iteration_of(o), op_multiply, expr_copy(st.x)), op_add, iteration_of(l));
  replace_iterations(l, mapped);
  expr_dispose(mapped);
  if (private_arrays)
    blocking_privatize_arrays(l, o);
  else
    blocking_expand_arrays(l, o);
  copy_assertions(l, o);
  blocking_retarget_reductions(l, o);
  statement_record* d = l->block_first;
  // The block loop now carries the concurrency, so L trades its concurrent mark for the
  // made-serial one and changes to a DO or FORALL form.
  d->stmt_marks = (d->stmt_marks & ~stmt_mark_concurrent) | stmt_mark_made_serial;
  if (l->block_kind == block_kind_doall) {
    stmt_form_do_pair(l);
  } else {
    l->block_kind = block_kind_forall;
    d->type_of_statement = stmt_kind_forall2;
    l->block_last->type_of_statement = stmt_kind_end_forall;
  }
  return true;
}

// The expanded arrays of the walk: whether each was read, and given its extra dimension.
struct expansion_tables {
  int32_t floor = 0;
  // Both are indexed by symbol number. An array read before its first write has used set and
  // extended clear, and stays without the new dimension.
  std::vector<char> used, extended;
  block_record* l = nullptr;
  block_record* o = nullptr;
};

bool expanded_array(int32_t symbol, int32_t floor) {
  return symbol > floor && (sym_fetch(symbol)->flags & flag_expansion) != 0;
}

void expand_walk(expression_node*& holder, expansion_tables& t) {
  expression_node* e = holder;
  if (e == nullptr) return;
  const int32_t o = e->type_of_operation;
  if (o != op_subscript) {
    auto walk = [&](expression_node*& x) { expand_walk(x, t); };
    // The right operand goes first, so the value of an assignment is walked before its target and
    // a read there counts as earlier than the write.
    if (op_has_right(o)) on_operand(e, false, walk);
    if (op_has_left(o)) on_operand(e, true, walk);
    return;
  }
  // c counts the subscripts down to the array, and m is the position, from the outermost, of the
  // first one that uses L. 999 means that none did.
  int32_t c = 0, m = 999;
  expression_node* base = e;
  for (; base != nullptr && base->type_of_operation == op_subscript; base = base->left_node()) {
    ++c;
    on_operand(base, false, [&](expression_node*& x) { expand_walk(x, t); });
    if (m == 999 && blocking_subscript_uses_loop(base->right_node(), t.l, st.index)) m = c;
  }
  if (base == nullptr || !op_is_reference(base->type_of_operation)) return;
  const int32_t sym = base->right_value();
  if (!expanded_array(sym, t.floor)) return;
  const int32_t bop = base->type_of_operation;
  bool qualifies = true;
  // A read follows an extension made by an earlier write but does not start one.
  if (bop == op_ref_use || bop == op_ref_read) {
    t.used[sym] = 1;
    qualifies = t.extended[sym] != 0;
  }
  // Follows the origin links through expanded symbols to where they end; the rank found there is
  // that of the array before expansion.
  int32_t root = sym;
  while (root > 0 && (sym_fetch(root)->flags & flag_expansion) != 0 && sym_fetch(root)->origin != root)
    root = sym_fetch(root)->origin;
  const int32_t g = root > 0 ? sym_fetch(root)->rank : 0;
  // Counted inwards from the subscript that uses L, there must be at least g + 1 of them. With g =
  // 1 and two subscripts, m = 1 leaves 2 and passes, while m = 2 leaves 1 and fails, as does 999.
  if (g > 0 && !(m <= c && c - m + 1 >= g + 1)) qualifies = false;
  if (!qualifies) return;
  // The first qualifying write raises the rank, once. Later references only gain the subscript.
  if (t.extended[sym] == 0) {
    if (t.used[sym] != 0) return;
    t.extended[sym] = 1;
    sym_fetch(sym)->rank += 1;
  }
  holder = op(holder, op_subscript, op(iteration_of(t.o), op_add, num(1)));
}

}  // namespace

void blocking_strip_mine(block_record* l, block_record* n, int32_t b, block_record*& cleanup,
                         const expression_node* size, bool exact_trip, bool private_arrays) {
  st = blokloop_state{};
  // No cleanup loop is made: the odd iterations form a short strip inside the nest.
  cleanup = nullptr;
  // A b of 2 or more wins over the expression. With b below 2 the size expression is used, without
  // the test of worth and without messages.
  if ((b < 2 && size == nullptr) || l == nullptr || n == nullptr) return;
  st.b = b;
  if (b >= 2) {
    if (!blocking_worth_it(l, b, exact_trip)) return;
    st.x = num(b);
    st.text = std::to_string(b);
  } else {
    st.x = expr_copy(size);
  }
  const int32_t mode = blocking_select_mode(l);
  // Done while L still has its full range; once the strip bounds are in, its trip count would be
  // that of a strip.
  block_expand_tripcount_refs(l);
  const bool done = mode == 2 ? blocking_concurrent(l, n, private_arrays) : blocking_serial(l, n);
  if (done && b >= 2) msg_report_stmt_p1(msg_strip_loop, l->block_first, cs(st.text.c_str()));
  // Reached after a refusal as well, so the working copies are given up either way.
  for (expression_node** e : {&st.x, &st.tc, &st.lower, &st.upper, &st.step}) expr_dispose(*e);
  st = blokloop_state{};
}

// A count that can be neither computed nor estimated is taken as worth blocking.
bool blocking_worth_it(const block_record* loop, int32_t b, bool exact_trip) {
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, lower, upper, step);
  int32_t t = 0;
  if (!do_trip_count(lower, upper, step, t)) {
    if (loop->block_number_word <= 0 || (loop->block_flags2 & block_flag2_estimate_usable) == 0) return true;
    t = loop->block_number_word;
  }
  // Without exact_trip, two thirds of the count must exceed B: for B = 32, 49 trips give 98 / 3 =
  // 32 and fail, and 50 give 33 and pass. The product is taken in 64 bits so that a large count
  // does not overflow.
  return exact_trip ? t > b : static_cast<int64_t>(2) * t / 3 > b;
}

// 1 leads to blocking_serial and 2 to blocking_concurrent.
int32_t blocking_select_mode(const block_record* loop) {
  switch (loop->block_kind) {
    case block_kind_wrapped_loop: case block_kind_forall: case block_kind_reduction: case block_kind_recurrence:
      return 1;
    case block_kind_doall: case block_kind_doall_group: return 2;
    default: ir_internal_error("Blokloop:  Unexpected block type.");
  }
}

void blocking_replace_iteration(expression_node*& holder, const block_record* l, const expression_node* replacement,
                                bool& changed) {
  expression_node* e = holder;
  if (e == nullptr) return;
  const int32_t o = e->type_of_operation;
  // The walk returns without entering the replacement. The replacements built here contain L's own
  // iteration node, so walking into them would go on replacing without end.
  if (o == op_loop_index && e->left_block() == l) {
    expr_dispose(holder);
    holder = expr_copy(replacement);
    changed = true;
    return;
  }
  auto walk = [&](expression_node*& x) { blocking_replace_iteration(x, l, replacement, changed); };
  if (op_has_left(o)) on_operand(e, true, walk);
  if (op_has_right(o)) on_operand(e, false, walk);
}

bool blocking_subscript_uses_loop(const expression_node* e, const block_record* l, int32_t index) {
  if (e == nullptr) return false;
  const int32_t o = e->type_of_operation;
  if (op_is_reference(o)) return e->right_value() == index;
  if (o == op_loop_index) return e->left_block() == l;
  if (o == op_member || o == op_subscript || o == op_call || o == op_intrinsic_call) return false;
  return (op_has_left(o) && blocking_subscript_uses_loop(e->left_node(), l, index)) ||
         (op_has_right(o) && blocking_subscript_uses_loop(e->right_node(), l, index));
}

// The symbols are scanned first, so that a unit without expanded arrays needs no walk. expand_walk
// also reads st.index, which read_control has to have set.
void blocking_expand_arrays(block_record* l, block_record* o) {
  expansion_tables t;
  t.floor = upcall::unit_symbol_mark();
  bool any = false;
  for (int32_t s = t.floor + 1; s <= sym_count() && !any; ++s) any = expanded_array(s, t.floor);
  if (!any) return;
  t.used.assign(static_cast<std::size_t>(sym_count()) + 1, 0);
  t.extended = t.used;
  t.l = l;
  t.o = o;
  for (statement_record* s = l->block_first->lexical_succ; s != nullptr && s != l->block_last; s = s->lexical_succ)
    expand_walk(s->stmt_expression, t);
}

// The first reference in statement order decides: an array written first becomes local to the
// block loop, while one read first may need a value from before and is left as it is.
void blocking_privatize_arrays(block_record* l, block_record* o) {
  const int32_t floor = upcall::unit_symbol_mark();
  std::vector<char> seen(static_cast<std::size_t>(sym_count()) + 1, 0);
  for (statement_record* s = l->block_first->lexical_succ; s != nullptr && s != l->block_last; s = s->lexical_succ) {
    expression_node* e = s->stmt_expression;
    if (e == nullptr) continue;
    // The value's references come before the target's write.
    std::vector<const expression_node*> pending{e};
    std::vector<const expression_node*> order;
    while (!pending.empty()) {
      const expression_node* x = pending.back();
      pending.pop_back();
      if (x == nullptr) continue;
      order.push_back(x);
      const int32_t op_code = x->type_of_operation;
      // The right operand is pushed last and popped first, which puts the value ahead of the
      // target.
      if (op_has_left(op_code)) pending.push_back(x->left_node());
      if (op_has_right(op_code)) pending.push_back(x->right_node());
    }
    for (const expression_node* x : order) {
      if (!op_is_reference(x->type_of_operation) || !expanded_array(x->right_value(), floor)) continue;
      const int32_t sym = x->right_value();
      if (seen[sym] != 0) continue;
      seen[sym] = 1;
      if (x->type_of_operation == op_ref_def) looplist_add_local(sym, o);
    }
  }
}

// Reduction nodes name their loop by block number in the left operand. Those that named L are
// turned to the block loop, so that the reduction spans all strips instead of one.
void blocking_retarget_reductions(block_record* l, block_record* o) {
  const int32_t from = block_ptr_to_num(l, true);
  const int32_t to = block_ptr_to_num(o, true);
  for (statement_record* s = l->block_first->lexical_succ; s != nullptr && s != l->block_last; s = s->lexical_succ) {
    std::vector<expression_node*> pending{s->stmt_expression};
    while (!pending.empty()) {
      expression_node* x = pending.back();
      pending.pop_back();
      if (x == nullptr) continue;
      const int32_t c = x->type_of_operation;
      if (((c >= op_c_reduction && c <= op_a_reduction) || c == op_v_reduction) && x->left_value() == from)
        x->left.set_value(to);
      if (op_has_left(c)) pending.push_back(x->left_node());
      if (op_has_right(c)) pending.push_back(x->right_node());
    }
  }
}

}  // namespace lor
