// The multi-index test: c_x*s_x*dx + c_y*(y - y') = K with dx the iteration distance of x; when
// |c_y*(y - y')| <= R < |c_x*s_x| (R: c_y times y's range), K fixes dx and y - y'.
#include "dependence/multi_index.hpp"

#include <cstdlib>
#include <limits>

#include "dependence/dependence_arcs.hpp"
#include "dependence/gcd_bounds.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/range_disjointness.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"

namespace lor {
namespace {

constexpr int64_t int32_high = std::numeric_limits<int32_t>::max();

// c + s*T for the one symbol T of the test.
struct sym_value {
  int64_t c = 0;
  int64_t s = 0;
};

struct sym_context {
  int32_t symbol = 0;
  bool ok = true;
  // The value of an entry (its constant and its symbolic part); the symbol must be the test's.
  sym_value of(const subscript_forms_entry& e) {
    sym_value v{e.constant, 0};
    if (e.symbol != 0 && e.symbol_count != 0) {
      if (symbol != 0 && symbol != e.symbol) ok = false;
      symbol = e.symbol;
      v.s = e.symbol_count;
    }
    return v;
  }
  sym_value of_form(const subscript_form& f) {
    constexpr std::uint32_t need = subscript_forms_analysable | subscript_forms_no_region_term | subscript_forms_no_trip;
    if ((f.flags & need) != need || f.highest > 0 || f.entries[0].trip_loop != nullptr) ok = false;
    return of(f.entries[0]);
  }
  sym_value check(sym_value v) {
    if (std::llabs(v.c) > int32_high || std::llabs(v.s) > int32_high) ok = false;
    return v;
  }
  sym_value add(sym_value a, sym_value b) { return check({a.c + b.c, a.s + b.s}); }
  sym_value sub(sym_value a, sym_value b) { return check({a.c - b.c, a.s - b.s}); }
  sym_value scale(sym_value a, int64_t k) { return check({a.c * k, a.s * k}); }
  // Proven below 0 for every value of the symbol that the loop facts allow.
  bool negative(sym_value v) const {
    const bool questions = switch_block.question_switch != 0 || switch_block.two_version_switch != 0;
    return ok && dep_prove_negative(questions, 0, nullptr, 0, nullptr, v.c, v.s, symbol, 0, 0);
  }
};

bool same_entry(const subscript_forms_entry& a, const subscript_forms_entry& b) {
  const int32_t ta = a.symbol_count != 0 ? a.symbol : 0, tb = b.symbol_count != 0 ? b.symbol : 0;
  return a.constant == b.constant && ta == tb && (ta == 0 || a.symbol_count == b.symbol_count) &&
         a.trip_loop == nullptr && b.trip_loop == nullptr && a.flags == b.flags &&
         (a.flags & subscript_forms_entry_not_simple) == 0;
}

std::uint32_t sign_bit(int64_t v) { return v < 0 ? dep_dir_less : v == 0 ? dep_dir_equal : dep_dir_greater; }

// x covers y. Gives up (masks unchanged) where anything is not proven.
void cover(const subscript_forms_entry& k1, const subscript_forms_entry& k2, const subscript_forms_entry& x, const subscript_forms_entry& y,
           block_record* loop_x, block_record* loop_y, std::uint32_t& mask_x, std::uint32_t& mask_y) {
  sym_context ctx;
  const sym_value k = ctx.sub(ctx.of(k2), ctx.of(k1));
  const sym_value cx = ctx.of(x);
  if (y.symbol != 0 && y.symbol_count != 0) return;  // c_y a constant: y's range times it stays linear
  const int64_t cy = y.constant;
  if (cy == 0 || !ctx.ok) return;
  // x's step in index values per iteration (1 for an iteration counter).
  int64_t sx = 1;
  if ((x.flags & subscript_forms_entry_counter) == 0) {
    const loop_bound_record* r = loop_bound_record_of(loop_x);
    if (r == nullptr || r->step.flags != subscript_forms_fresh || r->step.highest > 0 || r->step.entries[0].symbol_count != 0)
      return;
    ctx.of_form(r->lower);  // an invariant lower bound: index values order the iterations alike
    sx = r->step.entries[0].constant;
  }
  // y's range: its largest difference of two index values, and its step.
  int64_t sy = 1;
  sym_value extent;
  const loop_bound_record* ry = loop_bound_record_of(loop_y);
  if (ry == nullptr) return;
  if ((y.flags & subscript_forms_entry_counter) != 0) {
    extent = ctx.sub(ctx.of_form(ry->trip), {1, 0});
  } else {
    if (ry->step.flags != subscript_forms_fresh || ry->step.highest > 0 || ry->step.entries[0].symbol_count != 0) return;
    sy = ry->step.entries[0].constant;
    const sym_value lo = ctx.of_form(ry->lower), hi = ctx.of_form(ry->upper);
    extent = sy > 0 ? ctx.sub(hi, lo) : ctx.sub(lo, hi);
  }
  if (sx == 0 || sy == 0 || !ctx.ok) return;
  const sym_value e = ctx.scale(cx, sx);
  const sym_value range = ctx.scale(extent, std::llabs(cy));
  if (!ctx.ok) return;
  // |e| > range: e > range (e positive) or -e > range.
  bool positive;
  if (ctx.negative(ctx.sub(range, e))) positive = true;
  else if (ctx.negative(ctx.add(range, e))) positive = false;
  else return;
  if (k.c == 0 && k.s == 0) {
    mask_x &= dep_dir_equal;
    mask_y &= dep_dir_equal;
    return;
  }
  // K a whole number m of x's strides: x m iterations apart, y the same.
  int64_t m = 0;
  bool multiple = false;
  if (e.s != 0) {
    multiple = k.s % e.s == 0 && k.c == (k.s / e.s) * e.c;
    m = multiple ? k.s / e.s : 0;
  } else if (e.c != 0) {
    multiple = k.s == 0 && k.c % e.c == 0;
    m = multiple ? k.c / e.c : 0;
  }
  if (multiple && m != 0) {
    mask_x &= sign_bit(m);
    mask_y &= dep_dir_equal;
    return;
  }
  // A constant K with |K| + range < |e|: x the same iteration, y - y' = K / c_y.
  if (k.s != 0) return;
  const sym_value slack = ctx.sub(ctx.add({std::llabs(k.c), 0}, range), positive ? e : ctx.scale(e, -1));
  if (!ctx.negative(slack)) return;
  mask_x &= dep_dir_equal;
  if (k.c % cy != 0 || (k.c / cy) % sy != 0) {
    mask_x = 0;
    mask_y = 0;
    return;
  }
  mask_y &= sign_bit(k.c / cy / sy);
}

}  // namespace

void dep_multi_index_test(const subscript_forms_entry& k1, const subscript_forms_entry& k2, const subscript_forms_entry& x1,
                          const subscript_forms_entry& x2, const subscript_forms_entry& y1, const subscript_forms_entry& y2,
                          block_record* loop_x, block_record* loop_y, int32_t /*side_x*/, int32_t /*side_y*/,
                          std::uint32_t& mask_x, std::uint32_t& mask_y, int32_t extra) {
  if (extra > 0 || loop_x == nullptr || loop_y == nullptr || loop_x == loop_y) return;
  if (!same_entry(x1, x2) || !same_entry(y1, y2)) return;
  if (k1.trip_loop != nullptr || k2.trip_loop != nullptr) return;
  cover(k1, k2, x1, y1, loop_x, loop_y, mask_x, mask_y);
  if (mask_x != 0 && mask_y != 0) cover(k1, k2, y1, x1, loop_y, loop_x, mask_y, mask_x);
  if (mask_x == 0 || mask_y == 0) mask_x = mask_y = 0;
}

namespace {

// Copies held for one test.
struct owned_list {
  std::vector<expression_node*> items;
  ~owned_list() {
    for (expression_node*& e : items) expr_dispose(e);
  }
};

expression_node* normalised_copy(const expression_node* e) {
  if (e == nullptr) return nullptr;
  expression_node* c = alg_copy_rehashed(e);
  alg_normalize_expr(alg_cell(c), range_disjointness_context);
  return c;
}

bool loop_node(const expression_node* n) {
  const int32_t op = n->type_of_operation;
  return op == op_loop_sdi || op == op_loop_index;
}

// A value that stays the same inside the region: constants, symbols the region does not change,
// trip counts and arithmetic over them.
bool invariant_value(const expression_node* e) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) return !rangetest_scalar_may_change(e->right_value());
  if (loop_node(e)) return false;
  switch (op) {
    case op_constant:
    case op_tripcount:
    case op_raw_tripcount:
      return true;
    case op_add:
    case op_subtract:
    case op_multiply:
    case op_negate:
    case op_unary_plus:
    case op_paren:
      return (!op_has_left(op) || invariant_value(e->left_node())) &&
             (!op_has_right(op) || invariant_value(e->right_node()));
    default:
      return false;
  }
}

// The index node of a level term (a bare index or a product with the index on the right); nil
// otherwise.
const expression_node* index_of_term(const expression_node* t) {
  if (t == nullptr || t == indexexpr_end_marker()) return nullptr;
  if (loop_node(t)) return t;
  if (t->type_of_operation == op_multiply && t->right_node() != nullptr && loop_node(t->right_node()))
    return t->right_node();
  return nullptr;
}

// Whether the normalised difference of a and b (consumed) is the integer 0.
bool difference_is_zero(const expression_node* a, expression_node* b) {
  expression_node* d = expr_make_op(alg_copy_rehashed(a), op_subtract, b);
  alg_rehash_tree(d);
  alg_normalize_expr(alg_cell(d), range_disjointness_context);
  int32_t v = 1;
  const bool zero = alg_get_integer_constant(d, v) && v == 0;
  expr_dispose(d);
  return zero;
}

// Whether a equals k * b * c.
bool equals_multiple(const expression_node* a, int64_t k, const expression_node* b, const expression_node* c) {
  if (k < INT32_MIN || k > INT32_MAX) return false;
  expression_node* product = expr_make_op(alg_copy_rehashed(b), op_multiply, alg_copy_rehashed(c));
  product = expr_make_op(alg_make_node(static_cast<int32_t>(k), a->type), op_multiply, product);
  return difference_is_zero(a, product);
}

// A first coefficient that is never 0: a constant other than 0, or one symbol that the loop
// facts or the oracle show is not 0.
bool nonzero_coefficient(const expression_node* c) {
  int32_t v = 0;
  if (alg_get_integer_constant(c, v)) return v != 0;
  return c != nullptr && op_is_reference(c->type_of_operation) &&
         dep_relation_refuted(c->right_value(), op_eq, 0, 0, false);
}

}  // namespace

int64_t multi_index_constant_factor(expression_node*& slot) {
  expression_node* e = slot;
  if (e == nullptr) return 1;
  int32_t v = 0;
  if (e->type_of_operation == op_constant && alg_get_integer_constant(e, v)) {
    expr_dispose(slot);
    return v;
  }
  if (e->type_of_operation != op_multiply) return 1;
  expression_node* left = e->left_node();
  expression_node* right = e->right_node();
  const int64_t factor = multi_index_constant_factor(left) * multi_index_constant_factor(right);
  if (left != nullptr && right != nullptr) {
    e->set_left_node(left);
    e->set_right_node(right);
    alg_hash_expr(e);
  } else {
    e->left.clear();
    e->right.clear();
    expr_free_node(e);
    slot = left != nullptr ? left : right;
  }
  return factor;
}

bool multi_index_match_trip_count(const expression_node* e, const block_record* loop) {
  const loop_bound_record* r = loop_bound_record_of(loop);
  if (e == nullptr || r == nullptr || r->lower_index == nullptr || r->upper_index == nullptr) return false;
  int32_t lower = 0;
  if ((r->step_index != nullptr && !(indexexpr_constant_value(r->step_index, lower) && lower == 1)) ||
      !indexexpr_constant_value(r->lower_index, lower))
    return false;
  // upper - lower + 1, compared after normalisation (the bound of a C loop is a sum n + -1).
  expression_node* count = expr_make_op(alg_copy_rehashed(r->upper_index), op_add,
                                        alg_make_node(1 - lower, r->upper_index->type));
  return difference_is_zero(e, count);
}

bool multi_index_remove_trip_factor(expression_node*& slot, const block_record* loop) {
  expression_node* e = slot;
  if (e == nullptr || e->type_of_operation != op_multiply) return false;
  auto matches = [&](const expression_node* f) {
    const int32_t op = f->type_of_operation;
    if ((op == op_tripcount || op == op_raw_tripcount) && f->left_block() == loop) return true;
    return multi_index_match_trip_count(f, loop);
  };
  for (bool left_side : {true, false}) {
    expression_node* side = left_side ? e->left_node() : e->right_node();
    if (side == nullptr) continue;
    if (side->type_of_operation == op_multiply) {
      if (multi_index_remove_trip_factor(side, loop)) {
        if (left_side) e->set_left_node(side);
        else e->set_right_node(side);
        alg_hash_expr(e);
        return true;
      }
      continue;
    }
    if (!matches(side)) continue;
    expression_node* other = left_side ? e->right_node() : e->left_node();
    e->left.clear();
    e->right.clear();
    expr_dispose(side);
    expr_free_node(e);
    slot = other;
    return true;
  }
  return false;
}

bool multi_index_copy_coefficients(const subscript_form& form, const std::vector<int32_t>& levels,
                              std::vector<expression_node*>& coefficients) {
  const dependence_pair_levels& p = dep_pair_levels();
  for (int32_t l : levels) {
    if (l < 1 || l > dep_form_top_level) return false;
    const subscript_forms_entry& e = form.entries[static_cast<std::size_t>(l)];
    const expression_node* index = index_of_term(e.term);
    // A coefficient the form cannot hold as one symbol (n * n) is read from the term itself.
    if (index == nullptr || index->left_block() != p.first_levels[l]) return false;
    const expression_node* c = index == e.term ? nullptr : e.term->left_node();
    if (!invariant_value(c)) return false;
    coefficients.push_back(c == nullptr ? alg_make_node(1, e.term->type) : normalised_copy(c));
  }
  return true;
}

bool multi_index_same_coefficients(const subscript_form& form1, const subscript_form& form2,
                              const std::vector<int32_t>& levels) {
  for (int32_t l : levels) {
    const subscript_forms_entry& a = form1.entries[static_cast<std::size_t>(l)];
    const subscript_forms_entry& b = form2.entries[static_cast<std::size_t>(l)];
    if (a.term == nullptr || b.term == nullptr || a.flags != b.flags || expr_order_compare(a.term, b.term) != 0)
      return false;
  }
  // Equal subscripts with different constant parts differ in some index: the constants must agree.
  const subscript_forms_entry& k1 = form1.entries[0];
  const subscript_forms_entry& k2 = form2.entries[0];
  const int32_t t1 = k1.symbol_count != 0 ? k1.symbol : 0, t2 = k2.symbol_count != 0 ? k2.symbol : 0;
  return k1.constant == k2.constant && t1 == t2 && k1.symbol_count == k2.symbol_count &&
         k1.trip_loop == k2.trip_loop && (k1.flags & subscript_forms_entry_not_simple) == 0 &&
         (k2.flags & subscript_forms_entry_not_simple) == 0;
}

bool multi_index_prepare(const subscript_form& form, const std::vector<int32_t>& levels,
                    std::vector<expression_node*>& extents) {
  const dependence_pair_levels& p = dep_pair_levels();
  for (int32_t l : levels) {
    block_record* loop = p.first_levels[l];
    const loop_bound_record* r = loop_bound_record_of(loop);
    if (r == nullptr || r->lower_index == nullptr || r->upper_index == nullptr) return false;
    const subscript_forms_entry& e = form.entries[static_cast<std::size_t>(l)];
    expression_node* extent = nullptr;
    if ((e.flags & subscript_forms_entry_counter) != 0) {
      extent = rangetest_trip_count(loop);
    } else {
      int32_t step = 1;
      if (r->step_index != nullptr && !indexexpr_constant_value(r->step_index, step)) return false;
      if (step == 0) return false;
      if (!invariant_value(r->lower_index) || !invariant_value(r->upper_index)) return false;
      // The index values lie between the two bounds: their largest difference plus one.
      const expression_node* high = step > 0 ? r->upper_index : r->lower_index;
      const expression_node* low = step > 0 ? r->lower_index : r->upper_index;
      extent = expr_make_op(expr_make_op(alg_copy_rehashed(high), op_subtract, alg_copy_rehashed(low)), op_add,
                            alg_make_node(1, high->type));
      alg_rehash_tree(extent);
      alg_normalize_expr(alg_cell(extent), range_disjointness_context);
    }
    extents.push_back(extent);
    if (extent == nullptr || !invariant_value(extent)) return false;
  }
  return true;
}

bool multi_index_match(const std::vector<expression_node*>& coefficients, const std::vector<expression_node*>& extents) {
  const std::size_t n = coefficients.size();
  if (n < 2 || extents.size() != n) return false;
  auto factor = [](const expression_node* e) {
    expression_node* c = alg_copy_rehashed(e);
    const int64_t f = multi_index_constant_factor(c);
    expr_dispose(c);
    return f;
  };
  for (std::size_t first = 0; first < n; ++first) {
    if (!nonzero_coefficient(coefficients[first])) continue;
    std::vector<bool> used(n, false);
    used[first] = true;
    std::size_t current = first, chained = 1;
    while (chained < n) {
      // The next coefficient: r times the current one times the current extent, |r| >= 1 and the
      // smallest such r (a larger one would leave the coefficients in between unplaced).
      const int64_t base = factor(coefficients[current]) * factor(extents[current]);
      std::size_t next = n;
      int64_t best = 0;
      for (std::size_t q = 0; q < n; ++q) {
        if (used[q] || base == 0) continue;
        const int64_t own = factor(coefficients[q]);
        if (own % base != 0 || own / base == 0) continue;
        const int64_t r = own / base;
        if (next != n && std::llabs(r) >= std::llabs(best)) continue;
        if (equals_multiple(coefficients[q], r, coefficients[current], extents[current])) {
          next = q;
          best = r;
        }
      }
      if (next == n) break;
      used[next] = true;
      current = next;
      ++chained;
    }
    if (chained == n) return true;
  }
  return false;
}

bool multi_index_many_index_test(const subscript_form& form1, const subscript_form& form2, const std::vector<int32_t>& levels) {
  const dependence_pair_levels& p = dep_pair_levels();
  if (levels.size() < 2 || p.deepest_level > p.common_levels) return false;
  if (!multi_index_same_coefficients(form1, form2, levels)) return false;
  owned_list coefficients, extents;
  if (!multi_index_copy_coefficients(form1, levels, coefficients.items)) return false;
  if (!multi_index_prepare(form1, levels, extents.items)) return false;
  return multi_index_match(coefficients.items, extents.items);
}

}  // namespace lor
