// Time of the loop order search (order_search_queues) on perfect nests of 2 to 8 loops without
// arcs, and on an outer loop that may be distributed, under the default limit of 50: every band
// permutation is tested by chains of adjacent exchanges until 50 legal ones are kept, and up to
// 50 orderings are recorded as alternative trees. The nest is built once; each iteration numbers
// a fresh first tree and searches it.
//
// Counters: the orderings recorded (new and duplicate), the nest's trees afterwards and the
// distributed orderings made.
//
// Growth (a loaded 8-core machine, CPU time per search): 2, 3 and 4 loops record all 2, 6 and 24
// orders (2, 8, 47 us); from 5 loops on the limit holds the search at 50 orderings and 50 trees,
// 0.13 to 0.19 ms up to 8 loops, since the band's enumeration stops at the 50th legal permutation.
// A distributable outer loop around 1, 4, 16 and 64 pairs of a statement and a two-deep nest (about
// 7 statements a pair): 0.02, 0.13, 0.3 and 2.6 ms; from 4 pairs on the limit holds the search at
// 50 orderings, and the time grows with the statements, about linearly (the distribution analysis
// and each recording walk the statements; the bands of the copies are enumerated within the
// budget).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "dependence/dependence_arcs.hpp"
#include "dependence/graph_build.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_search.hpp"
#include "parallel/full_tests.hpp"
#include "support/ir_builder.hpp"

namespace {

using namespace lor;

bool keep_graph() { return true; }

std::string perfect_nest(int32_t depth) {
  std::string text;
  std::string subscripts;
  for (int32_t l = 1; l <= depth; ++l) {
    text += (l == 1 ? "@top " : "") + std::string("do i") + std::to_string(l) + " = 1, n\n";
    subscripts += (l > 1 ? ", i" : "i") + std::to_string(l);
  }
  text += "a(" + subscripts + ") = b(" + subscripts + ") + 1\n";
  for (int32_t l = 1; l <= depth; ++l) text += "enddo\n";
  return text;
}

// An outer loop around m pairs of a statement and a two-deep inner nest: every pair may be cut
// from the next, so the search distributes the outer loop and permutes the bands of its copies.
std::string distributable_nest(int32_t m) {
  std::string text = "@top do i = 1, n\n";
  for (int32_t k = 1; k <= m; ++k) {
    const std::string a = "a" + std::to_string(k);
    text += a + "(i) = 1\ndo j = 1, n\ndo l = 1, n\nb" + std::to_string(k) + "(i, j, l) = " + a + "(i)\nenddo\nenddo\n";
  }
  return text + "enddo\n";
}

void run_search(benchmark::State& state, const std::string& text) {
  test::start_ir();
  test::ir_unit u = test::build_unit(text, test::builder_options{block_kind_wrapped_loop});
  block_record* root = u["top"]->block;
  dep_graph_module_init();
  dep_set_arc_step_for_tests(&keep_graph);
  bool ok = false;
  dep_build_graph(ok, root, true, true, true, false, false, false, false, true, false, false, false, false, false,
                  false, nullptr, true);
  if (!ok) {
    state.SkipWithError("the graph build failed");
    return;
  }
  cond_module_init();
  fulltests_module_init();
  double recorded = 0, trees = 0;
  for (auto _ : state) {
    order_choice_module_init();
    loop_nest_tree* t = order_new_nest_tree(full_count_loops(root));
    full_number_loops(root, t);
    order_search_queues(50);
    recorded = order_search_state().new_orderings + order_search_state().duplicate_orderings;
    trees = full_nest_trees().tree_count;
    full_nest_trees_clear();
    cond_pool_empty();
  }
  state.counters["orderings"] = recorded;
  state.counters["trees"] = trees;
  state.counters["distributions"] = order_search_state().distributions;
  dep_free_graph();
}

void BM_OrderSearch(benchmark::State& state) { run_search(state, perfect_nest(static_cast<int32_t>(state.range(0)))); }
BENCHMARK(BM_OrderSearch)->DenseRange(2, 8)->Unit(benchmark::kMillisecond);

void BM_OrderSearchDistributing(benchmark::State& state) {
  run_search(state, distributable_nest(static_cast<int32_t>(state.range(0))));
}
BENCHMARK(BM_OrderSearchDistributing)->RangeMultiplier(4)->Range(1, 64)->Unit(benchmark::kMillisecond);

}  // namespace
