// The gcd and bounds test against brute force: for random subscripts a1*i + c1 (+ s1*n) and
// a2*i' + c2 (+ s2*n) in one loop with constant or symbolic bounds and steps, every direction that
// a pair of iterations realises stays in the mask, and independence only when no pair does; the
// known cases answer exactly the enumerated directions. Also dep_prove_negative: nothing proven
// negative takes a value of 0 or more for symbol values that the loop facts allow.
//
// LOR_GCD_BOUNDS_CASES sets the number of random cases (default 4000; 300000 have passed).
#include "dependence/gcd_bounds.hpp"
#include "dependence/multi_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "dependence/graph_build.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// A value c + k*n.
struct gb_value {
  int64_t c = 0;
  int64_t k = 0;
  int64_t at(int64_t n) const { return c + k * n; }
};

// One case: the subscripts a1*i + c1 + s1*n against a2*i' + c2 + s2*n, the loop lower, upper and
// step (each c + k*n), the index as the loop's values or as its iteration counter.
struct gb_case {
  int64_t a1, c1, s1, a2, c2, s2;
  gb_value lower, upper, step;
  bool counter = false;
  int64_t b1 = 0, b2 = 0;  // symbolic coefficients: (a + b*n)*i
  std::string text() const {
    std::ostringstream o;
    o << "a[(" << a1 << "+" << b1 << "n)i+" << c1 << "+" << s1 << "n] vs a[(" << a2 << "+" << b2 << "n)i+" << c2 << "+" << s2
      << "n] for i = "
      << lower.c << "+" << lower.k << "n .. " << upper.c << "+" << upper.k << "n step " << step.c << "+" << step.k
      << "n" << (counter ? " (counter)" : "");
    return o.str();
  }
};

bool gb_no_arcs() { return true; }

// The directions (1 "<", 2 "=", 4 ">", by iteration order) that pairs of iterations realise, for
// n = 1 .. 8 (the outer loop runs 1 .. n).
std::uint32_t gb_realised(const gb_case& c) {
  std::uint32_t dirs = 0;
  for (int64_t n = 1; n <= 8; ++n) {
    const int64_t lo = c.lower.at(n), hi = c.upper.at(n), s = c.step.at(n);
    if (s == 0) continue;
    int64_t values[64];
    int count = 0;
    for (int64_t i = lo; (s > 0 ? i <= hi : i >= hi) && count < 64; i += s) values[count++] = i;
    for (int t = 0; t < count; ++t)
      for (int u = 0; u < count; ++u) {
        const int64_t x = c.counter ? t : values[t];
        const int64_t y = c.counter ? u : values[u];
        if ((c.a1 + c.b1 * n) * x + c.c1 + c.s1 * n == (c.a2 + c.b2 * n) * y + c.c2 + c.s2 * n)
          dirs |= t < u ? 1u : t == u ? 2u : 4u;
      }
  }
  return dirs;
}

class gcd_bounds_nest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    dep_graph_module_init();
    switch_block.assertions_on = 0;  // the oracle refutes nothing: the loop facts alone decide
    u = build_unit("@o do i = 1, n\n@in do j = 1, m\n@s a(i, j) = 1\nenddo\nenddo");
    dep_set_arc_step_for_tests(&gb_no_arcs);
    bool ok = false;
    dep_build_graph(ok, u["o"]->block, true, true, true, false, false, false, false, true, false, false, false, false,
                    false, false, nullptr, true);
    ASSERT_TRUE(ok);
    dep_pair_nest_setup(u["in"]->block, u["in"]->block);
    loop = u["in"]->block;
    record = loop_bound_record_of(loop);
    ASSERT_NE(record, nullptr);
    n = u.symbol("n");
    switch_block.dd_switch_j = 1;  // the symbolic-coefficient rules, as at optimization level 2
  }
  void TearDown() override {
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
  }
  subscript_form form(gb_value v) const {
    subscript_form f;
    f.entries[0].constant = static_cast<int32_t>(v.c);
    if (v.k != 0) {
      f.entries[0].symbol_count = static_cast<int32_t>(v.k);
      f.entries[0].symbol = n;
      f.flags &= ~subscript_forms_no_symbolic;
      f.lowest = f.highest = 0;
    }
    return f;
  }
  subscript_forms_entry constant_entry(int64_t c, int64_t s) const {
    subscript_forms_entry e;
    e.constant = static_cast<int32_t>(c);
    if (s != 0) {
      e.symbol_count = static_cast<int32_t>(s);
      e.symbol = n;
    }
    return e;
  }
  std::uint32_t run(const gb_case& c, std::uint32_t mask = 7, bool identical = false) {
    record->lower = form(c.lower);
    record->upper = form(c.upper);
    record->step = form(c.step);
    record->constant_step = c.step.k == 0 ? c.step.c : 1;
    dep_make_trip_form(*record);
    subscript_forms_entry e1, e2;
    e1 = constant_entry(c.a1, c.b1);
    e2 = constant_entry(c.a2, c.b2);
    if (c.counter) e1.flags = e2.flags = subscript_forms_entry_counter;
    dep_gcd_bounds_test(constant_entry(c.c1, c.s1), constant_entry(c.c2, c.s2), e1, e2, loop, 1, mask, identical);
    return mask;
  }
  ir_unit u;
  block_record* loop = nullptr;
  loop_bound_record* record = nullptr;
  int32_t n = 0;
};

TEST_F(gcd_bounds_nest, KnownCasesAnswerTheRealisedDirections) {
  // The directions realised and the test's answer (a superset where the bounds are not tight).
  struct row {
    gb_case c;
    std::uint32_t realised;
    std::uint32_t answer;
  };
  const row rows[] = {
      // a[2i] against a[2i + 1]: the gcd 2 does not divide 1.
      {{2, 0, 0, 2, 1, 0, {1, 0}, {10, 0}, {1, 0}}, 0, 0},
      // a[i] against a[i + 1] on 1..10: the first reference's iteration one later.
      {{1, 0, 0, 1, 1, 0, {1, 0}, {10, 0}, {1, 0}}, 4, 4},
      // a[i] against a[i + 20] on 1..10: out of reach.
      {{1, 0, 0, 1, 20, 0, {1, 0}, {10, 0}, {1, 0}}, 0, 0},
      // a[i] against a[i - 1]: "<".
      {{1, 0, 0, 1, -1, 0, {1, 0}, {10, 0}, {1, 0}}, 1, 1},
      // The same element in the same iteration only.
      {{1, 3, 0, 1, 3, 0, {1, 0}, {10, 0}, {1, 0}}, 2, 2},
      // Lower bound -5: a[i] against a[-i] meets in every order; a[i] against a[-i + 11] only at
      // i = i' + ... beyond 5 + 5 = 10: never.
      {{1, 0, 0, -1, 0, 0, {-5, 0}, {5, 0}, {1, 0}}, 7, 7},
      {{1, 0, 0, -1, 11, 0, {-5, 0}, {5, 0}, {1, 0}}, 0, 0},
      {{1, 0, 0, -1, -10, 0, {-5, 0}, {5, 0}, {1, 0}}, 2, 2},
      // a[i] against a[-i + 1] on -5..5: i + i' = 1 never in one iteration; the bounds keep "=".
      {{1, 0, 0, -1, 1, 0, {-5, 0}, {5, 0}, {1, 0}}, 5, 7},
      // Step 2 from 0: a[i] against a[i + 1] never meets (even against odd).
      {{1, 0, 0, 1, 1, 0, {0, 0}, {20, 0}, {2, 0}}, 0, 0},
      // Step -1 from 10 down to 1: a[i] against a[i + 1] is met one iteration earlier.
      {{1, 0, 0, 1, 1, 0, {10, 0}, {1, 0}, {-1, 0}}, 1, 1},
      // Symbolic upper bound n: a[i] against a[i + n] on 1..n is never met.
      {{1, 0, 0, 1, 0, 1, {1, 0}, {0, 1}, {1, 0}}, 0, 0},
      // a[i] against a[i + n - 1] on 1..n: the first iteration later, or n = 1.
      {{1, 0, 0, 1, -1, 1, {1, 0}, {0, 1}, {1, 0}}, 6, 6},
      // A symbolic step n: a[i] against a[i + n] is one iteration apart.
      {{1, 0, 0, 1, 0, 1, {1, 0}, {100, 0}, {0, 1}}, 4, 4},
      // The iteration counter: a[2t] against a[2t + 2] on 5 iterations.
      {{2, 0, 0, 2, 2, 0, {1, 0}, {5, 0}, {1, 0}, true}, 4, 4},
      // A symbolic coefficient: a[n i] against a[n i + n] on 1..n (so n >= 1): one iteration
      // later; a[(n - 1) i] against itself + (n - 1): n = 1 makes every pair meet.
      {{0, 0, 0, 0, 0, 1, {1, 0}, {0, 1}, {1, 0}, false, 1, 1}, 4, 4},
      {{-1, 0, 0, -1, -1, 1, {1, 0}, {0, 1}, {1, 0}, false, 1, 1}, 6, 7},
      {{0, 5, 0, 0, 5, 0, {1, 0}, {0, 1}, {1, 0}, false, 1, 1}, 2, 2},
  };
  for (const row& r : rows) {
    EXPECT_EQ(gb_realised(r.c), r.realised) << "the oracle on " << r.c.text();
    EXPECT_EQ(run(r.c), r.answer) << r.c.text();
  }
}

TEST_F(gcd_bounds_nest, IdenticalSubscriptsKeepEqualOnly) {
  const gb_case c{3, 1, 0, 3, 1, 0, {1, 0}, {0, 1}, {1, 0}};
  EXPECT_EQ(run(c, 7, true), 2u);
  // A zero coefficient is no index at all: nothing to narrow.
  const gb_case z{0, 1, 0, 0, 1, 0, {1, 0}, {0, 1}, {1, 0}};
  EXPECT_EQ(run(z, 7, true), 7u);
}

TEST_F(gcd_bounds_nest, ValuesOutsideThirtyTwoBitsLeaveTheMask) {
  // a[2000000000 i] against a[2000000000 i + 1]: the gcd test still divides, the bounds overflow.
  const gb_case c{2000000000, 0, 0, 2000000000, 1, 0, {1, 0}, {10, 0}, {2, 0}};
  const std::uint32_t m = run(c);
  EXPECT_EQ(m & gb_realised(c), gb_realised(c));
  // Bounds at the ends of 32 bits: the pairs over H - L overflow and prove nothing (wrapped, they
  // would make the pair independent); the pairs without them still drop "<" and "=".
  const gb_case d{1, 0, 0, 1, 1, 0, {-2000000000, 0}, {2000000000, 0}, {1, 0}};
  EXPECT_EQ(run(d), 4u);
}

TEST_F(gcd_bounds_nest, RandomPairsKeepEveryRealisedDirection) {
  const char* env = std::getenv("LOR_GCD_BOUNDS_CASES");
  const int cases = env != nullptr ? std::atoi(env) : 4000;
  std::mt19937 rng(20261216);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int independent = 0;
  for (int k = 0; k < cases; ++k) {
    gb_case c{};
    c.a1 = pick(-3, 3);
    c.a2 = pick(0, 3) == 0 ? c.a1 : pick(-3, 3);
    c.c1 = pick(-12, 12);
    c.c2 = pick(-12, 12);
    c.s1 = pick(0, 4) == 0 ? pick(-1, 1) : 0;
    c.s2 = pick(0, 4) == 0 ? pick(-1, 1) : 0;
    c.lower = {pick(-5, 5), pick(0, 4) == 0 ? 1 : 0};
    c.upper = {pick(-5, 12), pick(0, 3) == 0 ? pick(-1, 1) : 0};
    const int steps[] = {1, -1, 2, -2, 3};
    c.step = {steps[pick(0, 4)], 0};
    if (pick(0, 9) == 0) c.step = {pick(0, 1), 1};
    if (c.step.c < 0) std::swap(c.lower, c.upper);
    c.counter = pick(0, 5) == 0;
    if (pick(0, 3) == 0) {
      // A symbolic coefficient, mostly the same in both, with constant parts of one coefficient.
      c.b1 = pick(-1, 1);
      c.b2 = pick(0, 3) == 0 ? pick(-1, 1) : c.b1;
      if (pick(0, 1) == 0) {
        const int64_t sign = pick(0, 1) == 0 ? 1 : -1;
        c.s1 = 0;
        c.c1 = 0;
        c.s2 = sign * c.b1;
        c.c2 = sign * c.a1;
      }
    }
    const std::uint32_t realised = gb_realised(c);
    const std::uint32_t got = run(c);
    ASSERT_EQ(got & realised, realised) << c.text() << ": realised " << realised << ", kept " << got;
    if (got == 0) ++independent;
  }
  EXPECT_GT(independent, 0) << "no random case was proven independent: the draw tests nothing";
}

TEST_F(gcd_bounds_nest, ProvenNegativeHoldsForEveryAllowedSymbolValue) {
  // The loop facts: both loops run 1 .. n, so n >= 1.
  record->lower = form({1, 0});
  record->upper = form({0, 1});
  record->step = form({1, 0});
  dep_make_trip_form(*record);
  const subscript_form with_n = form({2, 1});  // 2 + n
  int proven = 0;
  for (int64_t k = -6; k <= 6; ++k)
    for (int64_t m = -2; m <= 2; ++m)
      for (int64_t c = -2; c <= 2; ++c) {
        // k + m*(2 + n) + c*n < 0 for every n >= 1?
        if (!dep_prove_negative(false, m, &with_n, 0, nullptr, k, c, n, 0, 0)) continue;
        ++proven;
        for (int64_t v = 1; v <= 40; ++v)
          ASSERT_LT(k + m * (2 + v) + c * v, 0) << "k " << k << " m " << m << " c " << c << " n " << v;
      }
  EXPECT_GT(proven, 0) << "nothing proven: the facts were not read";
}

// The multi-index test on c_x*x + c_y*y + K in the nest (x the outer loop, y the inner), with
// coefficients, bounds and K over the symbol n: every realised pair of directions stays.
TEST_F(gcd_bounds_nest, MultiIndexKeepsEveryRealisedPair) {
  loop_bound_record* outer = loop_bound_record_of(u["o"]->block);
  ASSERT_NE(outer, nullptr);
  struct mi_case {
    gb_value cx, k;
    int64_t cy;
    gb_value x_lower, x_upper, y_lower, y_upper;
    int64_t x_step, y_step;
    std::uint32_t expect_x, expect_y;  // the answer on the case
  };
  const mi_case cases[] = {
      // a[i + 10 j] against a[i + 10 j + 10], i 0..9: j one later, i the same.
      {{10, 0}, {10, 0}, 1, {0, 0}, {5, 0}, {0, 0}, {9, 0}, 1, 1, 4, 2},
      {{10, 0}, {0, 0}, 1, {0, 0}, {5, 0}, {0, 0}, {9, 0}, 1, 1, 2, 2},
      // + 25: j two or three later, i either way: not decided here.
      {{10, 0}, {25, 0}, 1, {0, 0}, {5, 0}, {0, 0}, {9, 0}, 1, 1, 7, 7},
      // + 1 with i 0..8 (|K| + 8 < 10): j the same, i one later.
      {{10, 0}, {1, 0}, 1, {0, 0}, {5, 0}, {0, 0}, {8, 0}, 1, 1, 2, 4},
      // a[i + n j] against a[i + n j + n], i 0..n-1: j one later, i the same.
      {{0, 1}, {0, 1}, 1, {0, 0}, {5, 0}, {0, 0}, {-1, 1}, 1, 1, 4, 2},
      // a[i + n j] against a[i + n j - n]: j one earlier.
      {{0, 1}, {0, -1}, 1, {0, 0}, {5, 0}, {0, 0}, {-1, 1}, 1, 1, 1, 2},
      // a[i + n j] against itself: the same iteration.
      {{0, 1}, {0, 0}, 1, {0, 0}, {5, 0}, {0, 0}, {-1, 1}, 1, 1, 2, 2},
      // a[i + n j] with i 0..n (one too many): the stride does not cover; nothing.
      {{0, 1}, {0, 1}, 1, {0, 0}, {5, 0}, {0, 0}, {0, 1}, 1, 1, 7, 7},
      // Steps -1 and 2: a[2i + 20 j] against a[2i + 20 j + 20], i 8 down to 0 by -2... j one later.
      {{20, 0}, {20, 0}, 2, {0, 0}, {3, 0}, {8, 0}, {0, 0}, 1, -2, 4, 2},
  };
  for (const mi_case& c : cases) {
    outer->lower = form(c.x_lower);
    outer->upper = form(c.x_upper);
    outer->step = form({c.x_step, 0});
    outer->constant_step = c.x_step;
    dep_make_trip_form(*outer);
    record->lower = form(c.y_lower);
    record->upper = form(c.y_upper);
    record->step = form({c.y_step, 0});
    record->constant_step = c.y_step;
    dep_make_trip_form(*record);
    subscript_forms_entry x = constant_entry(c.cx.c, c.cx.k), y = constant_entry(c.cy, 0);
    std::uint32_t mx = 7, my = 7;
    dep_multi_index_test(constant_entry(0, 0), constant_entry(c.k.c, c.k.k), x, x, y, y, u["o"]->block, loop, 1, 1,
                         mx, my, 0);
    std::ostringstream what;
    what << "cx " << c.cx.c << "+" << c.cx.k << "n K " << c.k.c << "+" << c.k.k << "n cy " << c.cy;
    EXPECT_EQ(mx, c.expect_x) << what.str();
    EXPECT_EQ(my, c.expect_y) << what.str();
    // Against the enumeration for n = 1 .. 8 (the outer loop bounds are constants here).
    for (int64_t nv = 1; nv <= 8; ++nv) {
      const int64_t cxv = c.cx.at(nv), kv = c.k.at(nv);
      for (int64_t t = 0; c.x_lower.at(nv) + c.x_step * t <= c.x_upper.at(nv); ++t)
        for (int64_t t2 = 0; c.x_lower.at(nv) + c.x_step * t2 <= c.x_upper.at(nv); ++t2)
          for (int64_t v = 0;; ++v) {
            const int64_t yv = c.y_lower.at(nv) + c.y_step * v;
            if (c.y_step > 0 ? yv > c.y_upper.at(nv) : yv < c.y_upper.at(nv)) break;
            for (int64_t v2 = 0;; ++v2) {
              const int64_t yv2 = c.y_lower.at(nv) + c.y_step * v2;
              if (c.y_step > 0 ? yv2 > c.y_upper.at(nv) : yv2 < c.y_upper.at(nv)) break;
              const int64_t xv = c.x_lower.at(nv) + c.x_step * t, xv2 = c.x_lower.at(nv) + c.x_step * t2;
              if (cxv * xv + c.cy * yv != cxv * xv2 + c.cy * yv2 + kv) continue;
              const std::uint32_t bx = t < t2 ? 1u : t == t2 ? 2u : 4u, by = v < v2 ? 1u : v == v2 ? 2u : 4u;
              ASSERT_NE(mx & bx, 0u) << what.str() << " n " << nv;
              ASSERT_NE(my & by, 0u) << what.str() << " n " << nv;
            }
          }
    }
  }
}

TEST(dep_prove_negative, NothingProvenTakesAValueOfZeroOrMore) {
  start_ir();
  dep_graph_module_init();
  switch_block.assertions_on = 0;
  // Without loop facts only constants are proven: symbols stay undecided.
  subscript_form three;
  three.entries[0].constant = 3;
  EXPECT_TRUE(dep_prove_negative(false, -1, &three, 0, nullptr, 2, 0, 0, 0, 0));   // 2 - 3 < 0
  EXPECT_FALSE(dep_prove_negative(false, -1, &three, 0, nullptr, 3, 0, 0, 0, 0));  // 3 - 3
  EXPECT_FALSE(dep_prove_negative(false, 1, &three, 0, nullptr, -4, 5, 7, 0, 0));  // -1 + 5*s7
  // Two symbols that cancel: nothing left but the constant.
  EXPECT_TRUE(dep_prove_negative(false, 0, nullptr, 0, nullptr, -1, 2, 7, -2, 7));
  // A form with a term below entry 0 takes no part.
  subscript_form varying = three;
  varying.highest = 1;
  EXPECT_FALSE(dep_prove_negative(false, -1, &varying, 0, nullptr, 2, 0, 0, 0, 0));
}

}  // namespace
}  // namespace lor::test
