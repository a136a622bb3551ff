// Time of the connected-component build of the flexible graph copy (flex_build_ccs) over graphs of
// 100 to 10,000 arcs. The loop's statements are a(i + c) = b(i) + x with the offsets c falling
// along the body; the arcs are set by hand between the statements' targets, so every distance is
// the difference of two offsets, proved by the level pair test when the copy is made (outside the
// timing). Two shapes:
//   pairs   first every statement pair 2j, 2j+1 forms a CC, then an arc 2j+1 -> 2j+2 merges each
//           pair into the growing CC from its far end: the growing CC is the one that survives, and
//           each merge re-points the members of the small one;
//   random  arcs between random statements (from the greater offset to the smaller), so CCs of all
//           sizes meet and the survivor of a merge is whichever CC holds the earlier root.
//
// Growth (CPU time per build, a loaded 8-core machine): pairs 7, 46-51 and 460-660 us for 100,
// 1,000 and 10,000 arcs, linear; random 4-5, 38-49 and 6,300-6,500 us, so about quadratic past
// 1,000 arcs: a source met before a CC's root shifts every member's distance, and a merge keeps
// the CC with the earlier root, re-pointing the other's members however many they are. The
// association of each arc end is found once, when the copy is made (a look-up by record number
// walks the expression pool's chunks; done per arc in the build it cost 5-14 ms at 10,000 arcs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/flexdd.hpp"
#include "dependence/graph_build.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "support/ir_builder.hpp"

namespace {

using namespace lor;

bool no_arcs() { return true; }

// Offsets fall along the body: statement k writes a(i + offset(k)).
int32_t offset(int32_t k, int32_t statements) { return statements - k; }

void hand_arc(int32_t from, int32_t to) {
  dependence_arc* a = dep_arc_alloc(false);
  a->source_item = from + 2;
  a->sink_item = to + 2;
  a->kind_state = dep_kind_output;
  a->directions = (dep_dir_less | dep_dir_equal | dep_dir_greater) << 1;
  a->source_ref = dep_item(from + 2)->item_statement->stmt_expression->left_node();
  a->sink_ref = dep_item(to + 2)->item_statement->stmt_expression->left_node();
  dep_arc_link(a);
}

void BM_FlexComponents(benchmark::State& state) {
  const auto arcs = static_cast<int32_t>(state.range(0));
  const bool random_shape = state.range(1) != 0;
  const int32_t statements = random_shape ? arcs / 2 + 2 : arcs + 1;
  std::string text = "@top do i = 1, 100\n";
  for (int32_t k = 0; k < statements; ++k)
    text += "a(i + " + std::to_string(offset(k, statements)) + ") = b(i) + x\n";
  text += "enddo\n";
  test::start_ir();
  test::ir_unit u = test::build_unit(text);
  block_record* loop = u["top"]->block;
  loop->arc_limit = -1;
  dep_graph_module_init();
  dep_set_arc_step_for_tests(&no_arcs);
  bool ok = false;
  dep_build_graph(ok, loop, true, true, true, false, false, false, false, true, false, false, false, false, false,
                  false, nullptr, true);
  if (!ok) {
    state.SkipWithError("the graph build failed");
    return;
  }
  if (random_shape) {
    std::mt19937 random(72);
    for (int32_t n = 0; n < arcs; ++n) {
      int32_t s = static_cast<int32_t>(random() % static_cast<std::uint32_t>(statements));
      int32_t t = static_cast<int32_t>(random() % static_cast<std::uint32_t>(statements));
      if (s > t) std::swap(s, t);
      hand_arc(s, t);
    }
  } else {
    for (int32_t j = 0; 2 * j + 1 < statements; ++j) hand_arc(2 * j, 2 * j + 1);
    for (int32_t j = 0; 2 * j + 2 < statements; ++j) hand_arc(2 * j + 1, 2 * j + 2);
  }
  flex_create_tables();
  flex_graph graph;
  flex_build_graph(graph);
  double ccs = 0, largest = 0;
  for (auto _ : state) {
    flex_build_ccs(graph, true);
    ccs = graph.cc_count;
    state.PauseTiming();
    largest = 0;
    for (const flexdd::flex_cc* cc = graph.first_cc; cc != nullptr; cc = cc->next)
      largest = std::max<double>(largest, cc->count);
    state.ResumeTiming();
  }
  flex_free_tables();
  dep_free_graph();
  dep_set_arc_step_for_tests(nullptr);
  state.counters["arcs"] = graph.arc_count;
  state.counters["ccs"] = ccs;
  state.counters["largest"] = largest;
  state.SetComplexityN(arcs);
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int64_t random_shape : {0, 1})
    for (int64_t n : {100, 1000, 10000}) b->Args({n, random_shape});
}
BENCHMARK(BM_FlexComponents)->Apply(shapes)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
