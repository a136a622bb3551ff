// Time of reduction recognition (reduction_setup_nest) over the graph of one loop whose body has
// 100 to 5,000 assignments, each adding an array element to one of C scalars: C = 1 (one
// component of every statement), 10, or one scalar per statement (as many components as
// statements). The arcs are those of such a body: each statement's three self arcs (output, flow,
// anti) and, per scalar, a flow from each of its statements to the next and one back from the last
// to the first, which closes the component. The marks of the previous run are cleared outside the
// timing.
//
// Counters: items, components, arcs.
//
// Growth: the component search and the examinations are linear in items plus arcs (each
// examination walks its own members, not every item of the graph). CPU time per set-up on a loaded
// 8-core machine: one component 0.02, 0.2 and 1.6 ms for 100, 1,000 and 5,000 statements; ten
// components 0.02, 0.15, 1.9 ms; one component per statement 0.015, 0.12, 0.63 ms. So the time
// grows linearly with the body whatever the number of components (the wall times under load are
// larger and noisier).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/reference_atoms.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace {

using namespace lor;

bool no_arcs() { return true; }

void BM_ReductionSetup(benchmark::State& state) {
  const auto statements = static_cast<int32_t>(state.range(0));
  const int32_t scalars = state.range(1) == 0 ? statements : static_cast<int32_t>(state.range(1));
  test::start_ir();
  std::string text = "@top do i = 1, n\n";
  for (int32_t k = 0; k < statements; ++k) {
    const std::string s = "s" + std::to_string(k % scalars);
    text += s + " = " + s + " + a(i)\n";
  }
  text += "enddo\n";
  test::ir_unit u = test::build_unit(text);
  dep_graph_module_init();
  dep_set_arc_step_for_tests(&no_arcs);
  bool ok = false;
  dep_build_graph(ok, u["top"]->block, true, true, true, false, false, false, false, true, false, false, false, false,
                  false, false, nullptr, true);
  if (!ok) {
    state.SkipWithError("the graph build failed");
    return;
  }
  const std::uint32_t lt = dep_level_bits(1, dep_dir_less);
  const std::uint32_t eq = dep_level_bits(1, dep_dir_equal);
  // Each statement's atoms of its scalar, and the chains of the scalars' statements.
  std::vector<int32_t> first(static_cast<std::size_t>(scalars), 0), last(static_cast<std::size_t>(scalars), 0);
  std::vector<expression_node*> reads(static_cast<std::size_t>(dep_item_count()) + 1, nullptr);
  std::vector<expression_node*> writes(reads.size(), nullptr);
  std::vector<std::uint8_t> scalar(static_cast<std::size_t>(sym_count()) + 1, 0);
  for (const auto& [name, symbol] : u.variables)
    if (name[0] == 's') scalar[static_cast<std::size_t>(symbol)] = 1;
  for (const dependence_atom_symbol& e : dep_graph().atom_symbols) {
    if (e.symbol < 1 || static_cast<std::size_t>(e.symbol) >= scalar.size() || scalar[e.symbol] == 0) continue;
    for (expression_node* a = e.reads; a != nullptr; a = dep_atom_next(a)) reads[dep_atom_item(a)] = a;
    for (expression_node* a = e.writes; a != nullptr; a = dep_atom_next(a)) writes[dep_atom_item(a)] = a;
  }
  int32_t k = 0;
  for (int32_t item = 1; item <= dep_item_count(); ++item) {
    if (writes[item] == nullptr || reads[item] == nullptr) continue;
    const auto c = static_cast<std::size_t>(k++ % scalars);
    test::add_fixture_arc(item, item, dep_kind_output, lt, writes[item], writes[item]);
    test::add_fixture_arc(item, item, dep_kind_flow, lt, writes[item], reads[item]);
    test::add_fixture_arc(item, item, dep_kind_anti, lt | eq, reads[item], writes[item]);
    if (last[c] != 0) test::add_fixture_arc(last[c], item, dep_kind_flow, lt | eq, writes[last[c]], reads[item]);
    if (first[c] == 0) first[c] = item;
    last[c] = item;
  }
  for (std::size_t c = 0; c < first.size(); ++c)
    if (first[c] != last[c]) test::add_fixture_arc(last[c], first[c], dep_kind_flow, lt, writes[last[c]], reads[first[c]]);
  double components = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
        a->kind_state &= ~(dep_state_reduction | dep_state_broken);
    state.ResumeTiming();
    reduction_module_init();
    reduction_setup_nest();
    state.PauseTiming();
    components = 0;
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      components = std::max(components, static_cast<double>(blockconv().tables.group[i]));
    reduction_release_nest();
    state.ResumeTiming();
  }
  state.counters["items"] = dep_item_count();
  state.counters["components"] = components;
  state.counters["arcs"] = dep_arcs().arc_count;
  dep_free_graph();
  dep_set_arc_step_for_tests(nullptr);
  state.SetComplexityN(statements);
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int64_t scalars : {1, 10, 0})
    for (int64_t n : {100, 1000, 5000}) b->Args({n, scalars});
}
BENCHMARK(BM_ReductionSetup)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
