// Dead-code removal over a generated unit of 50,000 statements holding 1,000 dead regions: each
// region is 28 live assignments, then a GO TO over 20 assignments nothing reaches, to a target
// statement. The phase (all its passes) is timed; the unit is rebuilt outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "restructure/dead_code.hpp"

namespace {

using namespace lor;

// One region is 28 live assignments, a GO TO, 20 dead assignments and a target, 50 statements in
// all, so 1,000 regions give 50,000 besides the flow source and sink.
constexpr int32_t region_count = 1000;
constexpr int32_t dead_per_region = 20;
constexpr int32_t live_per_region = 28;

// The record is fetched again by its number once the symbol exists, and its class, type and shape
// are then set whether it was found or made.
int32_t make_symbol(const std::string& name, int32_t space, int32_t cls) {
  int32_t n = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(name.c_str()), n, r, 0, space);
  r = sym_fetch(n);
  r->symbol_class = cls;
  r->type = 14;
  r->shape = shape_scalar;
  return n;
}

// Filled once per process and used by every rebuild: bench::fresh_unit resets the statement and
// expression pools but not the symbol table, so these numbers stay valid.
std::vector<int32_t> labels;
int32_t x_symbol = 0;

void start_once() {
  if (!bench::start_storage_once()) return;
  bench::start_symbols_and_expressions();
  bench::start_statements();
  adjust_flow_links_module_init();
  x_symbol = make_symbol("x", ns_ordinary, sym_class_variable);
  for (int32_t r = 0; r < region_count; ++r)
    labels.push_back(make_symbol(std::to_string(r + 1), ns_labels, sym_class_label));
}

// The unit as the C front end would leave it: lexical list, flow arrays, the unit block.
void build_unit() {
  // This must come before the generated_unit, whose constructor makes the source statement and
  // records it in the unit globals that are cleared here.
  bench::fresh_unit();
  current_unit_globals_type& u = current_unit_globals;
  bench::generated_unit g;
  statement_record* source = g.source;
  auto edge = [&](statement_record* a, statement_record* b) { g.edge(a, b); };
  int32_t line = 0;
  auto place = [&](int32_t kind, expression_node* e, int32_t label) { return g.place(kind, e, ++line, label); };
  auto assignment = [&] {
    return place(stmt_kind_assignment,
                 expr_make_op(expr_make_symref(x_symbol, op_ref_def), op_assign,
                              expr_make_op(expr_make_symref(x_symbol, op_ref_use), op_add, expr_make_int_constant(1))),
                 0);
  };
  // The last statement control reaches so far; the next live assignment, GO TO or sink is linked
  // from it.
  statement_record* live = source;
  for (int32_t r = 0; r < region_count; ++r) {
    for (int32_t k = 0; k < live_per_region; ++k) {
      statement_record* a = assignment();
      edge(live, a);
      live = a;
    }
    expression_node* target = expr_new_node(true);
    target->type_of_operation = 70;
    // The GO TO names its label by symbol number, the same number the target statement of this
    // region is placed with below.
    target->set_right_value(labels[static_cast<std::size_t>(r)]);
    // This g hides the generated unit inside the loop body; place and edge captured the outer one,
    // so they still add to the unit.
    statement_record* g = place(stmt_kind_goto, target, 0);
    edge(live, g);
    statement_record* dead = nullptr;
    for (int32_t k = 0; k < dead_per_region; ++k) {
      statement_record* a = assignment();
      // The first dead assignment gets no predecessor, which is what makes the whole chain
      // unreachable.
      if (dead != nullptr) edge(dead, a);
      dead = a;
    }
    statement_record* t = place(stmt_kind_target, nullptr, labels[static_cast<std::size_t>(r)]);
    edge(g, t);
    // The target thus starts with two predecessors, the GO TO and the end of the dead chain. The
    // edge needs dead_per_region to be at least 1, or dead would be null.
    edge(dead, t);
    live = t;
  }
  // Edges sit only in the maps until finish turns them into flow arrays, so all of them must be
  // listed before it.
  statement_record* sink = g.finish(live, ++line);
  block_record* unit = add_block(block_kind_unit, source, sink);
  unit->feature_flags = feature_scalaropt_1;
  u.root_block = unit;
}

void BM_DeadCodePhase(benchmark::State& state) {
  start_once();
  for (auto _ : state) {
    state.PauseTiming();
    // The phase removes statements from the unit, so each iteration needs a newly built one.
    build_unit();
    dead_code_module_init();
    state.ResumeTiming();
    dead_code_phase();
    benchmark::DoNotOptimize(current_unit_globals.first_statement);
  }
  int32_t left = 0;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) ++left;
  // Expects 1,000 * 28 + 2 = 28,002 statements: the live assignments, the source and the sink. The
  // GO TOs and targets must therefore go along with the dead assignments. Only the last
  // iteration's unit is counted.
  if (left != region_count * live_per_region + 2) state.SkipWithError(("left " + std::to_string(left)).c_str());
  state.counters["statements"] = static_cast<double>(region_count * (2 + dead_per_region + live_per_region));
  state.counters["left"] = static_cast<double>(left);
}
BENCHMARK(BM_DeadCodePhase)->Unit(benchmark::kMillisecond);

}  // namespace
