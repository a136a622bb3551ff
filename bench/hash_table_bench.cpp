// Interning throughput of the string hash table: new entries (the table grows as it goes) and
// lookups of names already interned. The names look like C identifiers of 4 to 20 characters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/hash_table.hpp"
#include "foundation/heap.hpp"

namespace {

// n distinct identifiers: a random stem and the index.
std::vector<std::string> make_names(std::size_t n) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::mt19937 rng(12345);
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name;
    const std::size_t stem = 1 + rng() % 14;
    for (std::size_t k = 0; k < stem; ++k) name += letters[rng() % (sizeof letters - 1)];
    name += std::to_string(i);
    names.push_back(name);
  }
  return names;
}

void start_clean() {
  lor::heap_init();
  lor::heap_set_limit(lor::heap_no_limit);
  lor::hash_forget_for_tests();
}

// One new entry per iteration. The table lives for the run, as in the kernel, and keeps growing;
// when the names run out they come again under the next seed.
void BM_InternNew(benchmark::State& state) {
  start_clean();
  const auto names = make_names(1u << 20);
  std::size_t i = 0;
  int32_t seed = 0;
  for (auto _ : state) {
    const std::string& s = names[i];
    benchmark::DoNotOptimize(lor::hash_intern(s.data(), static_cast<std::uint32_t>(s.size()), seed));
    if (++i == names.size()) {
      i = 0;
      ++seed;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternNew);

// Looks up names already in a table of n entries.
void BM_InternExisting(benchmark::State& state) {
  start_clean();
  const auto names = make_names(static_cast<std::size_t>(state.range(0)));
  for (const std::string& s : names) lor::hash_intern(s.data(), static_cast<std::uint32_t>(s.size()), 1);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& s = names[i];
    benchmark::DoNotOptimize(lor::hash_intern(s.data(), static_cast<std::uint32_t>(s.size()), 1));
    i = i + 1 == names.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternExisting)->Arg(1000)->Arg(100000);

}  // namespace
