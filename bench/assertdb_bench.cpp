// The assertion database and the symbol queries at scale: up to 100,000 facts over many symbols
// and a forest of nested loop blocks, then relation questions from the innermost blocks. The
// time per fact entered and per question should stay flat as the database grows: a question
// walks only its symbol's records, and a record's block only up its parent chain.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "foundation/name_table.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace {

using namespace lor;

constexpr int32_t facts_per_symbol = 10;
constexpr int32_t facts_per_block = 20;
constexpr int32_t nest_depth = 20;

// The unit: symbols and blocks for the largest size, made once.
struct bench_unit {
  std::vector<int32_t> symbols;
  std::vector<block_record*> blocks;  // chains of nest_depth nested loops under the root
  std::vector<block_record*> innermost;
};

bench_unit& unit() {
  static bench_unit u;
  if (!bench::start_storage_once()) return u;
  bench::start_symbols_and_expressions();
  unit_globals_init();
  stmtutil_module_init();
  stmtutil_pools_reset();
  expr_pool_reset();
  assertdb_module_init();
  assertdb_unit_start();
  asksym_module_init();
  const int32_t most = 100000;
  for (int32_t k = 0; k < most / facts_per_symbol; ++k) {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = shape_scalar;
    sym_put(r);
    u.symbols.push_back(r->number);
  }
  block_record* root = block_new_record();
  root->block_kind = block_kind_unit;
  for (int32_t k = 0; k < most / facts_per_block; ++k) {
    block_record* b = block_new_record();
    b->block_kind = 1;
    b->block_outer = k % nest_depth == 0 ? root : u.blocks.back();
    b->block_depth = k % nest_depth + 1;
    u.blocks.push_back(b);
    if (k % nest_depth == nest_depth - 1) u.innermost.push_back(b);
  }
  return u;
}

// Enters that many constant facts: fact f on symbol f mod S, at block f mod B, where S and B
// grow with the count (10 facts a symbol, 20 a block).
void enter_facts(int32_t count) {
  bench_unit& u = unit();
  assertdb_clear_all();
  const int32_t symbols = count / facts_per_symbol;
  const int32_t blocks = count / facts_per_block;
  for (int32_t f = 0; f < count; ++f)
    assertdb_add_const_relation(u.symbols[f % symbols], 18 + f % 6, f % 9 - 4, u.blocks[f % blocks]);
}

void BM_assertdb_enter_facts(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) enter_facts(count);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_assertdb_enter_facts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Relation questions about random symbols of the filled database, from random innermost blocks.
void BM_asksym_questions(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  static int32_t filled = 0;
  if (filled != count) {
    enter_facts(count);
    filled = count;
  }
  bench_unit& u = unit();
  const int32_t symbols = count / facts_per_symbol;
  const int32_t blocks = count / facts_per_block;
  // Each question is about the symbol of a random fact, from the innermost block of the chain
  // that holds the fact's block.
  std::mt19937 rng(2024);
  std::vector<std::pair<int32_t, block_record*>> asks(4096);
  for (auto& a : asks) {
    const auto f = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
    a = {u.symbols[f % symbols], u.innermost[(f % blocks) / nest_depth]};
  }
  std::size_t i = 0;
  int64_t known = 0;
  for (auto _ : state) {
    const auto& [x, b] = asks[i];
    known += asksym_canscalar_const(x, 18, 2, b) > asksym_nothing_known;
    benchmark::DoNotOptimize(asksym_whatrel_const(x, 0, b));
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations() * 2);
  // The share of questions that the facts decide or leave open (answer 2 or more).
  state.counters["answered"] = static_cast<double>(known) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_asksym_questions)->Arg(1000)->Arg(10000)->Arg(100000);

// Dropping a block's records and copying another block's: the work of the loop phases.
void BM_assertdb_copy_and_drop(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  enter_facts(count);
  bench_unit& u = unit();
  const int32_t blocks = count / facts_per_block;
  int32_t k = 0;
  for (auto _ : state) {
    block_record* from = u.blocks[k % blocks];
    block_record* to = u.blocks[(k + 1) % blocks];
    assertdb_drop_block_assertions(to, false);
    assertdb_copy_assertions(from, to, 0, false);
    k = (k + 2) % blocks;
  }
}
BENCHMARK(BM_assertdb_copy_and_drop)->Arg(1000)->Arg(100000);

}  // namespace
