// The dependence graph build over parsed C loops and IR-built units: items (a collapsed IF is one),
// atom chains by the read rules, stores through pointers, the I/O and CALL lists, the status that
// leaves no graph, the 10-level window with its relevelling, the switches, the stop block. The IR
// is checked after every build and free.
#include "dependence/graph_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/flow_order.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "ir/symutil.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

bool arcs_fixture() { return true; }

// The items of each atom chain of the symbol: "r:1,3 w:2".
std::string chains(int32_t symbol) {
  std::string out = "r:";
  for (const expression_node* a = dep_symbol_read_atoms(symbol); a != nullptr; a = dep_atom_next(a))
    out += std::to_string(dep_atom_item(a)) + (dep_atom_next(a) != nullptr ? "," : "");
  out += " w:";
  for (const expression_node* a = dep_symbol_write_atoms(symbol); a != nullptr; a = dep_atom_next(a))
    out += std::to_string(dep_atom_item(a)) + (dep_atom_next(a) != nullptr ? "," : "");
  return out;
}

std::vector<int32_t> list_of(int32_t head, int32_t dependence_item::*link) {
  std::vector<int32_t> out;
  for (int32_t i = head; i > 0 && out.size() < 1000; i = dep_item(i)->*link) out.push_back(i);
  return out;
}

// Builds with the arc step replaced by one that makes no arcs, so the graph stays for the checks.
bool build_kept(block_record* region, bool input = false, bool keep_ifs = false, block_record* end = nullptr) {
  dep_set_arc_step_for_tests(&arcs_fixture);
  bool ok = false;
  dep_build_graph(ok, region, true, true, true, input, false, keep_ifs, false, true, false, false, false, false, false,
                  false, end, true);
  return ok;
}

class GraphBuildC : public c_graph_fixture {
 protected:
  int32_t sym(const std::string& name) { return newest_symbol_named(name); }
  // The item of the first statement of the loop whose text line holds the marker comment.
  int32_t item_at_line(int32_t line) {
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      if (dep_item(i)->item_statement->line == line && dep_item(i)->item_statement->type_of_statement == stmt_kind_assignment)
        return i;
    return 0;
  }
};

TEST_F(GraphBuildC, MatrixMultiplyAtomsFollowTheReadRules) {
  const std::string text =
      "double a[64][64], b[64][64], c[64][64];\n"  // 1
      "void mm(int n, double s)\n"                // 2
      "{\n"                                       // 3
      "    int i, j, k;\n"                        // 4
      "    double t = s * 2;\n"                   // 5
      "    for (i = 0; i < n; i++)\n"             // 6
      "        for (j = 0; j < n; j++) {\n"       // 7
      "            c[i][j] = 0;\n"                // 8
      "            for (k = 0; k < n; k++)\n"     // 9
      "                c[i][j] = c[i][j] + a[i][k] * b[k][j] * s * t;\n"  // 10
      "        }\n"
      "}\n";
  std::vector<block_record*> loops = parse_loops(text);
  ASSERT_EQ(loops.size(), 3u);
  ASSERT_TRUE(build_kept(loops[0]));
  EXPECT_IR_CONSISTENT();
  const std::string init = std::to_string(item_at_line(8));
  const std::string update = std::to_string(item_at_line(10));
  ASSERT_NE(init, "0");
  ASSERT_NE(update, "0");
  // c is written: its reads take atoms. t, a local only read, takes none. s is a formal parameter
  // (the caller's storage), and a and b are on the address-taken list (a subscript takes the
  // address of its array): they may be aliased, so their reads take atoms too.
  EXPECT_EQ(chains(sym("c")), "r:" + update + " w:" + init + "," + update);
  EXPECT_EQ(chains(sym("t")), "r: w:");
  EXPECT_EQ(chains(sym("s")), "r:" + update + " w:");
  ASSERT_TRUE(ptr_symbol_noted_address_taken(sym("a")));
  EXPECT_EQ(chains(sym("a")), "r:" + update + " w:");
  EXPECT_TRUE(dep_symbol_unwritten_in_graph(sym("a")));
  EXPECT_TRUE(dep_symbol_unwritten_in_graph(sym("t")));
  EXPECT_FALSE(dep_symbol_unwritten_in_graph(sym("c")));
  EXPECT_EQ(dep_graph().io_items, -1);
  EXPECT_EQ(dep_graph().call_items, -1);
  // Every chain runs in increasing item order and an atom stands in one chain once.
  std::set<const expression_node*> seen;
  for (const dependence_atom_symbol& e : dep_graph().atom_symbols)
    for (const expression_node* chain : {e.reads, e.writes}) {
      int32_t last = 0;
      for (const expression_node* a = chain; a != nullptr; a = dep_atom_next(a)) {
        EXPECT_GE(dep_atom_item(a), last);
        last = dep_atom_item(a);
        if (chain == e.reads) {
          EXPECT_TRUE(seen.insert(a).second);
        }
      }
    }
  dep_free_graph();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(dep_item_count(), 0);
  EXPECT_FALSE(dep_symbol_unwritten_in_graph(sym("a")));

  // With input arcs asked for, every read is an atom exactly once.
  ASSERT_TRUE(build_kept(loops[0], true));
  EXPECT_EQ(chains(sym("t")), "r:" + update + " w:");
  EXPECT_EQ(chains(sym("b")), "r:" + update + " w:");
  EXPECT_IR_CONSISTENT();
}

TEST_F(GraphBuildC, AStoreThroughAPointerWritesEveryTarget) {
  const std::string text =
      "int x, y, z;\n"
      "void f(int n, int w)\n"
      "{\n"
      "    int i;\n"
      "    int *p;\n"
      "    if (w) p = &x; else p = &y;\n"
      "    for (i = 0; i < n; i++) {\n"
      "        *p = z + i;\n"  // 8
      "        z = x;\n"       // 9
      "    }\n"
      "}\n";
  std::vector<block_record*> loops = parse_loops(text);
  ASSERT_EQ(loops.size(), 1u);
  ptr_module_init();
  ptr_set_alias_level(1);
  ptr_analysis_phase();
  ASSERT_TRUE(ptr_may_reference(sym("p"), sym("x")));
  ASSERT_TRUE(ptr_may_reference(sym("p"), sym("y")));
  ASSERT_TRUE(build_kept(loops[0]));
  EXPECT_IR_CONSISTENT();
  const std::string store = std::to_string(item_at_line(8));
  // Both targets get a write atom of the store; x's reads take atoms since it is written now.
  EXPECT_EQ(chains(sym("x")), "r:" + std::to_string(item_at_line(9)) + " w:" + store);
  EXPECT_EQ(chains(sym("y")), "r: w:" + store);
  // The node is the write atom of one target; the other holds a proxy of it.
  EXPECT_NE(dep_symbol_write_atoms(sym("x")), dep_symbol_write_atoms(sym("y")));
  // The pointer itself is not read again through the store.
  EXPECT_EQ(chains(sym("p")), "r: w:");
  dep_free_graph();
  EXPECT_IR_CONSISTENT();
}

TEST_F(GraphBuildC, CallsAndIoGoOnTheirLists) {
  const std::string text =
      "int printf(const char *, ...);\n"
      "int a[100];\n"
      "void g(int);\n"
      "void f(int n)\n"
      "{\n"
      "    int i;\n"
      "    for (i = 0; i < n; i++) {\n"
      "        g(i);\n"
      "        a[i] = i;\n"
      "        printf(\"%d\", a[i]);\n"
      "    }\n"
      "}\n";
  std::vector<block_record*> loops = parse_loops(text);
  ASSERT_EQ(loops.size(), 1u);
  ASSERT_TRUE(build_kept(loops[0]));
  const std::vector<int32_t> calls = list_of(dep_graph().call_items, &dependence_item::next_call);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_GT(calls[1], calls[0]);  // the last added (the walk runs from the last item) first
  EXPECT_EQ(dep_item(calls.back())->next_call, -1);
  EXPECT_EQ(dep_item(list_of(dep_graph().io_items, &dependence_item::next_io).back())->next_io, -1);
  for (int32_t i = 1; i <= dep_item_count(); ++i)
    if (std::find(calls.begin(), calls.end(), i) == calls.end()) {
      EXPECT_EQ(dep_item(i)->next_call, 0);
    }
}

TEST_F(GraphBuildC, TheArcBuilderGivesTheLoopItsGraph) {
  std::vector<block_record*> loops = parse_loops("int a[10];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 10; i++)\n        a[i] = a[i - 1];\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  loops[0]->arc_limit = -1;
  dep_set_arc_step_for_tests(nullptr);
  bool ok = false;
  dep_build_graph(ok, loops[0], true, true, true, false, false, false, false, true, false, false, true, false, false,
                  false, nullptr, true);
  EXPECT_TRUE(ok);
  EXPECT_EQ(dep_arcs().status, dep_status_complete);
  EXPECT_GT(dep_arcs().arc_count, 0);
  EXPECT_IR_CONSISTENT();
}

TEST_F(GraphBuildC, AnArcOverTheLimitLeavesNoGraphAndStatusTwo) {
  std::vector<block_record*> loops = parse_loops("int a[10];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 10; i++)\n        a[i] = a[i - 1];\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  loops[0]->arc_limit = 0;
  dep_set_arc_step_for_tests(nullptr);
  bool ok = true;
  dep_build_graph(ok, loops[0], true, true, true, false, false, false, false, true, false, false, true, false, false,
                  false, nullptr, true);
  EXPECT_FALSE(ok);
  EXPECT_EQ(dep_arcs().status, dep_status_arc_limit);
  EXPECT_EQ(dep_item_count(), 0);
  EXPECT_IR_CONSISTENT();
}

class GraphBuildIr : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    dep_graph_module_init();
  }
  void TearDown() override {
    dep_free_graph();
    dep_set_arc_step_for_tests(nullptr);
  }
  ir_unit u;
};

TEST_F(GraphBuildIr, ACollapsedIfIsOneItem) {
  u = build_unit("@d do i = 1, n\n@if if (x < 3) y = 1\n@z z = y\nenddo");
  statement_record* s = u["if"];
  // The IF governs its one assignment: its expression holds both.
  expression_node* assign = expr_copy(s->lexical_succ->stmt_expression);
  s->stmt_expression = expr_make_op(s->stmt_expression, op_conditional_assignment, assign);
  s->stmt_flags |= stmt_flag_conditional_assignment;
  ASSERT_GE(s->flow_succ_count, 2);
  ASSERT_TRUE(build_kept(u["d"]->block));
  // DO, the IF, z = y, END DO: the assignment and the IF's end take no item.
  ASSERT_EQ(dep_item_count(), 4);
  EXPECT_EQ(dep_item(2)->item_statement, s);
  EXPECT_EQ(dep_item(3)->item_statement, u["z"]);
  EXPECT_EQ(dep_item(1)->item_block, u["d"]->block->block_outer);  // a header's block: around its loop
  // Both the condition and the governed assignment are walked: x is read, y written and read.
  EXPECT_EQ(chains(u.symbol("y")), "r:3 w:2");
  dep_free_graph();
  EXPECT_IR_CONSISTENT();

  ASSERT_TRUE(build_kept(u["d"]->block, false, true));  // keep_ifs: no collapsing
  EXPECT_EQ(dep_item_count(), 6);
}

TEST_F(GraphBuildIr, ReadWriteAtomsAreTheSharedTailOfBothChains) {
  u = build_unit("@d do i = 1, n\n@a x = 1\n@b y = x\n@c x = x + y\nenddo");
  // The reference of the third statement's target reads and writes x.
  expression_node* target = u["c"]->stmt_expression->left_node();
  target->type_of_operation = op_ref_read;
  ASSERT_TRUE(build_kept(u["d"]->block));
  const int32_t x = u.symbol("x");
  EXPECT_EQ(chains(x), "r:3,4,4 w:2,4");
  // The last atom of both chains is the same node.
  const expression_node* r = dep_symbol_read_atoms(x);
  const expression_node* w = dep_symbol_write_atoms(x);
  while (dep_atom_next(r) != nullptr) r = dep_atom_next(r);
  while (dep_atom_next(w) != nullptr) w = dep_atom_next(w);
  EXPECT_EQ(r, w);
  EXPECT_EQ(r, target);
}

// A graph over more symbols than the atom table starts with, then one over another loop: each
// build holds the chains of its own references only, whatever the order the symbols were met in.
TEST_F(GraphBuildIr, EachBuildHoldsOnlyItsOwnAtoms) {
  std::string text = "@d do i = 1, n\n";
  constexpr int width = 150;
  for (int k = 0; k < width; ++k)
    text += "x" + std::to_string(k) + " = x" + std::to_string((k * 37 + 11) % width) + " + 1\n";
  text += "enddo\n@e do j = 1, n\n@f y = x3\n@g x3 = y\nenddo";
  u = build_unit(text);
  ASSERT_TRUE(build_kept(u["d"]->block));
  for (int k = 0; k < width; ++k) {
    // Item 1 is the DO: statement k is item k + 2 and reads the symbol written by statement
    // (k * 37 + 11) % width.
    const int read_by = [&] {
      for (int m = 0; m < width; ++m)
        if ((m * 37 + 11) % width == k) return m + 2;
      return 0;
    }();
    EXPECT_EQ(chains(u.symbol("x" + std::to_string(k))), "r:" + std::to_string(read_by) + " w:" + std::to_string(k + 2))
        << "x" << k;
  }
  EXPECT_EQ(chains(u.symbol("y")), "r: w:");
  dep_free_graph();
  EXPECT_EQ(chains(u.symbol("x3")), "r: w:");  // no graph, no chains

  ASSERT_TRUE(build_kept(u["e"]->block));
  EXPECT_EQ(chains(u.symbol("y")), "r:3 w:2");
  EXPECT_EQ(chains(u.symbol("x3")), "r:2 w:3");
  EXPECT_EQ(chains(u.symbol("x4")), "r: w:");
  EXPECT_EQ(chains(u.symbol("x149")), "r: w:");
  EXPECT_TRUE(dep_symbol_unwritten_in_graph(u.symbol("x4")));
  EXPECT_FALSE(dep_symbol_unwritten_in_graph(u.symbol("x3")));
  dep_free_graph();
  EXPECT_IR_CONSISTENT();
}

TEST_F(GraphBuildIr, AnUnexpectedOperatorInAReferenceLeavesNoGraph) {
  u = build_unit("@d do i = 1, n\n@a a(i) = 1\nenddo");
  // The subscripted thing is a constant: no reference at the base.
  expression_node* sub = u["a"]->stmt_expression->left_node();
  ASSERT_EQ(sub->type_of_operation, op_subscript);
  expression_node* base = sub->left_node();
  sub->set_left_node(build_expression(u, "3"));
  bool ok = true;
  dep_set_arc_step_for_tests(&arcs_fixture);
  dep_build_graph(ok, u["d"]->block, true, true, true, false, false, false, false, true, false, false, false, false,
                  false, false, nullptr, true);
  EXPECT_FALSE(ok);
  EXPECT_EQ(dep_arcs().status, dep_status_unexpected_operator);
  EXPECT_EQ(dep_item_count(), 0);
  sub->set_left_node(base);
  EXPECT_IR_CONSISTENT();
}

TEST_F(GraphBuildIr, TheWholeUnitIsARegion) {
  u = build_unit("x = 1\n@d do i = 1, n\n@a a(i) = x\nenddo\nformat\n@y y = a(1)");
  ASSERT_TRUE(build_kept(nullptr));
  // Every executable statement from the unit's first to its last: the flow source and sink too.
  int32_t executable = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement < stmt_kind_first_nonexecutable && s->type_of_statement != stmt_kind_null) ++executable;
  EXPECT_EQ(dep_item_count(), executable);
  EXPECT_EQ(dep_item(dep_item_of_statement(u["y"]))->item_statement, u["y"]);
  EXPECT_EQ(chains(u.symbol("a")), "r:" + std::to_string(dep_item_of_statement(u["y"])) +
                                      " w:" + std::to_string(dep_item_of_statement(u["a"])));
  EXPECT_GE(dep_graph().flow.group_count, 3);
  dep_free_graph();
  EXPECT_IR_CONSISTENT();
}

std::string deep_nest_text(int32_t depth) {
  std::string text;
  for (int32_t l = 1; l <= depth; ++l) text += "@l" + std::to_string(l) + " do i" + std::to_string(l) + " = 1, n\n";
  text += "@s a = a + 1\n";
  for (int32_t l = 1; l <= depth; ++l) text += "enddo\n";
  return text;
}

TEST_F(GraphBuildIr, DeepNestsAreShiftedIntoTheWindowAndRelevelled) {
  struct row {
    int32_t depth;
    int32_t region_level;
    bool builds;
  };
  const row rows[] = {{11, 2, true}, {12, 3, true}, {11, 1, false}, {12, 2, false}, {10, 1, true}};
  for (const row& r : rows) {
    SCOPED_TRACE("depth " + std::to_string(r.depth) + " region " + std::to_string(r.region_level));
    start_ir();
    dep_graph_module_init();
    u = build_unit(deep_nest_text(r.depth));
    block_record* region = u["l" + std::to_string(r.region_level)]->block;
    block_record* inner = u["l" + std::to_string(r.depth)]->block;
    ASSERT_EQ(inner->block_depth, r.depth);
    EXPECT_EQ(build_kept(region), r.builds);
    if (r.builds) {
      const int32_t shift = std::max(0, r.depth - dep_max_levels);
      EXPECT_EQ(inner->block_depth, r.depth - shift);
      EXPECT_EQ(region->block_depth, r.region_level - shift);
      EXPECT_EQ(dep_graph().levels_shifted != nullptr, shift > 0);
      EXPECT_EQ(dep_arcs().status, dep_status_complete);
    } else {
      EXPECT_EQ(dep_arcs().status, dep_status_complete);  // no status
      EXPECT_EQ(dep_item_count(), 0);
    }
    dep_free_graph();
    EXPECT_EQ(inner->block_depth, r.depth);
    EXPECT_EQ(region->block_depth, r.region_level);
    EXPECT_EQ(current_unit_globals.max_loop_depth, r.depth);
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(GraphBuildIr, SwitchesAreNarrowedForTheGraphAndRestoredAfter) {
  u = build_unit("@d do i = 1, n\na(i) = 1\nenddo");
  block_record* loop = u["d"]->block;
  loop->block_flags2 = block_flag2_option12;  // dd_switch_b off
  loop->feature_flags = feature_optimize_4;                  // optimize level 4 keeps f, g, h; not c, e, i, j
  switch_block.question_switch = 1;
  switch_block.dd_switch_k = 1;
  ASSERT_TRUE(build_kept(loop));
  EXPECT_EQ(switch_block.dd_switch_a, 1);
  EXPECT_EQ(switch_block.dd_switch_b, 0);
  EXPECT_EQ(switch_block.dd_switch_c, 0);
  EXPECT_EQ(switch_block.dd_switch_f, 1);
  EXPECT_EQ(switch_block.dd_switch_j, 0);
  EXPECT_EQ(switch_block.dd_switch_k, 0);     // option11 not given
  EXPECT_EQ(switch_block.question_switch, 0);  // questions not given
  EXPECT_EQ(switch_block.dd_switch_l, 1);
  dep_free_graph();
  EXPECT_EQ(switch_block.dd_switch_b, 1);
  EXPECT_EQ(switch_block.dd_switch_c, 1);
  EXPECT_EQ(switch_block.dd_switch_k, 1);
  EXPECT_EQ(switch_block.question_switch, 1);
}

TEST_F(GraphBuildIr, ThePairNamesItsStopBlock) {
  u = build_unit("@o do i = 1, n\n@m do j = 1, n\n@in do k = 1, n\n@s a(i, j, k) = 1\nenddo\n@t b(j) = 1\nenddo\nenddo");
  block_record* mid = u["m"]->block;
  ASSERT_TRUE(build_kept(mid));
  EXPECT_EQ(dep_pair_stop_block(), nullptr);
  dep_pair_nest_setup(u["in"]->block, u["t"]->block);
  const dependence_pair_levels& p = dep_pair_levels();
  EXPECT_EQ(p.first_depth, 3);
  EXPECT_EQ(p.second_depth, 2);
  EXPECT_EQ(p.common_levels, 2);
  EXPECT_EQ(p.deepest_level, 3);
  EXPECT_EQ(p.outside_levels, 1);
  EXPECT_EQ(p.first_levels[1], u["o"]->block);
  EXPECT_EQ(dep_pair_stop_block(), mid);
  EXPECT_NE(loop_bound_record_of(u["in"]->block), nullptr);
  EXPECT_EQ(dep_graph().pair.common, 2);
  dep_pair_nest_clear();
  EXPECT_EQ(dep_pair_stop_block(), nullptr);
}

}  // namespace
}  // namespace lor::test
