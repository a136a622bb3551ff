// Micro-benchmarks of the storage managers' hottest paths: thing number to address, address to
// number, and sparse-map lookups.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "foundation/heap.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"

namespace {

using namespace lor;

void start_once() { bench::start_storage_once(); }

// Random numbers in 1..n, the same on every run.
std::vector<int32_t> random_numbers(int32_t n, std::size_t count) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int32_t> pick(1, n);
  std::vector<int32_t> numbers(count);
  for (int32_t& v : numbers) v = pick(rng);
  return numbers;
}

// A registry of 80-byte records, 500 per chunk, holding that many things.
thing_id filled_registry(int32_t things) {
  static std::map<int32_t, thing_id> made;
  start_once();
  thing_id& id = made[things];
  if (id == nullptr) {
    id = thing_register(cs("Statements"), 80, 500);
    for (int32_t k = 0; k < things; ++k) thing_new(id);
  }
  return id;
}

// A map with caller values of that many keys, 7, 14, 21, ...: one entry every seventh number.
sparse_assoc_type* filled_map(int32_t keys) {
  static std::map<int32_t, sparse_assoc_type*> made;
  start_once();
  sparse_assoc_type*& m = made[keys];
  if (m == nullptr) {
    sparse_assoc_create(m, cs("bench"), 16, 0, true, -1);
    for (int32_t k = 1; k <= keys; ++k) sparse_assoc_add(k * 7, m, k);
  }
  return m;
}

void BM_thing_pointer_of_number(benchmark::State& state) {
  const auto things = static_cast<int32_t>(state.range(0));
  thing_id id = filled_registry(things);
  const std::vector<int32_t> numbers = random_numbers(things, 4096);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(thing_pointer_of_number(id, numbers[i], false));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(BM_thing_pointer_of_number)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_thing_number_of_pointer(benchmark::State& state) {
  const auto things = static_cast<int32_t>(state.range(0));
  thing_id id = filled_registry(things);
  std::vector<void*> addresses;
  for (int32_t n : random_numbers(things, 4096)) addresses.push_back(thing_pointer_of_number(id, n, false));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(thing_number_of_pointer(id, addresses[i]));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(BM_thing_number_of_pointer)->Arg(1000)->Arg(100000);

// Lookups at random of keys that are mapped (range(1) = 1) or not (0).
void BM_sparseassoc_find(benchmark::State& state) {
  const auto keys = static_cast<int32_t>(state.range(0));
  const bool hits = state.range(1) != 0;
  sparse_assoc_type* m = filled_map(keys);
  std::vector<int32_t> probe = random_numbers(keys, 4096);
  for (int32_t& k : probe) k = hits ? k * 7 : k * 7 + 1;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sparse_assoc_find_or_default(probe[i], m));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(BM_sparseassoc_find)->Args({1000, 1})->Args({100000, 1})->Args({100000, 0});

// A sliding window of 1000 keys: each step adds one key and removes the oldest.
void BM_sparseassoc_add_remove(benchmark::State& state) {
  start_once();
  sparse_assoc_type* m = nullptr;
  sparse_assoc_create(m, cs("window"), 1000, 0, true, -1);
  for (int32_t k = 1; k <= 1000; ++k) sparse_assoc_add(k, m, k);
  int32_t key = 1001;
  for (auto _ : state) {
    sparse_assoc_add(key, m, key);
    sparse_assoc_remove(key - 1000, m);
    key = key == 0x7FFFFFFF ? 1001 : key + 1;
  }
  sparse_assoc_destroy(m);
}
BENCHMARK(BM_sparseassoc_add_remove);

}  // namespace
