/*
 * Estimates how many iterations DO loops run and keeps the number in the loop block's
 * block_number_word, where -1 means unknown. Three passes write that word, and a later one
 * overwrites an earlier one: declared extents of arrays subscripted by the loop index, then trip
 * counts from constant controls, then bounds in which outer indices are replaced by constants. The
 * extent pass shares a stack of open loops, lx, which subscripts are matched against. Once the
 * estimates stand, they decide whether a loop keeps its strip length and whether a block stays a
 * vector candidate, so those two checks must come last.
 */
#include "induction/loopblock.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// One open level of the array-extent walk.
struct level_entry {
  int32_t index = 0;
  block_record* block = nullptr;
  bool first = false;  // the block's estimate has not been set by the extent step yet
};

// Closed levels stay in the vector and their slots are reused, so `open`, not levels.size(), is
// the current depth. Entries at or beyond `open` are stale and must not be matched.
struct loopext_state {
  std::vector<level_entry> levels;  // levels[0] is level 1
  int32_t open = 0;                 // the open levels
};
loopext_state lx;

bool is_loop_block(const block_record* b) { return b != nullptr && block_kind_is_do_loop(b->block_kind); }

// Estimates are computed in 64 bits but block_number_word holds 32, so a value is tested here
// before it is narrowed.
bool fits_32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The -1 is also what open_level tests to learn that a loop has no estimate yet, so this has to
// run before the extent walk. An old count left in place would be taken as a limit and could only
// shrink.
void reset_estimates() {
  blocks_walk_preorder(current_unit_globals.root_block, [](block_record* b) {
    if (is_loop_block(b)) b->block_number_word = -1;
  });
}

// --- Array extents. ---

// The open level whose index is the symbol, 1-based; 0 when none.
int32_t level_of_index(int32_t symbol) {
  for (int32_t k = 0; k < lx.open; ++k)
    if (lx.levels[static_cast<std::size_t>(k)].index == symbol) return k + 1;
  return 0;
}

// Walks a subscript: false when it holds anything but one open index, constants and the
// arithmetic walked through; `found` takes the level of the first index met.
// Subscripts nested deeper give no level (the walk recurses over the tree).
constexpr int32_t deepest_subscript = 200;

bool subscript_walk(const expression_node* e, int32_t& found, int32_t& symbol, int32_t depth);

// Starts with no index found, so the answer depends on this subtree alone. 0 covers both a
// rejected form and a subscript made only of constants: A(5) walks successfully but finds no
// level.
int32_t subscript_level(const expression_node* e, int32_t depth = 0) {
  int32_t found = 0, symbol = 0;
  return subscript_walk(e, found, symbol, depth) ? found : 0;
}

// `found` and `symbol` carry the one permitted index through the recursion: 0 in `found` means
// none met so far, and afterwards any other open index makes the walk fail. With i and j both
// open, i + 1 gives the level of i, i + i does too, and i + j is rejected when the right operand
// meets j.
bool subscript_walk(const expression_node* e, int32_t& found, int32_t& symbol, int32_t depth) {
  if (e == nullptr || depth > deepest_subscript) return false;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    // The open levels are consulted before a known value counts as a constant, so a symbol that is
    // the index of an open loop is treated as an index even when it carries the known-value flag.
    const int32_t s = e->right_value();
    // A literal or named constant is a constant.
    if ((sym_fetch(s)->flags & flag_value_known) != 0 && level_of_index(s) == 0) return true;
    const int32_t level = level_of_index(s);
    if (level == 0) return false;
    if (found == 0) {
      found = level;
      symbol = s;
      return true;
    }
    return s == symbol;
  }
  switch (op) {
    case op_constant:
      return true;
    case op_unary_plus:
    case op_negate:
    case op_paren:
      return subscript_walk(e->right_node(), found, symbol, depth + 1);
    case op_add:
    case op_subtract:
    case op_multiply: {
      // The left operand on its own: a left side without an index (2 * i) gives no level.
      const int32_t left = subscript_level(e->left_node(), depth + 1);
      if (left == 0) return false;
      const int32_t s = lx.levels[static_cast<std::size_t>(left - 1)].index;
      if (found == 0) {
        found = left;
        symbol = s;
      } else if (s != symbol) {
        return false;
      }
      // The right operand continues with the index already found, so it may hold constants or that
      // same index again, but no other one.
      return subscript_walk(e->right_node(), found, symbol, depth + 1);
    }
    default:
      return false;
  }
}

void scan_expr(const expression_node* e);

// A bound's value: whether its symbol is a known integer.
bool bound_known(int32_t symbol, int64_t& value) {
  if (symbol == 0) return false;
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_value_known) == 0) return false;
  value = r->value;
  return true;
}

// The first extent replaces the -1 and later ones can only lower it: A(i) with extent 100 and B(i)
// with extent 40 leave 40. Without `first`, the minimum would stick at -1.
void note_extent(int32_t level, int64_t extent) {
  level_entry& l = lx.levels[static_cast<std::size_t>(level - 1)];
  block_record* b = l.block;
  if (b == nullptr || !fits_32(extent)) return;
  const int32_t x = static_cast<int32_t>(extent);
  if (l.first) {
    b->block_number_word = x;
    l.first = false;
  } else {
    b->block_number_word = std::min(b->block_number_word, x);
  }
}

// One array reference rooted at the subscript node.
void note_reference(const expression_node* root) {
  const expression_node* member = nullptr;
  const expression_node* e = root;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op == op_subscript) {
      e = e->left_node();
    } else if (op == op_paren || op == op_cast || op == op_member) {
      if (op == op_member) member = e;
      e = e->right_node();
    } else {
      break;
    }
  }
  if (e != nullptr && op_is_reference(e->type_of_operation)) {
    const int32_t base = e->right_value();
    int32_t rank = 0;
    bound_pair_list probe;
    // The first call only obtains the rank, which sizes the pair array for the second call.
    // `pairs` owns the storage that `list` points to and must outlive its use.
    sym_get_bounds(base, probe, rank);
    std::vector<bound_pair> pairs(static_cast<std::size_t>(std::max(rank, 0)));
    bound_pair_list list;
    list.count = rank;
    list.pairs = pairs.data();
    if (rank > 0) sym_get_bounds(base, list, rank);
    // The last bound symbols met in this reference and their verdicts.
    int32_t last_lower = -1, last_upper = -1;
    bool lower_ok = false, upper_ok = false;
    int64_t lower_value = 0, upper_value = 0;
    // The outermost subscript node belongs to the last dimension and the left operands lead to
    // earlier ones. For a(i,j) the walk therefore tests j against dimension 2, then i against
    // dimension 1, lowering `d` as it goes.
    int32_t d = std::min(rank, list.count);
    for (const expression_node* x = root; x != nullptr && d > 0;) {
      if (x->type_of_operation == op_paren) {
        x = x->right_node();
        continue;
      }
      if (x->type_of_operation != op_subscript) break;
      const expression_node* subscript = x->right_node();
      const int32_t level = subscript_level(subscript);
      if (level < 1) {
        // No usable index at this level, but arrays may be nested inside: for A(ix(i)) this scan
        // reaches ix(i) and can use the extent of ix. A subscript that did give a level holds no
        // array reference, so it needs no scan.
        scan_expr(subscript);
      } else {
        const bound_pair& p = pairs[static_cast<std::size_t>(d - 1)];
        if (p.lower != last_lower) {
          last_lower = p.lower;
          lower_value = 1;
          lower_ok = p.lower == 0 || bound_known(p.lower, lower_value);
        }
        if (p.upper != last_upper) {
          last_upper = p.upper;
          upper_ok = bound_known(p.upper, upper_value);
          // The reference's own dimension declared with one element (or none) says nothing
          // about the index: C writes `a[]` and a structure's trailing `a[1]` so.
          if (upper_ok && d == rank && upper_value - lower_value + 1 <= 1) upper_ok = false;
        }
        // Both bounds count, so the extent is upper - lower + 1: a dimension declared 0:9 gives 1
        // - 0 + 9 = 10.
        if (lower_ok && upper_ok) note_extent(level, 1 - lower_value + upper_value);
      }
      --d;
      x = x->left_node();
    }
  }
  if (member != nullptr) scan_expr(member->left_node());
}

// Stops at a subscript node and hands the whole reference to note_reference, which calls back here
// for the nested parts. Pushing its operands too would visit the inner nodes of a(i,j) as separate
// references and pair them with the wrong dimensions.
void scan_expr(const expression_node* e) {
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* x = pending.pop();
    const int32_t op = x->type_of_operation;
    if (op == op_subscript) {
      note_reference(x);
      continue;
    }
    if (op_has_right(op) && x->right_node() != nullptr) pending.push(x->right_node());
    if (op_has_left(op) && x->left_node() != nullptr) pending.push(x->left_node());
  }
}

void open_level(statement_record* s) {
  level_entry l;
  l.block = s->block;
  // A loop that already has an estimate when it is opened keeps it as the limit for further
  // extents.
  l.first = s->block != nullptr && s->block->block_number_word == -1;
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(s, index, initial, limit, step);
  if (static_cast<std::size_t>(lx.open) < lx.levels.size()) {
    level_entry& old = lx.levels[static_cast<std::size_t>(lx.open)];
    l.index = index != 0 ? index : old.index;
    old = l;
  } else {
    l.index = index;
    lx.levels.push_back(l);
  }
  ++lx.open;
}

void close_level() {
  if (lx.open > 0) --lx.open;
}

// Follows the statements in lexical order and opens and closes levels as DO and end statements
// pass, so an expression is matched only against the loops around it. The loop's own DO statement
// opens level 1.
void walk_loop_statements(block_record* loop) {
  lx.open = 0;
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    // DO statements are left out of the scan: their expressions are loop controls and are
    // evaluated before the new index takes effect.
    if (s->stmt_expression != nullptr && s->type_of_statement != stmt_kind_do &&
        s->type_of_statement != stmt_kind_do_header3)
      scan_expr(s->stmt_expression);
    switch (s->type_of_statement) {
      case stmt_kind_do:
      case stmt_kind_do_header3:
        open_level(s);
        break;
      case stmt_kind_enddo:
        if (is_loop_block(s->block)) close_level();
        break;
      // With this switch on, a wrapped loop closes at this kind of statement. Openings and
      // closings must balance, or later subscripts would be matched against a loop that has ended.
      case stmt_kind_end_do:
        if (switch_block.buildflow_switch != 0 && s->block != nullptr && s->block->block_kind == block_kind_wrapped_loop)
          close_level();
        break;
      default:
        break;
    }
    if (s == loop->block_last) break;
  }
}

bool extent_qualifies(const block_record* b) {
  const std::uint32_t f = b->feature_flags;
  if ((f & feature_optimize_1) != 0 && (b->block_flags & block_flags_parallel_candidates) != 0) return true;
  return (f & feature_scalaropt_2) != 0 && (b->block_flags & block_flag_entered_from_outside) == 0;
}

// Only the outermost loop of a nest is tested and walked. Its statement walk covers the inner
// loops with levels of their own, so the block walk does not go below it.
void extent_walk(block_record* first) {
  blocks_walk_preorder_pruned(first, [](block_record* b) {
    if (!is_loop_block(b)) return true;
    if (extent_qualifies(b) && b->block_first != nullptr) walk_loop_statements(b);
    return false;
  });
}

// --- Constant trip counts. ---

void constant_trips() {
  for (int32_t n = 1; n <= current_unit_globals.block_count; ++n) {
    block_record* b = block_num_to_ptr(n, true);
    if (!is_loop_block(b) || b->block_first == nullptr) continue;
    int32_t index = 0, count = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(b->block_first, index, initial, limit, step);
    // A missing step is passed on as null. When the count cannot be worked out, the estimate from
    // the array extents stays.
    if (initial != nullptr && limit != nullptr && do_trip_count(initial, limit, step, count))
      b->block_number_word = count;
  }
}

// --- Bound estimates. ---

bool constant_of(const expression_node* e, int64_t& value) {
  int32_t v = 0;
  if (e == nullptr || !expr_constant_value(e, v, 0)) return false;
  value = v;
  return true;
}

// Operator-76 pairs over a named reference become their values.
void take_substituted_values(expression_node*& e) {
  expr_word top;
  top.set_node(e);
  std::vector<expr_word*> pending{&top};
  while (!pending.empty()) {
    expr_word* slot = pending.back();
    pending.pop_back();
    expression_node* x = slot->node();
    if (x == nullptr) continue;
    const int32_t op = x->type_of_operation;
    if (op == op_substituted_pair && expr_base_symbol_deep(x->left_node()) != 0) {
      expression_node* value = x->right_node();
      // The value is detached first, since disposing of the pair would otherwise take it along.
      // The slot is then queued again because the value may itself be a pair.
      x->set_right_node(nullptr);
      expr_dispose(x);
      slot->set_node(value);
      pending.push_back(slot);
      continue;
    }
    if (op_has_left(op) && x->left.node() != nullptr) pending.push_back(x->left_slot());
    if (op_has_right(op) && x->right.node() != nullptr) pending.push_back(x->right_slot());
  }
  e = top.node();
}

// Accepts sums, differences, signs and parentheses over references and constants. A product such
// as 2 * i is refused, so a bound of that form gives no estimate.
bool simple_bound(const expression_node* e) {
  expr_walk_stack<const expression_node*> pending;
  pending.push(e);
  while (!pending.empty()) {
    const expression_node* x = pending.pop();
    if (x == nullptr) continue;
    const int32_t op = x->type_of_operation;
    const bool allowed = (op >= op_ref_use && op <= op_no_form) || op == op_unary_plus || op == op_negate ||
                         op == op_add || op == op_subtract || op == op_default_int_unary2 || op == op_paren ||
                         op == op_constant;
    if (!allowed) return false;
    if (op_is_reference(op) || op == op_constant || op == op_no_form) continue;
    if (op_has_left(op)) pending.push(x->left_node());
    if (op_has_right(op)) pending.push(x->right_node());
  }
  return true;
}

// The innermost loop from B outward whose index is the symbol.
const block_record* find_index_loop(const block_record* b, int32_t symbol) {
  for (; b != nullptr; b = b->block_outer) {
    if (!is_loop_block(b) || b->block_first == nullptr) continue;
    int32_t index = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(b->block_first, index, initial, limit, step);
    if (index == symbol) return b;
  }
  return nullptr;
}

// Index references become the extreme constant of their loop on the side asked for.
void replace_indices(expression_node* e, const block_record* b, bool upper, int32_t direction) {
  expr_walk_stack<expression_node*> pending;
  pending.push(e);
  while (!pending.empty()) {
    expression_node* x = pending.pop();
    if (x == nullptr) continue;
    const int32_t op = x->type_of_operation;
    if (op_is_reference(op)) {
      const block_record* loop = find_index_loop(b, x->right_value());
      if (loop == nullptr) continue;
      int32_t index = 0;
      expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
      do_loop_control(loop->block_first, index, initial, limit, step);
      int32_t sign = 1;
      if (step != nullptr) {
        int64_t c = 0;
        if (!constant_of(step, c)) continue;
        if (c < 0) sign = -1;
      }
      // With i running 1 to 10, the limit in `DO j = 1, i` asks for the upper side with equal
      // signs and takes i's limit, 10. In `DO j = i, 1, -1` the initial value asks for the lower
      // side with opposite signs, and again takes 10, the start of the longest run.
      const expression_node* extreme = (sign == direction) == upper ? limit : initial;
      int64_t v = 0;
      // The extreme has to be constant by itself: an outer loop whose own bound depends on yet
      // another index is not followed further.
      if (!constant_of(extreme, v)) continue;
      const int32_t type = x->type;
      const int32_t shape = x->shape;
      x->type_of_operation = op_constant;
      x->left.clear();
      x->right.clear();
      x->set_left_value(static_cast<int32_t>(v));
      x->type = type;
      x->shape = shape;
      continue;
    }
    if (op == op_constant) continue;
    if (op_has_left(op)) pending.push(x->left_node());
    if (op_has_right(op)) pending.push(x->right_node());
  }
}

// Evaluates a private copy, which is disposed of on both outcomes, so the loop's real controls are
// never changed. `value` is meaningful only when the result is true.
bool bound_value(const expression_node* bound, const block_record* b, bool upper, int32_t direction, int64_t& value) {
  if (bound == nullptr) return false;
  expression_node* copy = expr_copy(bound);
  take_substituted_values(copy);
  bool ok = false;
  if (simple_bound(copy)) {
    replace_indices(copy, b, upper, direction);
    ok = constant_of(copy, value);
  } else if (upper && copy->type_of_operation == op_intrinsic_call && copy->left_value() == 481) {
    // MOD(x, c) stays below c.
    const expression_node* args = copy->right_node();
    const expression_node* second =
        args != nullptr && args->type_of_operation == op_list ? args->right_node() : nullptr;
    int64_t c = 0;
    if (second != nullptr && second->type_of_operation == op_list && constant_of(second->left_node(), c)) {
      // Used for the limit only: MOD(x, 8) counts as 7, whatever x is.
      value = c - 1;
      ok = true;
    }
  }
  expr_dispose(copy);
  return ok;
}

void bound_estimates() {
  blocks_walk_preorder(current_unit_globals.root_block, [](block_record* b) {
    if (!is_loop_block(b) || b->block_first == nullptr) return;
    int32_t index = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(b->block_first, index, initial, limit, step);
    int64_t c = 1;
    if (step != nullptr) {
      if (!constant_of(step, c)) return;
      if (c == 0) {
        // A zero step has no trip count and would divide by zero below, so the loop is marked and
        // left with the estimate it has.
        b->block_flags2 |= block_flag2_not_optimized;
        return;
      }
    }
    const int32_t direction = c >= 0 ? 1 : -1;
    // `hi` is the value of the limit and `lo` that of the initial expression, so for a negative
    // step `lo` is normally the larger one.
    int64_t hi = 0, lo = 0;
    if (!bound_value(limit, b, true, direction, hi) || !bound_value(initial, b, false, direction, lo)) return;
    // Both forms round down after adding one step. 1 to 10 by 3 gives (10 - 1 + 3) / 3 = 4, and 10
    // to 1 by -3 gives (10 - 1 + 3) / 3 = 4. A result of zero or less is not stored, and the
    // earlier estimate remains.
    const int64_t n = c >= 1 ? (hi - lo + c) / c : (lo - hi - c) / (-c);
    if (n > 0 && fits_32(n)) b->block_number_word = static_cast<int32_t>(n);
  });
}

// --- The per-loop settings. ---

void strip_check() {
  for (int32_t n = 1; n <= current_unit_globals.block_count; ++n) {
    block_record* b = block_num_to_ptr(n, true);
    if (!is_loop_block(b) || b->strip_length <= 0) continue;
    // A loop without an estimate keeps its strip length, since -1 never exceeds a positive length.
    // An estimate of 100 against a length of 64 clears it.
    if (b->block_number_word > b->strip_length) b->strip_length = 0;
  }
}

void min_vector_check() {
  blocks_walk_preorder(current_unit_globals.root_block, [](block_record* b) {
    // Unknown counts are skipped, so a block loses its candidacy only on a real estimate: a
    // minimum of 5 with an estimate of 3 clears the flag.
    if (b->block_number_word >= 0 && b->min_vector_length > b->block_number_word)
      b->block_flags &= ~block_flag_vector_candidate;
  });
}

}  // namespace

// Needs the unit's block tree and does nothing without a root block. The walk state is cleared on
// entry and again at the end, so no block pointers of this unit survive into the next run.
void loopblock_extent_phase() {
  lx = loopext_state{};
  if (current_unit_globals.root_block == nullptr) return;
  global_utilities_module_init();
  reset_estimates();
  extent_walk(current_unit_globals.root_block);
  constant_trips();
  bound_estimates();
  strip_check();
  min_vector_check();
  lx = loopext_state{};
}

}  // namespace lor
