// The derivation of assertions over generated units of 1,000 to 50,000 statements: groups of an
// assignment and a block IF whose THEN part assigns, over 50 to 800 integer variables. Each IF
// walks its branches in copies of the enclosing level (every fact known so far is merged into the
// copy) and joins them again, so the time grows with the number of IFs times the number of facts
// the level holds, which the number of variables bounds. The unit is rebuilt outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/logical_model.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/newderiv.hpp"

namespace {

using namespace lor;

constexpr int32_t newderiv_bench_variables = 800;
int32_t newderiv_bench_used = 200;  // the variables the unit names
std::vector<int32_t> newderiv_bench_symbols;

void newderiv_bench_start() {
  if (!bench::start_storage_once()) return;
  bench::start_symbols_and_expressions();
  bench::start_statements();
  logical_module_init();
  algebra_base_module_init();
  algebra_module_init();
  algebra_query_module_init();
  assertdb_module_init();
  asksym_module_init();
  newderiv_module_init();
  for (int32_t k = 0; k < newderiv_bench_variables; ++k) {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = shape_scalar;
    r->level = 1;  // a local of the routine: its facts can be trusted
    sym_put(r);
    newderiv_bench_symbols.push_back(r->number);
  }
}

expression_node* newderiv_bench_ref(int32_t k, int32_t op) {
  return expr_make_symref_typed(newderiv_bench_symbols[static_cast<std::size_t>(k % newderiv_bench_used)], op,
                                14, expr_shape_scalar);
}
expression_node* newderiv_bench_assignment(int32_t target, expression_node* value) {
  return expr_make_op(newderiv_bench_ref(target, op_ref_def), op_assign, value);
}

// Groups of four statements: x(a) = x(b) + 1; IF (x(c) > k) THEN x(d) = k; END IF.
void newderiv_bench_unit(int32_t statements) {
  bench::fresh_unit();
  assertdb_unit_start();
  bench::generated_unit g;
  statement_record* last = g.source;
  int32_t line = 0;
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % 100000u);
  };
  for (int32_t group = 0; group * 4 < statements; ++group) {
    statement_record* a = g.place(
        stmt_kind_assignment,
        newderiv_bench_assignment(next(), expr_make_op(newderiv_bench_ref(next(), op_ref_use), op_add,
                                                       expr_make_int_constant(1))),
        ++line);
    g.edge(last, a);
    const int32_t k = next() % 50;
    statement_record* cond = g.place(
        stmt_kind_block_if, expr_make_op(newderiv_bench_ref(next(), op_ref_use), 22, expr_make_int_constant(k)),
        ++line);
    g.edge(a, cond);
    statement_record* then = g.place(stmt_kind_assignment, newderiv_bench_assignment(next(), expr_make_int_constant(k)),
                                     ++line);
    statement_record* end = g.place(stmt_kind_end_if, nullptr, ++line);
    g.edge(cond, then);
    g.edge(cond, end);
    g.edge(then, end);
    last = end;
  }
  statement_record* sink = g.finish(last, ++line);
  block_record* unit = add_block(block_kind_unit, g.source, sink);
  unit->feature_flags = feature_optimize_1;
  current_unit_globals.root_block = unit;
}

void BM_NewderivPass(benchmark::State& state) {
  newderiv_bench_start();
  const auto statements = static_cast<int32_t>(state.range(0));
  newderiv_bench_used = static_cast<int32_t>(state.range(1));
  int32_t folded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    assertdb_set_scope(assertdb_base_level());
    assertdb_clear_all();
    newderiv_bench_unit(statements);
    state.ResumeTiming();
    newderiv_derive_assertions();
    benchmark::DoNotOptimize(current_unit_globals.first_statement);
  }
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_block_if && s->stmt_expression != nullptr &&
        s->stmt_expression->type_of_operation == op_constant)
      ++folded;
  state.counters["statements"] = statements;
  state.counters["variables"] = newderiv_bench_used;
  state.counters["folded_ifs"] = folded;
}
BENCHMARK(BM_NewderivPass)
    ->Args({1000, 200})
    ->Args({5000, 200})
    ->Args({10000, 200})
    ->Args({50000, 200})
    ->Args({10000, 50})
    ->Args({10000, 800})
    ->Unit(benchmark::kMillisecond);

}  // namespace
