// Concurrentization of one ordering over IR-built loops with their arcs: the price of
// synchronization (the 20 % example, the 100 % case), the group table and its compaction, the
// redundancy search and the dominance test, ignorable sinks, the not-concurrent mark, the
// switches, disqualified loops and reductions.
#include "parallel/concurrentize.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "parallel/full_tests.hpp"
#include "foundation/switch_block.hpp"
#include "symbolic/questions.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

const std::uint32_t carried_at_one = dep_level_bits(1, dep_dir_less);

class Concurrentize : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
    full_tests_module_init();
  }
  void TearDown() override { dep_release_arcs(); }
  // The loop @o (inside @t when `outer` is given) around the body; every loop a concurrent
  // candidate with threshold 70; dominators computed unless asked otherwise.
  void build(const std::string& body, const std::string& outer = "", bool dominators = true) {
    const bool nested = !outer.empty();
    unit_ = test::build_unit((nested ? outer + "\n" : "") + "@o do i = 1, n\n" + body + "enddo\n" +
                                 (nested ? "enddo\n" : ""),
                             test::builder_options{block_kind_wrapped_loop});
    region_ = nested ? unit_.loops["t"] : unit_.loops["o"];
    for (auto& [tag, loop] : unit_.loops) {
      loop->block_flags |= block_flag_concurrent_candidate;
      loop->cthreshold = 70;
    }
    graph_.emplace(region_);
    indexexpr_create_all();
    tree_ = loop_nest_tree{};
    full_number_loops(region_, &tree_);
    last_ = tree_.entry(1).last_stmt;
    full_nest_arrays_make(arrays_, last_, tree_.count);
    // The initial states of the nest's statements, a jump target reached from a jump serial.
    for (int32_t s = 1; s <= last_; ++s) {
      const statement_record* stmt = dep_item(s)->item_statement;
      bool jumped_to = false;
      for (int32_t k = 0; k < stmt->flow_pred_count; ++k)
        if (stmt->flow_preds[k]->type_of_statement == stmt_kind_goto) jumped_to = true;
      arrays_.states[s].code = stmt_state_of_kind(stmt->type_of_statement, jumped_to, stmt_state_pending);
      if (stmt->type_of_statement == stmt_kind_target && jumped_to) arrays_.states[s].code = stmt_state_serial;
    }
    structexp_expand_reference(arrays_.states, arrays_.owners, &tree_);
    dataflow_module_init();
    if (dominators) {
      ASSERT_TRUE(dataflow_compute_dominators(false));
    }
  }
  void run() {
    concurrentize(arrays_.states, arrays_.owners, arrays_.loop_cells, tree_.count, tree_.entry(1).first_stmt, last_, 0);
  }
  int32_t item(const std::string& tag) { return test::fixture_graph::item(unit_[tag]); }
  int32_t loop(const std::string& tag) { return full_loop_number(unit_.loops[tag]); }
  const full_loop_cell& cell(const std::string& tag) { return arrays_.loop_cells[loop(tag)]; }
  expression_node* target(const std::string& tag) { return unit_[tag]->stmt_expression->left_node(); }
  expression_node* value(const std::string& tag) { return unit_[tag]->stmt_expression->right_node(); }
  dependence_arc* arc(const std::string& from, const std::string& to, std::uint32_t kind = dep_kind_flow,
                      std::uint32_t dirs = carried_at_one, expression_node* source_ref = nullptr,
                      expression_node* sink_ref = nullptr) {
    return graph_->arc(item(from), item(to), kind, dirs, source_ref, sink_ref);
  }
  // The flow arc from the target of one statement to the whole value of another.
  dependence_arc* flow(const std::string& from, const std::string& to) {
    return arc(from, to, dep_kind_flow, carried_at_one, target(from), value(to));
  }
  // Ten statements; s1 reads b(i - d), which `writer` writes.
  std::string ten_statements(const std::string& writer, int32_t d = 1) {
    std::string body = "@s1 a(i) = b(i - " + std::to_string(d) + ")\n";
    for (int32_t k = 2; k <= 10; ++k)
      body += "@s" + std::to_string(k) + " " + (("s" + std::to_string(k)) == writer ? std::string("b") : "c" + std::to_string(k)) +
              "(i) = 0\n";
    return body;
  }

  test::ir_unit unit_;
  block_record* region_ = nullptr;
  std::optional<test::fixture_graph> graph_;
  loop_nest_tree tree_;
  full_nest_arrays arrays_;
  int32_t last_ = 0;
};

// A distance-1 flow dependence from the second statement to the first of ten serializes two of
// them: 20 %, one group, one request on the second statement's cell, concurrent.
TEST_F(Concurrentize, TheTwentyPercentExample) {
  build(ten_statements("s2"));
  dependence_arc* a = flow("s2", "s1");
  EXPECT_EQ(concurrentize_dist(a, unit_.loops["o"]), 1);
  run();
  EXPECT_EQ(cell("o").sync_groups, 1);
  EXPECT_EQ(cell("o").worst_serialized, 2);
  const concurrent_loop_cell* c = concurrent_cells_of(arrays_.states[item("s2")]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->loop, unit_.loops["o"]);
  EXPECT_EQ(c->expand_scalars, 0);
  EXPECT_EQ(c->next, nullptr);
  ASSERT_NE(c->requests, nullptr);
  EXPECT_EQ(c->requests->distance, 1);
  EXPECT_EQ(c->requests->arc, a);
  EXPECT_EQ(c->requests->next, nullptr);
  EXPECT_EQ(concurrent_cells_of(arrays_.states[item("s1")]), nullptr);
}

// From the last statement to the first: every statement serialized (100 %). The arc is refused
// and the loop stays serial without a reason code.
TEST_F(Concurrentize, AHundredPercentIsRefusedWithoutReason) {
  build(ten_statements("s10"));
  flow("s10", "s1");
  run();
  EXPECT_EQ(cell("o").sync_groups, -1);
  EXPECT_LT(unit_.loops["o"]->orig_loop->concurrent_reason, 3);
  for (int32_t s = 1; s <= last_; ++s) EXPECT_EQ(arrays_.states[s].loop_cells, nullptr);
  // A higher threshold takes it; the loop's flag takes every carried_at_one arc without synchronization.
  unit_.loops["o"]->cthreshold = 100;
  run();
  EXPECT_EQ(cell("o").sync_groups, 1);
  unit_.loops["o"]->cthreshold = 70;
  unit_.loops["o"]->block_flags2 |= block_flag2_carried_unsynchronized;
  run();
  EXPECT_EQ(cell("o").sync_groups, 0);
}

// Without a dominator table the redundancy test of two groups fails: the loop is refused with reason 28
// ("Dependences require too much synchronization.").
TEST_F(Concurrentize, WithoutDominatorsGroupsCostReason28) {
  build("@s1 a(i) = b(i - 1)\n@s2 b(i) = 0\n@s3 c(i) = c(i - 1)\n@s4 d(i) = 0\n", "", false);
  flow("s2", "s1");
  flow("s3", "s3");
  run();
  EXPECT_EQ(cell("o").sync_groups, -1);
  EXPECT_EQ(unit_.loops["o"]->orig_loop->concurrent_reason, 28);
  EXPECT_TRUE(concurrentize_dominance_failed());
}

// A forward dependence with a distance serializes nothing; one without a distance serializes its
// source alone.
TEST_F(Concurrentize, ForwardDependences) {
  build("@s1 b(i) = 0\n@s2 a(i) = b(i - 1)\n@s3 c(i) = 0\n");
  flow("s1", "s2");
  run();
  EXPECT_EQ(cell("o").sync_groups, 1);
  EXPECT_EQ(cell("o").worst_serialized, -2);
  dep_release_arcs();
  build("@s1 b(i) = 0\n@s2 a(i) = d(m)\n@s3 c(i) = 0\n");
  dependence_arc* a = arc("s1", "s2");  // no references: no distance
  EXPECT_EQ(concurrentize_dist(a, unit_.loops["o"]), 0);
  run();
  EXPECT_EQ(cell("o").sync_groups, 1);
  EXPECT_EQ(cell("o").worst_serialized, 1);
  const concurrent_loop_cell* c = concurrent_cells_of(arrays_.states[item("s1")]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->requests->distance, -1);
}

// A loop whose carried_at_one arcs all end in ignorable statements runs concurrently without groups.
TEST_F(Concurrentize, IgnorableSinks) {
  struct {
    const char* name;
    const char* value;  // what s2 assigns to k
    std::uint32_t flags;
    int32_t code;
    int32_t groups;
  } cases[] = {
      {"an induction update", "k + 1", stmt_flag_induction_update, stmt_state_pending, 0},
      {"a definition placed by substitution", "m + 1", stmt_flag_fwdsub_definition, stmt_state_pending, 0},
      {"one that reads its own variable", "k + 1", stmt_flag_fwdsub_definition, stmt_state_pending, 1},
      {"a serial sink", "m + 1", 0, stmt_state_serial, 0},
      {"a broken cycle", "m + 1", 0, stmt_state_cycle_broken, 0},
      {"an ordinary sink", "m + 1", 0, stmt_state_pending, 1},
  };
  for (const auto& c : cases) {
    build(std::string("@s1 a(i) = k\n@s2 k = ") + c.value + "\n");
    unit_["s2"]->stmt_flags |= c.flags;
    arrays_.states[item("s2")].code = c.code;
    arc("s1", "s2", dep_kind_anti);
    run();
    EXPECT_EQ(cell("o").sync_groups, c.groups) << c.name;
    EXPECT_EQ(concurrent_cells_of(arrays_.states[item("s1")]) != nullptr, c.groups > 0) << c.name;
    dep_release_arcs();
  }
}

TEST_F(Concurrentize, TheNotConcurrentMark) {
  build("@s a(i) = 0\n@g goto 10\n10:\n@u b(i) = 0\n");
  unit_["s"]->stmt_flags |= stmt_flag_not_concurrent;
  run();
  EXPECT_EQ(cell("o").sync_groups, -1);
  unit_["s"]->stmt_flags &= ~stmt_flag_not_concurrent;
  // A jump that stays inside the nest does not hold the loop back.
  unit_["g"]->stmt_flags |= stmt_flag_not_concurrent;
  run();
  EXPECT_EQ(cell("o").sync_groups, 0);
  // A loop without the concurrentize mark stays serial.
  unit_.loops["o"]->block_flags &= ~block_flag_concurrent_candidate;
  run();
  EXPECT_EQ(cell("o").sync_groups, -1);
}

TEST_F(Concurrentize, NestedLoopsAndTheSwitches) {
  struct {
    const char* name;
    bool nested, outer_only;
    int32_t outer, inner;
  } cases[] = {
      {"nested concurrency", true, false, 0, 0},
      {"no nested concurrency", false, false, 0, -1},
      {"outer loops only", true, true, 0, -1},
  };
  for (const auto& c : cases) {
    build("@s a(i, k) = 0\n", "@t do k = 1, n");
    concurrentize_settings().nested_concurrency = c.nested;
    concurrentize_settings().concurrent_outer_only = c.outer_only;
    run();
    EXPECT_EQ(cell("t").sync_groups, c.outer) << c.name;
    EXPECT_EQ(cell("o").sync_groups, c.inner) << c.name;
    dep_release_arcs();
  }
  // An arc the outer loop carries does not hold the inner loop back, and refuses the outer one.
  concurrentize_settings() = concurrentize_switches{};
  build("@s a(i, k) = a(i, k - 1)\n", "@t do k = 1, n");
  arc("s", "s", dep_kind_flow, dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_equal));
  run();
  EXPECT_EQ(cell("t").sync_groups, -1);
  EXPECT_EQ(cell("o").sync_groups, 0);
}

// A loop that holds a statement at another level in another tree is disqualified, and so is every
// loop inside it on that statement's path.
TEST_F(Concurrentize, LoopsAtTwoLevelsAreDisqualified) {
  build("@s a(i, k) = 0\n@u b(i, k) = 0\n", "@t do k = 1, n");
  // A second tree with the two loops exchanged, as the order search makes them.
  loop_nest_tree swapped = tree_;
  std::swap(swapped.entry(1).loop, swapped.entry(2).loop);
  arrays_.owners[item("u")] = {&swapped, 2};
  run();
  EXPECT_EQ(cell("t").sync_groups, -1);
  EXPECT_EQ(cell("o").sync_groups, -1);
}

// The eleventh group first compacts the table to the needed groups: with a redundant group among
// the ten there is room again; without one the arc, and the loop, are refused.
TEST_F(Concurrentize, TheEleventhGroupCompacts) {
  for (bool redundant : {true, false}) {
    // s1 -> s2 -> s3 at distance 1 each, and s1 -> s3 at distance 2 (implied by the two, when
    // s3 reads x(i - 2)); then eight statements with recurrences of distance 1.
    std::string body = "@s1 x(i) = 0\n@s2 y(i) = x(i - 1)\n@s3 z(i) = y(i - 1) + x(i - " +
                       std::string(redundant ? "2" : "3") + ")\n";
    for (int32_t k = 4; k <= 11; ++k) body += "@s" + std::to_string(k) + " w" + std::to_string(k) + "(i) = w" +
                                                 std::to_string(k) + "(i - 1)\n";
    build(body);
    expression_node* s3_value = value("s3");
    arc("s1", "s2", dep_kind_flow, carried_at_one, target("s1"), value("s2"));
    arc("s2", "s3", dep_kind_flow, carried_at_one, target("s2"), s3_value->left_node());
    arc("s1", "s3", dep_kind_flow, carried_at_one, target("s1"), s3_value->right_node());
    for (int32_t k = 4; k <= 11; ++k) {
      const std::string s = "s" + std::to_string(k);
      arc(s, s, dep_kind_flow, carried_at_one, target(s), value(s));
    }
    run();
    EXPECT_EQ(cell("o").sync_groups, redundant ? 10 : -1) << (redundant ? "redundant" : "all needed");
    dep_release_arcs();
  }
}

// A group is redundant when a chain of groups adds up to its distance exactly; a group without
// a distance neither is redundant nor links a chain (with -1 counted as a distance the chain
// s2 (-1) s3 (+3) would claim to imply distance 2, which it does not).
TEST_F(Concurrentize, RedundantGroups) {
  build("@s1 a(i) = 0\n@s2 b(i) = 0\n@s3 c(i) = 0\n@s4 d(i) = 0\n@s5 e(i) = 0\n");
  const int32_t s1 = item("s1"), s2 = item("s2"), s3 = item("s3"), s4 = item("s4"), s5 = item("s5");
  std::vector<sync_group> groups = {{s1, s3, 2, true, nullptr}, {s1, s2, 1, true, nullptr}, {s2, s3, 1, true, nullptr}};
  EXPECT_TRUE(concurrentize_mark_redundant(groups));
  EXPECT_FALSE(groups[0].needed);
  EXPECT_TRUE(groups[1].needed);
  EXPECT_TRUE(groups[2].needed);
  groups = {{s1, s5, 2, true, nullptr}, {s2, s3, -1, true, nullptr}, {s3, s4, 3, true, nullptr}};
  EXPECT_TRUE(concurrentize_mark_redundant(groups));
  EXPECT_TRUE(groups[0].needed);
  // Distances that overshoot, and a chain that ends after the target, imply nothing.
  groups = {{s1, s3, 2, true, nullptr}, {s1, s2, 3, true, nullptr}, {s2, s4, 2, true, nullptr}};
  EXPECT_TRUE(concurrentize_mark_redundant(groups));
  EXPECT_TRUE(groups[0].needed);
}

TEST_F(Concurrentize, Dominance) {
  build("@a a(i) = 0\n@f if (x > 0) then\n@s b(i) = 0\nendif\n@u c(i) = 0\n");
  EXPECT_TRUE(reducerules_dominate(item("a"), item("a")));
  EXPECT_TRUE(reducerules_dominate(item("a"), item("u")));
  EXPECT_TRUE(reducerules_dominate(item("f"), item("s")));
  EXPECT_FALSE(reducerules_dominate(item("s"), item("u")));
  EXPECT_FALSE(concurrentize_dominance_failed());
  dataflow_module_init();
  EXPECT_FALSE(reducerules_dominate(item("a"), item("u")));
  EXPECT_TRUE(concurrentize_dominance_failed());
}

// A reduction statement whose reduction may run in parallel: its arcs marked REDUCTION do not
// hold the loop back, and it gets an expand-scalars mark. The non-serial test sees no reduction
// until recognition installs its facts, so the loop stays serial then.
expression_node* summed = nullptr;
nonserial_reduction_facts sum_everywhere(int32_t) { return {dep_level_bits(1, dep_dir_less), summed}; }

TEST_F(Concurrentize, Reductions) {
  for (bool facts : {false, true}) {
    build("@s x = x + a(i)\n@u b(i) = 0\n");
    unit_.loops["o"]->cthreshold = 40;  // synchronizing the sum would cost half the body
    const int32_t s = item("s");
    summed = target("s");
    for (std::uint32_t kind : {dep_kind_flow, dep_kind_anti, dep_kind_output})
      arc("s", "s", kind, carried_at_one)->kind_state |= dep_state_reduction;
    blockconv_alloc_arrays(dep_item_count());
    blockconv().tables.reduction_class[static_cast<std::size_t>(s)] = 11;
    nonserial_set_reduction_source(facts ? &sum_everywhere : nullptr);
    run();
    EXPECT_EQ(cell("o").sync_groups, facts ? 0 : -1) << (facts ? "with" : "without") << " the facts";
    const concurrent_loop_cell* c = concurrent_cells_of(arrays_.states[s]);
    if (facts) {
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->expand_scalars, 1);
      EXPECT_EQ(c->loop, unit_.loops["o"]);
    } else {
      EXPECT_EQ(c, nullptr);
    }
    // A loop refused after the mark was made leaves no mark behind.
    unit_["u"]->stmt_flags |= stmt_flag_not_concurrent;
    run();
    EXPECT_EQ(cell("o").sync_groups, -1);
    EXPECT_EQ(concurrent_cells_of(arrays_.states[s]), nullptr);
    nonserial_set_reduction_source(nullptr);
    blockconv_release();
    dep_release_arcs();
  }
}

// Two sums of one reduction group: recognition breaks the arcs between them. Into elements of one
// array, `a(i) = a(i) + 1` and `a(i + 1) = a(i + 1) + 1`, the loop takes no parallel form of the
// sums (the non-serial test sees no reduction), so the broken arcs are dependences again: two
// processors would update a(i + 1) at once, and the loop stays serial. Into one scalar whose
// parallel form the loop takes, `x = x + a(i)` and `x = x + b(i)`, it runs concurrently.
nonserial_reduction_facts sum_of_each(int32_t s) {
  return {dep_level_bits(1, dep_dir_less), dep_item(s)->item_statement->stmt_expression->left_node()};
}

TEST_F(Concurrentize, ArcsBetweenGroupedReductionsCountUnlessTheReductionRuns) {
  for (bool scalar : {false, true}) {
    build(scalar ? "@s x = x + a(i)\n@u x = x + b(i)\n" : "@s a(i) = a(i) + 1\n@u a(i + 1) = a(i + 1) + 1\n");
    if (scalar)
      for (const char* t : {"s", "u"})
        for (std::uint32_t kind : {dep_kind_flow, dep_kind_anti, dep_kind_output})
          arc(t, t, kind, carried_at_one)->kind_state |= dep_state_reduction;
    for (std::uint32_t kind : {dep_kind_flow, dep_kind_output}) {
      arc("u", "s", kind, carried_at_one)->kind_state |= dep_state_broken;
      if (scalar) arc("s", "u", kind, carried_at_one)->kind_state |= dep_state_broken;
    }
    blockconv_alloc_arrays(dep_item_count());
    for (const char* t : {"s", "u"}) {
      blockconv().tables.reduction_class[static_cast<std::size_t>(item(t))] = 11;
      blockconv().tables.group[static_cast<std::size_t>(item(t))] = 1;
    }
    nonserial_set_reduction_source(scalar ? &sum_of_each : nullptr);
    run();
    EXPECT_EQ(cell("o").sync_groups, scalar ? 0 : -1) << (scalar ? "sums into x" : "sums into elements of a");
    nonserial_set_reduction_source(nullptr);
    blockconv_release();
    dep_release_arcs();
  }
}

// A carried arc that a run-time question can break: with two-version loops allowed it is marked
// broken by the question and the loop runs concurrently under it (the question on its record);
// without, the arc costs the whole body.
TEST_F(Concurrentize, RunTimeQuestionsBreakAnArc) {
  for (bool two_version : {true, false}) {
    build("@s a(i + m) = a(i)\n");
    questions_module_init();
    questions_begin_nest(1);
    questions_set_direction(dep_dir_less | dep_dir_greater);
    questions_add_scalar_const(unit_.symbol("m"), op_eq, 0);
    const int32_t question = questions_group_list();
    questions_end_nest();
    ASSERT_NE(question, 0);
    dependence_arc* a = arc("s", "s", dep_kind_flow, dep_level_bits(1, dep_dir_less | dep_dir_greater));
    a->question = question;
    switch_block.two_version_switch = two_version ? 1 : 0;
    run();
    EXPECT_EQ(cell("o").sync_groups, two_version ? 0 : -1) << two_version;
    EXPECT_EQ((a->kind_state & dep_state_broken_by_question) != 0, two_version);
    EXPECT_EQ(tree_.entry(loop("o")).question != 0, two_version);
    switch_block.two_version_switch = 1;
    dep_release_arcs();
  }
}

// The statement order comes from the first version's links of the states; the second version's
// links, and links that point outside the states, take no part.
TEST_F(Concurrentize, TheOrderOfTheFirstVersion) {
  struct {
    const char* name;
    bool reordered;  // the first version puts s2 before s1
    int32_t beyond;  // a second-version link, or a first-version link out of the states
    int32_t worst;
  } cases[] = {
      {"the statements' own order", false, 0, 1},
      {"s2 before s1", true, 0, 2},
      {"s2 before s1, a second version far away", true, 999999, 2},
      {"a first-version link out of the states", true, -1, 2},
  };
  for (const auto& c : cases) {
    build("@s1 a(i) = 0\n@s2 b(i) = 0\n@s3 c(i) = 0\n");
    const int32_t s1 = item("s1"), s2 = item("s2"), s3 = item("s3");
    full_stmt_states& st = arrays_.states;
    if (c.reordered) {
      const int32_t second = c.beyond > 0 ? c.beyond : 0;
      st[s2].prev_link = stmt_link_pack(0, second);
      st[s2].next_link = stmt_link_pack(s1, second);
      st[s1].prev_link = stmt_link_pack(s2, second);
      st[s1].next_link = stmt_link_pack(s3, second);
      st[s3].prev_link = stmt_link_pack(s1, second);
      st[s3].next_link = stmt_link_pack(c.beyond < 0 ? 500 : 0, second);
    }
    arc("s1", "s2", dep_kind_anti);  // no distance
    run();
    EXPECT_EQ(cell("o").worst_serialized, c.worst) << c.name;
    dep_release_arcs();
  }
}

TEST(ConcurrentizeFlag, TheFlagModule) {
  EXPECT_FALSE(full_flag_initialised());
  full_flag_init();
  EXPECT_TRUE(full_flag_initialised());
}

}  // namespace
}  // namespace lor
