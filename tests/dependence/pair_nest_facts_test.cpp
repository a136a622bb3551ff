// Loop-nest facts by brute force over small domains: trip forms against counted iterations, no
// relation that values inside the loop bounds satisfy is refuted, the extended gcd's identity;
// and the trip forms of parsed C loops.
#include "dependence/pair_nest_facts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/operator_tables.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_builder.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

bool no_arcs_step() { return true; }

// A bound: constant c plus k times the symbol (k 0: none).
struct bound {
  int64_t c = 0;
  int64_t k = 0;
};

subscript_form form_of(bound b, int32_t symbol) {
  subscript_form f;
  f.flags = subscript_forms_fresh;
  f.entries[0].constant = b.c;
  if (b.k != 0) {
    f.entries[0].symbol_count = b.k;
    f.entries[0].symbol = symbol;
    f.flags &= ~subscript_forms_no_symbolic;
    f.lowest = f.highest = 0;
  }
  return f;
}

int64_t iterations(int64_t lo, int64_t hi, int64_t s) {
  int64_t n = 0;
  if (s > 0)
    for (int64_t i = lo; i <= hi; i += s) ++n;
  else
    for (int64_t i = lo; i >= hi; i += s) ++n;
  return n;
}

class NestFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    dep_graph_module_init();
    switch_block.assertions_on = 0;  // the oracle refutes nothing: the bounds alone decide
    u = build_unit("@o do i = 1, n\n@in do j = 1, m\n@s a(i, j) = 1\nenddo\nenddo");
    dep_set_arc_step_for_tests(&no_arcs_step);
    bool ok = false;
    dep_build_graph(ok, u["o"]->block, true, true, true, false, false, false, false, true, false, false, false, false,
                    false, false, nullptr, true);
    ASSERT_TRUE(ok);
    dep_pair_nest_setup(u["in"]->block, u["in"]->block);
    outer = loop_bound_record_of(u["o"]->block);
    inner = loop_bound_record_of(u["in"]->block);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
  }
  void TearDown() override {
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
  }
  void set_loop(loop_bound_record& r, bound lo, bound hi, int64_t step, int32_t symbol) {
    r.lower = form_of(lo, symbol);
    r.upper = form_of(hi, symbol);
    r.step = form_of({step, 0}, symbol);
    r.constant_step = step;
    dep_make_trip_form(r);
  }
  ir_unit u;
  loop_bound_record* outer = nullptr;
  loop_bound_record* inner = nullptr;
};

TEST_F(NestFacts, TripFormsEqualTheCountedIterations) {
  const int32_t n = u.symbol("n");
  int32_t with_value = 0;
  for (int64_t s : {-3, -2, -1, 1, 2, 3, 4})
    for (int64_t lk : {0, 1, -1})
      for (int64_t hk : {0, 1, -1, 2})
        for (int64_t lc = -4; lc <= 4; ++lc)
          for (int64_t hc = -4; hc <= 4; ++hc) {
            set_loop(*inner, {lc, lk}, {hc, hk}, s, n);
            const subscript_form& t = inner->trip;
            if (t.flags == 0) continue;
            ++with_value;
            for (int64_t v = -5; v <= 5; ++v) {
              const int64_t lo = lc + lk * v, hi = hc + hk * v;
              const int64_t count = iterations(lo, hi, s);
              if (count < 1) continue;  // the form counts a loop that runs
              const int64_t value = t.entries[0].constant + t.entries[0].symbol_count * v;
              EXPECT_EQ(value, count) << "lo " << lc << "+" << lk << "n hi " << hc << "+" << hk << "n step " << s
                                      << " n=" << v;
            }
          }
  EXPECT_GT(with_value, 500);
  // 1..10 step 3 and 10..1 step -3 both run 4 times; a variable step and step 0 give no trip form.
  set_loop(*inner, {1, 0}, {10, 0}, 3, n);
  EXPECT_EQ(inner->trip.flags, subscript_forms_fresh);
  EXPECT_EQ(inner->trip.entries[0].constant, 4);
  set_loop(*inner, {10, 0}, {1, 0}, -3, n);
  EXPECT_EQ(inner->trip.entries[0].constant, 4);
  set_loop(*inner, {1, 0}, {10, 0}, 0, n);
  EXPECT_EQ(inner->trip.flags, 0u);
  inner->step = form_of({0, 1}, n);  // step n
  inner->constant_step = 1;
  dep_make_trip_form(*inner);
  EXPECT_EQ(inner->trip.flags, 0u);
  // Outside 32 bits: no trip form.
  set_loop(*inner, {-2000000000, 0}, {2000000000, 0}, 1, n);
  EXPECT_EQ(inner->trip.flags, 0u);
}

TEST_F(NestFacts, NoRelationThatValuesInsideTheBoundsSatisfyIsRefuted) {
  const int32_t n = u.symbol("n");
  const int32_t m = u.symbol("m");
  const int32_t relations[] = {op_lt, op_le, op_eq, op_ne, op_gt, op_ge};
  auto holds = [](int32_t rel, int64_t x, int64_t y) {
    switch (rel) {
      case op_lt: return x < y;
      case op_le: return x <= y;
      case op_eq: return x == y;
      case op_ne: return x != y;
      case op_gt: return x > y;
      default: return x >= y;
    }
  };
  int32_t refuted = 0;
  // The outer loop over n and m (lower m + cl, upper n + ch), the inner over n alone.
  for (int64_t step : {1, -1, 2})
    for (int64_t cl = -2; cl <= 2; ++cl)
      for (int64_t ch = -2; ch <= 2; ++ch)
        for (int64_t ic = -2; ic <= 2; ++ic) {
          set_loop(*outer, {cl, 0}, {ch, 0}, step, n);
          outer->lower = form_of({cl, 1}, m);
          outer->upper = form_of({ch, 1}, n);
          set_loop(*inner, {ic, 0}, {0, 1}, 1, n);
          for (int32_t rel : relations)
            for (int32_t second : {0, 1})
              for (int32_t c = -3; c <= 3; ++c) {
                const int32_t a = second != 0 ? m : n;
                const int32_t b = second != 0 ? n : 0;
                if (!dep_relation_refuted(a, rel, c, b, false)) continue;
                ++refuted;
                // No values of n and m for which every loop runs satisfy the relation.
                for (int64_t vn = -6; vn <= 6; ++vn)
                  for (int64_t vm = -6; vm <= 6; ++vm) {
                    const int64_t lo = vm + cl, hi = vn + ch;
                    if (iterations(lo, hi, step) < 1 || iterations(ic, vn, 1) < 1) continue;
                    const int64_t x = second != 0 ? vm : vn;
                    const int64_t y = second != 0 ? vn : c;
                    EXPECT_FALSE(holds(rel, x, y)) << "relation " << rel << " second " << second << " c " << c
                                                   << " bounds " << cl << " " << ch << " " << ic << " step " << step
                                                   << " n=" << vn << " m=" << vm;
                  }
              }
        }
  EXPECT_GT(refuted, 100);
}

TEST_F(NestFacts, LessAndGreaterWithASecondSymbolCompareTheSymbols) {
  const int32_t n = u.symbol("n");
  const int32_t m = u.symbol("m");
  // The outer loop runs from m to n + 3: n >= m - 3 only, so m < n and m > n may both hold.
  set_loop(*outer, {0, 0}, {0, 0}, 1, n);
  outer->lower = form_of({0, 1}, m);
  outer->upper = form_of({3, 1}, n);
  set_loop(*inner, {1, 0}, {1, 0}, 1, n);
  for (int32_t c : {-5, 0, 2, 5}) {
    EXPECT_FALSE(dep_relation_refuted(m, op_lt, c, n, false)) << c;
    EXPECT_FALSE(dep_relation_refuted(m, op_gt, c, n, false)) << c;
  }
  // From m to n - 1: n > m, so "m > n", "m >= n" and "m == n" are refuted; "!=" never by bounds.
  outer->upper = form_of({-1, 1}, n);
  EXPECT_TRUE(dep_relation_refuted(m, op_gt, 0, n, false));
  EXPECT_TRUE(dep_relation_refuted(m, op_ge, 0, n, false));
  EXPECT_TRUE(dep_relation_refuted(m, op_eq, 0, n, false));
  EXPECT_FALSE(dep_relation_refuted(m, op_ne, 0, n, false));
  EXPECT_FALSE(dep_relation_refuted(m, op_lt, 0, n, false));
}

TEST(ExtendedGcd, TheIdentityHoldsOverSmallValues) {
  for (int64_t a = -30; a <= 30; ++a)
    for (int64_t b = -30; b <= 30; ++b) {
      int64_t g = 0, x = 0, y = 0;
      ASSERT_TRUE(dep_extended_gcd(a, b, g, x, y));
      EXPECT_EQ(g, std::gcd(a, b)) << a << " " << b;
      EXPECT_EQ(a * x - b * y, g) << a << " " << b;
    }
  int64_t g = 0, x = 0, y = 0;
  ASSERT_TRUE(dep_extended_gcd(12, 18, g, x, y));
  EXPECT_EQ(g, 6);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  EXPECT_FALSE(dep_extended_gcd(int64_t{1} << 31, 3, g, x, y));
  EXPECT_FALSE(dep_extended_gcd(INT32_MIN, 0, g, x, y));  // the gcd 2^31 does not fit
  EXPECT_TRUE(dep_extended_gcd(INT32_MIN, 3, g, x, y));
  EXPECT_EQ(g, 1);
  EXPECT_EQ(int64_t{INT32_MIN} * x - 3 * y, 1);
}

class NestFactsC : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    dep_graph_module_init();
    dep_set_arc_step_for_tests(&no_arcs_step);
  }
  void TearDown() override {
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
    c_loop_fixture::TearDown();
  }
};

TEST_F(NestFactsC, TripFormsOfParsedLoops) {
  struct row {
    const char* loop;
    std::uint32_t flags;
    int64_t trip;
  };
  const row rows[] = {
      {"for (i = 1; i <= 10; i += 3)", subscript_forms_fresh, 4},
      {"for (i = 10; i >= 1; i -= 3)", subscript_forms_fresh, 4},
      {"for (i = 0; i < 100; i++)", subscript_forms_fresh, 100},
      {"for (i = 0; i < n; i += k)", 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.loop);
    dep_free_graph();
    std::vector<block_record*> loops =
        parse_loops(std::string("int a[1000];\nvoid f(int n, int k)\n{\n    int i;\n    ") + r.loop + "\n        a[i] = i;\n}\n");
    ASSERT_EQ(loops.size(), 1u);
    bool ok = false;
    dep_build_graph(ok, loops[0], true, true, true, false, false, false, false, true, false, false, false, false, false,
                    false, nullptr, true);
    ASSERT_TRUE(ok);
    dep_pair_nest_setup(loops[0], loops[0]);
    const loop_bound_record* rec = loop_bound_record_of(loops[0]);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->trip.flags, r.flags);
    if (r.flags != 0) {
      EXPECT_EQ(rec->trip.entries[0].constant, r.trip);
    }
  }
}

TEST_F(NestFactsC, ABoundThatVariesInsideTheRegionIsARegionTerm) {
  // The inner loop's bounds read m, which the outer loop (the region) assigns: the bound forms are
  // not "no region term", so nothing reads them as a constant plus an invariant symbol.
  std::vector<block_record*> loops = parse_loops(
      "int a[1000];\nvoid f(int n)\n{\n    int i, j, m;\n    for (i = 0; i < n; i++) {\n"
      "        m = a[i];\n        for (j = m; j <= m + 9; j++)\n            a[j] = j;\n    }\n}\n");
  ASSERT_EQ(loops.size(), 2u);
  bool ok = false;
  dep_build_graph(ok, loops[0], true, true, true, false, false, false, false, true, false, false, false, false, false,
                  false, nullptr, true);
  ASSERT_TRUE(ok);
  dep_pair_nest_setup(loops[1], loops[1]);
  EXPECT_EQ(dep_pair_common_level(), 2);
  const loop_bound_record* rec = loop_bound_record_of(loops[1]);
  ASSERT_NE(rec, nullptr);
  for (const subscript_form* f : {&rec->lower, &rec->upper}) {
    ASSERT_NE(f->flags, 0u) << "the bound m (+ 9) has a form";
    EXPECT_EQ(f->flags & subscript_forms_no_region_term, 0u);
    EXPECT_GE(f->highest, 1);
  }
  // The lower bound m is no constant start for the iteration counter.
  subscript_forms_entry e1, e2, k1, k2;
  e1.constant = 1;
  e2.constant = 1;
  e2.flags = subscript_forms_entry_counter;
  EXPECT_FALSE(dep_normalise_level_entries(e1, e2, k1, k2, block_ptr_to_num(loops[1], true)));
}

// The value of a bound form at a point: entry 0 plus each level's coefficient times its index
// (only level 1, the index i, occurs here).
int64_t form_value(const subscript_form& f, int32_t n_symbol, int64_t n, int64_t m, int64_t i) {
  auto coefficient = [&](const subscript_forms_entry& e) {
    const int64_t v = e.symbol == 0 ? 0 : (e.symbol == n_symbol ? n : m);
    return int64_t{e.constant} + int64_t{e.symbol_count} * v;
  };
  return coefficient(f.entries[0]) + coefficient(f.entries[1]) * i;
}

TEST_F(NestFactsC, BoundFormsOfParsedLoops) {
  // The inner loop's bounds over the nest of i (the region) and j. Each row: the expected form
  // when n and m are set before the region (invariant in it): the constant, the count of the one
  // invariant symbol (n, or m for the second), and the coefficient of i (level 1) with its count
  // of n; a bound that is no linear form of one symbol per level is not analysable. When n and m
  // are formals, which the region reads, they count as varying at the region's level: the forms
  // may then be less exact, never wrong. Every analysable form equals the bound at each point.
  struct row {
    const char* loop;
    bool upper;  // which bound is read
    int64_t (*value)(int64_t n, int64_t m, int64_t i);
    std::uint32_t flags;
    int32_t constant;
    int32_t symbol_count;
    bool second_symbol;
    int32_t index_coefficient;
    int32_t index_symbol_count;
  };
  constexpr std::uint32_t with_symbol = subscript_forms_fresh & ~subscript_forms_no_symbolic;
  constexpr std::uint32_t with_index = subscript_forms_fresh & ~subscript_forms_no_region_term;
  constexpr std::uint32_t with_both = with_symbol & with_index;
  constexpr std::uint32_t not_linear = 0;  // only the analysable bit is read
  const row rows[] = {
      {"for (j = 0; j <= 2 * n + 1; j++)", true, [](int64_t n, int64_t, int64_t) { return 2 * n + 1; }, with_symbol, 1,
       2, false, 0, 0},
      {"for (j = 0; j < 2 * n + 1; j++)", true, [](int64_t n, int64_t, int64_t) { return 2 * n; }, with_symbol, 0, 2,
       false, 0, 0},
      {"for (j = 0; j <= n - i; j++)", true, [](int64_t n, int64_t, int64_t i) { return n - i; }, with_both, 0, 1,
       false, -1, 0},
      {"for (j = i + 1; j <= n; j++)", false, [](int64_t, int64_t, int64_t i) { return i + 1; }, with_index, 1, 0,
       false, 1, 0},
      {"for (j = 3 * i - m; j <= n; j++)", false, [](int64_t, int64_t m, int64_t i) { return 3 * i - m; }, with_both,
       0, -1, true, 3, 0},
      {"for (j = 2 * (n + 1) - n; j <= 100; j++)", false, [](int64_t n, int64_t, int64_t) { return n + 2; },
       with_symbol, 2, 1, false, 0, 0},
      {"for (j = 0; j <= (n - i) * 2; j++)", true, [](int64_t n, int64_t, int64_t i) { return 2 * n - 2 * i; },
       with_both, 0, 2, false, -2, 0},
      {"for (j = 0; j <= n * i + 4; j++)", true, [](int64_t n, int64_t, int64_t i) { return n * i + 4; }, with_both, 4,
       0, false, 0, 1},
      {"for (j = 0; j <= n + m; j++)", true, [](int64_t n, int64_t m, int64_t) { return n + m; }, not_linear, 0, 0, false, 0, 0},
      {"for (j = 0; j <= n / 2; j++)", true, [](int64_t n, int64_t, int64_t) { return n / 2; }, not_linear, 0, 0, false, 0, 0},
      {"for (j = 0; j <= n * i + m * i; j++)", true, [](int64_t n, int64_t m, int64_t i) { return (n + m) * i; },
       not_linear, 0, 0, false, 0, 0},
  };
  for (const bool formals : {false, true})
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.loop) + (formals ? " (formals)" : ""));
      dep_free_graph();
      const std::string head = formals ? "void f(int n, int m)\n{\n    int i, j;\n"
                                       : "void f(int p, int q)\n{\n    int i, j, n, m;\n    n = p;\n    m = q;\n";
      std::vector<block_record*> loops = parse_loops("int a[1000][1000];\n" + head + "    for (i = 0; i < 100; i++)\n        " +
                                                     r.loop + "\n            a[i][j] = i;\n}\n");
      ASSERT_EQ(loops.size(), 2u);
      bool ok = false;
      dep_build_graph(ok, loops[0], true, true, true, false, false, false, false, true, false, false, false, false,
                      false, false, nullptr, true);
      ASSERT_TRUE(ok);
      dep_pair_nest_setup(loops[1], loops[1]);
      const loop_bound_record* rec = loop_bound_record_of(loops[1]);
      ASSERT_NE(rec, nullptr);
      const subscript_form& f = r.upper ? rec->upper : rec->lower;
      const int32_t n = newest_symbol_named("n");
      const int32_t m = newest_symbol_named("m");
      std::string wrong;
      for (int64_t vn = -3; vn <= 3 && (f.flags & subscript_forms_analysable) != 0 && wrong.empty(); ++vn)
        for (int64_t vm = -3; vm <= 3 && wrong.empty(); ++vm)
          for (int64_t vi = 0; vi <= 3 && wrong.empty(); ++vi)
            if (form_value(f, n, vn, vm, vi) != r.value(vn, vm, vi))
              wrong = "n=" + std::to_string(vn) + " m=" + std::to_string(vm) + " i=" + std::to_string(vi);
      EXPECT_EQ(wrong, "") << "the form differs from the bound";
      if (formals) continue;
      if (r.flags == not_linear) {
        EXPECT_EQ(f.flags & subscript_forms_analysable, 0u);
        continue;
      }
      EXPECT_EQ(f.flags, r.flags);
      EXPECT_EQ(f.entries[0].constant, r.constant);
      EXPECT_EQ(f.entries[0].symbol_count, r.symbol_count);
      if (r.symbol_count != 0) {
        EXPECT_EQ(f.entries[0].symbol, r.second_symbol ? m : n);
      }
      EXPECT_EQ(f.entries[1].constant, r.index_coefficient);
      EXPECT_EQ(f.entries[1].symbol_count, r.index_symbol_count);
      if (r.index_symbol_count != 0) {
        EXPECT_EQ(f.entries[1].symbol, n);
      }
      const bool index_term = r.index_coefficient != 0 || r.index_symbol_count != 0;
      EXPECT_EQ(f.highest, index_term ? 1 : 0);
    }
}

}  // namespace
}  // namespace lor::test
