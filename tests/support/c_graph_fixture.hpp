// A fixture for tests of the dependence graph over parsed C loops: the C loop fixture with the
// graph build and the arc builder started clean, and the graph of a loop built as the full loop
// engine asks for it (flow, anti and output arcs, statement filters, IF pruning), without an arc
// limit. Every case ends with the graph freed.
#pragma once
#include "dependence/arc_builder.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/pointer_analysis.hpp"
#include "ir/blocks.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {

class c_graph_fixture : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    dep_graph_module_init();
    arc_builder_reset();
  }
  void TearDown() override {
    dep_free_graph();
    arc_builder_reset();
    c_loop_fixture::TearDown();
  }
  // The unit's pointer analysis, as the kernel runs it before any graph.
  static void run_pointer_analysis() {
    ptr_module_init();
    ptr_analysis_phase();
  }
  // `control`: control arcs too; `questions`: the question switches may stay on; `untested`: arcs
  // from the execution order alone, without the pair tests.
  static bool build_loop_graph(block_record* loop, bool control = false, bool questions = false,
                               bool untested = false) {
    loop->arc_limit = -1;
    bool ok = false;
    dep_build_graph(ok, loop, true, true, true, false, control, false, untested, true, false, true, questions, false,
                    false, false, nullptr, true);
    return ok;
  }
};

}  // namespace lor::test
