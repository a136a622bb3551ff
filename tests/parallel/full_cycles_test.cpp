// The cycle step of the vector pass over small IR-built loops with their arcs: which statements
// are free of cycles (6), recognised recurrences (11..65), in unbroken cycles (5) or serial (4),
// under the loop's vector form and self-cycles-only flag, and the recurrence recognition itself.
#include "parallel/full_cycles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "parallel/full_recurrence.hpp"
#include "parallel/full_tests.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

const std::uint32_t carried = dep_level_bits(1, dep_dir_less);

class FullCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
    full_tests_module_init();
    full_recurrence_module_init();
    reduction_class_tables_init();
  }
  void TearDown() override { dep_release_arcs(); }
  // A loop (tag @o) around the text, its graph (no arcs yet) and its records.
  void build(const std::string& body, int32_t kind = block_kind_wrapped_loop, const std::string& outer = "") {
    const bool nested = !outer.empty();
    unit_ = test::build_unit((nested ? outer + "\n" : "") + "@o do i = 1, n\n" + body + "enddo\n" +
                                 (nested ? "enddo\n" : ""),
                             test::builder_options{block_kind_wrapped_loop});
    unit_.loops["o"]->block_kind = kind;
    block_record* region = nested ? unit_.loops["t"] : unit_.loops["o"];
    graph_.emplace(region);
    indexexpr_create_all();
    tree_ = loop_nest_tree{};
    full_number_loops(region, &tree_);
    loop_ = full_loop_number(unit_.loops["o"]);
    states_.make(1, dep_item_count());
  }
  int32_t item(const std::string& tag) { return test::fixture_graph::item(unit_[tag]); }
  expression_node* target(const std::string& tag) { return unit_[tag]->stmt_expression->left_node(); }
  // The first operand of the assigned value (a + b: a).
  expression_node* first_read(const std::string& tag) {
    expression_node* v = unit_[tag]->stmt_expression->right_node();
    while (v != nullptr && op_has_left(v->type_of_operation) && !op_is_reference(v->type_of_operation) &&
           v->type_of_operation != op_subscript)
      v = v->left_node();
    return v;
  }
  dependence_arc* arc(const std::string& from, const std::string& to, std::uint32_t kind,
                      std::uint32_t dirs = carried, expression_node* source_ref = nullptr,
                      expression_node* sink_ref = nullptr) {
    return graph_->arc(item(from), item(to), kind, dirs, source_ref, sink_ref);
  }
  // The arcs of a scalar update s = s + ...: flow and anti between its target and its read, and
  // its self output arc.
  void update_arcs(const std::string& tag) {
    expression_node* w = target(tag);
    expression_node* r = first_read(tag);
    arc(tag, tag, dep_kind_output, carried, w, w);
    arc(tag, tag, dep_kind_anti, carried, r, w);
    arc(tag, tag, dep_kind_flow, carried, w, r);
  }
  void run() {
    tree_.entry(loop_).cycle_first = tree_.entry(loop_).cycle_last = 99;
    full_cycles(&tree_, loop_, states_, tree_.entry(loop_).cycle_first, tree_.entry(loop_).cycle_last);
    EXPECT_EQ(tree_.entry(loop_).cycle_first, 0);
    EXPECT_EQ(tree_.entry(loop_).cycle_last, 0);
  }
  int32_t state(const std::string& tag) { return states_[item(tag)].code; }

  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
  loop_nest_tree tree_;
  int32_t loop_ = 0;
  full_stmt_states states_;
};

TEST_F(FullCycles, CyclesRecurrencesAndFreeStatements) {
  build("@a a(i) = b(i)\n@s x = x + c(i)\n@p q = d(i)\n@r d(i + 1) = q\n");
  update_arcs("s");
  // p reads d(i), written by r one iteration before: a cycle of two.
  arc("p", "r", dep_kind_flow, dep_level_bits(1, dep_dir_equal));
  arc("r", "p", dep_kind_flow, carried);
  run();
  EXPECT_EQ(state("a"), stmt_state_cycle_free);
  EXPECT_EQ(states_[item("a")].parallel_levels, 1);
  EXPECT_EQ(state("s"), 11);
  EXPECT_EQ(states_[item("s")].parallel_levels, 1);
  const auto* record = static_cast<const full_recurrence_record*>(states_[item("s")].list_record);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->entries, 1);
  EXPECT_EQ(record->read, first_read("s"));
  EXPECT_EQ(state("p"), stmt_state_pending);
  EXPECT_EQ(state("r"), stmt_state_pending);
  EXPECT_EQ(states_[item("p")].parallel_levels, 0);
  // The cycle nodes are gone from the items after the step.
  EXPECT_EQ(full_cycle_node_of(item("a")), nullptr);
}

TEST_F(FullCycles, TheSwitchesAndTheFormOfTheLoop) {
  struct {
    const char* name;
    int32_t kind;
    std::uint32_t flags2;
    bool recurrences;
    int32_t s, y, p, r;  // the sum, an update that is no recurrence, the two statements of a cycle
  } cases[] = {
      {"serial DO loop", block_kind_wrapped_loop, 0, true, 11, 5, 5, 5},
      {"recurrences off", block_kind_wrapped_loop, 0, false, 5, 5, 5, 5},
      // Vector form: the backward arc does not count, nor does a self-cycle without a recurrence.
      {"vector form", block_kind_forall, 0, true, 11, 6, 6, 6},
      {"vector form, recurrences off", block_kind_forall, 0, false, 5, 5, 6, 6},
      // Self-cycles only: the pair forms no component; a self-cycle stays only with a carried
      // self output arc.
      {"self-cycles only", block_kind_wrapped_loop, block_flag2_self_cycles_only, false, 5, 6, 6, 6},
  };
  for (const auto& c : cases) {
    build("@s x = x + c(i)\n@y y = y * 2 + c(i)\n@p q = d(i)\n@r d(i + 1) = q\n", c.kind);
    unit_.loops["o"]->block_flags2 |= c.flags2;
    full_recurrence_settings().recurrences = c.recurrences;
    update_arcs("s");
    arc("y", "y", dep_kind_flow, carried, target("y"), first_read("y"));
    arc("p", "r", dep_kind_flow, dep_level_bits(1, dep_dir_equal));
    arc("r", "p", dep_kind_flow, carried);
    run();
    EXPECT_EQ(state("s"), c.s) << c.name;
    EXPECT_EQ(state("y"), c.y) << c.name;
    EXPECT_EQ(state("p"), c.p) << c.name;
    EXPECT_EQ(state("r"), c.r) << c.name;
    dep_release_arcs();
  }
}

// Self-cycles only: a self-cycle of flow and anti arcs alone is dropped.
TEST_F(FullCycles, SelfCyclesOnlyDropFlowAndAntiCycles) {
  build("@s y = y * 2 + c(i)\n");
  unit_.loops["o"]->block_flags2 |= block_flag2_self_cycles_only;
  full_recurrence_settings().recurrences = false;
  arc("s", "s", dep_kind_flow, carried, target("s"), first_read("s"));
  run();
  EXPECT_EQ(state("s"), stmt_state_cycle_free);
}

// A not-vector statement in a component makes every member serial (5); outside one it stays 4.
TEST_F(FullCycles, SerialStatements) {
  build("@p q = d(i)\n@r d(i + 1) = q\n@u e(i) = 0\n");
  unit_["p"]->stmt_flags |= stmt_flag_not_vector;
  unit_["u"]->stmt_flags |= stmt_flag_not_vector;
  arc("p", "r", dep_kind_flow, dep_level_bits(1, dep_dir_equal));
  arc("r", "p", dep_kind_flow, carried);
  run();
  EXPECT_EQ(state("p"), stmt_state_pending);
  EXPECT_EQ(state("r"), stmt_state_pending);
  EXPECT_EQ(state("u"), stmt_state_serial);
}

// A statement of an IF construct that depends back on the IF joins the IF's component.
TEST_F(FullCycles, TheStatementsOfAnIfConstruct) {
  build("@f if (x > 0) then\n@s x = a(i)\nendif\n@t b(i) = 1\n");
  arc("s", "f", dep_kind_flow, carried);
  run();
  EXPECT_EQ(state("f"), stmt_state_pending);
  EXPECT_EQ(state("s"), stmt_state_pending);
  EXPECT_EQ(state("t"), stmt_state_cycle_free);
}

// Arcs that an enclosing loop carries, and arcs whose level mark says they are not carried at the
// loop's level, do not count.
TEST_F(FullCycles, ArcsThatDoNotCount) {
  const std::uint32_t outer_only = dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_less);
  build("@p q = d(i)\n@r d(i + 1) = q\n", block_kind_wrapped_loop, "@t do k = 1, n");
  arc("p", "r", dep_kind_flow, dep_level_bits(1, dep_dir_equal) | dep_level_bits(2, dep_dir_equal));
  arc("r", "p", dep_kind_flow, outer_only);
  run();
  EXPECT_EQ(state("p"), stmt_state_cycle_free);
  dep_release_arcs();
  build("@p q = d(i)\n@r d(i + 1) = q\n");
  arc("p", "r", dep_kind_flow, dep_level_bits(1, dep_dir_equal));
  dependence_arc* back = arc("r", "p", dep_kind_flow, carried);
  back->kind_state |= dep_level_mark(1);
  run();
  EXPECT_EQ(state("p"), stmt_state_cycle_free);
  EXPECT_EQ(state("r"), stmt_state_cycle_free);
}

// The recognition itself: the read must not be the written reference, reads and other writes
// free of the loop, at most ten of each.
TEST_F(FullCycles, RecurrenceRecognition) {
  // x(i) = x(i - 1) + 1 reads the index: no recurrence here.
  build("@s x(i) = x(i - 1) + 1\n");
  arc("s", "s", dep_kind_flow, carried, target("s"), first_read("s"));
  full_recurrence_record* record = nullptr;
  int32_t code = 0;
  EXPECT_EQ(full_try_recurrence(item("s"), &tree_, loop_, code, record, false), full_recurrence_none);
  dep_release_arcs();
  // The read is the written reference itself.
  build("@s x = x + c(i)\n");
  arc("s", "s", dep_kind_flow, carried, target("s"), target("s"));
  EXPECT_EQ(full_try_recurrence(item("s"), &tree_, loop_, code, record, false), full_recurrence_none);
  dep_release_arcs();
  // Other writes: ten free ones are accepted, an eleventh is not.
  for (int32_t others : {10, 11}) {
    std::string body = "@s x = x";
    for (int32_t k = 1; k <= others; ++k) body += " + b(" + std::to_string(k) + ")";
    build(body + "\n");
    std::vector<expression_node*> terms;
    for (expression_node* v = unit_["s"]->stmt_expression->right_node(); v->type_of_operation == op_add;
         v = v->left_node())
      terms.push_back(v->right_node());
    ASSERT_EQ(static_cast<int32_t>(terms.size()), others);
    for (expression_node* t : terms) arc("s", "s", dep_kind_output, carried, t, t);
    update_arcs("s");
    EXPECT_EQ(full_try_recurrence(item("s"), &tree_, loop_, code, record, false), others == 10 ? 11 : 5) << others;
    dep_release_arcs();
  }
  // Several reads need the self-cycles-only flag.
  build("@s x = x + x + c(i)\n");
  expression_node* second = unit_["s"]->stmt_expression->right_node()->left_node()->right_node();
  ASSERT_EQ(second->type_of_operation, op_ref_use);
  update_arcs("s");
  arc("s", "s", dep_kind_flow, carried, target("s"), second);
  EXPECT_EQ(full_try_recurrence(item("s"), &tree_, loop_, code, record, false), full_recurrence_none);
  EXPECT_EQ(full_try_recurrence(item("s"), &tree_, loop_, code, record, true), 11);
  // A kind other than flow, anti and output.
  arc("s", "s", dep_kind_control, carried);
  EXPECT_EQ(full_try_recurrence(item("s"), &tree_, loop_, code, record, true), full_recurrence_none);
}

// The check over a component of several statements, which no phase runs.
TEST_F(FullCycles, AComponentOfRecurrences) {
  build("@s x = x + c(i)\n@t y = y + c(i)\n@u z = c(i)\n");
  update_arcs("s");
  update_arcs("t");
  EXPECT_EQ(full_recurrence_component({item("s"), item("t")}, &tree_, loop_, false), 11);
  EXPECT_EQ(full_recurrence_component({item("s"), item("u")}, &tree_, loop_, false), full_recurrence_none);
  const int32_t index_reductions[] = {22, 25, 30, 33, 35, 36, 45, 48, 51, 54, 56, 57};
  for (int32_t c : index_reductions) EXPECT_TRUE(full_recurrence_is_index_reduction(c)) << c;
  for (int32_t c : {11, 12, 13, 14, 26, 29, 34, 55}) EXPECT_FALSE(full_recurrence_is_index_reduction(c)) << c;
}

}  // namespace
}  // namespace lor
