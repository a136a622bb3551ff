// The constraint arcs over IR-built regions: IF, GOTO, V and LV arcs by the shapes that need them,
// and the chain of a reversible expanded routine.
#include "dependence/constraint_arcs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/reference_atoms.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

using arc_set = std::set<std::string>;

const char* state_name(std::uint32_t k) {
  switch (k & dep_state_mask) {
    case dep_state_v_constraint: return "V";
    case dep_state_if_constraint: return "IF";
    case dep_state_goto_constraint: return "GOTO";
    case dep_state_lv_constraint: return "LV";
    default: return "?";
  }
}

class ConstraintArcs : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    constraint_arcs_module_init();
  }
  void TearDown() override { dep_release_arcs(); }
  void build(const std::string& text, const std::vector<std::string>& only = {}) {
    unit_ = test::build_unit(text);
    if (only.empty()) {
      graph_.emplace(unit_.unit_block);
    } else {
      std::vector<statement_record*> s;
      for (const std::string& t : only) s.push_back(unit_[t]);
      graph_.emplace(unit_.unit_block, s);
    }
  }
  // The constraint arcs made, as "from>to STATE" by item numbers.
  arc_set add() {
    const int32_t before = dep_arcs().arc_count;
    EXPECT_TRUE(dep_add_constraints());
    arc_set out;
    for (int32_t k = before + 1; k <= dep_arcs().arc_count; ++k) {
      const dependence_arc* a = dep_arc_of_number(k);
      EXPECT_EQ(a->kind_state & ~dep_state_mask, 0u);
      out.insert(std::to_string(a->source_item) + ">" + std::to_string(a->sink_item) + " " + state_name(a->kind_state));
    }
    EXPECT_EQ(dep_arcs().status, dep_status_complete);
    return out;
  }
  static std::string show(const arc_set& s) {
    std::string t;
    for (const std::string& a : s) t += a + ", ";
    return t;
  }
  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
};

TEST_F(ConstraintArcs, ControlShapes) {
  struct {
    const char* name;
    std::string text;
    arc_set expected;
  } cases[] = {
      {"one item", "x = 1\n", {}},
      {"straight line", "a = 1\nb = 2\nc = 3\n", {}},
      // The THEN member to the ELSE, the ELSE member to the END IF, the END IF to the IF.
      {"IF-THEN-ELSE", "a = 1\nif (c) then\nx = 1\nelse\ny = 2\nendif\nb = 2\n",
       {"3>4 IF", "5>6 IF", "6>2 IF"}},
      // A GO TO in the THEN branch: the construct escapes, its items stay joined and the run of the
      // component is one closed chain (IF 2 .. continue 9); the GO TO and its target share it. Both
      // THEN members go to the ELSE.
      {"IF with a GO TO",
       "a = 1\nif (c) then\nx = 1\ngoto 10\nelse\ny = 2\nendif\nb = 2\n10 continue\nz = 3\n",
       {"3>5 IF", "4>5 IF", "6>7 IF", "7>2 IF", "2>3 GOTO", "3>4 GOTO", "4>5 GOTO", "5>6 GOTO", "6>7 GOTO",
        "7>8 GOTO", "8>9 GOTO", "9>2 GOTO"}},
      // A run that reaches the last item is closed back to its first; the logical IF's member (the
      // GO TO) goes to its end, the end to the IF.
      {"run to the last item", "a = 1\nif (c) goto 10\nb = 2\n10 continue\n",
       {"3>4 IF", "4>2 IF", "2>3 GOTO", "3>4 GOTO", "4>5 GOTO", "5>6 GOTO", "6>2 GOTO"}},
  };
  for (const auto& c : cases) {
    build(c.text);
    const arc_set got = add();
    EXPECT_EQ(got, c.expected) << c.name << ": " << show(got);
    dep_release_arcs();
  }
}

// A GO TO out of a nested loop: the loop's block is one flow component, the target lies in
// another, and two GOTO arcs bind the jump (item 5) to it (item 10).
TEST_F(ConstraintArcs, AJumpIntoAnotherComponent) {
  build("a = 1\ndo i = 1, n\ndo j = 1, n\nif (c) goto 10\nx = 1\nenddo\nenddo\n10 continue\nb = 2\n");
  const arc_set got = add();
  EXPECT_NE(dep_item(5)->component_number, dep_item(10)->component_number);
  EXPECT_TRUE(got.count("5>10 GOTO")) << show(got);
  EXPECT_TRUE(got.count("10>5 GOTO")) << show(got);
}

// A CALL binds nothing with one successor; with an alternate return out of its loop (the loop's
// block is then one component) it is bound to that second successor.
TEST_F(ConstraintArcs, ACallWithAlternateReturns) {
  for (bool alternate : {false, true}) {
    build("a = 1\ndo i = 1, n\n@c call f(x)\ny = 1\nenddo\n@z z = 2\nw = 3\n");
    if (alternate) flow_add_edge(unit_["c"], unit_["z"]);
    const arc_set got = add();
    const std::string c = std::to_string(test::fixture_graph::item(unit_["c"]));
    const std::string z = std::to_string(test::fixture_graph::item(unit_["z"]));
    EXPECT_EQ(got.count(c + ">" + z + " GOTO"), alternate ? 1u : 0u) << show(got);
    EXPECT_EQ(got.count(z + ">" + c + " GOTO"), alternate ? 1u : 0u) << show(got);
    dep_release_arcs();
  }
}

// An intrinsic IF inside an IF construct is never pushed, so its END pops nothing in the escape
// pass: a GO TO after it still marks the enclosing construct, whose items stay joined.
TEST_F(ConstraintArcs, AnIntrinsicIfsEndLeavesTheEnclosingConstruct) {
  build("a = 1\nif (c) then\n@l if (d) y = 1\nx = 1\ngoto 10\nendif\nb = 2\n10 continue\nz = 3\n");
  unit_["l"]->stmt_flags |= stmt_flag_conditional_assignment;
  const arc_set got = add();
  // The assignment governed by the intrinsic IF (item 4) stays in the GOTO run.
  EXPECT_TRUE(got.count("3>4 GOTO")) << show(got);
  EXPECT_TRUE(got.count("4>5 GOTO")) << show(got);
}

// An assignment to a loop-local scalar in two blocks: the LV arc from the first to the second,
// V arcs both ways between them, and V arcs to the symbol's atoms.
TEST_F(ConstraintArcs, ALoopLocalScalarInTwoBlocks) {
  build("do i = 1, n\n@f t = 1\ndo j = 1, n\n@s t = 2\n@r b(j) = t\nenddo\nenddo\n");
  const int32_t t = unit_.symbol("t");
  symbol_record* r = sym_fetch(t);
  r->flags |= flag_expansion;
  r->origin = t;
  dep_collect_atoms(false, false);
  const arc_set got = add();
  const std::string f = std::to_string(test::fixture_graph::item(unit_["f"]));
  const std::string s = std::to_string(test::fixture_graph::item(unit_["s"]));
  const std::string u = std::to_string(test::fixture_graph::item(unit_["r"]));
  for (const std::string& a : {f + ">" + s + " LV", f + ">" + s + " V", s + ">" + f + " V", u + ">" + s + " V",
                               s + ">" + u + " V", u + ">" + f + " V"})
    EXPECT_TRUE(got.count(a)) << a << " in " << show(got);
}

// A reversible expanded routine of three items, bracket mode 1, followed by an item m: a closed
// chain over the three and two arcs between the last and m.
TEST_F(ConstraintArcs, AReversibleRoutine) {
  build("@b kind 186\n@x x = 1\n@y y = 2\n@z z = 3\nkind 187\n@m w = 4\n", {"x", "y", "z", "m"});
  for (const char* t : {"b", "x", "y", "z"}) unit_[t]->stmt_flags |= stmt_flag_expanded;
  unit_["b"]->aux_word2 = 1;
  const arc_set got = add();
  for (const char* a : {"1>2 GOTO", "2>3 GOTO", "3>1 GOTO", "3>4 GOTO", "4>3 GOTO"})
    EXPECT_TRUE(got.count(a)) << a << " in " << show(got);
}

TEST_F(ConstraintArcs, OneArcAndTheLoopHeaderTest) {
  build("a = 1\nb = 2\n");
  const int32_t before = dep_arcs().arc_count;
  dep_add_constraint_arc(nullptr, nullptr, 1, 1, 0, dep_state_v_constraint);
  EXPECT_EQ(dep_arcs().arc_count, before);
  dep_add_constraint_arc(nullptr, nullptr, 1, 2, 7, dep_state_if_constraint);
  ASSERT_EQ(dep_arcs().arc_count, before + 1);
  const dependence_arc* a = dep_item(1)->dependences_from;
  EXPECT_EQ(a->sink_item, 2);
  EXPECT_EQ(a->directions, 7u);
  EXPECT_EQ(a->kind_state, dep_state_if_constraint);
  EXPECT_FALSE(constraint_arcs_stmt_is_do(nullptr));
  build("@d do i = 1, n\nx = 1\nenddo\n");
  EXPECT_TRUE(constraint_arcs_stmt_is_do(unit_["d"]));
}

// The constraint arcs over the graph of a parsed C loop (the graph build and the arc builder):
// the IF arcs of its IF-ELSE, each arc with one state bit and no kind, the arc limit untouched.
class ConstraintArcsC : public test::c_graph_fixture {};

TEST_F(ConstraintArcsC, AParsedLoopWithAnIfElse) {
  std::vector<block_record*> loops = parse_loops(
      "int a[100], b[100], c[100];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 100; i++) {\n"
      "        if (a[i] > 0)\n            b[i] = 1;\n        else\n            b[i] = 2;\n        c[i] = b[i];\n"
      "    }\n}\n");
  ASSERT_FALSE(loops.empty());
  run_pointer_analysis();
  ASSERT_TRUE(build_loop_graph(loops[0]));
  loops[0]->arc_limit = dep_arcs().arc_count;
  const int32_t before = dep_arcs().arc_count;
  constraint_arcs_module_init();
  EXPECT_TRUE(dep_add_constraints());
  int32_t opener = 0, separator = 0, end = 0;
  for (int32_t i = 1; i <= dep_item_count(); ++i) {
    const int32_t k = dep_item(i)->item_statement->type_of_statement;
    if (k == stmt_kind_block_if) opener = i;
    if (k == stmt_kind_else) separator = i;
    if (k == stmt_kind_end_if) end = i;
  }
  ASSERT_TRUE(opener != 0 && separator != 0 && end != 0);
  arc_set got;
  for (int32_t k = before + 1; k <= dep_arcs().arc_count; ++k) {
    const dependence_arc* a = dep_arc_of_number(k);
    const std::uint32_t state = a->kind_state & dep_state_mask;
    EXPECT_EQ(a->kind_state, state);
    EXPECT_TRUE(state != 0 && (state & (state - 1)) == 0);
    got.insert(std::to_string(a->source_item) + ">" + std::to_string(a->sink_item) + " " + state_name(a->kind_state));
  }
  EXPECT_TRUE(got.count(std::to_string(opener + 1) + ">" + std::to_string(separator) + " IF"));
  EXPECT_TRUE(got.count(std::to_string(separator + 1) + ">" + std::to_string(end) + " IF"));
  EXPECT_TRUE(got.count(std::to_string(end) + ">" + std::to_string(opener) + " IF"));
  EXPECT_EQ(dep_arcs().status, dep_status_complete);
}

}  // namespace
}  // namespace lor
