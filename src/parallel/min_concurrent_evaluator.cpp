/*
 * Estimates the work of one iteration of a loop and weighs it against the loop's threshold to
 * choose serial, concurrent or a run-time test. mincon_evaluate drives it: work_per_iteration
 * walks the statements once, pushing a level_record at an IF or loop header and folding it into
 * the level below at the matching end, while two lists pair WAIT SYNC with SEND SYNC so that
 * synchronized work can be subtracted. The trip count then comes from the loop's bounds or the
 * block's estimate. The walk keeps its state in st, so one evaluation must end before another
 * begins.
 */
#include "parallel/min_concurrent_evaluator.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/fix_expression.hpp"

namespace lor {
namespace {

// One WAIT SYNC or SEND SYNC not yet answered.
struct sync_entry {
  int32_t symbol = 0;
  int32_t group = 0;
  int32_t matched = 0;  // the group in which it was answered; 0 unmatched
};

struct level_record {
  int64_t work = 0;
  int32_t branches = 0;  // the IF's branches; 0 for a loop level
  int64_t synchronized = 0;
  // Group numbers grow in the order IFs open, so a nested IF has a larger number than the one
  // around it; a loop level takes over the group around it.
  int32_t group = 0;
};

struct mincon_state {
  std::vector<level_record> levels;
  int32_t level = 0;
  int32_t group_counter = 0;
  std::vector<sync_entry> pending_waits;
  std::vector<sync_entry> early_sends;
  bool synchronized = false;
  block_record* loop = nullptr;
  int64_t statement_work = 0;
  int64_t last_work = 0;
};
mincon_state st;

// Work figures stay far inside 64 bits: products saturate.
constexpr int64_t work_cap = int64_t{1} << 50;
int64_t capped(int64_t v) { return std::clamp(v, -work_cap, work_cap); }
// Tests by division before it multiplies, so the product itself cannot overflow: 2^30 times 2^30
// fails because 2^30 > 2^50 / 2^30 = 2^20, and the answer is 2^50, with the sign the product would
// have.
int64_t times(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (std::llabs(a) > work_cap / std::max<int64_t>(1, std::llabs(b))) return (a < 0) != (b < 0) ? -work_cap : work_cap;
  return a * b;
}

bool is_if_form(int32_t k) {
  return k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where || k == stmt_kind_where_block;
}
bool is_if_end(int32_t k) {
  return k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_where;
}
bool is_loop_header(int32_t k) {
  switch (k) {
    case stmt_kind_do: case stmt_kind_forall: case stmt_kind_forall2: case stmt_kind_doall:
    case stmt_kind_cloop: case stmt_kind_doacross: case stmt_kind_do_reduction:
    case stmt_kind_do_recurrence: case stmt_kind_do_while:
      return true;
    default:
      return false;
  }
}
bool is_loop_end(int32_t k) {
  switch (k) {
    case stmt_kind_enddo: case stmt_kind_end_forall: case stmt_kind_end_doall: case stmt_kind_endcloop:
    case stmt_kind_end_doacross: case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do:
      return true;
    default:
      return false;
  }
}

level_record& current() { return st.levels[st.level]; }
int32_t current_group() { return current().group; }

void open_level(int32_t branches, int32_t group) {
  ++st.level;
  st.levels[st.level] = level_record{0, branches, 0, group};
}

void add_statement_work(statement_record* s) {
  int32_t work = 0;
  int32_t calls = 0;
  // The IF weight is held to at most 3 for this estimate and put back at once, since switch_block
  // is shared with other code.
  const int32_t saved = switch_block.work_weight_if;
  switch_block.work_weight_if = std::min(saved, 3);
  par_estimate_work(st.loop, work, calls, s, s, nullptr);
  switch_block.work_weight_if = saved;
  current().work = capped(current().work + work);
  st.statement_work += work;
}

int32_t sync_symbol(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  return e != nullptr && op_is_reference(e->type_of_operation) ? e->right_value() : 0;
}

sync_entry* sync_find(std::vector<sync_entry>& list, int32_t symbol) {
  for (sync_entry& e : list)
    if (e.symbol == symbol) return &e;
  return nullptr;
}

void sync_remove(std::vector<sync_entry>& list, const sync_entry* entry) {
  list.erase(list.begin() + (entry - list.data()));
}

// Has an effect just for the wait list, told by its address; an unanswered early send does not
// make the statements after it synchronized.
void sync_recompute(const std::vector<sync_entry>& list) {
  if (&list != &st.pending_waits) return;
  st.synchronized = std::any_of(list.begin(), list.end(), [](const sync_entry& e) { return e.matched == 0; });
}

void sync_add(std::vector<sync_entry>& list, int32_t symbol) {
  if (sync_entry* e = sync_find(list, symbol); e != nullptr) {
    e->matched = 0;
    e->group = current_group();
  } else {
    list.push_back(sync_entry{symbol, current_group(), 0});
  }
  current().synchronized = capped(current().synchronized + 8);
}

// Called at ELSE and ELSE IF: an answer given in the branch just ended does not hold in the next
// one. With a WAIT before the first IF and a SEND in its THEN branch, matched is 1 until ELSE sets
// it back to 0; without a SEND in the ELSE branch the wait is still pending after the IF.
void sync_unmatch(std::vector<sync_entry>& list) {
  for (sync_entry& e : list)
    if (e.matched >= current_group()) e.matched = 0;
  sync_recompute(list);
}

// At the end of an IF, answers still standing from its group or a nested one become final. The
// test for 0 keeps unanswered entries when g is 0.
void sync_drop_matched(std::vector<sync_entry>& list) {
  const int32_t g = current_group();
  list.erase(std::remove_if(list.begin(), list.end(), [g](const sync_entry& e) { return e.matched >= g && e.matched != 0; }),
             list.end());
}

// A wait or send answering an entry of the other list.
void answer(std::vector<sync_entry>& list, sync_entry* e) {
  // In the same group the pair is complete and the entry goes. From another group the answer may
  // hold in one branch alone, so the entry stays, marked, for sync_unmatch or sync_drop_matched to
  // settle.
  if (e->group != current_group())
    e->matched = current_group();
  else
    sync_remove(list, e);
}

int64_t inner_trip_count(const block_record* inner) {
  if (expression_node* n = mincon_trip_count_expr(inner); n != nullptr) {
    const bool constant = n->type_of_operation == op_constant;
    const int64_t value = constant ? n->left_value() : 0;
    expr_dispose(n);
    if (constant) return value;
  }
  bool found = false;
  return mincon_estimate_trip_count(inner, found, false);
}

// The deepest nesting of IF and loop levels over the loop's statements.
int32_t deepest_nesting(const block_record* loop) {
  int32_t depth = 0;
  int32_t deepest = 0;
  for (const statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (is_if_form(k) || is_loop_header(k)) deepest = std::max(deepest, ++depth);
    else if ((is_if_end(k) || is_loop_end(k)) && depth > 0) --depth;
    if (s == loop->block_last) break;
  }
  return deepest;
}

// The work of one iteration: work[0] - synchronized work[0].
int64_t work_per_iteration(block_record* loop) {
  // The nesting count includes the loop's own header, so an IF directly in the loop gives 2 and
  // levels 0 to 2 are used. open_level relies on this size, as it indexes without a check.
  st.levels.assign(static_cast<std::size_t>(deepest_nesting(loop)) + 2, level_record{});
  st.level = 0;
  st.group_counter = 0;
  st.pending_waits.clear();
  st.early_sends.clear();
  st.synchronized = false;
  st.loop = loop;
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    // The loop's own header and end add neither work nor a trip-count factor, as the result is for
    // one iteration; its end folds level 1 into level 0.
    const bool own = s == loop->block_first || s == loop->block_last;
    st.statement_work = 0;
    bool if_form = false;
    if (is_if_form(k)) {
      add_statement_work(s);
      // Two branches from the start: an IF without ELSE counts an empty one, so THEN work of 12
      // gives 6. One ELSE IF makes three branches, and a total of 12 then gives 4.
      open_level(2, ++st.group_counter);
      if_form = true;
    } else if (k == stmt_kind_else_if) {
      current().branches += 1;
      add_statement_work(s);
      sync_unmatch(st.pending_waits);
      sync_unmatch(st.early_sends);
    } else if (k == stmt_kind_else) {
      sync_unmatch(st.pending_waits);
      sync_unmatch(st.early_sends);
    } else if (is_if_end(k)) {
      if (st.level < 1 || current().branches < 1) ir_internal_error("if nesting messed up");
      const level_record closing = current();
      level_record& below = st.levels[st.level - 1];
      if (closing.work > 0) below.work = capped(below.work + closing.work / closing.branches);
      if (closing.synchronized != 0)
        below.synchronized = capped(below.synchronized + closing.synchronized / closing.branches);
      // Must come before --st.level, because the group is read from the level being closed.
      sync_drop_matched(st.pending_waits);
      sync_recompute(st.pending_waits);
      sync_drop_matched(st.early_sends);
      --st.level;
    } else if (is_loop_header(k)) {
      if (!own) add_statement_work(s);
      open_level(0, current_group());
    } else if (is_loop_end(k)) {
      if (st.level < 1) ir_internal_error("if nesting messed up");
      level_record closing = current();
      if (!own) {
        const int64_t n = inner_trip_count(s->block);
        closing.work = times(closing.work, n);
        closing.synchronized = times(closing.synchronized, n);
      }
      level_record& below = st.levels[st.level - 1];
      below.work = capped(below.work + closing.work);
      below.synchronized = capped(below.synchronized + closing.synchronized);
      --st.level;
    } else if (k == stmt_kind_wait_sync) {
      const int32_t v = sync_symbol(s);
      if (sync_entry* e = sync_find(st.early_sends, v); e != nullptr) {
        answer(st.early_sends, e);
      } else {
        sync_add(st.pending_waits, v);
        st.synchronized = true;
      }
    } else if (k == stmt_kind_send_sync) {
      const int32_t v = sync_symbol(s);
      if (sync_entry* e = sync_find(st.pending_waits, v); e != nullptr) {
        answer(st.pending_waits, e);
        sync_recompute(st.pending_waits);
      } else {
        sync_add(st.early_sends, v);
      }
    } else if (k < stmt_kind_first_nonexecutable && s->stmt_expression != nullptr) {
      add_statement_work(s);
    }
    // A WAIT or SEND has statement_work 0 and is not charged here; its cost is the 8 from
    // sync_add. An IF's condition is charged to the level around the IF, which is where its work
    // was added.
    if (st.statement_work >= 1 && st.synchronized) {
      level_record& target = if_form ? st.levels[st.level - 1] : current();
      target.synchronized = capped(target.synchronized + st.statement_work);
    }
    if (s == loop->block_last) break;
  }
  return st.levels[0].work - st.levels[0].synchronized;
}

expression_node* typed_like(expression_node* e, const expression_node* model) {
  if (model != nullptr) e->type = model->type;
  return e;
}

}  // namespace

expression_node* mincon_trip_count_expr(const block_record* loop) {
  if (loop == nullptr || loop->block_first == nullptr) return nullptr;
  int32_t index = 0;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  do_loop_control(loop->block_first, index, lower, upper, step);
  if (lower == nullptr || upper == nullptr) return nullptr;
  expression_node* n = typed_like(expr_make_op(expr_copy(upper), op_subtract, expr_copy(lower)), upper);
  // With integer division, DO 1, 10, 3 gives (10 - 1 + 3) / 3 = 4, the trips at 1, 4, 7 and 10.
  if (step != nullptr) {
    n = typed_like(expr_make_op(n, op_add, expr_copy(step)), upper);
    n = typed_like(expr_make_op(n, op_divide, expr_copy(step)), upper);
  } else {
    n = typed_like(expr_make_op(n, op_add, expr_make_int_constant(1)), upper);
  }
  return expr_take_simplified(n);
}

int64_t mincon_estimate_trip_count(const block_record* loop, bool& found, bool upper) {
  const int64_t d = switch_block.default_trip_count;
  found = false;
  if (loop == nullptr) return d;
  const std::uint32_t w = loop->block_flags2;
  const int64_t e = loop->block_number_word;
  if ((w & block_flag2_estimate_usable) == 0 || (w & block_flag2_estimate_unusable) != 0 || e <= 0) return d;
  // found stays false here, so mincon_evaluate does not take a shortfall at the default count as
  // final and builds a run-time test where the bounds allow one.
  if (!upper && e > d) return d;
  found = true;
  return e;
}

int32_t mincon_evaluate(block_record* loop, expression_node*& condition) {
  condition = nullptr;
  if (loop == nullptr) return 1;
  // The threshold in the estimate's units (switch_block.minconcurrent_work_units says why).
  const int64_t t = times(loop->minconcurrent, std::max(1, switch_block.minconcurrent_work_units));
  if (t == 0 || (loop->block_flags2 & block_flag2_prefer_concurrent) != 0) return 1;
  const int64_t w = work_per_iteration(loop);
  st.last_work = w;
  if (loop->orig_loop != nullptr) loop->orig_loop->work_per_iteration = static_cast<std::intptr_t>(w);
  // Also keeps 0 out of the division t / w further down.
  if (w <= 0) return 0;
  if (w > t) return 1;
  expression_node* n = mincon_trip_count_expr(loop);
  if (n != nullptr && n->type_of_operation == op_constant) {
    const int64_t count = n->left_value();
    expr_dispose(n);
    // Work equal to the threshold is not enough: T = 1000 and W = 100 give serial at 10 trips and
    // concurrent at 11.
    return t >= times(w, count) ? 0 : 1;
  }
  bool found = false;
  bool fails = false;
  const int64_t hi = mincon_estimate_trip_count(loop, found, true);
  if (times(w, hi) < t) {
    fails = true;
  } else if (found) {
    // This call overwrites found. With a default of 100, an estimate of 400, W = 5 and T = 1000,
    // the high count passes (2000), but the low one falls back to 100 (500 < 1000) with found
    // false, so the test N > 200 is built. An estimate of 50 fails on the high count with found
    // true and gives serial.
    const int64_t lo = mincon_estimate_trip_count(loop, found, false);
    fails = times(w, lo) < t;
  }
  if (!fails || found || n == nullptr) {
    expr_dispose(n);
    return fails ? 0 : 1;
  }
  // N > T / W, normalised; T / W is capped to 32 bits (T is an option value times the units).
  const int64_t quotient = t / w;
  expression_node* limit = expr_make_int_constant(static_cast<int32_t>(std::min<int64_t>(quotient, INT32_MAX)));
  limit->type = n->type;
  // n becomes part of test here, so disposing of test covers it. Rounding the quotient down loses
  // nothing for whole trips: T = 1000 and W = 300 give N > 3, and 4 trips are the first to exceed
  // T.
  expression_node* test = expr_make_op(n, op_gt, limit);
  int32_t is_false = 0;
  fixexpr_normalise(test, is_false);
  if (is_false != 0) {
    expr_dispose(test);
    return 0;
  }
  condition = test;
  return 1;
}

int64_t mincon_last_work() { return st.last_work; }

void mincon_module_reset() { st = mincon_state{}; }

}  // namespace lor
