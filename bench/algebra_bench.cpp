// Speed of the algebra normaliser: sums of n distinct terms (n = 100, 1,000, 10,000) and products
// of k binomials (x1 + 1) ... (xk + 1) for k = 4 to 16. Sums sort their terms by selection, so the
// time grows with the square of the chain length. Products expand into 2^k terms up to the
// distribution bound of 4,096 terms (k = 12); from k = 13 the outermost product stays and only its
// first 12 factors expand, so the time levels off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"

namespace {

using namespace lor;

std::vector<int32_t> variables;

void start_once() {
  if (!bench::start_storage_once()) return;
  bench::start_symbols_and_expressions();
  cpdata_symbol_types_module_init();
  ctypeutil_module_init();
  logical_module_init();
  algebra_base_module_init();
  algebra_module_init();
  for (int32_t k = 0; k < 10000; ++k) {
    symbol_record* r = nullptr;
    int32_t number = 0;
    const std::string name = "v" + std::to_string(k);
    sym_find_or_create(cs(name.c_str()), number, r, 0, ns_ordinary);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = 2;
    variables.push_back(number);
  }
}

expression_node* ref(int32_t k) { return expr_make_symref(variables[static_cast<std::size_t>(k)], op_ref_use); }

// v0 * 1 + v1 * 2 + ... : n terms that do not merge.
expression_node* sum(int32_t n) {
  expression_node* t = expr_make_op(ref(0), op_multiply, expr_make_int_constant(1));
  for (int32_t k = 1; k < n; ++k) t = expr_make_op(t, op_add, expr_make_op(ref(k), op_multiply, expr_make_int_constant(k + 1)));
  return t;
}

// (v0 + 1) * (v1 + 1) * ... with k factors.
expression_node* binomials(int32_t k) {
  expression_node* t = expr_make_op(ref(0), op_add, expr_make_int_constant(1));
  for (int32_t i = 1; i < k; ++i) t = expr_make_op(t, op_multiply, expr_make_op(ref(i), op_add, expr_make_int_constant(1)));
  return t;
}

template <class Make> void run(benchmark::State& state, Make make) {
  start_once();
  const auto n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    expression_node* t = make(n);
    state.ResumeTiming();
    alg_normalize_expr(t, alg_context_default);
    state.PauseTiming();
    expr_dispose(t);
    state.ResumeTiming();
  }
}

void BM_NormaliseSum(benchmark::State& state) { run(state, sum); }
void BM_NormaliseBinomialProduct(benchmark::State& state) { run(state, binomials); }
BENCHMARK(BM_NormaliseSum)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormaliseBinomialProduct)->DenseRange(4, 16, 2)->Arg(13)->Unit(benchmark::kMillisecond);

}  // namespace
