// The multi-index test: c_x*s_x*dx + c_y*(y - y') = K with dx the iteration distance of x; when
// |c_y*(y - y')| <= R < |c_x*s_x| (R: c_y times y's range), K fixes dx and y - y'.
#include "dependence/multi_index_test.hpp"

#include <cstdlib>
#include <limits>

#include "dependence/dependence_arcs.hpp"
#include "dependence/gcd_bounds_test.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "foundation/switch_block.hpp"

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
  sym_value of(const subform_entry& e) {
    sym_value v{e.constant, 0};
    if (e.symbol != 0 && e.symbol_count != 0) {
      if (symbol != 0 && symbol != e.symbol) ok = false;
      symbol = e.symbol;
      v.s = e.symbol_count;
    }
    return v;
  }
  sym_value of_form(const subscript_form& f) {
    constexpr std::uint32_t need = subform_analysable | subform_no_region_term | subform_no_trip;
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

bool same_entry(const subform_entry& a, const subform_entry& b) {
  const int32_t ta = a.symbol_count != 0 ? a.symbol : 0, tb = b.symbol_count != 0 ? b.symbol : 0;
  return a.constant == b.constant && ta == tb && (ta == 0 || a.symbol_count == b.symbol_count) &&
         a.trip_loop == nullptr && b.trip_loop == nullptr && a.flags == b.flags &&
         (a.flags & subform_entry_not_simple) == 0;
}

std::uint32_t sign_bit(int64_t v) { return v < 0 ? dep_dir_less : v == 0 ? dep_dir_equal : dep_dir_greater; }

// x covers y. Gives up (masks unchanged) where anything is not proven.
void cover(const subform_entry& k1, const subform_entry& k2, const subform_entry& x, const subform_entry& y,
           block_record* loop_x, block_record* loop_y, std::uint32_t& mask_x, std::uint32_t& mask_y) {
  sym_context ctx;
  const sym_value k = ctx.sub(ctx.of(k2), ctx.of(k1));
  const sym_value cx = ctx.of(x);
  if (y.symbol != 0 && y.symbol_count != 0) return;  // c_y a constant: y's range times it stays linear
  const int64_t cy = y.constant;
  if (cy == 0 || !ctx.ok) return;
  // x's step in index values per iteration (1 for an iteration counter).
  int64_t sx = 1;
  if ((x.flags & subform_entry_counter) == 0) {
    const loop_bound_record* r = loop_bound_record_of(loop_x);
    if (r == nullptr || r->step.flags != subform_fresh || r->step.highest > 0 || r->step.entries[0].symbol_count != 0)
      return;
    ctx.of_form(r->lower);  // an invariant lower bound: index values order the iterations alike
    sx = r->step.entries[0].constant;
  }
  // y's range: its largest difference of two index values, and its step.
  int64_t sy = 1;
  sym_value extent;
  const loop_bound_record* ry = loop_bound_record_of(loop_y);
  if (ry == nullptr) return;
  if ((y.flags & subform_entry_counter) != 0) {
    extent = ctx.sub(ctx.of_form(ry->trip), {1, 0});
  } else {
    if (ry->step.flags != subform_fresh || ry->step.highest > 0 || ry->step.entries[0].symbol_count != 0) return;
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

void dep_multi_index_test(const subform_entry& k1, const subform_entry& k2, const subform_entry& x1,
                          const subform_entry& x2, const subform_entry& y1, const subform_entry& y2,
                          block_record* loop_x, block_record* loop_y, int32_t /*side_x*/, int32_t /*side_y*/,
                          std::uint32_t& mask_x, std::uint32_t& mask_y, int32_t extra) {
  if (extra > 0 || loop_x == nullptr || loop_y == nullptr || loop_x == loop_y) return;
  if (!same_entry(x1, x2) || !same_entry(y1, y2)) return;
  if (k1.trip_loop != nullptr || k2.trip_loop != nullptr) return;
  cover(k1, k2, x1, y1, loop_x, loop_y, mask_x, mask_y);
  if (mask_x != 0 && mask_y != 0) cover(k1, k2, y1, x1, loop_y, loop_x, mask_y, mask_x);
  if (mask_x == 0 || mask_y == 0) mask_x = mask_y = 0;
}

}  // namespace lor
