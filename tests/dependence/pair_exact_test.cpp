// The exact test against brute force: random subscripts over a nest of three loops (constant
// bounds, negative lower bounds, steps of +-1, +-2 and 3, linearised coefficients), iteration
// spaces enumerated: every direction vector that a pair of iterations realises stays allowed,
// independence only when none does, every distance holds for every realising pair. Subscripts
// that vary at two levels in both references give four unknowns.
//
// LOR_EXACT_CASES sets the number of random cases (default 500; 40000 have passed).
#include "dependence/exact_equation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "dependence/dependence_arcs.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

constexpr int ex_levels = 3;

// A loop: lower, step, trip count.
struct ex_loop {
  int64_t lower = 1;
  int64_t step = 1;
  int64_t trip = 1;
  int64_t value(int64_t t) const { return lower + step * t; }
};

// One dimension: coefficients per level 1..3 of the index values, and the constant.
struct ex_subscript {
  int64_t coef[ex_levels + 1] = {};
  int64_t at(const ex_loop* loops, const int64_t* t) const {
    int64_t v = coef[0];
    for (int l = 1; l <= ex_levels; ++l) v += coef[l] * loops[l].value(t[l]);
    return v;
  }
};

struct ex_case {
  ex_loop loops[ex_levels + 1];
  ex_subscript first, second;
  std::string text() const {
    std::ostringstream o;
    for (int l = 1; l <= ex_levels; ++l)
      o << "L" << l << " = " << loops[l].lower << " step " << loops[l].step << " x" << loops[l].trip << "; ";
    auto sub = [&](const ex_subscript& s) {
      o << "[" << s.coef[0];
      for (int l = 1; l <= ex_levels; ++l) o << " + " << s.coef[l] << "*L" << l;
      o << "]";
    };
    sub(first);
    o << " vs ";
    sub(second);
    return o.str();
  }
};

// The realised direction vectors (as a set of 27 codes: level l's sign 0 "<", 1 "=", 2 ">") and per
// level whether one distance holds for every realising pair.
struct ex_realised {
  bool vectors[27] = {};
  bool any = false;
  bool distance_known[ex_levels + 1] = {};
  int64_t distance[ex_levels + 1] = {};
  bool distance_varies[ex_levels + 1] = {};
};

// Calls f(t, u) for every pair of iteration vectors (counters per level) of the nest.
template <typename F>
void ex_for_pairs(const ex_loop* loops, F f) {
  int64_t t[ex_levels + 1] = {}, u[ex_levels + 1] = {};
  for (t[1] = 0; t[1] < loops[1].trip; ++t[1])
    for (t[2] = 0; t[2] < loops[2].trip; ++t[2])
      for (t[3] = 0; t[3] < loops[3].trip; ++t[3])
        for (u[1] = 0; u[1] < loops[1].trip; ++u[1])
          for (u[2] = 0; u[2] < loops[2].trip; ++u[2])
            for (u[3] = 0; u[3] < loops[3].trip; ++u[3]) f(t, u);
}

ex_realised ex_enumerate(const ex_case& c) {
  ex_realised r;
  ex_for_pairs(c.loops, [&](const int64_t* t, const int64_t* u) {
    if (c.first.at(c.loops, t) != c.second.at(c.loops, u)) return;
    int code = 0;
    for (int l = 1; l <= ex_levels; ++l) {
      code = code * 3 + (t[l] < u[l] ? 0 : t[l] == u[l] ? 1 : 2);
      const int64_t d = t[l] - u[l];
      if (!r.distance_known[l] && !r.distance_varies[l]) {
        r.distance_known[l] = true;
        r.distance[l] = d;
      } else if (r.distance_known[l] && r.distance[l] != d) {
        r.distance_known[l] = false;
        r.distance_varies[l] = true;
      }
    }
    r.vectors[code] = true;
    r.any = true;
  });
  return r;
}

bool ex_no_arcs() { return true; }

class exact_nest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    dep_graph_module_init();
    switch_block.assertions_on = 0;
    u = build_unit("@a do i = 1, n\n@b do j = 1, n\n@c do k = 1, n\n@s a(i, j, k) = 1\nenddo\nenddo\nenddo");
    dep_set_arc_step_for_tests(&ex_no_arcs);
    bool ok = false;
    dep_build_graph(ok, u["a"]->block, true, true, true, false, false, false, false, true, false, false, false, false,
                    false, false, nullptr, true);
    ASSERT_TRUE(ok);
    dep_pair_nest_setup(u["c"]->block, u["c"]->block);
    ASSERT_EQ(dep_pair_levels().common_levels, ex_levels);
    for (int l = 1; l <= ex_levels; ++l) {
      records[l] = loop_bound_record_of(dep_pair_levels().first_levels[l]);
      ASSERT_NE(records[l], nullptr);
    }
    exact_equation_module_init();
  }
  void TearDown() override {
    exact_equation_module_reset();
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
  }
  static subscript_form constant_form(int64_t c) {
    subscript_form f;
    f.entries[0].constant = static_cast<int32_t>(c);
    return f;
  }
  static subscript_form form_of(const ex_subscript& s) {
    subscript_form f = constant_form(s.coef[0]);
    for (int l = 1; l <= ex_levels; ++l) {
      if (s.coef[l] == 0) continue;
      f.entries[static_cast<std::size_t>(l)].constant = static_cast<int32_t>(s.coef[l]);
      f.lowest = std::min(f.lowest, l);
      f.highest = std::max(f.highest, l);
    }
    return f;
  }
  void set_loops(const ex_case& c) {
    for (int l = 1; l <= ex_levels; ++l) {
      const ex_loop& x = c.loops[l];
      records[l]->lower = constant_form(x.lower);
      records[l]->upper = constant_form(x.value(x.trip - 1));
      records[l]->step = constant_form(x.step);
      records[l]->constant_step = x.step;
      dep_make_trip_form(*records[l]);
    }
  }
  // Runs the test; the direction word over levels 1..3 and the distances found.
  struct outcome {
    std::uint32_t directions = 0;
    bool known[ex_levels + 1] = {};
    int64_t distance[ex_levels + 1] = {};
    bool exact = false;
  };
  outcome run(const ex_case& c) {
    set_loops(c);
    outcome o;
    o.directions = 1;
    for (int l = 1; l <= ex_levels; ++l) o.directions |= dep_level_bits(l, 7);
    const subscript_form f1 = form_of(c.first), f2 = form_of(c.second);
    if (dep_exact_test(f1, f2)) {
      o.directions = 0;
      o.exact = dep_exact_test_exact();
      return o;
    }
    std::uint32_t m1 = 32, m2 = 32;
    dep_exact_test_solve(o.directions, m2, m1);
    o.exact = (m1 & 32) == 0;
    for (int l = 1; l <= ex_levels; ++l) o.known[l] = dep_exact_distance(l, o.distance[l]);
    return o;
  }
  // Every realised vector allowed, independence only without one, every distance true.
  static void check(const ex_case& c, const outcome& o, const ex_realised& r) {
    for (int code = 0; code < 27; ++code) {
      if (!r.vectors[code]) continue;
      int rest = code;
      for (int l = ex_levels; l >= 1; --l) {
        const std::uint32_t bit = 1u << (rest % 3);
        rest /= 3;
        ASSERT_NE(dep_level_dirs(o.directions, l) & bit, 0u)
            << c.text() << ": a realised direction is missing at level " << l;
      }
    }
    // An exact answer keeps at each level exactly the directions that realised vectors have there.
    if (o.exact && r.any)
      for (int l = 1; l <= ex_levels; ++l) {
        std::uint32_t projection = 0;
        for (int code = 0; code < 27; ++code) {
          int rest = code;
          for (int k = ex_levels; k > l; --k) rest /= 3;
          if (r.vectors[code]) projection |= 1u << (rest % 3);
        }
        ASSERT_EQ(dep_level_dirs(o.directions, l), projection) << c.text() << ": exact at level " << l;
      }
    for (int l = 1; l <= ex_levels; ++l)
      if (o.known[l] && r.any) {
        ASSERT_TRUE(r.distance_known[l]) << c.text() << ": distance " << o.distance[l] << " at level " << l
                                         << " but realising pairs differ";
        ASSERT_EQ(o.distance[l], r.distance[l]) << c.text() << " at level " << l;
      }
  }
  ir_unit u;
  loop_bound_record* records[ex_levels + 1] = {};
};

ex_case ex_single(int64_t trip1, int64_t trip2, int64_t trip3) {
  ex_case c;
  c.loops[1] = {0, 1, trip1};
  c.loops[2] = {0, 1, trip2};
  c.loops[3] = {0, 1, trip3};
  return c;
}

TEST_F(exact_nest, KnownCases) {
  struct row {
    const char* name;
    ex_case c;
    std::uint32_t level1, level2, level3;  // expected directions; 0 0 0: independent
    int64_t distance_level;
    int64_t distance;
  };
  auto with = [](ex_case c, ex_subscript a, ex_subscript b) {
    c.first = a;
    c.second = b;
    return c;
  };
  // Level 3 (innermost) from 1 to 10.
  ex_case one = ex_single(1, 1, 10);
  one.loops[3].lower = 1;
  // Levels 2 (j, step 1) and 3 (i, 0..9) for the linearised a[i + 10j].
  ex_case lin = ex_single(1, 6, 10);
  const row rows[] = {
      {"a[2i] vs a[2i+1]", with(one, {{0, 0, 0, 2}}, {{1, 0, 0, 2}}), 0, 0, 0, 0, 0},
      {"a[i] vs a[i-1]", with(one, {{0, 0, 0, 1}}, {{-1, 0, 0, 1}}), 2, 2, 1, 3, -1},
      {"a[i] vs a[i+1]", with(one, {{0, 0, 0, 1}}, {{1, 0, 0, 1}}), 2, 2, 4, 3, 1},
      {"a[i] vs a[i+20]", with(one, {{0, 0, 0, 1}}, {{20, 0, 0, 1}}), 0, 0, 0, 0, 0},
      {"a[i+10j] vs a[i+10j+10]", with(lin, {{0, 0, 10, 1}}, {{10, 0, 10, 1}}), 2, 4, 2, 2, 1},
      {"a[i+10j] vs a[i+10j]", with(lin, {{0, 0, 10, 1}}, {{0, 0, 10, 1}}), 2, 2, 2, 2, 0},
      {"a[i+10j] vs a[i+10j+25]", with(lin, {{0, 0, 10, 1}}, {{25, 0, 10, 1}}), 2, 4, 5, 0, 0},
      {"a[i+10j] vs a[i+10j+1]", with(lin, {{0, 0, 10, 1}}, {{1, 0, 10, 1}}), 2, 6, 5, 0, 0},
      {"constants 3 vs 3", with(one, {{3}}, {{3}}), 2, 2, 7, 0, 0},
      {"constants 3 vs 4", with(one, {{3}}, {{4}}), 0, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    const outcome o = run(r.c);
    EXPECT_EQ(dep_level_dirs(o.directions, 1), r.level1) << r.name;
    EXPECT_EQ(dep_level_dirs(o.directions, 2), r.level2) << r.name;
    EXPECT_EQ(dep_level_dirs(o.directions, 3), r.level3) << r.name;
    EXPECT_TRUE(o.exact) << r.name;
    if (r.distance_level != 0) {
      EXPECT_TRUE(o.known[r.distance_level]) << r.name;
      EXPECT_EQ(o.distance[r.distance_level], r.distance) << r.name;
    }
    check(r.c, o, ex_enumerate(r.c));
  }
}

// Kept cases: four unknowns or more whose solutions lie inside the parameters' ranges only, which a
// search of each parameter's least and greatest value alone misses.
TEST_F(exact_nest, SolutionsBetweenTheExtremeParameterValues) {
  ex_case c;
  c.loops[1] = {3, 3, 4};
  c.loops[2] = {-2, 2, 3};
  c.loops[3] = {2, -2, 4};
  c.first = {{0, 2, 0, 2}};
  c.second = {{-2, -3, -24, 3}};
  const ex_realised r = ex_enumerate(c);
  ASSERT_TRUE(r.any);
  const outcome o = run(c);
  check(c, o, r);
  ex_case d;
  d.loops[1] = {1, -1, 3};
  d.loops[2] = {0, 3, 4};
  d.loops[3] = {-2, 2, 3};
  d.first = {{-3, -2, -1, -2}};
  d.second = {{0, 0, 0, 2}};
  const ex_realised s = ex_enumerate(d);
  ASSERT_TRUE(s.any);
  check(d, run(d), s);
}

TEST_F(exact_nest, RandomSubscriptsKeepEveryRealisedVector) {
  const char* env = std::getenv("LOR_EXACT_CASES");
  const int cases = env != nullptr ? std::atoi(env) : 500;
  std::mt19937 rng(1216);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int steps[] = {1, -1, 2, -2, 3};
  int independent = 0;
  for (int k = 0; k < cases; ++k) {
    ex_case c;
    for (int l = 1; l <= ex_levels; ++l) c.loops[l] = {pick(-3, 3), steps[pick(0, 4)], pick(1, 4)};
    for (ex_subscript* s : {&c.first, &c.second}) {
      s->coef[0] = pick(-8, 8);
      // Two or three varying levels in most cases: four or six unknowns.
      for (int l = 1; l <= ex_levels; ++l) s->coef[l] = pick(0, 3) == 0 ? 0 : pick(-3, 3);
      // A linearised subscript: the outer coefficient the inner trip count.
      if (pick(0, 4) == 0) s->coef[2] = c.loops[3].trip * c.loops[3].step * s->coef[3];
    }
    if (pick(0, 2) == 0) {
      for (int l = 1; l <= ex_levels; ++l) c.second.coef[l] = c.first.coef[l];
    }
    const outcome o = run(c);
    const ex_realised r = ex_enumerate(c);
    check(c, o, r);
    if (HasFatalFailure()) return;
    if (!r.any) ++independent;
    if (r.any) {
      ASSERT_NE(o.directions, 0u) << c.text();
    } else if (o.exact) {
      // An exact answer on an unrealisable pair is independence.
      ASSERT_EQ(o.directions, 0u) << c.text();
    }
  }
  EXPECT_GT(independent, 0);
}

// References of one to three positions: the dispatch of each position in turn keeps every
// direction vector that a pair of iterations realises in all positions at once.
TEST_F(exact_nest, RandomReferencesThroughTheDispatch) {
  const char* env = std::getenv("LOR_EXACT_CASES");
  const int cases = env != nullptr ? std::atoi(env) / 2 : 400;
  std::mt19937 rng(1217);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int steps[] = {1, -1, 2, -2, 3};
  for (int k = 0; k < cases; ++k) {
    ex_case c;
    for (int l = 1; l <= ex_levels; ++l) c.loops[l] = {pick(-3, 3), steps[pick(0, 4)], pick(1, 4)};
    const int positions = pick(1, 3);
    ex_subscript first[3], second[3];
    for (int d = 0; d < positions; ++d)
      for (ex_subscript* s : {&first[d], &second[d]}) {
        s->coef[0] = pick(-4, 4);
        // Mostly one varying level per position: the gcd and bounds test's class.
        const int level = pick(1, ex_levels);
        for (int l = 1; l <= ex_levels; ++l) s->coef[l] = (l == level || pick(0, 5) == 0) ? pick(-2, 2) : 0;
      }
    set_loops(c);
    std::uint32_t directions = 1;
    for (int l = 1; l <= ex_levels; ++l) directions |= dep_level_bits(l, 7);
    std::uint32_t m1 = 32, m2 = 32;
    bool not_exact = false;
    for (int d = 0; d < positions && directions != 0; ++d)
      if (dep_dispatch_tests(form_of(first[d]), form_of(second[d]), directions, m1, m2, not_exact)) directions = 0;
    // The realised vectors over all positions.
    bool realised[27] = {};
    bool any = false;
    ex_for_pairs(c.loops, [&](const int64_t* t, const int64_t* u) {
      for (int d = 0; d < positions; ++d)
        if (first[d].at(c.loops, t) != second[d].at(c.loops, u)) return;
      int code = 0;
      for (int l = 1; l <= ex_levels; ++l) code = code * 3 + (t[l] < u[l] ? 0 : t[l] == u[l] ? 1 : 2);
      realised[code] = any = true;
    });
    std::ostringstream what;
    what << c.text();
    for (int d = 0; d < positions; ++d) {
      what << " | " << first[d].coef[0];
      for (int l = 1; l <= ex_levels; ++l) what << "," << first[d].coef[l];
      what << " vs " << second[d].coef[0];
      for (int l = 1; l <= ex_levels; ++l) what << "," << second[d].coef[l];
    }
    if (any) {
      ASSERT_NE(directions, 0u) << what.str();
    }
    for (int code = 0; code < 27; ++code) {
      if (!realised[code]) continue;
      int rest = code;
      for (int l = ex_levels; l >= 1; --l) {
        ASSERT_NE(dep_level_dirs(directions, l) & (1u << (rest % 3)), 0u) << what.str() << " at level " << l;
        rest /= 3;
      }
    }
  }
}

// The distance without the exact test: both references vary at one level alone with one
// coefficient; every realising pair is that many iterations apart.
TEST_F(exact_nest, FallbackDistanceIsAnIterationDistance) {
  const int steps[] = {1, -1, 2, -2, 3};
  int known = 0;
  for (int step : steps)
    for (int64_t lower : {-3, 0, 2})
      for (int64_t a : {1, -1, 2, 3})
        for (int64_t c2 = -7; c2 <= 7; ++c2) {
          ex_case c = ex_single(1, 1, 6);
          c.loops[3] = {lower, step, 6};
          c.first.coef[3] = a;
          c.second.coef[3] = a;
          c.second.coef[0] = c2;
          set_loops(c);
          int64_t distance = 0;
          if (!dep_fallback_distance(form_of(c.first), form_of(c.second), 3, distance)) continue;
          ++known;
          const ex_realised r = ex_enumerate(c);
          if (!r.any) continue;
          ASSERT_TRUE(r.distance_known[3]) << c.text();
          ASSERT_EQ(distance, r.distance[3]) << c.text();
        }
  EXPECT_GT(known, 0);
  // A second varying level: no distance.
  ex_case c = ex_single(3, 1, 6);
  c.first.coef[3] = c.second.coef[3] = 1;
  c.first.coef[1] = 1;
  set_loops(c);
  int64_t distance = 0;
  EXPECT_FALSE(dep_fallback_distance(form_of(c.first), form_of(c.second), 3, distance));
}

TEST_F(exact_nest, NoCoefficientAndTwentyUnknowns) {
  // Every coefficient 0: a solution exactly when the constants are equal.
  ex_case c = ex_single(3, 3, 3);
  set_loops(c);
  EXPECT_TRUE(dep_exact_test(constant_form(1), constant_form(2)));
  EXPECT_FALSE(dep_exact_test(constant_form(2), constant_form(2)));
  // Ten levels for each reference (the nest has three): unknowns only where loops exist.
  subscript_form deep = constant_form(0);
  deep.entries[5].constant = 1;
  deep.lowest = deep.highest = 5;
  EXPECT_FALSE(dep_exact_test(deep, constant_form(0)));
  EXPECT_FALSE(dep_exact_test_applied());
}

}  // namespace
}  // namespace lor::test
