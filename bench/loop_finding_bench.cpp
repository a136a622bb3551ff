// Loop finding over a generated unit of 50,000 statements: 7,142 loops in a row, each a target,
// three assignments and a block IF whose THEN part is the GO TO back to the target. The node
// partition and the discovery (depth-first order, dominators, natural loops, screening) are timed
// together; the unit is not changed by them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "bench_support.hpp"
#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_names.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "restructure/loop_finding.hpp"

namespace {

using namespace lor;

constexpr int32_t loop_count = 7142;  // seven statements each, and the source and the sink

expression_node* increment(int32_t v) {
  return expr_make_op(expr_make_symref(v, op_ref_def), op_assign,
                      expr_make_op(expr_make_symref(v, op_ref_use), op_add, expr_make_int_constant(1)));
}

void build_unit_once() {
  if (!bench::start_storage_once()) return;
  bench::start_symbols_and_expressions();
  bench::start_statements();
  bench::fresh_unit();
  const int32_t x = bench::integer_variable("x");
  const int32_t y = bench::integer_variable("y");
  const int32_t i = bench::integer_variable("i");

  bench::generated_unit g;
  statement_record* source = g.source;
  auto edge = [&](statement_record* a, statement_record* b) { g.edge(a, b); };
  auto place = [&](int32_t kind, expression_node* e, int32_t line, int32_t label = 0) {
    return g.place(kind, e, line, label);
  };
  statement_record* before = source;
  for (int32_t k = 0; k < loop_count; ++k) {
    statement_record* top = place(stmt_kind_target, nullptr, k + 1, sym_new_label(14));
    statement_record* a = place(stmt_kind_assignment, increment(x), k + 1);
    statement_record* b = place(stmt_kind_assignment, increment(y), k + 1);
    statement_record* c = place(stmt_kind_assignment, increment(i), k + 1);
    statement_record* test = place(
        stmt_kind_block_if, expr_make_op(expr_make_symref(i, op_ref_use), op_lt, expr_make_int_constant(k)), k + 1);
    statement_record* go = place(stmt_kind_goto, nullptr, k + 1);
    statement_record* end = place(stmt_kind_end_if, nullptr, k + 1);
    edge(before, top);
    edge(top, a);
    edge(a, b);
    edge(b, c);
    edge(c, test);
    edge(test, go);
    edge(test, end);
    edge(go, top);
    before = end;
  }
  statement_record* sink = g.finish(before, loop_count + 1);
  add_block(block_kind_unit, source, sink);
}

void BM_LoopFinding(benchmark::State& state) {
  build_unit_once();
  int32_t loops = 0;
  for (auto _ : state) {
    Lqqmrk();
    relopcodes_module_init();
    loop_finding_module_init();
    int32_t last = 0;
    if (loop_finding_by_stmt_type(last, loop_finding_node_limit(current_unit_globals.statement_count)))
      state.SkipWithError("the node table overflowed");
    loop_finding_discover(loops);
    benchmark::DoNotOptimize(loops);
    loop_finding_module_reset();
    heap_release();
  }
  state.counters["statements"] = static_cast<double>(current_unit_globals.statement_count);
  state.counters["loops"] = static_cast<double>(loops);
}
BENCHMARK(BM_LoopFinding)->Unit(benchmark::kMillisecond);

}  // namespace
