// The loop records of a nest: pre-order numbering through transparent blocks, the statement
// ranges, the bound-condition trees, the statement groups; the statement-state arrays; the
// non-serial blocks.
#include "ir_analysis/loop_records.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "ir_analysis/stmt_states.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

// A bound tree with loops named by their loop number.
std::string tree_text(const condition_node* t) {
  // A missing tree prints as "nil", which differs from "none", a tree that is there but marked
  // unanalysable.
  if (t == nullptr) return "nil";
  switch (t->kind) {
    case cond_kind_constant: return std::to_string(t->operand1);
    // Every variable prints as v, so the text cannot tell two variables apart.
    case cond_kind_variable: return "v";
    case cond_kind_sum: return "(" + tree_text(t->first()) + "+" + tree_text(t->second()) + ")";
    case cond_kind_difference: return "(" + tree_text(t->first()) + "-" + tree_text(t->second()) + ")";
    case cond_kind_product: return "(" + tree_text(t->first()) + "*" + tree_text(t->second()) + ")";
    // Uses the number stored for the loop, so the loops must be numbered before a tree is printed.
    case cond_kind_loop_value: return "L" + std::to_string(full_loop_number(t->block()));
    case cond_kind_expression: return "ie";
    case cond_kind_unanalysable: return "none";
    default: return "?";
  }
}

// Fixture for tests on loop nests written as tagged text. A test either calls build(), which also
// makes the dependence graph and the index expressions, or sets up just the parts it needs.
class LoopRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
  }
  void TearDown() override { dep_release_arcs(); }
  void build(const std::string& text, const std::string& root) {
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop});
    // The graph is made from the unit's root loop, so the unit has to exist first, and the index
    // expressions are created after both.
    graph_.emplace(unit_.loops[root]);
    indexexpr_create_all();
  }
  int32_t item(const std::string& tag) { return test::fixture_graph::item(unit_[tag]); }
  // One line per record: number level prev/next/parent first-last lower upper.
  std::string dump(const loop_nest_tree& t) {
    std::string out;
    // Records are numbered from 1, which leaves 0 free to mean no sibling or no parent in the
    // printed line.
    for (int32_t n = 1; n <= t.count; ++n) {
      const full_loop_record& r = t.entry(n);
      out += std::to_string(n) + ": L" + std::to_string(r.level) + " p" + std::to_string(r.prev_sibling) + " n" +
             std::to_string(r.next_sibling) + " u" + std::to_string(r.parent) + " " + std::to_string(r.first_stmt) + "-" +
             std::to_string(r.last_stmt) + " " + tree_text(r.lower_bound) + ".." + tree_text(r.upper_bound) + "\n";
    }
    return out;
  }
  test::ir_unit unit_;
  // Declared after unit_, so it is destroyed before the unit whose loop it was built from. It
  // stays empty in tests that do not call build().
  std::optional<test::fixture_graph> graph_;
};

TEST_F(LoopRecords, LoopsAreNumberedInPreOrderThroughOtherBlocks) {
  build(
      "n = n\n"
      "@o do i = 1, n\n"
      "@s1 a(i) = 0\n"
      "@d1 do j = i + 1, n + 1\n"
      "@s2 a(j) = a(i)\n"
      "enddo\n"
      "if (n > 2) then\n"
      "@d2 do k = 1, 10\n"
      "@s3 b(k) = 1\n"
      "enddo\n"
      "endif\n"
      "@d3 do m = 1, 5\n"
      "continue\n"
      "enddo\n"
      "@d4 do m = 1, 2 * n, 2\n"
      "@s4 b(m) = 2\n"
      "enddo\n"
      "enddo\n",
      "o");
  // The count includes the loop that holds only a CONTINUE, so it is 5 although just four records
  // are made.
  EXPECT_EQ(full_count_loops(unit_.loops["o"]), 5);
  loop_nest_tree t;
  full_number_loops(unit_.loops["o"], &t);
  // The loop holding only a CONTINUE takes no number; the loop inside the IF is a child of loop 1
  // at level 2, between its siblings.
  const std::string s1 = std::to_string(item("s1")), s2 = std::to_string(item("s2")), s3 = std::to_string(item("s3")),
                    s4 = std::to_string(item("s4"));
  // Record 2 is the j loop: its lower bound i + 1 prints as (L1+1) because i is the index of loop
  // 1, and n + 1 prints as (v+1). Loop 1 spans s1 to s4, covering the statements of its children.
  // The step of the last loop is not part of the line and is tested below.
  EXPECT_EQ(dump(t), "1: L1 p0 n0 u0 " + s1 + "-" + s4 + " 1..v\n" +
                         "2: L2 p0 n3 u1 " + s2 + "-" + s2 + " (L1+1)..(v+1)\n" +
                         "3: L2 p2 n4 u1 " + s3 + "-" + s3 + " 1..10\n" +
                         "4: L2 p3 n0 u1 " + s4 + "-" + s4 + " 1..(2*v)\n");
  EXPECT_EQ(full_loop_number(unit_.loops["d2"]), 3);
  // Zero is the answer for a loop that was given no number.
  EXPECT_EQ(full_loop_number(unit_.loops["d3"]), 0);
  // False although the lower bound uses i: that is the index of the enclosing loop, not of this
  // one.
  EXPECT_FALSE(full_bounds_use_index(unit_.loops["d1"]));
  // A loop written without a step answers null rather than a constant 1.
  EXPECT_EQ(full_loop_step(unit_.loops["d1"]), nullptr);
  EXPECT_NE(full_loop_step(unit_.loops["d4"]), nullptr);
  EXPECT_TRUE(full_cond_mentions_loop(t.entry(2).lower_bound, unit_.loops["o"]));
  EXPECT_FALSE(full_cond_mentions_loop(t.entry(2).upper_bound, unit_.loops["o"]));
}

// Put in place of the graph's arc step: it adds no arcs and reports success, so the rings found
// below cannot come from arcs.
bool no_arcs() { return true; }

TEST_F(LoopRecords, StatementsSharingAWrittenSymbolFormOneRing) {
  unit_ = test::build_unit(
      "n = n\n"
      "@o do i = 1, n\n"
      "@s1 a(i) = b(i)\n"
      "@s2 c(i) = 1\n"
      "@s3 d(i) = a(i) + a(i + 1)\n"
      "@s4 c(i) = c(i) + 2\n"
      "enddo\n",
      test::builder_options{block_kind_wrapped_loop});
  dep_graph_module_init();
  // Has to be set before the graph is built, which is why this test does not go through build().
  dep_set_arc_step_for_tests(&no_arcs);
  bool ok = false;
  dep_build_graph(ok, unit_.loops["o"], true, true, true, false, false, false, false, true, false, false, false, false,
                  false, false, nullptr, true);
  ASSERT_TRUE(ok);
  const int32_t s1 = item("s1"), s2 = item("s2"), s3 = item("s3"), s4 = item("s4");
  full_group_statements(s1, s4);
  // Follows the links from one statement until they lead back to it. A link of 0 also ends the
  // walk, so a statement with no ring yields just itself.
  auto ring = [&](int32_t start) {
    std::set<int32_t> members;
    int32_t x = start;
    do {
      members.insert(x);
      x = full_group_next(x);
    } while (x != start && x != 0 && members.size() < 10);
    return members;
  };
  // s1 writes a and s3 reads it, so one write is enough to join them; s2 and s4 both write c. The
  // symbols b and d occur in one statement each and join nothing.
  EXPECT_EQ(ring(s1), (std::set<int32_t>{s1, s3}));
  EXPECT_EQ(ring(s2), (std::set<int32_t>{s2, s4}));
  EXPECT_EQ(ring(s3), (std::set<int32_t>{s1, s3}));
  dep_free_graph();
  // The replaced step outlives the test object, so it is taken out again for the tests that
  // follow.
  dep_set_arc_step_for_tests(nullptr);
}

TEST_F(LoopRecords, StatementStatesFollowTheirKinds) {
  struct {
    int32_t kind;
    bool reached;
    int32_t state;
  } cases[] = {{stmt_kind_do, false, 1},       {stmt_kind_doall, false, 1},      {stmt_kind_enddo, false, 2},
               {stmt_kind_end_do, false, 2},   {stmt_kind_continue, false, 3},   {stmt_kind_continue, true, 5},
               {stmt_kind_assignment, false, 5}};
  // The DO kinds give 1 and the end kinds 2 whatever is passed last. A CONTINUE gives 3, or 5 when
  // its flag is set, as an assignment does.
  for (const auto& c : cases) EXPECT_EQ(stmt_state_of_kind(c.kind, c.reached, 5), c.state) << c.kind;
  EXPECT_EQ(stmt_state_class_of(3), stmt_state_class::unscheduled);
  EXPECT_EQ(stmt_state_class_of(5), stmt_state_class::serial);
  EXPECT_EQ(stmt_state_class_of(10), stmt_state_class::parallel);
  EXPECT_EQ(stmt_state_class_of(65), stmt_state_class::recurrence);
  EXPECT_EQ(stmt_state_class_of(77), stmt_state_class::group);
  full_nest_arrays arrays;
  // Sized for 4 statements and 2 loops: the state array accepts index 4 but neither 0 nor 5, so
  // statements count from 1.
  full_nest_arrays_make(arrays, 4, 2);
  EXPECT_FALSE(arrays.states.holds(0));
  EXPECT_TRUE(arrays.states.holds(4));
  EXPECT_FALSE(arrays.states.holds(5));
  EXPECT_EQ(arrays.loop_cells[2].sync_groups, -1);
  // Two-version links keep both halves for statement numbers up to the limit.
  const int64_t link = stmt_link_pack(stmt_max_number, 4321);
  EXPECT_EQ(stmt_link_first(link), stmt_max_number);
  EXPECT_EQ(stmt_link_second(link), 4321);
  EXPECT_EQ(stmt_link_second(stmt_link_pack(7, stmt_max_number)), stmt_max_number);
}

TEST_F(LoopRecords, AReductionRunsInParallelOnlyWhereEveryLoopAllowsIt) {
  build(
      "n = n\n"
      "@o do i = 1, n\n"
      "@d do j = 1, n\n"
      "@s x(k) = x(k) + a(i, j)\n"
      "@t y(j) = y(j) + a(i, j)\n"
      "enddo\n"
      "enddo\n",
      "o");
  // Static, so that the lambda below can read them without a capture. They are assigned separately
  // because a static initialiser would run only once, while the IR is new for each run.
  static expression_node* x_ref;
  static expression_node* y_ref;
  static std::uint32_t mask;
  x_ref = unit_["s"]->stmt_expression->left_node();
  y_ref = unit_["t"]->stmt_expression->left_node();
  static int32_t t_item;
  t_item = item("t");
  // The mask is read when the function is called, so a case changes the answer simply by assigning
  // it.
  nonserial_set_reduction_source([](int32_t s) {
    return nonserial_reduction_facts{mask, s == t_item ? y_ref : x_ref};
  });
  nonserial_blocks_reset();
  // Bit 1 stands for the outer loop and bit 4 for the inner one, so the mask is 2 + 16 = 18.
  const std::uint32_t both = 1u << 1 | 1u << 4;  // levels 1 and 2
  // For y(j) the mask allows both levels, yet the answer is false: the inner loop moves to another
  // element on each trip, so there is no single sum to collect.
  struct {
    const char* name;
    std::uint32_t levels;
    const char* statement;
    bool mark_inner;
    bool ok;
  } cases[] = {
      {"carried at both levels", both, "s", false, true},
      {"carried at the outer level only", 1u << 1, "s", false, false},
      // A loop the reduction is not carried at fails either way: outside the set by the walk, inside
      // it by the set's own test.
      {"the inner loop marked non-serial", 1u << 1, "s", true, false},
      {"the reference varies with j", both, "t", false, false},
      {"not carried at all", 0, "s", false, false},
  };
  for (const auto& c : cases) {
    mask = c.levels;
    // Empties the set so that a loop marked in one case does not count in the next, and it must
    // come before the add.
    nonserial_blocks_reset();
    if (c.mark_inner) nonserial_blocks_add(unit_.loops["d"]);
    EXPECT_EQ(nonserial_loop_ok(item(c.statement)), c.ok) << c.name;
  }
  // A marked block at a level the reduction is not carried at forbids it.
  mask = both;
  nonserial_blocks_reset();
  nonserial_blocks_add(unit_.loops["o"]);
  // The outer loop is marked but the reduction is carried there, so it may still run in parallel.
  // With only bit 4 set the same mark turns the answer to false.
  EXPECT_TRUE(nonserial_loop_ok(item("s")));
  mask = 1u << 4;
  EXPECT_FALSE(nonserial_loop_ok(item("s")));
  // An item number past the last one is refused.
  EXPECT_FALSE(nonserial_level_ok(dep_item_count() + 1, 0));
  EXPECT_TRUE(nonserial_level_ok(item("s"), 0));
  // The source reads pointers into this test's IR, so it must not stay installed after the test.
  nonserial_set_reduction_source(nullptr);
}

TEST_F(LoopRecords, TripShareTestAvoidsOverflow) {
  block_record b{};
  // The limit is two thirds of n with the fraction dropped: for 1000 it is 666, so 666 passes and
  // 665 fails. In the last two rows 3 * 2000000000 and 2 * 2000000000 both exceed the 32-bit limit
  // of 2147483647, so a plain product would give a wrong answer.
  struct {
    int32_t trips;
    int32_t n;
    bool enough;
  } cases[] = {{666, 1000, true}, {665, 1000, false}, {2000000000, 3000000, true}, {2000000, 2000000000, false}};
  for (const auto& c : cases) {
    // The trip count is read from block_number_word, the one field set in an otherwise zeroed
    // block.
    b.block_number_word = c.trips;
    EXPECT_EQ(nonserial_enough_trips(c.n, &b), c.enough) << c.trips << " " << c.n;
  }
}

TEST_F(LoopRecords, UseOfTheNonSerialSetBeforeItIsMadeStops) {
  build("@o do i = 1, n\n@s a(i) = 0\nenddo\n", "o");
  // No nonserial_blocks_reset comes before the add in this test, and that call is what makes the
  // set.
  test::expect_internal_error_in_ir("MUST ALLOC SPARSE SET", [&] { nonserial_blocks_add(unit_.loops["o"]); });
}

}  // namespace
}  // namespace lor
