// Time of the loop-private analysis (structexp_phase) over one loop whose body has 100 to 10,000
// statements: pairs "tK = a(i) + k" then "b(i) = tK" over V scalars tK (V = 64, or one scalar per
// pair), so that every scalar is private. The unit is built afresh outside the timing.
//
// Memory: the four per-statement flow sets (IN, OUT, GEN, KILL) are n x W words, W = D / 32 + 1
// words for D definition numbers (one per assignment, one pseudo-definition per scalar), so
// 16 n W bytes: the counter table_bytes. For n = 10,000: D = 5,064 (V = 64) or 10,000 (one scalar
// per pair), W = 159 or 313, so about 25 MB or 50 MB.
//
// Counters: statements, table_bytes.
//
// CPU time on a loaded 8-core machine (load 10): V = 64: 0.35 ms, 4 ms and 0.26 s for 100, 1,000
// and 10,000 statements; one scalar per pair: 0.24 ms, 6 ms and 0.41 s. The flow sets make the
// phase grow as n times W, with the square of the body, in time and in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "support/ir_builder.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace {

using namespace lor;

void BM_StructexpPhase(benchmark::State& state) {
  const auto statements = static_cast<int32_t>(state.range(0));
  const int32_t pairs = statements / 2;
  const int32_t scalars = state.range(1) == 0 ? pairs : static_cast<int32_t>(state.range(1));
  std::string text = "do i = 1, n\n";
  for (int32_t k = 0; k < pairs; ++k) {
    const std::string t = "t" + std::to_string(k % scalars);
    text += t + " = a(i) + " + std::to_string(k) + "\nb(i) = " + t + "\n";
  }
  text += "enddo\n";
  test::builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;
  options.feature_flags = feature_optimize_1 | feature_scalaropt_1 | feature_scalaropt_2;
  for (auto _ : state) {
    state.PauseTiming();
    test::start_ir();
    test::build_unit(text, options);
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    state.ResumeTiming();
    structexp_phase();
  }
  const int64_t words = (static_cast<int64_t>(pairs) + scalars) / 32 + 1;
  state.counters["statements"] = statements;
  state.counters["table_bytes"] = static_cast<double>(16 * static_cast<int64_t>(statements) * words);
}

BENCHMARK(BM_StructexpPhase)
    ->Args({100, 64})
    ->Args({1000, 64})
    ->Args({10000, 64})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
