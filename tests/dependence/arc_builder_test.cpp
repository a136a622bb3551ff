// The arc builder over parsed C loops: the arcs of each phase (symbols, storage groups, pointers,
// I/O and call ordering, control), the statement filters, the unexpected-block status and the
// storage-model switch. Arcs are written one a line as "kind source->sink (directions) origin",
// with the statements by their source lines and an "assumed" mark for arcs no exact test made.
#include "dependence/arc_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

std::string kind_name(std::uint32_t kind) {
  switch (kind & 31u) {
    case dep_kind_flow: return "flow";
    case dep_kind_anti: return "anti";
    case dep_kind_output: return "output";
    case dep_kind_input: return "input";
    case dep_kind_control: return "control";
    default: return "kind" + std::to_string(kind & 31u);
  }
}

std::string origin_name(int32_t origin) {
  switch (origin) {
    case dep_origin_main_intersect: return "main";
    case dep_origin_eq_intersect: return "eq";
    case dep_origin_ptr_intersect: return "ptr";
    case dep_origin_io_links: return "io";
    case dep_origin_subroutine_links: return "call";
    case dep_origin_control_links: return "control";
    default: return "origin" + std::to_string(origin);
  }
}

// "(<)", "(=,<=>)": the levels 1 .. the deepest with a direction.
std::string directions_text(std::uint32_t d) {
  int32_t deepest = 0;
  for (int32_t k = 1; k <= dep_max_levels; ++k)
    if (dep_level_dirs(d, k) != 0) deepest = k;
  std::string out = "(";
  for (int32_t k = 1; k <= deepest; ++k) {
    const std::uint32_t s = dep_level_dirs(d, k);
    if (k > 1) out += ",";
    if ((s & dep_dir_less) != 0) out += "<";
    if ((s & dep_dir_equal) != 0) out += "=";
    if ((s & dep_dir_greater) != 0) out += ">";
  }
  return out + ")";
}

int32_t line_of(int32_t item) { return dep_item(item)->item_statement->line; }

// Every arc of the graph, sorted.
std::vector<std::string> arc_lines(bool with_broken = false) {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= dep_arcs().arc_count; ++n) {
    const dependence_arc* a = dep_arc_of_number(n);
    if (a == nullptr) continue;
    const bool broken = (a->kind_state & dep_state_broken) != 0;
    if (broken && !with_broken) continue;
    std::string s = kind_name(a->kind_state) + " " + std::to_string(line_of(a->source_item)) + "->" +
                    std::to_string(line_of(a->sink_item)) + " " + directions_text(a->directions) + " " +
                    origin_name(a->origin);
    if ((a->kind_state & dep_kind_assumed) != 0) s += " assumed";
    if (broken) s += " broken";
    out.push_back(s);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ArcBuilderC : public c_loop_fixture {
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
  // The graph of the text's first loop, as the full loop engine asks for it (control on demand).
  bool build(const std::string& text, bool control = false, bool input = false) {
    std::vector<block_record*> loops = parse_loops(text);
    if (loops.empty()) {
      ADD_FAILURE() << "no loop";
      return false;
    }
    loops[0]->arc_limit = -1;
    bool ok = false;
    dep_build_graph(ok, loops[0], true, true, true, input, control, false, false, true, false, true, false, false,
                    false, false, nullptr, true);
    return ok;
  }
};

TEST_F(ArcBuilderC, ARecurrenceGetsItsFlowAntiAndOutputPairs) {
  ASSERT_TRUE(build("int a[100];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 100; i++)\n        a[i] = a[i - 1];\n}\n"));
  EXPECT_EQ(arc_lines(), (std::vector<std::string>{"anti 6->6 (<) main assumed", "flow 6->6 (<) main assumed",
                                                "output 6->6 (<) main assumed"}));
  EXPECT_IR_CONSISTENT();
}

}  // namespace
}  // namespace lor::test
