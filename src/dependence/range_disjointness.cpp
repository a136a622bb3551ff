// The range test over the index expressions of the pair set up last: extremes of each subscript
// over sets of loops from the loops' monotonicity classes, the two disjointness proofs, the search
// for a loop order in which they succeed, and the vector list of the levels so proven.
#include "dependence/range_disjointness.hpp"

#include <algorithm>
#include <utility>

#include "dependence/address_taken.hpp"
#include "dependence/atom_piles.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/reference_atoms.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/newderiv_facts.hpp"

namespace lor {
namespace {

// Result of the last test. dep_range_vectors hands out a reference to this list, so its content
// changes with the next dep_range_test or rangetest_direction_vectors call.
struct range_state {
  std::vector<std::uint32_t> vectors;
};
range_state rs;

// Bounds facts nest deeper than any loop nest; a deeper bound chain is left open.
constexpr int32_t rewrite_depth_limit = 16;

// A tree owned by the caller's scope.
struct owned {
  expression_node* e = nullptr;
  owned() = default;
  explicit owned(expression_node* x) : e(x) {}
  owned(const owned&) = delete;
  owned& operator=(const owned&) = delete;
  ~owned() { expr_dispose(e); }
  // Gives the tree to the caller and leaves null behind, so that the destructor does not dispose
  // of a tree that now belongs to another one.
  expression_node* release() { return std::exchange(e, nullptr); }
  // The old tree goes first, so x must not be a part of the tree held here.
  void reset(expression_node* x) {
    expr_dispose(e);
    e = x;
  }
};

// A negative region level counts as 0.
int32_t region_level() { return std::max(dep_arcs().region_level, 0); }

// Types 11 to 16 are kept for constants built next to the expression; another type, or a null
// tree, gives type 14.
int32_t int_type(const expression_node* e) {
  return e != nullptr && e->type >= 11 && e->type <= 16 ? e->type : 14;
}

expression_node* hashed(expression_node* e) {
  if (e != nullptr) alg_rehash_tree(e);
  return e;
}

// Takes the tree over and gives back the normalised one. The cell refers to the local pointer, so
// the root itself may be replaced: callers must go on with the returned pointer, not with the one
// they passed.
expression_node* normalised(expression_node* e) {
  if (e == nullptr) return nullptr;
  alg_rehash_tree(e);
  alg_normalize_expr(alg_cell(e), range_disjointness_context);
  return e;
}

// The operands become part of the new tree. An operand needed twice has to be copied first, as
// trip_count_at does with the step.
expression_node* make(expression_node* left, int32_t op, expression_node* right) {
  return hashed(expr_make_op(left, op, right));
}

bool is_constant(const expression_node* e, int32_t value) {
  int32_t v = 0;
  return e != nullptr && indexexpr_constant_value(e, v) && v == value;
}

// Whether the tree holds an infinity (of the sign, or of any sign with `any`).
bool holds_infinity(const expression_node* e, bool any, int32_t sign = 0) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  // Sign 0 stands for a value that is not known at all; signs 1 and -1 are the open upper and
  // lower ends that extreme produces.
  if (op == op_infinity) return any || e->left.value() == sign;
  return (op_has_left(op) && holds_infinity(e->left_node(), any, sign)) ||
         (op_has_right(op) && holds_infinity(e->right_node(), any, sign));
}

// The operators whose value follows from their operands' values alone.
bool arithmetic_operator(int32_t op) {
  switch (op) {
    case op_unary_plus:
    case op_negate:
    case op_add:
    case op_subtract:
    case op_multiply:
    case op_divide:
    case op_power:
    case op_mod:
    case op_paren:
    case op_interval:
      return true;
    default:
      return false;
  }
}

// Declared early because the rewriting is mutually recursive: a loop index brings in the loop's
// lower bound and step, which may hold outer loop indexes themselves. The depth counts these bound
// chains, not the height of the tree.
expression_node* rewrite_at(const expression_node* e, int32_t depth);

// The lower bound, the step and the trip count of a loop in iteration form.
expression_node* loop_lower(const loop_bound_record& r, int32_t depth) {
  return r.lower_index != nullptr ? rewrite_at(r.lower_index, depth + 1) : nullptr;
}
// Null stands for a step of 1, whether it is written or absent; callers then leave out the
// multiplication and the division.
expression_node* loop_step(const loop_bound_record& r, int32_t depth) {
  if (r.step_index == nullptr || is_constant(r.step_index, 1)) return nullptr;
  return rewrite_at(r.step_index, depth + 1);
}

// Null when a bound is absent or the bound chain is too deep; rewrite_at turns that into an
// infinity of sign 0. For lower 3, upper 11 and step 4 the result is (11 - 3 + 4) / 4 = 3, the
// iterations 3, 7 and 11.
expression_node* trip_count_at(const block_record* loop, int32_t depth) {
  const loop_bound_record* r = loop_bound_record_of(loop);
  if (r == nullptr || r->lower_index == nullptr || r->upper_index == nullptr || depth > rewrite_depth_limit)
    return nullptr;
  expression_node* upper = rewrite_at(r->upper_index, depth + 1);
  expression_node* step = loop_step(*r, depth);
  if (step != nullptr) {
    // (upper - lower + step) / step
    expression_node* span = make(make(upper, op_subtract, loop_lower(*r, depth)), op_add, expr_copy(step));
    return normalised(make(span, op_divide, step));
  }
  // With a lower bound of 1 and a step of 1, upper - 1 + 1 is the upper bound itself, so no tree
  // is built for it.
  if (is_constant(r->lower_index, 1)) return normalised(upper);
  expression_node* one = alg_make_node(1, int_type(upper));
  return normalised(make(make(upper, op_subtract, loop_lower(*r, depth)), op_add, one));
}

// The index of a loop as lower + step * iteration number.
expression_node* index_in_iterations(block_record* loop, int32_t depth) {
  // The counter runs from 0, which is why extreme puts in 0 for the first iteration and trip count
  // - 1 for the last. With lower 3 and step 4 the index is 3 + 4 * counter, so counter 2 gives 11.
  const loop_bound_record* r = loop_bound_record_of(loop);
  if (r == nullptr || r->lower_index == nullptr || depth > rewrite_depth_limit) return alg_make_infinity(0);
  expression_node* counter = alg_make_ci_node(loop);
  expression_node* step = loop_step(*r, depth);
  if (step != nullptr) counter = make(step, op_multiply, counter);
  return make(loop_lower(*r, depth), op_add, counter);
}

expression_node* rewrite_at(const expression_node* e, int32_t depth) {
  if (e == nullptr) return nullptr;
  // The work is done on a copy; the index expression passed in stays as it is and the caller owns
  // the result.
  expression_node* copy = alg_copy_rehashed(e);
  alg_post_order_cells(alg_cell(copy), true, [&](alg_cell cell, expression_node* n) {
    const int32_t op = n->type_of_operation;
    expression_node* replacement = nullptr;
    // A scalar that the region leaves alone stays in the tree as a symbol, so that equal symbols
    // on the two sides of a comparison can cancel out.
    if (op_is_reference(op)) {
      // A scalar the region may change has no value the test can use.
      if (rangetest_scalar_may_change(n->right_value())) replacement = alg_make_infinity(0);
    } else if (op == op_loop_sdi) {
      replacement = index_in_iterations(n->left_block(), depth);
    } else if (op == op_tripcount || op == op_raw_tripcount) {
      replacement = trip_count_at(n->left_block(), depth);
      if (replacement == nullptr) replacement = alg_make_infinity(0);
    } else if (op == op_loop_index || op == op_constant || op == op_infinity || arithmetic_operator(op)) {
      return;
    } else {
      // An array element, a call, a member: values the test cannot follow.
      replacement = alg_make_infinity(0);
    }
    if (replacement == nullptr) return;
    // The replacement has been built from the old node's block by now, so the old node can be
    // disposed of once the cell holds the new tree.
    expression_node* old = n;
    cell.set(replacement);
    expr_dispose(old);
  });
  // The replaced operands make the hashes of the nodes above them stale, hence the rehash of the
  // whole copy.
  return hashed(copy);
}

// A list of the loops of both nests, the common ones first, then each reference's own.
rangetest_nest joined(const rangetest_nest& a, const rangetest_nest& b) {
  rangetest_nest out = a;
  for (int32_t k = 0; k < b.count; ++k)
    if (!out.holds(b.loops[k])) out.push(b.loops[k]);
  return out;
}

// The deepest loop of a list.
block_record* innermost(const rangetest_nest& s) {
  // Null for an empty list, so a caller that needs a block must provide for that case, as
  // consecutive_disjoint does.
  block_record* best = nullptr;
  for (int32_t k = 0; k < s.count; ++k)
    if (best == nullptr || s.loops[k]->block_depth > best->block_depth) best = s.loops[k];
  return best;
}

bool increasing_class(int32_t c) { return c == mono_nondecreasing || c == mono_increasing; }
bool decreasing_class(int32_t c) { return c == mono_nonincreasing || c == mono_decreasing; }

// Turns the direction around and keeps the strictness; invariant and the two unknown classes stay
// as they are.
int32_t reversed_class(int32_t c) {
  switch (c) {
    case mono_nondecreasing: return mono_nonincreasing;
    case mono_nonincreasing: return mono_nondecreasing;
    case mono_decreasing: return mono_increasing;
    case mono_increasing: return mono_decreasing;
    default: return c;
  }
}

}  // namespace

// The class a subscript keeps in one loop after the counter of another loop was replaced by a
// bound that itself has a class in the first loop. Matching directions survive but lose their
// strictness, opposite ones give unknown. In i + j with j running to n - i, the subscript rises
// with i but the last j falls with i, so the result is unknown, although the sum is in fact
// constant.
int32_t rangetest_weaken_classes(int32_t own, int32_t bound) {
  const bool unknown = bound == mono_no_step || bound == mono_unknown;
  if (increasing_class(own)) {
    if (unknown) return bound;
    return decreasing_class(bound) ? mono_unknown : mono_nondecreasing;
  }
  if (decreasing_class(own)) {
    if (unknown) return bound;
    return increasing_class(bound) ? mono_unknown : mono_nonincreasing;
  }
  // A subscript that did not depend on the loop takes over the direction of the bound, in its weak
  // form.
  if (own == mono_invariant) {
    if (unknown || bound == mono_invariant) return bound;
    return increasing_class(bound) ? mono_nondecreasing : mono_nonincreasing;
  }
  return own;
}

namespace {

// One subscript of the test: its index expression, its nest, and whether its classes are cached.
struct side {
  const expression_node* e = nullptr;
  const rangetest_nest* nest = nullptr;
  // False for the exponents of power subscripts: the cache is keyed by the index expression of a
  // whole subscript, and an exponent is just an operand of one.
  bool cached = true;
};

int32_t class_of(const side& s, block_record* loop) {
  return s.cached ? rangetest_cached_monotonicity(s.e, loop, *s.nest) : rangetest_monotonicity(s.e, loop, *s.nest);
}

// The extreme value of the side over the loops of its nest outside the common list and over the
// common loops of `over`; see rangetest_minimum.
expression_node* extreme(const side& s, const rangetest_nest& over, const rangetest_nest& common, bool maximum,
                         const block_record* class_loop, int32_t* loop_class) {
  // Works from the inside out: each counter to be eliminated is replaced by its first or last
  // iteration, whichever gives the extreme. Common loops outside `over` keep their counters, so
  // the result is an expression in those loops. The caller owns it.
  const rangetest_nest& own = *s.nest;
  struct slot {
    block_record* loop;
    int32_t mono;
  };
  // The classes of the loops not yet replaced. They must be updated after a substitution, because
  // a trip count that is put in may depend on the loops still on the pile.
  std::vector<slot> pile;
  for (int32_t k = 0; k < over.count; ++k) pile.push_back({over.loops[k], class_of(s, over.loops[k])});
  for (int32_t k = 0; k < own.count; ++k)
    if (!over.holds(own.loops[k])) pile.push_back({own.loops[k], class_of(s, own.loops[k])});
  auto find = [&](const block_record* loop) -> slot* {
    for (slot& p : pile)
      if (p.loop == loop) return &p;
    return nullptr;
  };
  owned x(normalised(rangetest_rewrite(s.e)));
  bool open = false;
  auto substitute = [&](block_record* loop) {
    slot* p = find(loop);
    const int32_t mono = p != nullptr ? p->mono : mono_unknown;
    const bool rising = increasing_class(mono), falling = decreasing_class(mono);
    // Without a known direction neither end of the loop is sure to give the extreme. The result
    // becomes the infinity on the far side, with which max_below_min cannot succeed, and the walk
    // ends.
    if (!rising && !falling && mono != mono_invariant) {
      x.reset(alg_make_infinity(maximum ? 1 : -1));
      open = true;
      return;
    }
    // The first iteration gives the smallest value of a rising subscript, the last the largest.
    const bool last = mono != mono_invariant && (rising == maximum);
    owned value;
    if (last) {
      expression_node* trip = rangetest_trip_count(loop);
      if (trip == nullptr || holds_infinity(trip, true)) {
        expr_dispose(trip);
        x.reset(alg_make_infinity(maximum ? 1 : -1));
        open = true;
        return;
      }
      // The last value of a counter that starts at 0; a trip count of 10 gives 9.
      value.reset(normalised(make(trip, op_subtract, alg_make_node(1, int_type(trip)))));
    } else {
      value.reset(alg_make_node(0, int_type(x.e)));
    }
    owned counter(alg_make_ci_node(loop));
    alg_substitute_var(alg_cell(x.e), counter.e, value.e);
    x.e = normalised(x.e);
    if (p != nullptr) p->mono = mono_no_step, p->loop = nullptr;  // taken off the pile
    // The counter had no influence on the value, so the classes in the other loops stay,
    // strictness included.
    if (mono == mono_invariant) return;
    for (slot& q : pile) {
      if (q.loop == nullptr) continue;
      // The first iteration is the constant 0, which no other loop changes. The last one is trip
      // count - 1, which may vary with an outer loop in a triangular nest.
      int32_t bound = last ? rangetest_monotonicity(value.e, q.loop, own) : mono_invariant;
      // A falling subscript turns the bound's movement around: if the last j grows with i, then 10
      // - j at that end shrinks with i.
      if (falling) bound = reversed_class(bound);
      q.mono = rangetest_weaken_classes(q.mono, bound);
    }
  };
  // Innermost first, because the trip count of an inner loop may bring in counters of outer loops,
  // which the later substitutions then remove. The reference's own loops are expected inside the
  // common ones, so the walk stops at the first common loop.
  for (int32_t k = own.count - 1; k >= 0 && !open; --k) {
    if (common.holds(own.loops[k])) break;
    substitute(own.loops[k]);
  }
  for (int32_t k = common.count - 1; k >= 0 && !open; --k)
    if (over.holds(common.loops[k])) substitute(common.loops[k]);
  // The class left after all substitutions, not the one of the original subscript. It is unknown
  // if the walk ended open or the loop itself was replaced.
  if (loop_class != nullptr) {
    const slot* p = find(class_loop);
    *loop_class = open ? mono_unknown : p != nullptr ? p->mono : mono_unknown;
  }
  return x.release();
}

// The comparison of the largest value of a over `over` with the smallest of b.
bool max_below_min(const side& a, const side& b, const rangetest_nest& over, const rangetest_nest& common,
                   block_record* block) {
  // The comparison must be strict, since ranges that share one value are not disjoint. For i from
  // 1 to 10 the largest i is 1 + 9 = 10 and the smallest i + 10 is 1 + 0 + 10 = 11, so the proof
  // succeeds.
  owned high(extreme(a, over, common, true, nullptr, nullptr));
  owned low(extreme(b, over, common, false, nullptr, nullptr));
  return rangetest_compare(high.e, low.e, block, joined(*a.nest, *b.nest)) == range_cmp_less;
}

bool ranges_disjoint(const side& a, const side& b, const rangetest_nest& over, const rangetest_nest& common) {
  // One range may lie below the other either way round, so both orders are tried.
  block_record* block = innermost(over);
  return max_below_min(a, b, over, common, block) || max_below_min(b, a, over, common, block);
}

// Which iteration to compare with, from the class the minimum keeps in the loop: 1 the next, 2
// the previous, 3 either, 0 none.
int32_t neighbour_choices(int32_t mono) {
  if (increasing_class(mono)) return 1;
  if (decreasing_class(mono)) return 2;
  return mono == mono_invariant ? 3 : 0;
}

bool consecutive_disjoint(const side& a, const side& b, block_record* loop, const rangetest_nest& over,
                          const rangetest_nest& common) {
  // Proves that the loop carries no dependence although the ranges over the whole loop may
  // overlap. The loop must not be in `over`: its counter has to stay free in the extremes. For 2 *
  // i and 2 * i + 1 from i = 1 the checks are 2 + 2c < 5 + 2c and 3 + 2c < 4 + 2c, and both hold.
  // For i and i + 1 the second check is 2 + c < 2 + c, and the proof fails.
  const int32_t ca = class_of(a, loop), cb = class_of(b, loop);
  const bool up = (increasing_class(ca) || ca == mono_invariant) && (increasing_class(cb) || cb == mono_invariant);
  const bool down = (decreasing_class(ca) || ca == mono_invariant) && (decreasing_class(cb) || cb == mono_invariant);
  if (!up && !down) return false;
  // With no inner loops to run over, the tested loop itself is the place of the comparison.
  block_record* block = over.count > 0 ? innermost(over) : loop;
  const rangetest_nest both = joined(*a.nest, *b.nest);
  // Each order: the first reference's largest value in one iteration against the second's
  // smallest in the neighbouring iteration. Both must look the same way: together they then cover
  // every pair of different iterations.
  owned high[2], low[2];
  int32_t choices = 3;
  const side* firsts[2] = {&a, &b};
  const side* seconds[2] = {&b, &a};
  for (int k = 0; k < 2; ++k) {
    high[k].reset(extreme(*firsts[k], over, common, true, nullptr, nullptr));
    int32_t mono = mono_unknown;
    low[k].reset(extreme(*seconds[k], over, common, false, loop, &mono));
    // The neighbouring iteration is enough because the minimum is monotonic in the loop: if it
    // already lies above the maximum one iteration away, it does so further away too. The mask
    // keeps the directions for which this holds in both orders.
    choices &= neighbour_choices(mono);
  }
  if (choices == 0) return false;
  const int32_t step = (choices & 1) != 0 ? 1 : -1;
  for (int k = 0; k < 2; ++k) {
    owned counter(alg_make_ci_node(loop));
    owned next(make(alg_make_ci_node(loop), step > 0 ? op_add : op_subtract, alg_make_node(1, counter.e->type)));
    // Only the smallest value is moved to the neighbouring iteration; the largest stays in the
    // current one, so the comparison spans two different iterations.
    alg_substitute_var(alg_cell(low[k].e), counter.e, next.e);
    low[k].e = normalised(low[k].e);
    if (rangetest_compare(high[k].e, low[k].e, block, both) != range_cmp_less) return false;
  }
  return true;
}

// The loop's place in its nest is fixed: the search does not move loops past it.
bool place_fixed(const block_record* loop) {
  const loop_bound_record* r = loop_bound_record_of(loop);
  return r != nullptr && r->fixed_mark;
}

std::uint32_t order_loops(const rangetest_nest& common, const std::uint32_t* level_sets, const side& a,
                          const side& b) {
  // Bit k stands for common loop k, counted from 1 at the outermost; bit 0 stays unused. A set bit
  // means that the loop carries no dependence in the order found.
  std::uint32_t mask = 0;
  std::vector<block_record*> order;  // outermost of the order first
  std::vector<block_record*> marked;
  auto is_marked = [&](const block_record* l) { return std::find(marked.begin(), marked.end(), l) != marked.end(); };
  // The loops that lie inside position j of the order, with `first` added if given: the loops the
  // extremes have to run over at that position.
  auto from = [&](std::size_t j, block_record* first) {
    rangetest_nest s;
    if (first != nullptr) s.push(first);
    for (std::size_t i = j; i < order.size(); ++i) s.push(order[i]);
    return s;
  };
  // From the innermost common loop outwards, so that the order already holds the inner loops when
  // an outer one looks for its place.
  for (int32_t k = common.count; k >= 1; --k) {
    block_record* loop = common.loops[k - 1];
    const std::uint32_t set = level_sets[k];
    // With neither "<" nor ">" left at this level there is nothing for the loop to carry, so it
    // counts as proven without a test.
    if ((set & (dep_dir_less | dep_dir_greater)) == 0) {
      mask |= 1u << k;
      order.push_back(loop);
      marked.push_back(loop);
      continue;
    }
    if (place_fixed(loop)) {
      order.insert(order.begin(), loop);
      continue;
    }
    std::size_t j = 0;
    bool proven = false;
    for (;;) {
      if (ranges_disjoint(a, b, from(j, loop), common) || consecutive_disjoint(a, b, loop, from(j, nullptr), common)) {
        proven = true;
        break;
      }
      // The loop goes inside the next one when that one carries nothing with this one free.
      if (j < order.size() && !is_marked(order[j]) && consecutive_disjoint(a, b, order[j], from(j + 1, loop), common)) {
        ++j;
        continue;
      }
      break;
    }
    if (proven) {
      mask |= 1u << k;
      marked.push_back(loop);
    }
    // Position j is where the search stopped, whether or not the proof succeeded; an unproven loop
    // still takes part in the order for the loops after it.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(j), loop);
  }
  return mask;
}

std::uint32_t without(std::uint32_t v, int32_t level, std::uint32_t dirs) {
  v &= ~dep_level_bits(level, dirs);
  // The same iteration needs "=" at this level, so that bit cannot outlive the direction.
  if ((dirs & dep_dir_equal) != 0) v &= ~dep_dir_same_iteration;
  return v;
}

// Only "=" at every tested level.
bool equal_only(std::uint32_t v, int32_t base, int32_t n) {
  for (int32_t l = base; l < base + n; ++l)
    if (dep_level_dirs(v, l) != dep_dir_equal) return false;
  return true;
}

}  // namespace

bool rangetest_scalar_may_change(int32_t symbol) {
  // A store of the region, through a pointer included (the atoms of every target it may reach), an
  // address that may be taken, or a call that may reach a variable outliving the call.
  if (dep_symbol_write_atoms(symbol) != nullptr || ptr_symbol_is_address_taken(symbol)) return true;
  return dep_graph().call_items > 0 && newderiv_symbol_unsafe(symbol);
}

expression_node* rangetest_rewrite(const expression_node* e) { return rewrite_at(e, 0); }

expression_node* rangetest_trip_count(const block_record* loop) { return trip_count_at(loop, 0); }

// Takes the tree over and replaces the counters of the nest by the intervals 0 to trip count - 1.
// The innermost comes first, since its trip count may bring in outer counters that later rounds
// bound.
expression_node* rangetest_bound_over_nest(expression_node* e, const rangetest_nest& nest) {
  e = normalised(e);
  for (int32_t k = nest.count - 1; k >= 0 && e != nullptr; --k) {
    block_record* loop = nest.loops[k];
    if (!alg_refers_to_loop(e, loop)) continue;
    owned trip(rangetest_trip_count(loop));
    expression_node* high = nullptr;
    // An unknown trip count leaves the upper end open, while the lower end is still 0.
    if (trip.e == nullptr || holds_infinity(trip.e, true)) {
      high = alg_make_infinity(1);
    } else {
      high = normalised(make(trip.release(), op_subtract, alg_make_node(1, int_type(trip.e))));
    }
    owned range(make(alg_make_node(0, int_type(high)), op_interval, high));
    owned counter(alg_make_ci_node(loop));
    bool changed = false;
    algquery_expr_bounds(changed, e, loop, counter.e, range.e, range_disjointness_context, true, false, false);
    if (changed) e = normalised(e);
  }
  return e;
}

int32_t rangetest_compare(const expression_node* a, const expression_node* b, block_record* block,
                          const rangetest_nest& nest) {
  // The result is a set of possible relations, so greater and equal may be set together. A missing
  // side gives the empty set 0, which no caller here takes as a proof.
  if (a == nullptr || b == nullptr) return 0;
  owned x(normalised(rangetest_rewrite(a)));
  owned y(normalised(rangetest_rewrite(b)));
  int32_t va = 0, vb = 0;
  if (alg_get_integer_constant(x.e, va) && alg_get_integer_constant(y.e, vb))
    return va > vb ? range_cmp_greater : va == vb ? range_cmp_equal : range_cmp_less;
  int32_t sa = 0, sb = 0;
  const bool ia = alg_get_infinity_sign(x.e, sa), ib = alg_get_infinity_sign(y.e, sb);
  // An infinity of sign 0 is an unknown value, not an end of the number line, so it compares with
  // nothing.
  if ((ia && sa == 0) || (ib && sb == 0)) return range_cmp_unknown;
  if (ia && ib) return sa == sb ? range_cmp_equal : sa > sb ? range_cmp_greater : range_cmp_less;
  if (ia || ib) {
    // A signed infinity against a finite value: it lies beyond it.
    if (holds_infinity(ia ? y.e : x.e, true)) return range_cmp_unknown;
    // Brought to the view of a: a at plus infinity is greater, b at plus infinity makes a less.
    const int32_t s = ia ? sa : -sb;
    return s > 0 ? range_cmp_greater : range_cmp_less;
  }
  if (holds_infinity(x.e, true) || holds_infinity(y.e, true)) return range_cmp_unknown;
  // The difference keeps the iterations the two sides share tied to each other.
  expression_node* d = normalised(make(x.release(), op_subtract, y.release()));
  d = rangetest_bound_over_nest(d, nest);
  owned difference(d);
  if (difference.e == nullptr || holds_infinity(difference.e, true, 0)) return range_cmp_unknown;
  if (algquery_reduce_expr(difference.e, block, range_disjointness_context, true)) return range_cmp_unknown;
  if (algquery_simplify_expr(difference.e, block, range_disjointness_context, true)) return range_cmp_unknown;
  if (difference.e == nullptr || holds_infinity(difference.e, true, 0)) return range_cmp_unknown;
  // The sign of a - b is the answer: a negative difference means a is less. A code outside 1 to 7
  // gives unknown.
  const sign_class_code c = algquery_sign_class(difference.e, block, range_disjointness_context, true);
  return c >= 1 && c <= 7 ? c : range_cmp_unknown;
}

// Three attempts, from direct to costly: the class of the rewritten expression, the class of the
// dividend for a division by a constant, and the sign of the change from one iteration to the
// next.
int32_t rangetest_monotonicity(const expression_node* e, block_record* loop, const rangetest_nest& nest) {
  if (e == nullptr) return mono_no_step;
  owned r(normalised(rangetest_rewrite(e)));
  if (holds_infinity(r.e, true)) return mono_unknown;
  owned counter(alg_make_ci_node(loop));
  int32_t m = alg_monotonicity(r.e, counter.e, 1);
  if (m != mono_unknown) return m;
  int32_t divisor = 0;
  // Integer division can repeat a value, as 2 / 2 and 3 / 2 both give 1, so a strict class of the
  // dividend becomes a weak one; a negative divisor also turns the direction around.
  if (alg_get_divisor_constant(e, divisor) && divisor != 0) {
    const int32_t inner = rangetest_monotonicity(e->left_node(), loop, nest);
    if (increasing_class(inner)) return divisor > 0 ? mono_nondecreasing : mono_nonincreasing;
    if (decreasing_class(inner)) return divisor > 0 ? mono_nonincreasing : mono_nondecreasing;
    return inner == mono_invariant ? mono_invariant : mono_unknown;
  }
  // The step from one iteration to the next, over every iteration of the nest.
  expression_node* step = alg_difference_in_iteration(r.e, loop, range_disjointness_context);
  // The step may depend on other loops: for i * j the step in i is j, whose sign is known only
  // over the range of j. The counters are therefore bounded over the nest before the sign is
  // asked.
  step = rangetest_bound_over_nest(step, nest);
  owned difference(step);
  if (difference.e == nullptr || holds_infinity(difference.e, true, 0)) return mono_unknown;
  if (algquery_reduce_expr(difference.e, loop, range_disjointness_context, true) ||
      algquery_simplify_expr(difference.e, loop, range_disjointness_context, true))
    return mono_unknown;
  m = alg_map_class_code(algquery_sign_class(difference.e, loop, range_disjointness_context, true));
  return m == mono_no_step ? mono_unknown : m;
}

int32_t rangetest_cached_monotonicity(const Index_Expression* atom, block_record* loop, const rangetest_nest& nest) {
  // Here mono_unknown means that nothing is stored yet. A test that found no class is therefore
  // stored as mono_no_step, which keeps it from being repeated; the users in this test treat both
  // alike. The key has no nest in it, so the stored class is that of the nest of the first query.
  const int32_t known = atompile_get(atom, loop);
  if (known != mono_unknown) return known;
  const int32_t m = rangetest_monotonicity(atom, loop, nest);
  atompile_put(atom, loop, m == mono_unknown ? mono_no_step : m);
  return m;
}

// The caller owns the returned tree. If loop_class is given, it receives the class that the
// minimum still has in class_loop.
expression_node* rangetest_minimum(const Index_Expression* atom, const rangetest_nest& own, const rangetest_nest& over,
                                   const rangetest_nest& common, const block_record* class_loop,
                                   int32_t* loop_class) {
  return extreme(side{atom, &own, true}, over, common, false, class_loop, loop_class);
}

expression_node* rangetest_maximum(const Index_Expression* atom, const rangetest_nest& own, const rangetest_nest& over,
                                   const rangetest_nest& common, const block_record* class_loop,
                                   int32_t* loop_class) {
  return extreme(side{atom, &own, true}, over, common, true, class_loop, loop_class);
}

bool rangetest_ranges_disjoint(const Index_Expression* e1, const rangetest_nest& n1, const Index_Expression* e2,
                               const rangetest_nest& n2, const rangetest_nest& over, const rangetest_nest& common) {
  return ranges_disjoint(side{e1, &n1, true}, side{e2, &n2, true}, over, common);
}

bool rangetest_consecutive_disjoint(const Index_Expression* e1, const rangetest_nest& n1, const Index_Expression* e2,
                                    const rangetest_nest& n2, block_record* loop, const rangetest_nest& over,
                                    const rangetest_nest& common) {
  return consecutive_disjoint(side{e1, &n1, true}, side{e2, &n2, true}, loop, over, common);
}

// level_sets is indexed from 1, so it needs common.count + 1 entries; the loops of `common` start
// at 0. The returned mask uses the numbers of level_sets.
std::uint32_t rangetest_order_loops(const rangetest_nest& common, const std::uint32_t* level_sets,
                                    const Index_Expression* e1, const rangetest_nest& n1, const Index_Expression* e2,
                                    const rangetest_nest& n2) {
  return order_loops(common, level_sets, side{e1, &n1, true}, side{e2, &n2, true});
}

bool rangetest_vector_feasible(std::uint32_t vector, int32_t base_level, int32_t n) {
  // The first direction other than "=" must be "<", so ">" does not count until a level that may
  // hold "<" has been passed. Thus (<, >) is feasible, while (>, <) and (=, >) are not.
  bool before_less = true;
  for (int32_t l = base_level; l < base_level + n; ++l) {
    std::uint32_t d = dep_level_dirs(vector, l);
    if (before_less) {
      before_less = (d & dep_dir_less) == 0;
      d &= ~dep_dir_greater;
    }
    if (d == 0) return false;
  }
  return true;
}

// Two vectors may be joined if their union adds no combination that neither had, which holds when
// they differ at one level. Joining (<, =) and (=, <) would also bring in (<, <) and (=, =).
bool rangetest_vectors_mergeable(std::uint32_t a, std::uint32_t b, int32_t base_level, int32_t n) {
  int32_t differences = 0;
  bool a_equal = true, b_equal = true;
  for (int32_t l = base_level; l < base_level + n; ++l) {
    const std::uint32_t ca = dep_level_dirs(a, l), cb = dep_level_dirs(b, l);
    if (ca != cb) {
      // An added ">" behind levels that are all "=" is not counted as a difference, because ">"
      // cannot be the first direction of a feasible vector.
      const bool adds_greater = (ca & dep_dir_greater) == 0 && cb == (ca | dep_dir_greater);
      if (!(adds_greater && (a_equal || b_equal))) ++differences;
    }
    a_equal = a_equal && ca == dep_dir_equal;
    b_equal = b_equal && cb == dep_dir_equal;
  }
  return differences <= 1;
}

void rangetest_merge_vectors(std::vector<std::uint32_t>& list, int32_t base_level, int32_t n) {
  // Runs backwards because a joined vector is overwritten by the last one: what moves into slot i
  // has already been looked at. The order of the list is not kept.
  for (std::size_t i = list.size(); i-- > 1;) {
    for (std::size_t j = i; j-- > 0;) {
      if (!rangetest_vectors_mergeable(list[j], list[i], base_level, n)) continue;
      list[j] |= list[i];
      list[i] = list.back();
      list.pop_back();
      break;
    }
  }
  for (std::size_t i = list.size(); i-- > 0;) {
    // "=" at all levels describes the same iteration; with that bit cleared nothing is left for
    // the vector to describe.
    if (equal_only(list[i], base_level, n) && (list[i] & dep_dir_same_iteration) == 0) {
      list[i] = list.back();
      list.pop_back();
    }
  }
}

// Splits the vector level by level, takes "<" out where the mask forbids it, and writes the
// remaining directions back to level_sets[1..n]. The result is the number of vectors, 0 for no
// dependence. With one level, mask 2 and directions {<, =} only "=" remains; if the same-iteration
// bit is clear, the merge drops it and 0 is returned.
int32_t rangetest_direction_vectors(int32_t base_level, int32_t n, std::uint32_t* level_sets,
                                    std::uint32_t direction_vector, std::uint32_t mask) {
  std::vector<std::uint32_t>& list = rs.vectors;
  list.assign(1, direction_vector);
  // Nothing was proven, so the vector and level_sets stay as they came in.
  if (mask == 0) return 1;
  bool full = false;
  for (int32_t k = 1; k <= n && !full && !list.empty(); ++k) {
    const int32_t l = base_level + k - 1;
    level_sets[k] = 0;
    std::vector<std::uint32_t> next;
    auto put = [&](std::uint32_t v) {
      if (!rangetest_vector_feasible(v, base_level, n)) return;
      // At the limit further vectors are joined into the last one. This loses precision but no
      // dependence; the vectors still waiting are kept unsplit and no deeper level is processed.
      if (static_cast<int32_t>(next.size()) >= range_disjointness_max_vectors) {
        next.back() |= v;
        full = true;
        return;
      }
      next.push_back(v);
    };
    while (!list.empty()) {
      const std::uint32_t w = list.back();
      list.pop_back();
      if (full) {
        next.push_back(w);
        continue;
      }
      // An unproven level is split into a part without "=" and a part without "<", so that deeper
      // levels can tell whether an earlier "<" is still possible.
      if ((mask & (1u << k)) == 0) {
        put(without(w, l, dep_dir_equal));
        put(without(w, l, dep_dir_less));
        continue;
      }
      // A carried level: "<" goes only where every level before is "=" (an earlier "<" carries the
      // vector, whatever this level does).
      bool outer_equal = true;
      for (int32_t o = base_level; o < l; ++o)
        if ((dep_level_dirs(w, o) & dep_dir_less) != 0) outer_equal = false;
      put(outer_equal ? without(w, l, dep_dir_less) : w);
    }
    // The vectors were taken from the back of the list, so reversing restores their order.
    std::reverse(next.begin(), next.end());
    list = std::move(next);
  }
  rangetest_merge_vectors(list, base_level, n);
  for (int32_t k = 1; k <= n; ++k) {
    std::uint32_t set = 0;
    for (std::uint32_t v : list) set |= dep_level_dirs(v, base_level + k - 1);
    level_sets[k] = set;
  }
  return static_cast<int32_t>(list.size());
}

int32_t dep_range_test(const expression_node* chain1, const expression_node* chain2, std::uint32_t* level_sets,
                       int32_t n, std::uint32_t direction_vector) {
  // Set before the early returns, so that the list always matches a returned count of 1.
  rs.vectors.assign(1, direction_vector);
  bool any_less = false;
  for (int32_t k = 1; k <= n; ++k)
    if ((level_sets[k] & dep_dir_less) != 0) any_less = true;
  // Without "<" at some level there is no carried dependence that the test could rule out.
  if (!any_less || n < 1) return 1;
  const dependence_pair_levels& p = dep_pair_levels();
  const int32_t base = std::max(region_level(), 1);
  rangetest_nest n1, n2, common;
  for (int32_t l = base; l <= p.first_depth && l <= dep_form_top_level; ++l)
    if (p.first_levels[l] != nullptr) n1.push(p.first_levels[l]);
  for (int32_t l = base; l <= p.second_depth && l <= dep_form_top_level; ++l)
    if (p.second_levels[l] != nullptr) n2.push(p.second_levels[l]);
  for (int32_t k = 0; k < n; ++k) {
    // The first n loops must be the same in both nests. Otherwise the levels would not mean the
    // same loop for both references, and the vector is kept as it is.
    if (k >= n1.count || k >= n2.count || n1.loops[k] != n2.loops[k]) return 1;
    common.push(n1.loops[k]);
  }
  std::uint32_t mask = 0;
  const expression_node* s1 = chain1;
  const expression_node* s2 = chain2;
  // Both chains are walked in step, one subscript pair at a time. An invalid index expression ends
  // the walk, but the levels proven so far stay valid.
  while (s1 != nullptr && s2 != nullptr && s1->type_of_operation == op_subscript &&
         s2->type_of_operation == op_subscript) {
    const Index_Expression* x1 = indexexpr_of_subscript(s1);
    const Index_Expression* x2 = indexexpr_of_subscript(s2);
    if (!indexexpr_valid(x1) || !indexexpr_valid(x2)) break;
    side a{x1, &n1, true}, b{x2, &n2, true};
    int32_t base1 = 0, base2 = 0;
    const bool powers = x1->type_of_operation == op_power && x2->type_of_operation == op_power &&
                        indexexpr_constant_value(x1->left_node(), base1) &&
                        indexexpr_constant_value(x2->left_node(), base2) && base1 == base2 && base1 >= 2;
    bool tested = true;
    if (powers) {
      // Equal bases of 2 or more: the exponents order the values alike when neither may be
      // negative (1 ** i is 1 in every iteration).
      a = side{x1->right_node(), &n1, false};
      b = side{x2->right_node(), &n2, false};
      owned zero(alg_make_node(0, int_type(x1)));
      for (const side* s : {&a, &b}) {
        // The exponent must be zero or more over its whole nest. If that is not proven, this
        // subscript pair adds nothing to the mask and the walk goes on.
        const int32_t c = rangetest_compare(s->e, zero.e, innermost(*s->nest), *s->nest);
        if (c != range_cmp_greater && c != range_cmp_equal && c != (range_cmp_greater | range_cmp_equal))
          tested = false;
      }
    }
    // The masks are joined with "or", since two references are already apart when a single
    // subscript differs.
    if (tested) mask |= order_loops(common, level_sets, a, b);
    s1 = s1->left_node();
    s2 = s2->left_node();
  }
  return rangetest_direction_vectors(base, n, level_sets, direction_vector, mask);
}

const std::vector<std::uint32_t>& dep_range_vectors() { return rs.vectors; }

void range_disjointness_reset() { rs = range_state{}; }

}  // namespace lor
