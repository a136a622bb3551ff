// Time and memory of the dependence graph build (dep_build_graph) per loop nest: bodies of 10 to
// 10,000 statements, straight-line or IF-heavy (every second statement a block IF around one
// assignment), inside nests of depth 1, 5 and 10. The arc step is not built yet: a step that makes
// no arcs stands in, so the time covers the items, atoms, index expressions and flow tables.
//
// Counters: items of the graph, the flow groups, and the bytes the build holds (the item, flow and
// atom tables; the reach matrix is groups x groups words).
//
// Growth (a loaded 8-core machine, CPU time per build): straight-line bodies stay at 2 to 20
// groups whatever the depth, and the time grows about linearly to 1,000 statements (0.02, 0.1,
// 2 ms) and by 35 to 50 times to 10,000 (65-100 ms), a step that the wall times, much larger under
// load, do not pin down. IF-heavy bodies make one group per statement run, so the reach matrix
// is quadratic: 1,000 groups 4 MB and 60-80 ms, 10,000 groups 400 MB and 5-7 s; a matrix past the
// heap limit fails the build with status 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "ir/blocks.hpp"
#include "support/ir_builder.hpp"

namespace {

using namespace lor;

bool no_arcs() { return true; }

std::string nest_text(int32_t statements, int32_t depth, bool if_heavy) {
  std::string text;
  for (int32_t l = 1; l <= depth; ++l) text += (l == 1 ? "@top " : "") + std::string("do i") + std::to_string(l) + " = 1, n\n";
  const std::string index = "i" + std::to_string(depth);
  for (int32_t k = 0; k < statements; ++k) {
    const std::string s = std::to_string(k % 50);
    if (if_heavy && k % 2 == 0)
      text += "if (x < " + s + ") then\na(" + index + " + " + s + ") = b(" + index + ") + x\nendif\n";
    else
      text += "a(" + index + " + " + s + ") = b(" + index + " - " + s + ") * x + y\n";
  }
  for (int32_t l = 1; l <= depth; ++l) text += "enddo\n";
  return text;
}

void BM_GraphBuild(benchmark::State& state) {
  const auto statements = static_cast<int32_t>(state.range(0));
  const auto depth = static_cast<int32_t>(state.range(1));
  const bool if_heavy = state.range(2) != 0;
  test::start_ir();
  test::ir_unit u = test::build_unit(nest_text(statements, depth, if_heavy));
  block_record* region = u["top"]->block;
  dep_graph_module_init();
  dep_set_arc_step_for_tests(&no_arcs);
  double items = 0, groups = 0, bytes = 0;
  for (auto _ : state) {
    bool ok = false;
    dep_build_graph(ok, region, true, true, true, false, false, false, false, true, false, false, false, false, false,
                    false, nullptr, true);
    if (!ok) {
      state.SkipWithError("the graph build failed");
      break;
    }
    const dependence_graph_globals& g = dep_graph();
    items = g.count;
    groups = g.flow.group_count;
    bytes = static_cast<double>(g.items.size() * sizeof(dependence_item) + g.flow.reach.size() * 4 +
                                (g.flow.forward.size() + g.flow.self_order.size() + g.flow.heads.size()) * 4 +
                                g.atom_symbols.size() * sizeof(dependence_atom_symbol));
    dep_free_graph();
  }
  dep_set_arc_step_for_tests(nullptr);
  state.counters["items"] = items;
  state.counters["groups"] = groups;
  state.counters["bytes"] = bytes;
  state.SetComplexityN(statements);
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int64_t if_heavy : {0, 1})
    for (int64_t depth : {1, 5, 10})
      for (int64_t n : {10, 100, 1000, 10000}) b->Args({n, depth, if_heavy});
}
BENCHMARK(BM_GraphBuild)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
