// Pair tests per second by class of the subscript position (constant subscripts, one index, two
// indices, three), each through the dispatch as the arc builder runs it for a position; and the
// exact test alone with 2 to 20 unknowns (1 to 10 levels per reference), the equation solved, the
// bounds checked and every level's three directions refined.
//
// The nest is ten loops deep, each 0..9 step 1; levels at which neither subscript varies cost
// nothing. The exact test's cost grows with the parameters (unknowns less one) through the
// elimination, whose stages grow with the products of the lower and upper bounds of each
// eliminated parameter, and through the point search, capped at 20,000 points per question: the
// worst case is 20 unknowns (ten varying levels in each reference), 1 + 3 * 10 questions.
//
// A loaded 8-core machine, CPU time: constant subscripts 25 ns; one index (gcd and bounds, then the
// exact test) 1.2 us; two indices 3.5 us; three 21 us. The exact test with its directions: 2
// unknowns 1.6 us, 4 8 us, 8 55-70 us, 12 0.2-0.25 ms, 16 0.6-0.7 ms, 20 1.4-1.5 ms (dense and
// sparse equations alike). Run: build/default/bin/lor_pair_test_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "dependence/dependence_arcs.hpp"
#include "dependence/exact_equation.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "ir/blocks.hpp"
#include "support/ir_builder.hpp"

namespace {

using namespace lor;

constexpr int32_t bench_levels = 10;

bool pair_bench_no_arcs() { return true; }

subscript_form constant_form(int32_t c) {
  subscript_form f;
  f.entries[0].constant = c;
  return f;
}

// The ten-deep nest with every loop 0..9, the pair set up at its innermost block.
class nest {
 public:
  nest() {
    test::start_ir();
    std::string text;
    for (int32_t l = 1; l <= bench_levels; ++l) text += (l == 1 ? "@top " : "") + std::string("do i") + std::to_string(l) + " = 0, 9\n";
    text += "@s a(i1) = 1\n";
    for (int32_t l = 1; l <= bench_levels; ++l) text += "enddo\n";
    unit_ = test::build_unit(text);
    dep_graph_module_init();
    dep_set_arc_step_for_tests(&pair_bench_no_arcs);
    bool ok = false;
    dep_build_graph(ok, unit_["top"]->block, true, true, true, false, false, false, false, true, false, false, false,
                    false, false, false, nullptr, true);
    dep_pair_nest_setup(unit_["s"]->block, unit_["s"]->block);
    for (int32_t l = 1; l <= bench_levels; ++l) {
      loop_bound_record* r = loop_bound_record_of(dep_pair_levels().first_levels[l]);
      if (r == nullptr) continue;
      r->lower = constant_form(0);
      r->upper = constant_form(9);
      r->step = constant_form(1);
      r->constant_step = 1;
      dep_make_trip_form(*r);
    }
    exact_equation_module_init();
  }
  ~nest() {
    exact_equation_module_reset();
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
  }

 private:
  test::ir_unit unit_;
};

// A form over levels 1..n with the coefficients given, and the constant.
subscript_form linear_form(int32_t constant, const int32_t* coefficients, int32_t n) {
  subscript_form f = constant_form(constant);
  for (int32_t l = 1; l <= n; ++l) {
    if (coefficients[l - 1] == 0) continue;
    f.entries[static_cast<std::size_t>(l)].constant = coefficients[l - 1];
    f.lowest = std::min(f.lowest, l);
    f.highest = std::max(f.highest, l);
  }
  return f;
}

void BM_PairTestByClass(benchmark::State& state) {
  nest n;
  const auto indices = static_cast<int32_t>(state.range(0));
  // a[c] vs a[c]; a[i] vs a[i + 1]; a[i + 10 j] vs a[i + 10 j + 10]; a[i + 10 j + 100 k] vs ... + 100.
  const int32_t c1[] = {1, 0, 0};
  const int32_t c2[] = {10, 1, 0};
  const int32_t c3[] = {100, 10, 1};
  const int32_t* coefficients = indices == 1 ? c1 : indices == 2 ? c2 : c3;
  const subscript_form f1 = indices == 0 ? constant_form(3) : linear_form(0, coefficients, indices);
  const subscript_form f2 = indices == 0 ? constant_form(3) : linear_form(indices == 1 ? 1 : indices == 2 ? 10 : 100, coefficients, indices);
  std::uint32_t kept = 0;
  for (auto _ : state) {
    std::uint32_t directions = 0x3fffffffu, m1 = 32, m2 = 32;
    bool not_exact = false;
    dep_dispatch_tests(f1, f2, directions, m1, m2, not_exact);
    kept = directions;
    benchmark::DoNotOptimize(directions);
  }
  state.counters["level1_dirs"] = static_cast<double>(dep_level_dirs(kept, 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PairTestByClass)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_ExactTest(benchmark::State& state) {
  nest n;
  const auto levels = static_cast<int32_t>(state.range(0));  // unknowns: twice the levels
  const bool dense = state.range(1) != 0;
  // Dense: coefficients 1, 2, 3, ... in the first reference and 2, 3, 4, ... in the second; sparse:
  // the same subscript a[i1 + ... + in] in both, one greater in the second.
  int32_t a[bench_levels], b[bench_levels];
  for (int32_t l = 0; l < levels; ++l) {
    a[l] = dense ? l + 1 : 1;
    b[l] = dense ? l + 2 : 1;
  }
  const subscript_form f1 = linear_form(0, a, levels), f2 = linear_form(1, b, levels);
  bool exact = false;
  for (auto _ : state) {
    std::uint32_t directions = 0x3fffffffu, m1 = 32, m2 = 32;
    if (!dep_exact_test(f1, f2)) dep_exact_test_solve(directions, m2, m1);
    exact = dep_exact_test_exact();
    benchmark::DoNotOptimize(directions);
  }
  state.counters["unknowns"] = 2.0 * levels;
  state.counters["exact"] = exact ? 1 : 0;
}
BENCHMARK(BM_ExactTest)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 8, 10}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
