// A fixture for tests over the dependence graphs of parsed C loops: the graph build over a loop of
// the text with the arc step replaced (scalar_atom_arcs of dep_fixture_graph, which proves
// nothing, or no arcs at all for arcs set by hand), the graph freed and the arc step restored after
// each case.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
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
  }
  void TearDown() override {
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
    c_loop_fixture::TearDown();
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
  // The items of the graph's assignments, in item order.
  static std::vector<int32_t> assignment_items() {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      if (dep_item(i)->item_statement->type_of_statement == stmt_kind_assignment) out.push_back(i);
    return out;
  }
};

}  // namespace lor::test
