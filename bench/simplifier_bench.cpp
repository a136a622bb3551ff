// Speed of the expression simplifier over long sums: a left-leaning sum of 1,000 to 100,000
// distinct terms (x & 0) + (x & 1) + ..., and one whose terms repeat and merge. The time per term
// should stay flat as the sums grow: the engine walks with an explicit stack and looks the terms
// of a long sum up by structure.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_support.hpp"
#include "c_types/cparser_pools.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/name_table.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "ir/builtin_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"
#include "scalar/simplifier.hpp"
#include "scalar/simplify.hpp"

namespace {

using namespace lor;

int32_t variables[2] = {0, 0};

void start_once() {
  if (!bench::start_storage_once()) return;
  bench::start_symbols_and_expressions();
  cpdata_symbol_types_module_init();
  simplify_module_init();
  const char* names[2] = {"x", "y"};
  for (int k = 0; k < 2; ++k) {
    symbol_record* r = nullptr;
    sym_find_or_create(cs(names[k]), variables[k], r, 0, ns_ordinary);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = 2;
  }
}

// (x & 0) + (x & 1) + ... with `terms` terms; with repeat the terms alternate between x and y.
expression_node* sum(int32_t terms, bool repeat) {
  auto term = [repeat](int32_t k) {
    if (repeat) return expr_make_symref(variables[k % 2], op_ref_use);
    return expr_make_op(expr_make_symref(variables[0], op_ref_use), 37, expr_make_int_constant(k));
  };
  expression_node* t = term(0);
  for (int32_t k = 1; k < terms; ++k) t = expr_make_op(t, op_add, term(k));
  return t;
}

void run(benchmark::State& state, bool repeat) {
  start_once();
  const auto terms = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    expression_node* t = sum(terms, repeat);
    state.ResumeTiming();
    simplify_expr(t, 0, simplify_all_permissions);
    state.PauseTiming();
    expr_dispose(t);
    state.ResumeTiming();
  }
  state.counters["terms_per_second"] =
      benchmark::Counter(static_cast<double>(terms), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SimplifyDistinctTerms(benchmark::State& state) { run(state, false); }
void BM_SimplifyRepeatedTerms(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SimplifyDistinctTerms)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyRepeatedTerms)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
