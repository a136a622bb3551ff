// The cycle breaker over small IR-built nests with their arcs: the candidates, tests A to E in
// order, the reasons and the question word, and the cycle step of the loop engine asking it.
#include "parallel/cycle_breaking.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir_analysis/loop_records.hpp"
#include "parallel/full_cycles.hpp"
#include "parallel/full_recurrence.hpp"
#include "parallel/full_tests.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/questions.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

const std::uint32_t carried1 = dep_level_bits(1, dep_dir_less);
const std::uint32_t carried2 = dep_level_bits(1, dep_dir_equal) | dep_level_bits(2, dep_dir_less);

class CycleBreaking : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
    full_tests_module_init();
    full_recurrence_module_init();
    reduction_class_tables_init();
    saved_ = switch_block;
  }
  void TearDown() override {
    dep_release_arcs();
    switch_block = saved_;
  }
  // The text in the loop @o (do i), or in @o inside @t (do j) when `two` is set; the graph over
  // the outermost loop with its atoms and index forms.
  void build(const std::string& body, bool two = false) {
    const std::string text = two ? "@t do j = 1, n\n@o do i = 1, n\n" + body + "enddo\nenddo\n"
                                 : "@o do i = 1, n\n" + body + "enddo\n";
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop});
    block_record* region = two ? unit_.loops["t"] : unit_.loops["o"];
    graph_.emplace(region);
    dep_collect_atoms(false, false);
    indexexpr_create_all();
    tree_ = loop_nest_tree{};
    full_number_loops(region, &tree_);
    inner_ = full_loop_number(unit_.loops["o"]);
    outer_ = two ? full_loop_number(unit_.loops["t"]) : inner_;
  }
  int32_t item(const std::string& tag) { return test::fixture_graph::item(unit_[tag]); }
  expression_node* target(const std::string& tag) { return unit_[tag]->stmt_expression->left_node(); }
  expression_node* value(const std::string& tag) { return unit_[tag]->stmt_expression->right_node(); }
  dependence_arc* arc(const std::string& from, const std::string& to, std::uint32_t kind, std::uint32_t dirs,
                      expression_node* source_ref = nullptr, expression_node* sink_ref = nullptr) {
    return graph_->arc(item(from), item(to), kind, dirs, source_ref, sink_ref);
  }
  // The cycle of the tagged statements in ring order, as the cycle step leaves it.
  void ring(const std::vector<std::string>& tags) {
    nodes_.assign(static_cast<std::size_t>(dep_item_count() + 1), full_cycle_node{});
    for (int32_t s = 1; s <= dep_item_count(); ++s) dep_item(s)->cycle_node = &nodes_[static_cast<std::size_t>(s)];
    if (tags.size() > 1)
      for (std::size_t k = 0; k < tags.size(); ++k) nodes_[item(tags[k])].next = item(tags[(k + 1) % tags.size()]);
    head_ = item(tags.front());
  }
  bool brk(int32_t& code, int32_t& question) { return dep_break_cycles(head_, question, &tree_, inner_, outer_, code); }
  bool brk(int32_t& code) {
    int32_t q = 0;
    return brk(code, q);
  }

  switch_block_type saved_;
  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
  loop_nest_tree tree_;
  int32_t inner_ = 0, outer_ = 0, head_ = 0;
  std::vector<full_cycle_node> nodes_;
};

// The cases of the tests that look at one statement's assignment and its arcs.
TEST_F(CycleBreaking, TheTestsInOrder) {
  struct {
    const char* name;
    std::string body;
    bool two;                  // two loops in the range
    std::uint32_t kind;        // of the self arc
    bool single;               // the single-statement switch
    bool broken;
    int32_t code;
  } cases[] = {
      // A: identical stores over every index of the range.
      {"a(i, j) = c over both loops", "@s a(i, j) = 3\n", true, dep_kind_output, false, true, 5},
      {"a(i) = c over two loops", "@s a(i) = 3\n", true, dep_kind_output, false, false, 5},
      {"a(i) = v, v written in the loop", "@s a(i) = v\n@v v = b(i)\n", false, dep_kind_output, false, false, 5},
      {"a(i) = c + m, m invariant", "@s a(i) = 3 + m\n", false, dep_kind_output, false, true, 5},
      // C: a self copy with invariant subscripts.
      {"a(i) = a(k), k not written", "@s a(i) = a(k)\n", false, dep_kind_flow, false, true, 5},
      {"a(i) = a(k), k written", "@s a(i) = a(k)\n@k k = b(i)\n", false, dep_kind_flow, false, false, 5},
      {"a(i) = (a(k))", "@s a(i) = (a(k))\n", false, dep_kind_flow, false, true, 5},
      {"a(i) = b(k)", "@s a(i) = b(k)\n", false, dep_kind_flow, false, false, 5},
      // D: a lone statement, under its switch.
      {"s = b(i)", "@s s = b(i)\n", false, dep_kind_output, true, true, 10},
      {"s = b(i), switch off", "@s s = b(i)\n", false, dep_kind_output, false, false, 5},
      {"s = s + b(i)", "@s s = s + b(i)\n", false, dep_kind_flow, true, false, 5},
  };
  for (const auto& c : cases) {
    build(c.body, c.two);
    switch_block.single_statement_switch = c.single ? 1 : 0;
    arc("s", "s", c.kind, c.two ? carried2 : carried1, target("s"), target("s"));
    ring({"s"});
    int32_t code = 0;
    EXPECT_EQ(brk(code), c.broken) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    dep_release_arcs();
  }
}

// Test D on a store through an index array in a one-loop range: ix(i) and ix(i + m) with m
// invariant break (reason 5) when the concurrency switch is off; ix(i + k) with k written in the
// loop does not; with the concurrency switch on the oracle must show the elements never repeat.
TEST_F(CycleBreaking, AStoreThroughAnIndexArray) {
  struct {
    const char* name;
    std::string body;
    bool concurrent;
    bool broken;
  } cases[] = {
      {"a(ix(i)) = b(i)", "@s a(ix(i)) = b(i)\n", false, true},
      {"a(ix(i + m)) = b(i)", "@s a(ix(i + m)) = b(i)\n", false, true},
      {"a(ix(i + k)) = b(i), k written", "@s a(ix(i + k)) = b(i)\n@k k = b(i)\n", false, false},
      {"a(ix(i)) = b(i), concurrent", "@s a(ix(i)) = b(i)\n", true, false},
      {"a(i, ix(i)) = b(i): two levels", "@s a(i, ix(i)) = b(i)\n", false, false},
  };
  for (const auto& c : cases) {
    build(c.body);
    switch_block.single_statement_switch = 1;
    switch_block.concurrent_mode = c.concurrent ? 1 : 0;
    arc("s", "s", dep_kind_output, carried1, target("s"), target("s"));
    ring({"s"});
    int32_t code = 0;
    EXPECT_EQ(brk(code), c.broken) << c.name;
    EXPECT_EQ(code, 5) << c.name;
    dep_release_arcs();
  }
}

// With the concurrency switch on, an index array whose elements the assertions say never repeat
// (property 2) lets test D break the cycle.
TEST_F(CycleBreaking, AnIndexArrayThatNeverRepeats) {
  build("@s a(ix(i)) = b(i)\n");
  assertdb_module_init();
  assertdb_unit_start();
  asksym_module_init();
  assertdb_add_property(unit_.symbol("ix"), 2, unit_.loops["o"]);
  switch_block.single_statement_switch = 1;
  switch_block.concurrent_mode = 1;
  arc("s", "s", dep_kind_output, carried1, target("s"), target("s"));
  ring({"s"});
  int32_t code = 0;
  EXPECT_TRUE(brk(code));
  EXPECT_EQ(code, 5);
  asksym_module_reset();
  assertdb_module_reset();
}

// Candidates: arcs an enclosing loop carries, and backward arcs that no loop of the range carries
// (not "<", or marked), are none; without candidates nothing breaks.
TEST_F(CycleBreaking, CandidatesAndDissolving) {
  build("@s a(i, j) = 3\n@u a(i, j) = 3\n", true);
  arc("s", "u", dep_kind_output, carried2);
  dependence_arc* back = arc("u", "s", dep_kind_output, dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_equal));
  ring({"s", "u"});
  int32_t code = 0;
  // Only the outer loop j carries the backward arc: with the range the inner loop alone it is no
  // candidate, and s -> t alone is: test A breaks it.
  outer_ = inner_;
  EXPECT_TRUE(brk(code));
  EXPECT_EQ(nodes_[item("s")].next, 0);
  EXPECT_EQ(nodes_[item("u")].next, 0);
  // A cycle whose only arc an enclosing loop carries has no candidate.
  dep_release_arcs();
  build("@s a(i, j) = 3\n@u a(i, j) = 3\n", true);
  back = arc("u", "s", dep_kind_output, dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_equal));
  ring({"s", "u"});
  outer_ = inner_;
  EXPECT_FALSE(brk(code));
  EXPECT_EQ(nodes_[item("s")].next, item("u"));
  EXPECT_TRUE(cycle_contains_item(item("u")));
  EXPECT_FALSE(cycle_contains_item(item("u") + 1));
  // A marked backward arc at the loop's level is no candidate either.
  dep_release_arcs();
  build("@s a(i) = 3\n@u a(i) = 3\n");
  back = arc("u", "s", dep_kind_output, carried1);
  back->kind_state |= dep_level_mark(1);
  ring({"s", "u"});
  EXPECT_FALSE(brk(code));
  // Different stored values: test A fails.
  dep_release_arcs();
  build("@s a(i) = 3\n@u a(i) = 4\n");
  arc("u", "s", dep_kind_output, carried1);
  ring({"s", "u"});
  EXPECT_FALSE(brk(code));
  EXPECT_EQ(breakcycle_constant_test(nullptr), true);
}

// Test B: every candidate starts at a reference to the symbol that carries property 4 where the
// newest one starts; a candidate from another symbol, or no property, fails.
TEST_F(CycleBreaking, AnAssertedSymbol) {
  for (int variant = 0; variant < 3; ++variant) {
    build("@s a(i + m) = a(i) + b(i)\n");
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    if (variant != 1) assertdb_add_property(unit_.symbol("a"), 4, unit_.loops["o"]);
    expression_node* read_b = value("s")->right_node();
    if (variant == 2) arc("s", "s", dep_kind_anti, carried1, read_b, target("s"));
    arc("s", "s", dep_kind_flow, carried1, target("s"), value("s")->left_node());
    ring({"s"});
    int32_t code = 0;
    EXPECT_EQ(brk(code), variant == 0) << variant;
    asksym_module_reset();
    assertdb_module_reset();
    dep_release_arcs();
  }
}

// Test E: a question on the one candidate arc breaks the cycle; more than ten candidates or a
// question word already set do not try it.
TEST_F(CycleBreaking, RunTimeQuestions) {
  questions_module_init();
  auto question_for = [](int32_t level) {
    questions_begin_nest(level);
    questions_set_direction(dep_dir_less);
    questions_add_scalar_const(1, op_gt, 0);
    questions_end_nest();
    return questions_group_list();
  };
  build("@s a(i + m) = a(i) + 1\n");
  switch_block.two_version_switch = 1;
  switch_block.single_statement_switch = 1;
  dependence_arc* a = arc("s", "s", dep_kind_flow, carried1, target("s"), value("s"));
  a->question = question_for(1);
  ASSERT_GT(a->question, 0);
  ring({"s"});
  int32_t code = 0, question = 0;
  EXPECT_TRUE(brk(code, question));
  EXPECT_NE(question, 0);
  EXPECT_EQ(code, 5);
  // A non-zero question word: test E is not tried.
  ring({"s"});
  int32_t set = 7;
  EXPECT_FALSE(brk(code, set));
  EXPECT_EQ(set, 7);
  // Two members: the question of the backward arc leaves no cycle; the word is the list's number.
  dep_release_arcs();
  build("@s a(i + m) = b(i)\n@u b(i + 1) = a(i)\n");
  arc("s", "u", dep_kind_flow, carried1);
  arc("u", "s", dep_kind_flow, carried1)->question = question_for(1);
  ring({"s", "u"});
  question = 0;
  EXPECT_TRUE(brk(code, question));
  EXPECT_GT(question, 0);
  // Members with no cycle among their arcs even without the test (joined by their IF construct):
  // the word is negated.
  dep_release_arcs();
  build("@s a(i + m) = b(i)\n@u b(i + 1) = a(i)\n");
  arc("s", "u", dep_kind_flow, carried1)->question = question_for(1);
  arc("s", "u", dep_kind_anti, carried1);
  ring({"s", "u"});
  question = 0;
  EXPECT_TRUE(brk(code, question));
  EXPECT_LT(question, 0);
  // Eleven candidates: no question.
  dep_release_arcs();
  build("@s a(i + m) = a(i) + 1\n");
  for (int k = 0; k < 11; ++k) arc("s", "s", dep_kind_flow, carried1, target("s"), value("s"))->question = question_for(1);
  ring({"s"});
  question = 0;
  EXPECT_FALSE(brk(code, question));
  EXPECT_EQ(question, 0);
  questions_module_reset();
}

// The engine's cycle step asks the breaker: the scalar's statement gets state 10, a broken
// identical-store cycle is free of cycles, an unbroken one stays pending.
TEST_F(CycleBreaking, TheCycleStepAsksTheBreaker) {
  build("@s s = b(i)\n@a a(i + m) = 3\n@p q = d(i)\n@r d(i + 1) = q\n");
  switch_block.single_statement_switch = 1;
  full_recurrence_settings().recurrences = false;
  arc("s", "s", dep_kind_output, carried1, target("s"), target("s"));
  arc("a", "a", dep_kind_output, carried1, target("a"), target("a"));
  arc("p", "r", dep_kind_flow, dep_level_bits(1, dep_dir_equal));
  arc("r", "p", dep_kind_flow, carried1);
  full_stmt_states states;
  states.make(1, dep_item_count());
  int32_t first = 0, last = 0;
  full_cycles(&tree_, inner_, states, first, last);
  EXPECT_EQ(states[item("s")].code, stmt_state_cycle_broken);
  EXPECT_EQ(states[item("a")].code, stmt_state_cycle_free);
  EXPECT_EQ(states[item("p")].code, stmt_state_pending);
  EXPECT_EQ(states[item("r")].code, stmt_state_pending);
  full_recurrence_settings().recurrences = true;
}

}  // namespace
}  // namespace lor
