// Range comparisons over a chain of assertions x1 .LE. x2 ... .LE. xn (n = 10, 100, 1,000): the
// comparison of x1 with xn builds the range table of every symbol the chain reaches, once per
// query. Each symbol's assertions are walked once and each entry's range mentions one further
// symbol, so the build grows linearly with n; the substitution passes then look for candidates
// over the expression once per level, which adds a term that grows with n times the expression
// size (small here), so the whole query grows about linearly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace {

using namespace lor;

struct algquery_bench_unit {
  std::vector<int32_t> symbols;
  block_record* root = nullptr;
};

algquery_bench_unit& algquery_unit() {
  static algquery_bench_unit u;
  if (!bench::start_storage_once()) return u;
  bench::start_symbols_and_expressions();
  unit_globals_init();
  stmtutil_module_init();
  stmtutil_pools_reset();
  expr_pool_reset();
  algebra_base_module_init();
  algebra_module_init();
  algebra_query_module_init();
  assertdb_module_init();
  assertdb_unit_start();
  asksym_module_init();
  for (int32_t k = 0; k < 1000; ++k) {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = shape_scalar;
    sym_put(r);
    u.symbols.push_back(r->number);
  }
  u.root = block_new_record();
  u.root->block_kind = block_kind_unit;
  current_unit_globals.root_block = u.root;
  return u;
}

void BM_AlgqueryCompareChain(benchmark::State& state) {
  algquery_bench_unit& u = algquery_unit();
  const int32_t n = static_cast<int32_t>(state.range(0));
  assertdb_clear_all();
  for (int32_t k = 0; k + 1 < n; ++k) assertdb_add_pair_relation(u.symbols[k], 19, u.symbols[k + 1], u.root);
  expression_node* first = expr_make_symref_typed(u.symbols[0], op_ref_use, 14, expr_shape_scalar);
  expression_node* last = expr_make_symref_typed(u.symbols[n - 1], op_ref_use, 14, expr_shape_scalar);
  alg_hash_expr(first);
  alg_hash_expr(last);
  sign_class_code answer = 0;
  for (auto _ : state) {
    answer = algquery_compare_exprs(first, u.root, last, u.root, alg_context_default, false);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["class"] = answer;
  expr_dispose(first);
  expr_dispose(last);
  state.SetComplexityN(n);
}
BENCHMARK(BM_AlgqueryCompareChain)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

}  // namespace
