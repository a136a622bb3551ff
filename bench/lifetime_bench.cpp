// Variable lifetime sets over a generated unit of 5,000 basic blocks and 5,000 symbols: a chain of
// 2,500 block IFs, each with one assignment in its THEN part. The four steps of the solver are
// timed as a whole; the counters give the set chunk's size and the sweeps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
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
#include "ir/equivalence.hpp"
#include "ir_analysis/dataflow.hpp"
#include "scalar/lifetime.hpp"

namespace {

using namespace lor;

constexpr int32_t if_count = 2500;   // 5,000 basic blocks
constexpr int32_t symbol_total = 5000;

// The unit: source; per k: IF (v0 > k) THEN; v2k = v2k+1 + v0; END IF; then the sink. Block k's THEN part
// and its END IF (with the next IF) are the two blocks of each IF.
void build_unit_once() {
  if (!bench::start_storage_once()) return;
  bench::start_symbols_and_expressions();
  bench::start_statements();
  bench::fresh_unit();
  std::vector<int32_t> vars;
  for (int32_t k = 0; k < symbol_total; ++k) vars.push_back(bench::integer_variable("v" + std::to_string(k)));
  const int32_t x = vars[0];

  bench::generated_unit g;
  statement_record* source = g.source;
  auto edge = [&](statement_record* a, statement_record* b) { g.edge(a, b); };
  auto place = [&](int32_t kind, expression_node* e, int32_t line) { return g.place(kind, e, line); };
  statement_record* before = source;
  for (int32_t k = 0; k < if_count; ++k) {
    expression_node* condition =
        expr_make_op(expr_make_symref(x, op_ref_use), op_gt, expr_make_int_constant(k));
    statement_record* i = place(stmt_kind_block_if, condition, k + 1);
    const int32_t t = vars[static_cast<std::size_t>(2 * k) % vars.size()];
    const int32_t r = vars[static_cast<std::size_t>(2 * k + 1) % vars.size()];
    expression_node* update = expr_make_op(
        expr_make_symref(t, op_ref_def), op_assign,
        expr_make_op(expr_make_symref(r, op_ref_use), op_add, expr_make_symref(x, op_ref_use)));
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

void BM_LifetimeSets(benchmark::State& state) {
  build_unit_once();
  double chunk_bytes = 0;
  double sweeps = 0;
  for (auto _ : state) {
    Lqqmrk();
    dataflow_module_init();
    lifetime_init();
    equiv_range_set(0, 0);
    equiv_setup_all();
    lifetime_mark_blocks(current_unit_globals.root_block);
    if (!dataflow_number_blocks(nullptr) || !lifetime_alloc_sets()) state.SkipWithError("no lifetime sets");
    lifetime_block_sets(1);
    if (!dataflow_block_dfs_order()) state.SkipWithError("no depth-first order");
    lifetime_propagate();
    benchmark::DoNotOptimize(lifetime_set(lifetime_live_in, 0));
    chunk_bytes = 4.0 * lifetime_block_count() * lifetime_set_words() * sizeof(bit_word);
    sweeps = lifetime_sweeps();
    lifetime_release_tables();
    heap_release();
  }
  state.counters["set_chunk_bytes"] = chunk_bytes;
  state.counters["sweeps"] = sweeps;
  state.counters["heap_bytes_obtained"] = static_cast<double>(heap_bytes_obtained());
}
BENCHMARK(BM_LifetimeSets)->Unit(benchmark::kMillisecond);

}  // namespace
