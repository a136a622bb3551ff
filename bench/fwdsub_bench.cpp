// Forward substitution over generated units of 1,000 to 50,000 statements with many candidates:
// each region of five statements assigns a temporary from y (a candidate), adds it to x (a use
// that takes the value), jumps over an assignment of y (a second candidate, dead) to a target
// that starts the next basic block. The availability sets are candidates x blocks bits, so the
// phase's time and memory grow with the square of the unit; the counters show the candidates,
// the blocks and the set memory of each size. The unit is rebuilt outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "induction/fwdsub.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace {

using namespace lor;

constexpr int32_t statements_per_region = 5;

int32_t make_symbol(const std::string& name, int32_t space, int32_t cls) {
  int32_t n = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(name.c_str()), n, r, 0, space);
  r = sym_fetch(n);
  r->symbol_class = cls;
  r->type = 14;
  r->shape = shape_scalar;
  r->level = 1;
  return n;
}

int32_t x_symbol = 0, y_symbol = 0;
std::vector<int32_t> temporaries, labels;

void start_once(int32_t regions) {
  if (bench::start_storage_once()) {
    bench::start_symbols_and_expressions();
    bench::start_statements();
    x_symbol = make_symbol("x", ns_ordinary, sym_class_variable);
    y_symbol = make_symbol("y", ns_ordinary, sym_class_variable);
  }
  while (static_cast<int32_t>(labels.size()) < regions) {
    const std::string k = std::to_string(labels.size() + 1);
    temporaries.push_back(make_symbol("t" + k, ns_ordinary, sym_class_variable));
    labels.push_back(make_symbol(k, ns_labels, sym_class_label));
  }
}

expression_node* assign(int32_t target, expression_node* value) {
  return expr_make_op(expr_make_symref(target, op_ref_def), op_assign, value);
}

void build_unit(int32_t regions) {
  bench::fresh_unit();
  bench::generated_unit g;
  int32_t line = 0;
  auto place = [&](int32_t kind, expression_node* e, int32_t label) { return g.place(kind, e, ++line, label); };
  statement_record* live = g.source;
  for (int32_t r = 0; r < regions; ++r) {
    const int32_t t = temporaries[static_cast<std::size_t>(r)];
    statement_record* a = place(stmt_kind_assignment,
                                assign(t, expr_make_op(expr_make_symref(y_symbol, op_ref_use), op_add,
                                                       expr_make_int_constant(r))),
                                0);
    g.edge(live, a);
    statement_record* b = place(stmt_kind_assignment,
                                assign(x_symbol, expr_make_op(expr_make_symref(x_symbol, op_ref_use), op_add,
                                                              expr_make_symref(t, op_ref_use))),
                                0);
    g.edge(a, b);
    expression_node* target = expr_new_node(true);
    target->type_of_operation = op_label_ref;
    target->set_right_value(labels[static_cast<std::size_t>(r)]);
    statement_record* jump = place(stmt_kind_goto, target, 0);
    g.edge(b, jump);
    statement_record* dead = place(stmt_kind_assignment, assign(y_symbol, expr_make_symref(x_symbol, op_ref_use)), 0);
    statement_record* join = place(stmt_kind_target, nullptr, labels[static_cast<std::size_t>(r)]);
    g.edge(jump, join);
    g.edge(dead, join);
    live = join;
  }
  statement_record* sink = g.finish(live, ++line);
  block_record* unit = add_block(block_kind_unit, g.source, sink);
  unit->feature_flags = feature_scalaropt_1 | feature_roundoff_1;
  current_unit_globals.root_block = unit;
}

void BM_ForwardSubstitution(benchmark::State& state) {
  const int32_t regions = static_cast<int32_t>(state.range(0)) / statements_per_region;
  start_once(regions);
  for (auto _ : state) {
    state.PauseTiming();
    build_unit(regions);
    state.ResumeTiming();
    fwdsub_phase(1, 1);
    benchmark::DoNotOptimize(current_unit_globals.first_statement);
  }
  // Every use of a temporary took its value.
  int32_t left = 0;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression->left_node()->right_value() == x_symbol)
      for (int32_t t : temporaries)
        if (expr_references_symbol(t, s->stmt_expression)) ++left;
  if (left != 0) state.SkipWithError(("uses left: " + std::to_string(left)).c_str());
  const double candidates = fwdsub_candidate_count(), blocks = fwdsub_block_count();
  state.counters["statements"] = regions * statements_per_region;
  state.counters["candidates"] = candidates;
  state.counters["blocks"] = blocks;
  state.counters["set_MB"] = 4.0 * blocks * ((candidates + 31) / 32) * 4 / 1e6;
}
BENCHMARK(BM_ForwardSubstitution)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
