// The exact test: an integer solution of the subscript equation in free parameters, the loop
// bounds as inequalities over them, elimination and a bounded search for a point.
#include "dependence/exact_equation.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/gcd_bounds.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"

namespace lor {
namespace {

constexpr int32_t max_unknowns = exact_max_unknowns;
// The bound constraints of one test; more make the test answer "may exist".
constexpr std::size_t constraint_store = 40;
// Constraints of one elimination stage, and points tried by the search, before "may exist".
constexpr std::size_t stage_limit = 400;
constexpr int64_t search_budget = 20000;

constexpr int64_t int32_high = std::numeric_limits<int32_t>::max();
bool fits(__int128 v) { return v >= -int32_high && v <= int32_high; }

// c[0] + sum c[j]*y[j] >= 0 over the parameters y[1..m]; as a form, the value itself.
using linear = std::array<int64_t, max_unknowns + 1>;

enum class answer { infeasible, feasible, unknown };

struct exact_state {
  bool initialised = false;
  bool applied = false;
  bool inexact = false;
  int32_t n = 0;  // unknowns
  int32_t m = 0;  // parameters
  int32_t map1[subscript_forms_level_count] = {};
  int32_t map2[subscript_forms_level_count] = {};
  bool counter[max_unknowns + 1] = {};
  // How an unknown gives its loop's index value: lower + step * unknown for a counter made from
  // constant bounds, the unknown itself for an index value; none for a counter the subscript
  // names (its lower bound may vary).
  bool has_value[max_unknowns + 1] = {};
  int64_t value_base[max_unknowns + 1] = {};
  int64_t value_step[max_unknowns + 1] = {};
  block_record* loop_of[max_unknowns + 1] = {};
  bool of_first[max_unknowns + 1] = {};
  // Common levels at which neither subscript varies: no unknowns; every direction that the loop's
  // trip count allows stays (only "=" for one iteration).
  bool free_level[subscript_forms_level_count] = {};
  std::array<linear, max_unknowns + 1> x{};  // unknown k over the parameters
  std::vector<linear> bounds;
  bool independent = false;
};
exact_state es;

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

bool constant_form(const subscript_form& f) {
  return f.flags == subscript_forms_fresh && f.highest <= 0 && (f.entries[0].symbol == 0 || f.entries[0].symbol_count == 0);
}

__int128 gcd_wide(__int128 a, __int128 b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const __int128 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Divides the coefficients 1..v by their gcd, the constant rounded down (integer points keep).
void tighten(linear& c, int32_t v) {
  int64_t g = 0;
  for (int32_t j = 1; j <= v; ++j) g = dep_gcd(g, c[j]);
  if (g <= 1) return;
  for (int32_t j = 1; j <= v; ++j) c[j] /= g;
  c[0] = floor_div(c[0], g);
}

// Feasibility of the constraints over y[1..m]: Fourier-Motzkin elimination from y[m] down, then a
// depth-first search for an integer point through the stages.
class feasibility {
 public:
  feasibility(std::vector<linear> rows, int32_t m) : m_(m) {
    stages_.resize(static_cast<std::size_t>(m) + 1);
    stages_[static_cast<std::size_t>(m)] = std::move(rows);
  }
  answer run() {
    for (int32_t v = m_; v >= 1; --v) {
      const answer a = eliminate(v);
      if (a != answer::feasible) return a;
    }
    for (const linear& c : stages_[0])
      if (c[0] < 0) return answer::infeasible;
    if (m_ == 0) return answer::feasible;
    y_.fill(0);
    budget_ = search_budget;
    exhausted_ = false;
    if (search(1)) return answer::feasible;
    return exhausted_ ? answer::unknown : answer::infeasible;
  }

 private:
  // Stage v - 1 from stage v: y[v] eliminated.
  answer eliminate(int32_t v) {
    const std::vector<linear>& in = stages_[static_cast<std::size_t>(v)];
    std::vector<linear>& out = stages_[static_cast<std::size_t>(v) - 1];
    out.clear();
    std::vector<const linear*> lower, upper;
    for (const linear& c : in) {
      if (c[static_cast<std::size_t>(v)] > 0) lower.push_back(&c);
      else if (c[static_cast<std::size_t>(v)] < 0) upper.push_back(&c);
      else if (!keep(out, c, v - 1)) return answer::infeasible;
    }
    for (const linear* p : lower)
      for (const linear* q : upper) {
        const __int128 a = (*p)[static_cast<std::size_t>(v)], b = -(*q)[static_cast<std::size_t>(v)];
        linear c{};
        __int128 g = 0;
        __int128 wide[max_unknowns + 1];
        for (int32_t j = 0; j < v; ++j) {
          wide[j] = b * (*p)[static_cast<std::size_t>(j)] + a * (*q)[static_cast<std::size_t>(j)];
          if (j > 0) g = gcd_wide(g, wide[j]);
        }
        // Reduce by the gcd of the coefficients before the 32-bit check (the constant rounds down).
        for (int32_t j = 0; j < v; ++j) {
          __int128 w = wide[j];
          if (g > 1) {
            if (j > 0) w /= g;
            else {
              __int128 q2 = w / g;
              if (w % g != 0 && w < 0) --q2;
              w = q2;
            }
          }
          if (!fits(w)) return answer::unknown;
          c[static_cast<std::size_t>(j)] = static_cast<int64_t>(w);
        }
        if (!keep(out, c, v - 1)) return answer::infeasible;
        if (out.size() > stage_limit) return answer::unknown;
      }
    return answer::feasible;
  }
  // Adds a constraint over y[1..v] to a stage; false when it is a false constant.
  static bool keep(std::vector<linear>& out, linear c, int32_t v) {
    bool constant = true;
    for (int32_t j = 1; j <= v; ++j) constant = constant && c[static_cast<std::size_t>(j)] == 0;
    if (constant) return c[0] >= 0;
    tighten(c, v);
    for (linear& o : out) {
      bool same = true;
      for (int32_t j = 1; j <= v && same; ++j) same = o[static_cast<std::size_t>(j)] == c[static_cast<std::size_t>(j)];
      if (same) {
        o[0] = std::min(o[0], c[0]);
        return true;
      }
    }
    out.push_back(c);
    return true;
  }
  // Values for y[v..m] given y[1..v-1]; true when a point is found.
  bool search(int32_t v) {
    if (v > m_) return true;
    int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    for (const linear& c : stages_[static_cast<std::size_t>(v)]) {
      __int128 rest = c[0];
      for (int32_t j = 1; j < v; ++j) rest += __int128{c[static_cast<std::size_t>(j)]} * y_[static_cast<std::size_t>(j)];
      const int64_t cv = c[static_cast<std::size_t>(v)];
      if (!fits(rest)) {
        exhausted_ = true;
        return false;
      }
      const int64_t r = static_cast<int64_t>(rest);
      if (cv == 0) {
        if (r < 0) return false;
      } else if (cv > 0) {
        lo = std::max(lo, ceil_div(-r, cv));
      } else {
        hi = std::min(hi, floor_div(r, -cv));
      }
    }
    const bool low_open = lo == std::numeric_limits<int64_t>::min();
    const bool high_open = hi == std::numeric_limits<int64_t>::max();
    if (!low_open && !high_open && lo > hi) return false;
    // Finite ranges are tried in full; an open side from its finite end (or from 0) outwards.
    for (int64_t step = 0;; ++step) {
      int64_t value;
      if (!low_open) {
        value = lo + step;
        if (!high_open && value > hi) return false;
      } else if (!high_open) {
        value = hi - step;
      } else {
        value = (step % 2 == 0) ? step / 2 : -(step + 1) / 2;
      }
      if (--budget_ < 0) {
        exhausted_ = true;
        return false;
      }
      y_[static_cast<std::size_t>(v)] = value;
      if (search(v + 1)) return true;
      if (exhausted_) return false;
    }
  }


 public:
  // The point found by the last run that answered feasible.
  const std::array<int64_t, max_unknowns + 1>& point() const { return y_; }

 private:
  int32_t m_;
  std::vector<std::vector<linear>> stages_;
  std::array<int64_t, max_unknowns + 1> y_{};
  int64_t budget_ = 0;
  bool exhausted_ = false;
};

answer decide(const std::vector<linear>& extra, int64_t* value_of = nullptr, const linear* form = nullptr) {
  std::vector<linear> rows = es.bounds;
  rows.insert(rows.end(), extra.begin(), extra.end());
  feasibility f(std::move(rows), es.m);
  const answer a = f.run();
  if (a == answer::feasible && value_of != nullptr) {
    __int128 v = (*form)[0];
    for (int32_t j = 1; j <= es.m; ++j) v += __int128{(*form)[static_cast<std::size_t>(j)]} * f.point()[static_cast<std::size_t>(j)];
    *value_of = static_cast<int64_t>(v);
  }
  return a;
}

// a - b + k as a constraint row (>= 0).
linear difference(const linear& a, const linear& b, int64_t k) {
  linear c{};
  for (std::size_t j = 0; j < c.size(); ++j) c[j] = a[j] - b[j];
  c[0] += k;
  return c;
}

// The unknowns of one reference: levels 1 .. max(its last varying level, common levels).
bool zero_entry(const subscript_forms_entry& e) {
  return e.constant == 0 && (e.symbol == 0 || e.symbol_count == 0) && e.trip_loop == nullptr &&
         (e.flags & subscript_forms_entry_not_simple) == 0;
}

bool add_unknowns(const subscript_form& f, const subscript_form& other, bool first, int64_t eq[], int64_t& eq0,
                  block_record* loops[]) {
  const dependence_pair_levels& p = dep_pair_levels();
  const int32_t varying = f.lowest != subscript_forms_no_level ? f.highest : 0;
  const int32_t last = std::min(std::max(varying, p.common_levels), dep_form_top_level);
  for (int32_t l = 1; l <= last; ++l) {
    const subscript_forms_entry& e = f.entries[static_cast<std::size_t>(l)];
    if (l <= p.common_levels && zero_entry(e) && zero_entry(other.entries[static_cast<std::size_t>(l)])) {
      es.free_level[l] = true;
      continue;
    }
    if (l > p.common_levels && zero_entry(e)) continue;
    if ((e.symbol != 0 && e.symbol_count != 0) || e.trip_loop != nullptr || (e.flags & subscript_forms_entry_not_simple))
      return false;
    block_record* loop = first ? p.first_levels[l] : p.second_levels[l];
    if (loop == nullptr) {
      if (e.constant != 0) return false;
      continue;
    }
    if (es.n >= max_unknowns) return false;
    const int32_t k = ++es.n;
    (first ? es.map1 : es.map2)[l] = k;
    loops[k] = loop;
    eq[k] = first ? e.constant : -int64_t{e.constant};
    es.loop_of[k] = loop;
    es.of_first[k] = first;
    if (e.flags & subscript_forms_entry_counter) {
      es.counter[k] = true;
      continue;
    }
    es.has_value[k] = true;
    es.value_step[k] = 1;
    const loop_bound_record* r = loop_bound_record_of(loop);
    if (r != nullptr && constant_form(r->lower) && constant_form(r->step) && r->step.entries[0].constant != 0) {
      // index = lower + step * counter
      const __int128 lower = r->lower.entries[0].constant, step = r->step.entries[0].constant;
      const __int128 v0 = eq0 - eq[k] * lower, vk = eq[k] * step;
      if (!fits(v0) || !fits(vk)) return false;
      eq0 = static_cast<int64_t>(v0);
      eq[k] = static_cast<int64_t>(vk);
      es.counter[k] = true;
      es.value_base[k] = static_cast<int64_t>(lower);
      es.value_step[k] = static_cast<int64_t>(step);
    }
    // Otherwise a free unknown: no order at its level; its bounds below only where they are
    // linear in the outer indices.
  }
  return true;
}

// The index value of unknown k over the parameters; false when it has none or a value leaves 32 bits.
bool value_row(int32_t k, linear& out) {
  if (!es.has_value[k]) return false;
  const linear& x = es.x[static_cast<std::size_t>(k)];
  for (std::size_t j = 0; j < out.size(); ++j) {
    const __int128 v = __int128{x[j]} * es.value_step[k] + (j == 0 ? es.value_base[k] : 0);
    if (!fits(v)) return false;
    out[j] = static_cast<int64_t>(v);
  }
  return true;
}

// A bound form of unknown k's loop over the parameters: a constant plus integer multiples of the
// index values of the reference's own outer loops. False for a symbol, a trip count, a counter
// term, an outer level without an unknown of that reference, or a value outside 32 bits.
bool bound_row(const subscript_form& f, int32_t k, linear& out) {
  constexpr std::uint32_t need = subscript_forms_analysable | subscript_forms_no_symbolic | subscript_forms_no_trip;
  const subscript_forms_entry& c = f.entries[0];
  if ((f.flags & need) != need || c.trip_loop != nullptr || (c.symbol != 0 && c.symbol_count != 0)) return false;
  out.fill(0);
  out[0] = c.constant;
  if (f.lowest == subscript_forms_no_level) return true;
  const int32_t* map = es.of_first[k] ? es.map1 : es.map2;
  for (int32_t l = std::max(f.lowest, 1); l <= std::min(f.highest, dep_form_top_level); ++l) {
    const subscript_forms_entry& e = f.entries[static_cast<std::size_t>(l)];
    if (e.constant == 0 && zero_entry(e)) continue;
    if (!zero_entry(subscript_forms_entry{nullptr, 0, e.symbol_count, e.symbol, e.trip_loop, e.flags}) ||
        (e.flags & subscript_forms_entry_counter) != 0)
      return false;
    const int32_t u = map[l];
    linear v{};
    if (u == 0 || u == k || !value_row(u, v)) return false;
    for (std::size_t j = 0; j < out.size(); ++j) {
      const __int128 w = __int128{out[j]} + __int128{v[j]} * e.constant;
      if (!fits(w)) return false;
      out[j] = static_cast<int64_t>(w);
    }
  }
  return true;
}

// The bounds of the unknowns whose loops have bounds over outer indices (a triangular nest), as
// far as the store holds them: lower <= value <= upper for a positive step, the reverse for a
// negative one. Constant bounds are in the counters' rows already.
void add_outer_bounds() {
  for (int32_t k = 1; k <= es.n; ++k) {
    const loop_bound_record* r = es.loop_of[k] != nullptr ? loop_bound_record_of(es.loop_of[k]) : nullptr;
    linear v{};
    if (r == nullptr || !constant_form(r->step) || r->step.entries[0].constant == 0 || !value_row(k, v)) continue;
    const bool up = r->step.entries[0].constant > 0;
    for (const subscript_form* f : {&r->lower, &r->upper}) {
      linear b{};
      if (f->highest < 1 || !bound_row(*f, k, b) || es.bounds.size() >= constraint_store) continue;
      const bool at_least = (f == &r->lower) == up;  // value >= bound
      es.bounds.push_back(at_least ? difference(v, b, 0) : difference(b, v, 0));
    }
  }
}

}  // namespace

void exact_equation_module_init() {
  es = exact_state{};
  es.initialised = true;
}
bool exact_equation_initialised() { return es.initialised; }
void exact_equation_module_reset() { es = exact_state{}; }

bool dep_exact_test(const subscript_form& form1, const subscript_form& form2) {
  const bool initialised = es.initialised;
  es = exact_state{};
  es.initialised = initialised;
  es.inexact = true;
  constexpr std::uint32_t need = subscript_forms_analysable | subscript_forms_no_symbolic | subscript_forms_no_trip;
  if ((form1.flags & need) != need || (form2.flags & need) != need) return false;
  for (const subscript_form* f : {&form1, &form2})
    if (f->entries[0].trip_loop != nullptr || (f->entries[0].symbol != 0 && f->entries[0].symbol_count != 0))
      return false;
  int64_t eq[max_unknowns + 1] = {};
  block_record* loops[max_unknowns + 1] = {};
  int64_t eq0 = int64_t{form2.entries[0].constant} - form1.entries[0].constant;
  if (!add_unknowns(form1, form2, true, eq, eq0, loops) || !add_unknowns(form2, form1, false, eq, eq0, loops))
    return false;
  const int32_t n = es.n;
  // Unimodular column operations bring the coefficient row to (g, 0, ..., 0): x = U*z with
  // z[1] = eq0 / g and z[2..n] the parameters (all n of them when every coefficient is 0).
  int64_t a[max_unknowns + 1] = {};
  std::array<linear, max_unknowns + 1> u{};  // u[k][c]: unknown k, column c
  for (int32_t k = 1; k <= n; ++k) {
    a[k] = eq[k];
    u[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)] = 1;
  }
  for (int32_t c = 2; c <= n; ++c) {
    if (a[c] == 0) continue;
    if (a[1] == 0) {
      std::swap(a[1], a[c]);
      for (int32_t k = 1; k <= n; ++k) std::swap(u[static_cast<std::size_t>(k)][1], u[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)]);
      continue;
    }
    int64_t g = 0, p = 0, q = 0;
    if (!dep_extended_gcd(a[1], a[c], g, p, q) || g == 0) return false;
    q = -q;  // a1*p + ac*q = g
    const int64_t f1 = -a[c] / g, fc = a[1] / g;
    for (int32_t k = 1; k <= n; ++k) {
      linear& row = u[static_cast<std::size_t>(k)];
      const __int128 o1 = row[1], oc = row[static_cast<std::size_t>(c)];
      const __int128 n1 = p * o1 + q * oc, nc = f1 * o1 + fc * oc;
      if (!fits(n1) || !fits(nc)) return false;
      row[1] = static_cast<int64_t>(n1);
      row[static_cast<std::size_t>(c)] = static_cast<int64_t>(nc);
    }
    a[1] = g;
    a[c] = 0;
  }
  es.applied = true;
  if (n == 0 || a[1] == 0) {
    // No coefficient: a solution exists exactly when the constants are equal.
    if (eq0 != 0) {
      es.independent = true;
      es.inexact = false;
      return true;
    }
    es.m = n;
    for (int32_t k = 1; k <= n; ++k)
      for (int32_t c = 1; c <= n; ++c)
        es.x[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = u[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
  } else {
    if (eq0 % a[1] != 0) {
      es.independent = true;
      es.inexact = false;
      return true;
    }
    const int64_t z1 = eq0 / a[1];
    es.m = n - 1;
    for (int32_t k = 1; k <= n; ++k) {
      linear& row = es.x[static_cast<std::size_t>(k)];
      const __int128 v = __int128{u[static_cast<std::size_t>(k)][1]} * z1;
      if (!fits(v)) {
        es.applied = false;
        return false;
      }
      row[0] = static_cast<int64_t>(v);
      for (int32_t c = 2; c <= n; ++c) row[static_cast<std::size_t>(c) - 1] = u[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
    }
  }
  es.inexact = false;
  // The bounds: every counter at least 0 and below a constant trip count.
  for (int32_t k = 1; k <= n; ++k) {
    if (!es.counter[k]) continue;
    es.bounds.push_back(es.x[static_cast<std::size_t>(k)]);
    const loop_bound_record* r = loop_bound_record_of(loops[k]);
    if (r != nullptr && constant_form(r->trip)) {
      linear up{};
      up[0] = int64_t{r->trip.entries[0].constant} - 1;
      es.bounds.push_back(difference(up, es.x[static_cast<std::size_t>(k)], 0));
    }
  }
  if (es.bounds.size() > constraint_store) {
    es.inexact = true;
    return false;
  }
  add_outer_bounds();
  const answer a0 = decide({});
  if (a0 == answer::infeasible) {
    es.independent = true;
    return true;
  }
  if (a0 == answer::unknown) es.inexact = true;
  return false;
}

bool dep_exact_test_applied() { return es.applied; }
bool dep_exact_test_exact() { return es.applied && !es.inexact; }

void dep_exact_test_solve(std::uint32_t& directions, std::uint32_t& mask2, std::uint32_t& mask1) {
  if (!es.applied || es.independent) return;
  const int32_t common = std::min(dep_pair_levels().common_levels, dep_form_top_level);
  for (int32_t l = 1; l <= common; ++l) {
    if (es.free_level[l]) {
      const loop_bound_record* r = loop_bound_record_of(dep_pair_levels().first_levels[l]);
      if (r == nullptr || !constant_form(r->trip)) {
        es.inexact = true;
      } else if (r->trip.entries[0].constant == 1) {
        const std::uint32_t have = dep_level_dirs(directions, l);
        if ((have & dep_dir_equal) == 0) {
          directions = 0;
          return;
        }
        directions &= ~dep_level_bits(l, have & ~dep_dir_equal);
      }
      continue;
    }
    const int32_t u1 = es.map1[l], u2 = es.map2[l];
    if (u1 == 0 || u2 == 0 || !es.counter[u1] || !es.counter[u2]) {
      es.inexact = true;
      continue;
    }
    const linear& x1 = es.x[static_cast<std::size_t>(u1)];
    const linear& x2 = es.x[static_cast<std::size_t>(u2)];
    const std::uint32_t have = dep_level_dirs(directions, l);
    std::uint32_t keep = have;
    auto refuted = [&](std::vector<linear> extra) {
      const answer a = decide(extra);
      if (a == answer::unknown) es.inexact = true;
      return a == answer::infeasible;
    };
    if ((have & dep_dir_less) && refuted({difference(x2, x1, -1)})) keep &= ~dep_dir_less;
    if ((have & dep_dir_greater) && refuted({difference(x1, x2, -1)})) keep &= ~dep_dir_greater;
    if ((have & dep_dir_equal) && refuted({difference(x1, x2, 0), difference(x2, x1, 0)})) keep &= ~dep_dir_equal;
    if (keep == 0) {
      directions = 0;
      return;
    }
    directions &= ~dep_level_bits(l, have & ~keep);
    if ((keep & dep_dir_equal) == 0) directions &= ~dep_dir_same_iteration;
  }
  if (!es.inexact) {
    mask1 &= ~pair_mask_not_exact;
    mask2 &= ~pair_mask_not_exact;
  }
}

bool dep_exact_distance(int32_t level, int64_t& distance) {
  distance = 0;
  if (!es.applied || es.independent || level < 1 || level > dep_form_top_level) return false;
  const int32_t u1 = es.map1[level], u2 = es.map2[level];
  if (u1 == 0 || u2 == 0 || !es.counter[u1] || !es.counter[u2]) return false;
  const linear& x1 = es.x[static_cast<std::size_t>(u1)];
  const linear& x2 = es.x[static_cast<std::size_t>(u2)];
  bool same = true;
  for (int32_t j = 1; j <= es.m; ++j) same = same && x1[static_cast<std::size_t>(j)] == x2[static_cast<std::size_t>(j)];
  if (same) {
    distance = x1[0] - x2[0];
    return true;
  }
  // Within the bounds the difference may still be one value: that of a solution, when neither a
  // larger nor a smaller one is feasible.
  const linear d = difference(x1, x2, 0);
  int64_t d0 = 0;
  if (decide({}, &d0, &d) != answer::feasible || !fits(d0)) return false;
  linear above = d, below{};
  above[0] -= d0 + 1;  // d - d0 - 1 >= 0
  for (std::size_t j = 0; j < below.size(); ++j) below[j] = -d[j];
  below[0] += d0 - 1;  // d0 - 1 - d >= 0
  if (decide({above}) != answer::infeasible || decide({below}) != answer::infeasible) return false;
  distance = d0;
  return true;
}

}  // namespace lor
