// The gcd and bounds test: divisibility of the constant difference by the gcd of the
// coefficients, then per direction the extreme values of a1*i - a2*i' over the loop against the
// difference of the constant parts.
#include "dependence/gcd_bounds.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "dependence/dependence_arcs.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "foundation/switch_block.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/oracle.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

constexpr int64_t int32_low = std::numeric_limits<int32_t>::min();
constexpr int64_t int32_high = std::numeric_limits<int32_t>::max();
bool fits(int64_t v) { return v >= int32_low && v <= int32_high; }

// Products and sums of values that fit 32 bits, checked: false once any result leaves 32 bits.
struct checked {
  bool ok = true;
  int64_t mul(int64_t a, int64_t b) {
    const int64_t v = a * b;  // both within 32 bits: no 64-bit overflow
    if (!fits(a) || !fits(b) || !fits(v)) ok = false;
    return ok ? v : 0;
  }
  int64_t add(int64_t a, int64_t b) {
    const int64_t v = a + b;
    if (!fits(a) || !fits(b) || !fits(v)) ok = false;
    return ok ? v : 0;
  }
};

int64_t pos(int64_t x) { return std::max<int64_t>(x, 0); }
int64_t neg(int64_t x) { return std::min<int64_t>(x, 0); }

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// The symbol of an entry's symbolic part; 0 when it has none.
int32_t term_of(const subscript_forms_entry& e) { return e.symbol_count != 0 ? e.symbol : 0; }
int64_t count_of(const subscript_forms_entry& e) { return e.symbol != 0 ? e.symbol_count : 0; }

// A form that is a constant plus at most one symbol invariant in the region.
bool plain_form(const subscript_form& f) {
  constexpr std::uint32_t need = subscript_forms_analysable | subscript_forms_no_region_term | subscript_forms_no_trip;
  return (f.flags & need) == need && f.highest <= 0;
}

// A form that is a known integer constant.
bool constant_form(const subscript_form& f) {
  return f.flags == subscript_forms_fresh && f.highest <= 0 && count_of(f.entries[0]) == 0;
}

// The loop's values as the bounds part reads them: the low and the high end of the index values,
// and the step's magnitude; `forward` the direction bit of a first iteration with the lower value.
struct loop_span {
  subscript_form low;
  subscript_form high;
  int64_t step = 0;
  std::uint32_t forward = dep_dir_less;
  std::uint32_t backward = dep_dir_greater;
};

// Tests of one direction: "below" proves delta < P*H + Q*L + C, "above" P*H + Q*L + C < delta, with
// delta = d + s2*T2 - s1*T1.
struct bound_tester {
  const loop_span& span;
  int64_t d, s1, s2;
  int32_t t1, t2;
  bool questions;
  bool below(int64_t p, int64_t q, int64_t c) const {
    // delta - (P*H + Q*L + C) < 0
    checked k;
    const int64_t konst = k.add(d, -c);
    if (!k.ok) return false;
    return dep_prove_negative(questions, -p, &span.high, -q, &span.low, konst, s2, t2, -s1, t1);
  }
  bool above(int64_t p, int64_t q, int64_t c) const {
    checked k;
    const int64_t konst = k.add(c, -d);
    if (!k.ok) return false;
    return dep_prove_negative(questions, p, &span.high, q, &span.low, konst, -s2, t2, s1, t1);
  }
};

// Whether the symbol x may not be 0 (the refutation of x == 0, asking no question).
bool nonzero(int32_t x) { return dep_relation_refuted(x, op_eq, 0, 0, false); }

// Whether c mod x = 0 (c > 0, x a symbol) may hold, or, with c = 0, x mod k = 0 (k a constant of 2
// or more).
bool multiple_may_hold(int64_t c, int32_t x, int64_t k, block_record* loop, bool questions) {
  if (c != 0) {
    if (!fits(c)) return true;
    // With x = 0 nothing meets either (c is not 0): a question asks x != 0 first, in the same group,
    // so that its run-time test divides by x only where x is not 0.
    const bool known_nonzero = nonzero(x);
    if (!oracle_is_const_multiple(static_cast<int32_t>(c), x, loop, questions)) return false;
    return known_nonzero || oracle_canscalar_const(x, op_ne, 0, loop, questions);
  }
  if (!fits(k)) return true;
  return oracle_is_scalar_multiple(x, static_cast<int32_t>(k), loop, questions);
}

// Whether t mod s = 0 may hold for the symbols t and s (a step s that may be 0 decides nothing: t
// and the step both 0 meet).
bool pair_multiple_may_hold(int32_t t, int32_t s, block_record* loop, bool questions) {
  return !nonzero(s) || oracle_is_pair_multiple(t, s, loop, questions);
}

// (a + b*U)*(i - i') = d + s2*T2 - s1*T1 with the symbol U and a constant step: the same subscript
// keeps "=" only, and a difference of one coefficient puts the iterations one index value apart,
// unless the coefficient can be 0 (U = -a/b not refuted).
void symbolic_coefficient_rules(int64_t a, int64_t b, int32_t u, int64_t s1, int32_t t1, int64_t s2, int32_t t2,
                                int64_t d, int64_t step, bool questions, std::uint32_t& mask) {
  int32_t sign = 0;  // i - i' in index values: +1 or -1; 0 for the same subscript
  if (s1 == 0 && s2 == 0 && d == 0) sign = 0;
  else if (s1 == 0 && t2 == u && s2 == b && d == a) sign = 1;
  else if (s1 == 0 && t2 == u && s2 == -b && d == -a) sign = -1;
  else if (s2 == 0 && t1 == u && s1 == -b && d == a) sign = 1;
  else if (s2 == 0 && t1 == u && s1 == b && d == -a) sign = -1;
  else return;
  // The directions the refutation of a vanishing coefficient removes, for the question.
  const std::uint32_t kept = sign == 0 ? dep_dir_equal
                             : (step == 1 || step == -1) ? (sign * step > 0 ? dep_dir_greater : dep_dir_less)
                                                         : 0;
  if (questions) questions_set_direction(static_cast<int32_t>(7u & ~kept));
  if (a % b == 0) {
    const int64_t root = -a / b;
    if (!fits(root) || !dep_relation_refuted(u, op_eq, static_cast<int32_t>(root), 0, questions)) return;
  }
  if (sign == 0) {
    mask &= dep_dir_equal;
    return;
  }
  // One index value apart: one iteration for a step of +-1, none otherwise.
  if (step != 1 && step != -1) {
    mask = 0;
    return;
  }
  mask &= sign * step > 0 ? dep_dir_greater : dep_dir_less;
}

}  // namespace

int64_t dep_gcd(int64_t a, int64_t b) {
  a = std::llabs(a);
  b = std::llabs(b);
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

void dep_drop_carried(std::uint32_t& mask, bool first) { mask &= first ? ~1u : ~4u; }

bool dep_prove_negative(bool questions, int64_t m1, const subscript_form* form1, int64_t m2,
                        const subscript_form* form2, int64_t k, int64_t c3, int32_t t3, int64_t c4, int32_t t4) {
  struct term {
    int64_t c = 0;
    int32_t t = 0;
  };
  term terms[4];
  int count = 0;
  checked ck;
  auto add_term = [&](int64_t c, int32_t t) {
    if (c == 0 || t == 0) return;
    for (int i = 0; i < count; ++i)
      if (terms[i].t == t) {
        terms[i].c = ck.add(terms[i].c, c);
        return;
      }
    terms[count++] = {c, t};
  };
  for (auto [m, f] : {std::pair{m1, form1}, std::pair{m2, form2}}) {
    if (m == 0) continue;
    if (f == nullptr || !plain_form(*f)) return false;
    k = ck.add(k, ck.mul(m, f->entries[0].constant));
    add_term(ck.mul(m, count_of(f->entries[0])), term_of(f->entries[0]));
  }
  add_term(c3, t3);
  add_term(c4, t4);
  if (!ck.ok) return false;
  int live = 0;
  term kept[4];
  for (int i = 0; i < count; ++i)
    if (terms[i].c != 0) kept[live++] = terms[i];
  if (live == 0) return k < 0;
  if (live == 1) {
    const int64_t c = kept[0].c;
    // k + c*t < 0: for c > 0 it holds when t < ceil(-k / c), for c < 0 when t > floor(k / -c).
    const int64_t edge = c > 0 ? ceil_div(-k, c) : floor_div(k, -c);
    if (!fits(edge)) return false;
    return dep_relation_refuted(kept[0].t, c > 0 ? op_ge : op_le, static_cast<int32_t>(edge), 0, questions);
  }
  if (live == 2 && kept[0].c == -kept[1].c && k <= 0) {
    // c*(t1 - t2) + k < 0 when c*(t1 - t2) < 0: refute t1 >= t2 for c > 0, t2 >= t1 otherwise.
    const bool c_positive = kept[0].c > 0;
    const int32_t first = c_positive ? kept[0].t : kept[1].t;
    const int32_t second = c_positive ? kept[1].t : kept[0].t;
    return dep_relation_refuted(first, op_ge, 0, second, questions);
  }
  return false;
}

void dep_gcd_bounds_test(const subscript_forms_entry& k1, const subscript_forms_entry& k2, const subscript_forms_entry& e1,
                         const subscript_forms_entry& e2, block_record* loop, int32_t /*side*/, std::uint32_t& mask,
                         bool identical) {
  // A trip-count factor anywhere: the difference is no linear form in the loop's index alone.
  if (k1.trip_loop != nullptr || k2.trip_loop != nullptr || e1.trip_loop != nullptr || e2.trip_loop != nullptr)
    return;
  if ((e1.flags | e2.flags) & subscript_forms_entry_not_simple) return;
  int64_t s1 = count_of(k1), s2 = count_of(k2);
  int32_t t1 = term_of(k1), t2 = term_of(k2);
  const int64_t d = int64_t{k2.constant} - k1.constant;
  const int64_t a1 = e1.constant, a2 = e2.constant;
  const int64_t b1 = count_of(e1), b2 = count_of(e2);
  const int32_t u1 = term_of(e1), u2 = term_of(e2);
  if (!fits(d)) return;
  // One symbolic constant term on both sides: only the difference of its coefficients counts.
  if (t1 == t2) {
    s1 -= s2;
    if (s1 == 0) t1 = 0;
    s2 = 0;
    t2 = 0;
    if (!fits(s1)) return;
  }
  const loop_bound_record* r = loop_bound_record_of(loop);
  if (r == nullptr) return;
  const bool normalised = ((e1.flags | e2.flags) & subscript_forms_entry_counter) != 0;
  // Index values order the iterations alike in every iteration of the outer loops only when the
  // lower bound and the step are the same in all of them.
  const bool ordered = normalised || (plain_form(r->lower) && plain_form(r->step));
  const bool same_level_part = a1 == a2 && b1 == b2 && u1 == u2;
  if (identical && ordered && same_level_part && b1 == 0 && a1 != 0 && s1 == 0 && t1 == 0 && d == 0) {
    mask &= dep_dir_equal;
    return;
  }
  // Both entries must count the same index: the loop's values, or its iteration counter.
  if (((e1.flags ^ e2.flags) & subscript_forms_entry_counter) != 0 && a1 != 0 && a2 != 0) return;
  const bool step_known = normalised || constant_form(r->step);
  const int64_t step = normalised ? 1 : r->step.entries[0].constant;
  const bool questions = switch_block.question_switch != 0 || switch_block.two_version_switch != 0;
  // A question asked from here on may rule out every direction.
  if (questions) questions_set_direction(7);

  // The gcd test: a1*i - a2*i' = d has integer solutions only when gcd divides d. With i = lo +
  // step*t (a known lower bound) the equation is a1*step*t - a2*step*t' = d - (a1 - a2)*lo.
  if (d != 0 && t1 == 0 && t2 == 0 && u1 == u2 && step_known) {
    checked ck;
    int64_t g = 0;
    int64_t v = d;
    if (a1 != a2 || b1 != b2) {
      if (!normalised && constant_form(r->lower) && b1 == 0 && b2 == 0 && step != 0) {
        g = dep_gcd(ck.mul(a1, step), ck.mul(a2, step));
        v = ck.add(v, ck.mul(a2 - a1, r->lower.entries[0].constant));
      } else {
        g = dep_gcd(dep_gcd(a1, a2), dep_gcd(b1, b2));
      }
    } else if (step != 0) {
      // Equal coefficients: (a1 + b1*U)*(i - i') = d with i - i' a multiple of the step.
      g = dep_gcd(ck.mul(a1, step), ck.mul(b1, step));
    } else {
      g = dep_gcd(a1, b1);
    }
    if (ck.ok && g != 0 && v % g != 0) {
      mask = 0;
      return;
    }
    // b*U*step*(t - t') = v with U one symbol: U must divide v / (b*step).
    if (ck.ok && u1 != 0 && a1 == 0 && a2 == 0 && b1 == b2 && b1 != 0 && ordered && step != 0 && v != 0) {
      const int64_t divisor = b1 * step;
      if (v % divisor == 0 && !multiple_may_hold(std::llabs(v / divisor), u1, 0, loop, questions)) {
        mask = 0;
        return;
      }
    }
  }
  // A difference of one symbol T, or of a constant, against index values a whole number of steps
  // apart: the step must divide it.
  if (ordered && !normalised && same_level_part) {
    const int64_t sc = count_of(r->step.entries[0]);
    const int32_t st = term_of(r->step.entries[0]);
    const int64_t sk = r->step.entries[0].constant;
    int32_t t = 0;
    if (d == 0 && t1 == 0 && t2 != 0 && (s2 == 1 || s2 == -1)) t = t2;
    if (d == 0 && t2 == 0 && t1 != 0 && (s1 == 1 || s1 == -1)) t = t1;
    if (t != 0 && step_known && step != 0 && step != 1 && step != -1 &&
        !multiple_may_hold(0, t, std::llabs(step), loop, questions)) {
      mask = 0;
      return;
    }
    const bool symbolic_step = !step_known && sc == 1 && sk == 0 && st != 0 && r->step.highest <= 0;
    if (t != 0 && symbolic_step && !pair_multiple_may_hold(t, st, loop, questions)) {
      mask = 0;
      return;
    }
    if (t == 0 && t1 == 0 && t2 == 0 && d != 0 && symbolic_step &&
        !multiple_may_hold(std::llabs(d), st, 0, loop, questions)) {
      mask = 0;
      return;
    }
  }

  if (b1 != 0 || b2 != 0) {
    if (switch_block.dd_switch_j != 0 && ordered && same_level_part && b1 != 0 && step_known && step != 0)
      symbolic_coefficient_rules(a1, b1, u1, s1, t1, s2, t2, d, step, questions, mask);
    return;  // symbolic index coefficients: no bounds below
  }
  if (!ordered) return;
  const int64_t step_symbol_count = normalised ? 0 : count_of(r->step.entries[0]);
  if (step_symbol_count != 0) {
    // A symbolic step sc*St + S: only a difference of exactly one step is recognised.
    if (a1 != a2 || a1 == 0) return;
    const int32_t st = term_of(r->step.entries[0]);
    const int64_t sc = step_symbol_count, sk = r->step.entries[0].constant;
    if (s1 == 0 && s2 == 0) {
      // a1*(i - i') = d with i - i' a non-zero multiple of the step, or 0.
      if (d != 0) mask &= ~dep_dir_equal;
      else mask &= dep_dir_equal;
      return;
    }
    // a1*(i - i') = +-step: a1 = 1 puts the first iteration one step later ("<" dropped).
    bool one_step = false, minus = false;
    if (s1 == 0 && t2 == st && s2 == sc && d == sk) one_step = true;
    else if (s1 == 0 && t2 == st && s2 == -sc && d == -sk) one_step = minus = true;
    else if (s2 == 0 && t1 == st && s1 == sc && d == -sk) one_step = minus = true;
    else if (s2 == 0 && t1 == st && s1 == -sc && d == sk) one_step = true;
    if (!one_step) return;
    // i - i' = step/a1 (or -step/a1): only |a1| = 1 has a solution; otherwise both stay possible.
    mask &= ~dep_dir_equal;
    if (a1 == 1 || a1 == -1) dep_drop_carried(mask, (a1 > 0) != minus);
    return;
  }
  if (step == 0) return;

  loop_span span;
  if (normalised) {
    span.low = subscript_form{};
    span.low.lowest = subscript_forms_no_level;
    if (!plain_form(r->trip)) return;
    span.high = r->trip;
    span.high.entries[0].constant -= 1;
    span.step = 1;
  } else if (step > 0) {
    span.low = r->lower;
    span.high = r->upper;
    span.step = step;
  } else {
    span.low = r->upper;
    span.high = r->lower;
    span.step = -step;
    span.forward = 4;
    span.backward = 1;
  }
  const bound_tester test{span, d, s1, s2, t1, t2, questions};
  checked ck;
  const int64_t sa = span.step;
  // Every pair of index values in the loop.
  {
    if (questions) questions_set_direction(7);
    const int64_t lp = neg(a1) - pos(a2), lq = pos(a1) - neg(a2);
    const int64_t up = pos(a1) - neg(a2), uq = neg(a1) - pos(a2);
    if (test.below(lp, lq, 0) || test.above(up, uq, 0)) {
      mask = 0;
      return;
    }
  }
  if (mask & span.forward) {
    if (questions) questions_set_direction(static_cast<int32_t>(span.forward));
    // The first index value lower by at least one step: i' >= i + |S|.
    const int64_t e = neg(neg(a1) - a2);
    const int64_t f = pos(pos(a1) - a2);
    const int64_t ce = ck.mul(-sa, ck.add(e, a2)), cf = ck.mul(-sa, ck.add(f, a2));
    if (ck.ok && (test.below(e, a1 - a2 - e, ce) || test.above(f, a1 - a2 - f, cf))) mask &= ~span.forward;
  }
  if (mask & dep_dir_equal) {
    if (questions) questions_set_direction(dep_dir_equal);
    const int64_t e = neg(a1 - a2), f = pos(a1 - a2);
    if (test.below(e, a1 - a2 - e, 0) || test.above(f, a1 - a2 - f, 0)) mask &= ~dep_dir_equal;
  }
  if (mask & span.backward) {
    if (questions) questions_set_direction(static_cast<int32_t>(span.backward));
    // The first index value higher by at least one step: i >= i' + |S|.
    const int64_t e = neg(a1 - pos(a2));
    const int64_t f = pos(a1 - neg(a2));
    const int64_t ce = ck.mul(sa, a1 - e), cf = ck.mul(sa, a1 - f);
    if (ck.ok && (test.below(e, a1 - a2 - e, ce) || test.above(f, a1 - a2 - f, cf))) mask &= ~span.backward;
  }
}

}  // namespace lor
