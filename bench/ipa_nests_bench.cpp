// The aggregate loop nests of a call graph of 12 layers of four routines, each calling every
// routine of the next layer twice (8^11 paths from each root). The walk of mode 1 is timed; the
// maxima and the computed mode are put back outside the timing, since the nests are computed once
// per run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/ipa_units.hpp"

namespace {

using namespace lor;

constexpr int layer_count = 12;
constexpr int per_layer = 4;

void build_layers() {
  ipa_records_module_init();
  ipa_unitdata_module_init();
  std::vector<std::vector<ipa_procedure_record*>> layers(layer_count);
  for (int l = 0; l < layer_count; ++l)
    for (int r = 0; r < per_layer; ++r) {
      const std::string name = "l" + std::to_string(l) + "r" + std::to_string(r);
      ipa_procedure_record* p = ipa_procedure_for_name(cs(name.c_str()), true, ipa_flag_subroutine);
      ipa_clear_external(p);
      layers[l].push_back(p);
    }
  for (int l = 0; l + 1 < layer_count; ++l)
    for (ipa_procedure_record* p : layers[l])
      for (ipa_procedure_record* q : layers[l + 1]) {
        ipa_record_call_site(p, q, 10, 1, 8, 0);
        ipa_record_call_site(p, q, 20, 2, 100, 0);
      }
}

void BM_IpaAggregateNests(benchmark::State& state) {
  bench::start_storage_once();
  bench::start_symbols_and_expressions();
  build_layers();
  int32_t overall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ipa_forget_walk_modes(ipa_mode_nests);
    for (ipa_procedure_record* p = ipa_first_procedure(); p != nullptr; p = p->next) {
      p->max_aggregate_nest = 0;
      p->max_aggregate_trip = 1;
    }
    state.ResumeTiming();
    overall = ipa_overall_max_nest();
    benchmark::DoNotOptimize(overall);
  }
  state.counters["overall_nest"] = overall;
}
BENCHMARK(BM_IpaAggregateNests)->Unit(benchmark::kMillisecond);

}  // namespace
