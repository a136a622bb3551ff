/*
 * Splits a subscript that runs past the extent of its dimension into a remainder and a carry for
 * the next one, so i + 10*j over an extent of 10 becomes i, with j added to the next subscript.
 * The phase goes through the statements in order, the expression walk finds the references, and
 * each is rebuilt from term lists. A split is kept only if the loops around the statement prove
 * that the remainder stays inside its dimension. The shared state holds the current statement,
 * which the loop search and the replacement of a root expression read, so it has to be set before
 * a walk.
 */
#include "dependence/unlinearize.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "c_types/ctypeutil.hpp"
#include "dependence/tributil.hpp"
#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

constexpr int32_t no_upper_bound = 1000000000;
// Subscripts larger than this stay as written (the term decomposition recurses over the tree).
constexpr int32_t largest_subscript_nodes = 1000;

// A usable entry has its extent in one of two forms: extent_symbol when that is not 0, else the
// number in extent.
struct unlin_dimension_entry {
  bool lower_known = false;
  bool upper_known = false;
  int32_t lower = 0;
  int32_t upper = 0;
  int32_t upper_symbol = 0;
  int32_t extent_symbol = 0;
  int32_t extent = 0;
  bool usable = true;
};

struct unlin_dimensions {
  int32_t rank = 0;
  std::vector<unlin_dimension_entry> entries;  // entries[0] is entry 1
};

struct unlin_state {
  std::vector<std::unique_ptr<unlin_dimensions>> table;  // by symbol number
  statement_record* statement = nullptr;
  bool changed = false;
};
unlin_state ul;

// Has three outcomes: a value; no value but an expression that does not fold; or neither, a plain
// symbol. The caller rejects the second and takes the third as a symbolic bound.
bool bound_value_of(int32_t symbol, int32_t& value, bool& has_value_expression) {
  const symbol_record* r = sym_fetch(symbol);
  has_value_expression = (r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr;
  if ((r->flags & flag_value_known) != 0) {
    value = r->value;
    return true;
  }
  return has_value_expression && expr_constant_value(r->value_expr, value, 0);
}

// Built at the first request and kept for the rest of the phase. The table holds pointers, so a
// returned reference stays valid when a later symbol makes the table grow.
const unlin_dimensions& dimensions_of(int32_t symbol) {
  if (static_cast<std::size_t>(symbol) >= ul.table.size()) ul.table.resize(static_cast<std::size_t>(symbol) + 1);
  std::unique_ptr<unlin_dimensions>& slot = ul.table[static_cast<std::size_t>(symbol)];
  if (slot != nullptr) return *slot;
  slot = std::make_unique<unlin_dimensions>();
  unlin_dimensions& d = *slot;
  int32_t rank = 0;
  bound_pair_list probe;
  sym_get_bounds(symbol, probe, rank);
  if (rank < 1) {
    // No dimensions: one entry that is never split.
    d.rank = 1;
    d.entries.assign(1, unlin_dimension_entry{});
    d.entries[0].usable = false;
    return d;
  }
  std::vector<bound_pair> pairs(static_cast<std::size_t>(rank));
  bound_pair_list list;
  list.count = rank;
  list.pairs = pairs.data();
  sym_get_bounds(symbol, list, rank);
  d.rank = rank;
  d.entries.assign(static_cast<std::size_t>(rank), unlin_dimension_entry{});
  for (int32_t k = 0; k < std::min(rank, list.count); ++k) {
    unlin_dimension_entry& e = d.entries[static_cast<std::size_t>(k)];
    if (k > 0 && !d.entries[static_cast<std::size_t>(k - 1)].usable) e.usable = false;
    if (!e.usable) continue;
    const bound_pair& p = pairs[static_cast<std::size_t>(k)];
    bool has_expression = false;
    // Bound number 0 means that none was given; a missing lower bound counts as 1.
    if (p.lower == 0) {
      e.lower_known = true;
      e.lower = 1;
    } else if (bound_value_of(p.lower, e.lower, has_expression)) {
      e.lower_known = true;
    } else {
      e.usable = false;
      continue;
    }
    if (p.upper == 0) {
      e.upper = no_upper_bound;
      e.usable = false;
      continue;
    }
    if (bound_value_of(p.upper, e.upper, has_expression)) {
      e.upper_known = true;
    } else if (has_expression) {
      e.usable = false;
      continue;
    } else {
      e.upper_symbol = p.upper;
      // A symbolic upper bound needs lower bound 1, because then the extent is the symbol itself:
      // 1..N has N elements, while 0..N has N + 1, which no single symbol stands for.
      e.usable = e.lower_known && e.lower == 1;
    }
    if (!e.usable) continue;
    if (e.upper_known) {
      // Computed in 64 bits: -2000000000..2000000000 has 4000000001 elements, which does not fit,
      // and the dimension is then not split.
      const int64_t extent = static_cast<int64_t>(e.upper) - e.lower + 1;
      if (extent > INT32_MAX || extent < INT32_MIN) {
        e.usable = false;
        continue;
      }
      e.extent = static_cast<int32_t>(extent);
    } else {
      e.extent_symbol = e.upper_symbol;
    }
  }
  std::reverse(d.entries.begin(), d.entries.end());
  return d;
}

// Stops counting just past the limit, so a huge tree costs no more than the limit, and uses its
// own stack instead of recursion.
int32_t node_count(const expression_node* e, int32_t limit) {
  int32_t n = 0;
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty() && n <= limit) {
    const expression_node* x = pending.pop();
    ++n;
    const int32_t op = x->type_of_operation;
    if (op_has_left(op) && x->left.node() != nullptr) pending.push(x->left_node());
    if (op_has_right(op) && x->right.node() != nullptr) pending.push(x->right_node());
  }
  return n;
}

// --- Whether a remainder stays inside its dimension. ---

// The innermost loop around the statement whose index is the symbol.
const block_record* enclosing_index_loop(int32_t symbol, expression_node*& initial, expression_node*& limit,
                                         int32_t& step) {
  const statement_record* s = ul.statement;
  for (const block_record* b = s != nullptr ? s->block : nullptr; b != nullptr; b = b->block_outer) {
    if (!block_kind_is_do_loop(b->block_kind) || b->block_first == nullptr) continue;
    int32_t index = 0;
    expression_node* step_expr = nullptr;
    initial = limit = nullptr;
    do_loop_control(b->block_first, index, initial, limit, step_expr);
    if (index != symbol) {
      initial = limit = nullptr;
      continue;
    }
    step = 1;
    // A step that is not constant is reported as 0. extreme_terms gives up on it, since it cannot
    // tell which end of the loop is the larger.
    if (step_expr != nullptr && !expr_constant_value(step_expr, step, 0)) step = 0;
    return initial != nullptr && limit != nullptr ? b : nullptr;
  }
  return nullptr;
}

dist_term* merge_like_terms(dist_term* list);

// The largest (or smallest) value of the terms (consumed) over the loops around the statement,
// as terms free of their indices; false when that is not found.
bool extreme_terms(dist_term*& list, bool largest) {
  // Merging comes first because terms are replaced one by one: i - i must vanish here, or each i
  // would be sent to a different end of its range.
  list = merge_like_terms(list);
  // A loop's bound can contain the index of an outer loop, so one round is not enough: with j in
  // 1..i and i in 1..N, the largest j becomes i and then N. The limit on rounds ends the search
  // when the bounds keep bringing in indices.
  for (int32_t round = 0; round <= current_unit_globals.max_loop_depth + 1; ++round) {
    bool replaced = false;
    dist_term* out = nullptr;
    while (list != nullptr) {
      dist_term* t = list;
      list = list->next;
      t->next = nullptr;
      expression_node *initial = nullptr, *limit = nullptr;
      int32_t step = 0;
      const bool single = t->factor == nullptr && t->symbols != nullptr && t->symbols->next == nullptr &&
                          t->symbols->exponent == 1;
      if (t->factor != nullptr ||
          (single && enclosing_index_loop(t->symbols->symbol, initial, limit, step) != nullptr && step == 0)) {
        tributil_free_terms(t);
        tributil_free_terms(out);
        tributil_free_terms(list);
        return false;
      }
      // Products and powers of symbols, and symbols that are no enclosing loop's index, stay as
      // they are; they have to cancel against the bound later or the proof fails.
      if (!single || initial == nullptr) {
        out = tributil_add_terms(out, t);
        continue;
      }
      // c * i: the end of i's range that makes the term extreme.
      const bool upper_end = (t->coefficient > 0) == largest;
      // For the largest -2*i with i from 1 to 10, the negative coefficient makes upper_end false,
      // and with step 1 the initial value is chosen: -2.
      const expression_node* end = (step > 0) == upper_end ? limit : initial;
      if (node_count(end, largest_subscript_nodes) > largest_subscript_nodes) {
        tributil_free_terms(t);
        tributil_free_terms(out);
        tributil_free_terms(list);
        return false;
      }
      // Decomposition consumes its expression, so it gets a copy and the loop keeps its own bound.
      expression_node* copy = expr_copy(end);
      dist_term* value = tributil_terms_of_expr(copy);
      dist_term* factor = tributil_new_term();
      factor->coefficient = t->coefficient;
      tributil_free_terms(t);
      out = tributil_add_terms(out, tributil_multiply_terms(factor, value));
      replaced = true;
    }
    list = out;
    if (!replaced) return !tributil_overflowed();
  }
  tributil_free_terms(list);
  return false;
}

// The terms (consumed) with the coefficients of equal monomials without factors added up and
// zero terms dropped.
dist_term* merge_like_terms(dist_term* list) {
  dist_term* out = nullptr;
  dist_term** tail = &out;
  while (list != nullptr) {
    dist_term* t = list;
    list = list->next;
    t->next = nullptr;
    // Terms with a factor pass through unmerged, as their trees are not compared. The others are
    // matched element by element, which works because monomials keep their symbols in ascending
    // order: 2*i, N and -2*i leave N.
    if (t->factor == nullptr) {
      int64_t sum = t->coefficient;
      for (dist_term** p = &list; *p != nullptr;) {
        dist_term* u = *p;
        bool same = u->factor == nullptr;
        const symbol_list_element *a = t->symbols, *b = u->symbols;
        for (; same && a != nullptr && b != nullptr; a = a->next, b = b->next)
          same = a->symbol == b->symbol && a->exponent == b->exponent;
        if (same && a == nullptr && b == nullptr) {
          sum += u->coefficient;
          *p = u->next;
          u->next = nullptr;
          tributil_free_terms(u);
        } else {
          p = &u->next;
        }
      }
      if (sum == 0) {
        tributil_free_terms(t);
        continue;
      }
      if (sum > INT32_MAX || sum < INT32_MIN) {
        // Out of 32 bits: kept apart, which no bound proves.
        t->factor = expr_make_int_constant(0);
      } else {
        t->coefficient = static_cast<int32_t>(sum);
      }
    }
    *tail = t;
    tail = &t->next;
  }
  return out;
}

// Whether the terms (consumed) sum to a constant; its value.
bool constant_sum(dist_term* list, int64_t& value) {
  // After merging, a constant sum is either empty, giving 0, or one term without symbols. On a
  // false return the value means nothing.
  list = merge_like_terms(list);
  value = 0;
  bool ok = true;
  for (const dist_term* t = list; t != nullptr && ok; t = t->next) {
    ok = t->factor == nullptr && t->symbols == nullptr;
    value += t->coefficient;
  }
  tributil_free_terms(list);
  return ok;
}

// extreme(R) - bound as a constant: whether it is at most 0 (largest) or at least 0 (smallest).
bool bounded_by(const dist_term* remainder, bool largest, dist_term* bound) {
  // Works on a copy because the caller asks about both ends and then still needs the remainder;
  // the bound is consumed on either path. For i in 1..N against an upper bound of N the difference
  // is N - N = 0, which is accepted, while i + 1 leaves 1 and is refused. A symbol left over means
  // unproved.
  dist_term* r = tributil_copy_terms(remainder, false);
  if (!extreme_terms(r, largest)) {
    tributil_free_terms(bound);
    return false;
  }
  dist_term* minus = tributil_new_term();
  minus->coefficient = -1;
  int64_t difference = 0;
  const bool known = constant_sum(tributil_add_terms(r, tributil_multiply_terms(minus, bound)), difference) &&
                     !tributil_overflowed();
  return known && (largest ? difference <= 0 : difference >= 0);
}

bool remainder_inside(const dist_term* remainder, const unlin_dimension_entry& e) {
  dist_term* lower = tributil_new_term();
  lower->coefficient = e.lower;
  if (!bounded_by(remainder, false, lower)) return false;
  dist_term* upper = tributil_new_term();
  // A symbolic extent comes only with lower bound 1, so the symbol is also the upper bound. For a
  // constant one, lower 0 and extent 10 give 9.
  if (e.extent_symbol != 0) {
    upper->coefficient = 1;
    upper->symbols = tributil_new_symbol_element(e.extent_symbol);
  } else {
    upper->coefficient = static_cast<int32_t>(static_cast<int64_t>(e.lower) + e.extent - 1);
  }
  return bounded_by(remainder, true, upper);
}

bool split_is_useful(const dist_term* remainder, const dist_term* carry) {
  // 10*j over an extent of 10 leaves no remainder, and i + 10 gives a carry of just 1; neither is
  // worth a split on its own account. A position that has received a carry is not held to this.
  if (carry == nullptr || remainder == nullptr) return false;
  return !(carry->coefficient == 1 && carry->factor == nullptr && carry->symbols == nullptr);
}

void free_positions(std::vector<expression_node*>& positions) {
  for (expression_node*& p : positions) expr_dispose(p);
}

// Rewrites the reference at `node` (its parent, or nil for the statement's expression). Whether
// it changed.
bool rewrite_reference(expression_node* node, int32_t symbol, expression_node* parent) {
  const unlin_dimensions& dims = dimensions_of(symbol);
  const int32_t n = dims.rank;
  const bool row_major = (sym_fetch(symbol)->flags & flag_row_major) != 0;
  std::vector<expression_node*> positions;
  int32_t reference_kind = op_ref_use;
  // Collects the subscripts from the outermost node down to the reference. They are copies, so
  // every way out before the replacement leaves the statement's tree untouched.
  for (const expression_node* x = node;;) {
    const int32_t op = x->type_of_operation;
    if (op >= op_ref_use && op <= op_ref_read) {
      reference_kind = op;
      break;
    }
    if (op != op_subscript || expr_is_pointer_subscript(x) || static_cast<int32_t>(positions.size()) >= n ||
        node_count(x->right_node(), largest_subscript_nodes) > largest_subscript_nodes) {
      free_positions(positions);
      return false;
    }
    positions.push_back(expr_copy(x->right_node()));
    x = x->left_node();
  }
  // In C order a reference with fewer subscripts is a row, not an element: its positions would
  // not be its dimensions.
  if (row_major && static_cast<int32_t>(positions.size()) != n) {
    free_positions(positions);
    return false;
  }
  // The outermost node holds the last subscript. Row-major order wants that one at position 1,
  // where the subscript varies fastest; column-major order wants the first one there.
  if (!row_major) std::reverse(positions.begin(), positions.end());
  // Positions for which the reference has no subscript are nil and can still receive a carry.
  positions.resize(static_cast<std::size_t>(n), nullptr);
  tributil_clear_overflow();
  bool changed = false;
  dist_term* carry = nullptr;
  // Traced for i + 10*j with i in 1..10 and an extent of 10: the split gives remainder i and carry
  // j, the remainder lies within 1..10 and stays, and the next round adds j to its subscript, or
  // to the lower bound when there is none. With lower bound 1 the pair is i and j + 1.
  for (int32_t d = 1; d <= n; ++d) {
    const unlin_dimension_entry& e = dims.entries[static_cast<std::size_t>(d - 1)];
    // A pending carry must be placed even where the dimension cannot be split; without one, such a
    // dimension or the last one ends the work.
    if ((!e.usable && carry == nullptr) || (d == n && carry == nullptr)) break;
    expression_node*& slot = positions[static_cast<std::size_t>(d - 1)];
    // Has to be read before the decomposition, which clears the slot.
    const bool had_subscript = slot != nullptr;
    dist_term* t = tributil_terms_of_expr(slot);
    bool received = false;
    if (carry != nullptr) {
      if (t == nullptr) {
        expression_node* lower = unlin_lower_bound(symbol, d);
        t = tributil_terms_of_expr(lower);
      }
      t = tributil_add_terms(t, carry);
      carry = nullptr;
      changed = true;
      received = true;
    }
    dist_term* remainder = t;
    if (t != nullptr && d < n && e.usable) {
      // The split consumes the list, so this copy is what the position falls back to when the
      // remainder is not proved inside.
      dist_term* kept = tributil_copy_terms(t, false);
      if (e.extent_symbol != 0) {
        tributil_split_by_symbol(t, e.extent_symbol, remainder, carry);
      } else if (e.extent >= 2) {
        tributil_split_by_constant(t, e.extent, remainder, carry);
      }
      // The split stands only where the remainder stays inside its dimension.
      if ((split_is_useful(remainder, carry) || received) && remainder_inside(remainder, e) &&
          !tributil_overflowed()) {
        tributil_free_terms(kept);
        if (carry != nullptr) changed = true;
      } else {
        tributil_free_terms(remainder);
        tributil_free_terms(carry);
        remainder = kept;
      }
    }
    // An empty list would turn into the constant 0, so a position that had no subscript and got no
    // carry has to stay nil.
    if (!had_subscript && !received) continue;
    slot = tributil_expr_of_terms(remainder);
  }
  tributil_free_terms(carry);
  // The overflow mark was cleared for this reference alone; once it is set, the coefficients
  // cannot be relied on and the whole rewrite is dropped.
  if (!changed || tributil_overflowed()) {
    free_positions(positions);
    return false;
  }
  expression_node* result = expr_make_symref(symbol, reference_kind);
  if (row_major) {
    for (int32_t d = n; d >= 1 && positions[static_cast<std::size_t>(d - 1)] != nullptr; --d)
      result = expr_make_op(result, op_subscript, positions[static_cast<std::size_t>(d - 1)]);
  } else {
    for (int32_t d = 1; d <= n && positions[static_cast<std::size_t>(d - 1)] != nullptr; ++d)
      result = expr_make_op(result, op_subscript, positions[static_cast<std::size_t>(d - 1)]);
  }
  // The subscript trees now belong to the result, so the positions let go of them.
  for (expression_node*& p : positions) p = nullptr;
  upcall::simplify_expr(result, 0, 0x7ffff);
  if (parent == nullptr) {
    expression_node* old = ul.statement->stmt_expression;
    ul.statement->stmt_expression = result;
    expr_dispose(old);
  } else if (op_has_left(parent->type_of_operation) && parent->left.node() == node) {
    parent->set_left_node(result);
    expr_free_tree(node);
  } else if (op_has_right(parent->type_of_operation) && parent->right.node() == node) {
    parent->set_right_node(result);
    expr_free_tree(node);
  } else {
    ir_internal_error("parent operator without child");
  }
  return true;
}

// The node placed where `node` stood (itself when unchanged).
expression_node* child_at(expression_node* parent, bool was_left) {
  if (parent == nullptr) return ul.statement->stmt_expression;
  return was_left ? parent->left_node() : parent->right_node();
}

void walk_expr(expression_node* root) {
  struct item {
    expression_node* node;
    expression_node* parent;
    bool left;
  };
  // A reference is rewritten before its subscripts are put on the stack. Pending items therefore
  // do not point into the tree that a rewrite frees, and a reference nested in a subscript is met
  // in its new place.
  std::vector<item> pending;
  if (root != nullptr) pending.push_back({root, nullptr, false});
  while (!pending.empty()) {
    item it = pending.back();
    pending.pop_back();
    expression_node* e = it.node;
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) continue;
    if (op == op_subscript) {
      const expression_node* base = expr_base_reference_node(e);
      if (base != nullptr) {
        Lqqmrk();
        const bool changed = rewrite_reference(e, base->right_value(), it.parent);
        heap_release();
        if (changed) {
          ul.statement->stmt_flags |= stmt_flag_restructured;
          // The old node is gone after a change, so the new one is read back from the parent's
          // slot.
          e = child_at(it.parent, it.left);
        }
      }
      // The subscripts down the reference's chain, each with its subscript node as parent.
      for (expression_node* x = e; x != nullptr;) {
        const int32_t xo = x->type_of_operation;
        if (xo == op_subscript) {
          if (x->right.node() != nullptr) pending.push_back({x->right_node(), x, false});
          x = x->left_node();
        } else if (xo == op_member) {
          x = x->left_node();
        } else {
          break;
        }
      }
      continue;
    }
    if (op_has_left(op) && e->left.node() != nullptr) pending.push_back({e->left_node(), e, true});
    if (op_has_right(op) && e->right.node() != nullptr) pending.push_back({e->right_node(), e, false});
  }
}

// unlin_phase pushes for these kinds and pops for those of is_loop_closer, so a kind added to one
// list needs its partner in the other, or later closers take the wrong block.
bool is_loop_opener(int32_t kind) {
  switch (kind) {
    case stmt_kind_do:
    case stmt_kind_forall:
    case stmt_kind_forall2:
    case stmt_kind_doall:
    case stmt_kind_cloop:
    case stmt_kind_doacross:
    case stmt_kind_do_reduction:
    case stmt_kind_do_recurrence:
    case stmt_kind_do_header3:
    case stmt_kind_do_while:
      return true;
    default:
      return false;
  }
}

bool is_loop_closer(int32_t kind) {
  switch (kind) {
    case stmt_kind_enddo:
    case stmt_kind_end_forall:
    case stmt_kind_end_doall:
    case stmt_kind_endcloop:
    case stmt_kind_end_doacross:
    case stmt_kind_end_do_reduction:
    case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do:
      return true;
    default:
      return false;
  }
}

}  // namespace

expression_node* unlin_lower_bound(int32_t symbol, int32_t position) {
  int32_t rank = 0;
  bound_pair_list probe;
  sym_get_bounds(symbol, probe, rank);
  if (rank < 1) return expr_make_int_constant(1);
  std::vector<bound_pair> pairs(static_cast<std::size_t>(rank));
  bound_pair_list list;
  list.count = rank;
  list.pairs = pairs.data();
  sym_get_bounds(symbol, list, rank);
  const bool row_major = (sym_fetch(symbol)->flags & flag_row_major) != 0;
  // In row-major order position 1 is the last pair: with rank 3 it maps to pair 3 + 1 - 1 = 3.
  const int32_t pair = row_major ? rank + 1 - position : position;
  if (pair < 1 || pair > list.count) return expr_make_int_constant(1);
  const int32_t lower = pairs[static_cast<std::size_t>(pair - 1)].lower;
  if (lower == 0) return expr_make_int_constant(1);
  const symbol_record* r = sym_fetch(lower);
  // The result is always a new tree that the caller owns, hence the copy of the symbol's value.
  if ((r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr) return expr_copy(r->value_expr);
  return expr_make_symref(lower, op_ref_use);
}

void unlin_phase() {
  ul = unlin_state{};
  if (sym_count() < 1 || current_unit_globals.max_loop_depth < 1) return;
  Lqqmrk();
  // The registries must exist before the first term is made. At the end they are released and the
  // mark is taken back, so the next run registers them anew.
  tributil_module_init();
  std::vector<block_record*> open_loops;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable && s->stmt_expression != nullptr) {
      ul.statement = s;
      current_unit_globals.current_statement = s;
      walk_expr(s->stmt_expression);
    }
    if (is_loop_opener(kind)) {
      // A nil block is pushed too, which keeps the stack in step with the closers; the nil is
      // tested for after the pop.
      open_loops.push_back(s->block);
    } else if (is_loop_closer(kind) && !open_loops.empty()) {
      block_record* b = open_loops.back();
      open_loops.pop_back();
      if (b != nullptr) b->block_flags2 &= ~block_flag2_estimate_unusable;
    }
  }
  tributil_free_lists();
  tributil_set_initialised(false);
  ul = unlin_state{};
  heap_release();
}

}  // namespace lor
