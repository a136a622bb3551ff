// The arc builder over parsed C loops: the arcs of each phase (symbols, storage groups, pointers,
// I/O and call ordering, control), the statement filters, the unexpected-block status and the
// storage-model switch. Arcs are written one a line as "kind source->sink (directions) origin",
// with the statements by their source lines and an "assumed" mark for arcs no exact test made.
#include "dependence/arc_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/graph_dump.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/child_process.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_checker.hpp"
#include "support/named_cases.hpp"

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

class ArcBuilderC : public c_graph_fixture {
 protected:
  // The graph of the text's first loop, after the unit's pointer analysis; `untested`: from the
  // execution order alone, so that the builder's phases and the pruning are seen apart from the
  // pair tests.
  bool build(const std::string& text, bool control = false, bool untested = true) {
    std::vector<block_record*> loops = parse_loops(text);
    if (loops.empty()) {
      ADD_FAILURE() << "no loop";
      return false;
    }
    run_pointer_analysis();
    return build_loop_graph(loops[0], control, false, untested);
  }
};

TEST_F(ArcBuilderC, ARecurrenceGetsItsFlowAntiAndOutputPairs) {
  ASSERT_TRUE(build("int a[100];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 100; i++)\n        a[i] = a[i - 1];\n}\n"));
  EXPECT_EQ(arc_lines(), (std::vector<std::string>{"anti 6->6 (<) main", "flow 6->6 (<) main",
                                                "output 6->6 (<) main"}));
  EXPECT_IR_CONSISTENT();
}


struct builder_case {
  const char* name;
  const char* text;
  bool control;
  const char* origin;  // only the arcs of this origin ("": all)
  std::vector<std::string> arcs;
};

// The arcs of the first loop of each text (lines count from 1 at the text's first line).
const builder_case builder_cases[] = {
    {"a DO header and the uses of its index get no arcs",
     "int a[10];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 10; i++)\n        a[i] = i;\n}\n", false, "",
     {"output 6->6 (<) main"}},
    {"two pointer formals: what they reach is paired as pointers, assumed arcs from execution order; the "
     "formals themselves are passed by value and form no storage group (n's read in the header meets no store)",
     "void f(int *p, int *q, int n)\n{\n    int i;\n    for (i = 0; i < n; i++)\n        p[i] = q[i];\n}\n", false, "",
     {"anti 5->5 (<) ptr assumed", "flow 5->5 (<) ptr assumed", "output 5->5 (<) main", "output 5->5 (<) ptr assumed"}},
    {"three I/O statements are ordered by nine arcs",
     "int printf(const char *, ...);\nint a[10];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 10; i++) {\n"
     "        printf(\"a\");\n        printf(\"b\");\n        printf(\"c\");\n    }\n}\n",
     false, " io",
     {"output 7->7 (<) io", "output 7->8 (<=) io", "output 7->9 (<=) io", "output 8->7 (<) io", "output 8->8 (<) io",
      "output 8->9 (<=) io", "output 9->7 (<) io", "output 9->8 (<) io", "output 9->9 (<) io"}},
    {"control arcs run from an IF to the statements it governs, with \"=\" only",
     "int a[10], b[10];\nvoid f(int n)\n{\n    int i;\n    for (i = 0; i < 10; i++) {\n        if (n > i) {\n"
     "            a[i] = 1;\n            b[i] = 2;\n        }\n    }\n}\n",
     true, " control",
     // The END IF (line 8 too) is governed as well.
     {"control 6->7 (=) control", "control 6->8 (=) control", "control 6->8 (=) control"}},
};

TEST_F(ArcBuilderC, ArcsOfEachPhase) {
  for (const builder_case& c : builder_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(build(c.text, c.control));
    std::vector<std::string> lines = arc_lines();
    std::erase_if(lines, [&](const std::string& l) { return l.find(c.origin) == std::string::npos; });
    EXPECT_EQ(lines, c.arcs);
    EXPECT_IR_CONSISTENT();
    dep_free_graph();
  }
}

// Rows of a double ** are pointers loaded from memory, which may overlap anywhere: the positions
// after the row's subscript compare only in the iterations that select the same row. A row's own
// element is carried by the row loop alone (two rows may meet, one row meets itself only at the
// same column), so the column loop stays free; a row against the row before it may meet in any
// iteration. The arcs of the pair tests (origin main) are those of the double **'s references.
TEST_F(ArcBuilderC, RowsLoadedFromMemoryMeetWhereverTheirSelectorsDiffer) {
  struct rows_case {
    const char* name;
    const char* body;
    std::vector<std::string> arcs;
  };
  const rows_case cases[] = {
      {"the row's own element", "a[i][j] = a[i][j] + 1.0;",
       {"anti 6->6 (<,<=>) main assumed", "flow 6->6 (<,<=>) main assumed", "output 6->6 (<,<=>) main assumed"}},
      {"the row before", "a[i][j] = a[i - 1][j] + 1.0;",
       {"anti 6->6 (<=,<=>) main assumed", "flow 6->6 (<=,<=>) main assumed", "output 6->6 (<,<=>) main assumed"}},
  };
  for (const rows_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("void f(double **a, int n, int m)\n{\n    int i, j;\n"
                                         "    for (i = 1; i < n; i++)\n        for (j = 0; j < m; j++)\n            ") +
                             c.body + "\n}\n";
    ASSERT_TRUE(build(text, false, false));
    std::vector<std::string> lines = arc_lines();
    std::erase_if(lines, [](const std::string& l) { return l.find(" main") == std::string::npos; });
    EXPECT_EQ(lines, c.arcs);
    dep_free_graph();
  }
}

// The kernel's own scalars (the inliner's copies of locals) carry no C type. One of a number type
// holds no address, as a typed one: a store to an array whose address is taken meets none of its
// references. Without the C type of int the store met the loop's reads of t as a pointer's.
TEST_F(ArcBuilderC, AScalarWithoutACTypeHoldsWhatItsTypeCodeSays) {
  const char* text =
      "int a[10], *gp;\nvoid f(void)\n{\n    int i, t;\n    gp = a;\n    t = 0;\n    for (i = 0; i < 10; i++) {\n"
      "        a[i] = t;\n        t = t + i;\n    }\n}\n";
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "without a C type");
    std::vector<block_record*> loops = parse_loops(text);
    ASSERT_FALSE(loops.empty());
    if (!typed)
      for (const char* name : {"i", "t"}) {
        symbol_record* r = sym_fetch(newest_symbol_named(name));
        r->ctype = nullptr;
        sym_put(r);
      }
    run_pointer_analysis();
    ASSERT_TRUE(build_loop_graph(loops[0], false, false, true));
    std::vector<std::string> lines = arc_lines(true);
    std::erase_if(lines, [](const std::string& l) { return l.find(" ptr") == std::string::npos; });
    EXPECT_EQ(lines, std::vector<std::string>{}) << ::testing::PrintToString(arc_lines(true));
    dep_free_graph();
  }
}

TEST_F(ArcBuilderC, ARegionBlockInsideTheLoopIsStatusFourWithoutArcs) {
  std::vector<block_record*> loops =
      parse_loops("int a[10];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 10; i++)\n        a[i] = a[i - 1];\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  statement_record* body = loops[0]->block_first->lexical_succ;
  ASSERT_EQ(body->type_of_statement, stmt_kind_assignment);
  block_record* inner = add_block(block_kind_region, body, body);
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(dep_region_has_unexpected_block(loops[0], true));
  loops[0]->arc_limit = -1;
  bool ok = true;
  dep_build_graph(ok, loops[0], true, true, true, false, false, false, false, true, false, true, false, false, false,
                  false, nullptr, true);
  EXPECT_FALSE(ok);
  EXPECT_EQ(dep_arcs().status, dep_status_unexpected_block);
  EXPECT_EQ(dep_arcs().arc_count, 0);
}

TEST_F(ArcBuilderC, TheStorageModelSwitchIsRestoredAfterTheGroups) {
  const char* text = "void f(int *p, int *q, int n)\n{\n    int i;\n    for (i = 0; i < n; i++)\n        p[i] = q[i];\n}\n";
  for (std::uint8_t before : {std::uint8_t{0}, std::uint8_t{1}}) {
    std::vector<block_record*> loops = parse_loops(text);
    ASSERT_EQ(loops.size(), 1u);
    switch_block.dep_storage_model_switch = before;
    ASSERT_TRUE(build_loop_graph(loops[0]));
    EXPECT_GT(dep_arcs().arc_count, 0);
    EXPECT_EQ(switch_block.dep_storage_model_switch, before);
    dep_free_graph();
  }
  switch_block.dep_storage_model_switch = 0;
}

// Exclusive-IF pruning: the arcs of each loop body (in "for (i = ...) { body }"), broken ones
// marked, with the loops' bounds given per case.
struct pruning_case {
  const char* name;
  const char* loop;  // the for clause
  const char* body;
  std::vector<std::string> arcs;
};

const pruning_case pruning_cases[] = {
    {"a write in the first iteration against a read of a range that never meets it", "i = 1; i <= 10; i++",
     "if (i == 1) a[i] = 0;\n b[i] = a[i + 20];", {"anti 7->6 (<) main broken", "flow 6->7 (<=) main broken", "output 6->6 (<) main broken", "output 7->7 (<) main"}},
    {"a write in the first iteration against a read of the range that holds it", "i = 1; i <= 10; i++",
     "if (i == 1) a[i] = 0;\n b[i] = a[i - 1];", {"anti 7->6 (<) main broken", "flow 6->7 (<=) main", "output 6->6 (<) main broken", "output 7->7 (<) main"}},
    {"guards i == 2 then i == 5: the write comes first", "i = 1; i <= 10; i++",
     "if (i == 2) a[0] = 1;\n if (i == 5) b[i] = a[0];", {"anti 7->6 (<) main broken", "flow 6->7 (<) main", "output 6->6 (<) main broken", "output 7->7 (<) main broken"}},
    {"guards i == 5 then i == 2: the read comes first", "i = 1; i <= 10; i++",
     "if (i == 5) a[0] = 1;\n if (i == 2) b[i] = a[0];", {"anti 7->6 (<) main", "flow 6->7 (<=) main broken", "output 6->6 (<) main broken", "output 7->7 (<) main broken"}},
    {"guards that cannot be compared", "i = 1; i <= 10; i++", "if (i == m) a[0] = 1;\n if (i == n) b[i] = a[0];", {"anti 7->6 (<) main", "flow 6->7 (<=) main", "output 6->6 (<) main broken", "output 7->7 (<) main broken"}},
    {"1 + i == n holds in the last iteration only", "i = 0; i < n - 1; i++",
     "if (1 + i == n - 1) a[0] = i;\n b[i] = a[0];", {"anti 7->6 (<) main", "flow 6->7 (=) main", "output 6->6 (<) main broken", "output 7->7 (<) main"}},
    {"a step of -1 runs the guards backwards", "i = 10; i >= 1; i--",
     "if (i == 2) a[0] = 1;\n if (i == 5) b[i] = a[0];", {"anti 7->6 (<) main", "flow 6->7 (<=) main broken", "output 6->6 (<) main broken", "output 7->7 (<) main broken"}},
    {"a step of -1 against a range that never meets the fixed value", "i = 10; i >= 1; i--",
     "if (i == 5) a[i] = 0;\n b[i] = a[i + 20];", {"anti 7->6 (<) main broken", "flow 6->7 (<=) main broken", "output 6->6 (<) main broken", "output 7->7 (<) main"}},
    {"a guard through a division is not solved", "i = 1; i <= 10; i++",
     "if (i / 2 == 3) a[0] = 1;\n if (i == 7) b[i] = a[0];", {"anti 7->6 (<) main", "flow 6->7 (<=) main", "output 6->6 (<) main", "output 7->7 (<) main broken"}},
    {"a guard whose else part holds the other guard", "i = 1; i <= 10; i++",
     "if (i == 2) { a[0] = 1; continue; }\n if (i == 5) b[i] = a[0];", {"anti 7->6 (<) main broken", "flow 6->7 (<) main", "output 6->6 (<) main broken", "output 7->7 (<) main broken"}},
    {"a GOTO under the guard", "i = 1; i <= 10; i++",
     "if (i == 2) { a[0] = 1; if (m) goto skip; }\n if (i == 5) b[i] = a[0];\n skip: ;", {"anti 7->6 (<) main", "flow 6->7 (<=) main", "output 6->6 (<) main", "output 7->7 (<) main broken"}},
};

TEST_F(ArcBuilderC, ExclusiveGuardsPruneArcs) {
  for (const pruning_case& c : pruning_cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("int a[100], b[100];\nvoid f(int m, int n)\n{\n    int i;\n    for (") + c.loop +
                             ") {\n        " + c.body + "\n    }\n}\n";
    ASSERT_TRUE(build(text));
    std::vector<std::string> lines = arc_lines(true);
    // The body's own arcs (lines 6 and 7), of the symbol pairs.
    std::erase_if(lines, [](const std::string& l) { return l.find(" main") == std::string::npos || l.find("5->") != std::string::npos; });
    EXPECT_EQ(lines, c.arcs) << text;
    EXPECT_IR_CONSISTENT();
    dep_free_graph();
  }
}

TEST_F(ArcBuilderC, ControlArcsUnderAGuardAreNotPruned) {
  ASSERT_TRUE(build("int a[100], b[100];\nvoid f(int n)\n{\n    int i;\n    for (i = 1; i <= 10; i++) {\n"
                    "        if (i == 1) {\n            a[0] = 0;\n            b[0] = 1;\n        }\n    }\n}\n",
                    true));
  std::vector<std::string> lines = arc_lines(true);
  std::erase_if(lines, [](const std::string& l) { return l.find("5->") != std::string::npos; });
  EXPECT_EQ(lines, (std::vector<std::string>{"control 6->7 (=) control", "control 6->8 (=) control",
                                             "control 6->8 (=) control", "output 7->7 (<) main broken",
                                             "output 8->8 (<) main broken"}));
}

// The graphs of three parsed programs, built by the graph build over the outermost loop and
// dumped with the arcs' causes, against golden files (tests/dependence/golden/graph_*.txt; with
// LOR_WRITE_GOLDEN=1 in the environment the files are written instead).
TEST_F(ArcBuilderC, GraphsOfParsedProgramsAsGoldenDumps) {
  struct program {
    const char* name;
    const char* text;
  };
  const program programs[] = {
      {"matrix_multiply",
       "double a[20][20], b[20][20], c[20][20];\nvoid f(void)\n{\n    int i, j, k;\n    for (i = 0; i < 20; i++)\n"
       "        for (j = 0; j < 20; j++)\n            for (k = 0; k < 20; k++)\n"
       "                c[i][j] = c[i][j] + a[i][k] * b[k][j];\n}\n"},
      {"stencil",
       "double u[100], v[100];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 99; i++)\n"
       "        v[i] = (u[i - 1] + u[i] + u[i + 1]) / 3.0;\n}\n"},
      {"recurrence", "int a[100];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 100; i++)\n        a[i] = a[i - 1] + 1;\n}\n"},
  };
  for (const program& p : programs) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(build(p.text, false, false));
    const std::string dump = listing_of([] { dep_dump_graph({.arcs = true, .names = true, .statement_numbering = true}); });
    const std::string path = std::string(LOR_SOURCE_DIR) + "/tests/dependence/golden/graph_" + p.name + ".txt";
    if (std::getenv("LOR_WRITE_GOLDEN") != nullptr) {
      std::ofstream(path) << dump;
    } else {
      EXPECT_EQ(dump, read_file(path));
    }
    EXPECT_IR_CONSISTENT();
    dep_free_graph();
  }
}

}  // namespace
}  // namespace lor::test
