// A fixture for tests over the dependence graphs of parsed C loops: the C loop fixture with the
// graph build and the arc builder started clean. A graph is built either as the full loop engine
// asks for it (flow, anti and output arcs, statement filters, IF pruning, no arc limit) or with the
// arc step replaced (scalar_atom_arcs of dep_fixture_graph, which proves nothing, or no arcs at all
// for arcs set by hand). Every case ends with the graph freed and the arc step restored.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/pointer_analysis.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/dep_fixture_graph.hpp"

namespace lor::test {

// An arc step that makes no arc.
inline bool no_fixture_arcs() { return true; }

class c_graph_fixture : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    dep_graph_module_init();
    arc_builder_reset();
  }
  void TearDown() override {
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
    arc_builder_reset();
    c_loop_fixture::TearDown();
  }
  // The unit's pointer analysis, as the kernel runs it before any graph.
  static void run_pointer_analysis() {
    ptr_module_init();
    ptr_analysis_phase();
  }
  // The graph of a loop through the arc builder. `control`: control arcs too; `questions`: the
  // question switches may stay on; `untested`: arcs from the execution order alone, without the
  // pair tests.
  static bool build_loop_graph(block_record* loop, bool control = false, bool questions = false,
                               bool untested = false) {
    loop->arc_limit = -1;
    bool ok = false;
    dep_build_graph(ok, loop, true, true, true, false, control, false, untested, true, false, true, questions, false,
                    false, false, nullptr, true);
    return ok;
  }
  // The graph of the region with the arc step in place of the arc builder (flow, anti and output
  // arcs asked for); false when the build fails. An earlier graph is freed first.
  static bool build_graph(block_record* region, dep_arc_step step) {
    dep_free_graph();
    dep_set_arc_step_for_tests(step);
    bool ok = false;
    dep_build_graph(ok, region, true, true, true, false, false, false, false, true, false, false, false, false, false,
                    false, nullptr, true);
    return ok;
  }
  // An arc set by hand, linked as the builder links it.
  static dependence_arc* arc(int32_t from, int32_t to, std::uint32_t kind, std::uint32_t directions) {
    dependence_arc* a = dep_arc_alloc(false);
    a->source_item = from;
    a->sink_item = to;
    a->kind_state = kind;
    a->directions = directions;
    dep_arc_link(a);
    return a;
  }
  // The items of the graph's assignments, in item order.
  static std::vector<int32_t> assignment_items() {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      if (dep_item(i)->item_statement->type_of_statement == stmt_kind_assignment) out.push_back(i);
    return out;
  }
};

}  // namespace lor::test
