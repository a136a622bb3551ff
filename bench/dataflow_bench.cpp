// Data flow over a generated unit of 20,000 basic blocks: a chain of 10,000 block IFs, each with
// one assignment in its THEN part. Dominators (numbering, depth-first order, the iteration) and
// reaching definitions (definition sets, GEN and KILL, In and Out) are each timed as a whole.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "bench_support.hpp"
#include "c_types/cparser_pools.hpp"
#include "foundation/name_table.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "ir/blocks.hpp"
#include "ir/builtin_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"
#include "ir_analysis/dataflow.hpp"

namespace {

using namespace lor;

constexpr int32_t if_count = 10000;

// The unit: source; per k: IF (x > k) THEN; x = x + 1; END IF; then the sink. Block k's THEN part
// and its END IF (with the next IF) are the two blocks of each IF.
void build_unit_once() {
  if (!bench::start_storage_once()) return;
  bench::start_symbols_and_expressions();
  bench::start_statements();
  bench::fresh_unit();
  const int32_t x = bench::integer_variable("x");

  bench::generated_unit g;
  statement_record* source = g.source;
  auto edge = [&](statement_record* a, statement_record* b) { g.edge(a, b); };
  auto place = [&](int32_t kind, expression_node* e, int32_t line) { return g.place(kind, e, line); };
  statement_record* before = source;
  for (int32_t k = 0; k < if_count; ++k) {
    expression_node* condition =
        expr_make_op(expr_make_symref(x, op_ref_use), op_gt, expr_make_int_constant(k));
    statement_record* i = place(stmt_kind_block_if, condition, k + 1);
    expression_node* update = expr_make_op(
        expr_make_symref(x, op_ref_def), op_assign,
        expr_make_op(expr_make_symref(x, op_ref_use), op_add, expr_make_int_constant(1)));
    statement_record* a = place(stmt_kind_assignment, update, k + 1);
    statement_record* e = place(stmt_kind_end_if, nullptr, k + 1);
    edge(before, i);
    edge(i, a);
    edge(i, e);
    edge(a, e);
    before = e;
  }
  statement_record* sink = g.finish(before, if_count + 1);
  add_block(block_kind_unit, source, sink);
}

void BM_Dominators(benchmark::State& state) {
  build_unit_once();
  for (auto _ : state) {
    Lqqmrk();
    dataflow_module_init();
    if (!dataflow_compute_dominators(false)) state.SkipWithError("the dominators could not be computed");
    benchmark::DoNotOptimize(dataflow_dominates(0, 2 * if_count));
    heap_release();
  }
  state.counters["blocks"] = static_cast<double>(2 * if_count + 1);
}
BENCHMARK(BM_Dominators)->Unit(benchmark::kMillisecond);

void BM_ReachingDefinitions(benchmark::State& state) {
  build_unit_once();
  for (auto _ : state) {
    Lqqmrk();
    dataflow_module_init();
    if (!dataflow_compute_inout(nullptr)) state.SkipWithError("reaching definitions could not be computed");
    benchmark::DoNotOptimize(dataflow_state.out_sets.matrix);
    heap_release();
  }
  state.counters["blocks"] = static_cast<double>(2 * if_count + 1);
}
BENCHMARK(BM_ReachingDefinitions)->Unit(benchmark::kMillisecond);

}  // namespace
