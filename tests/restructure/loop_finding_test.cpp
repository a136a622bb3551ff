// Loop finding over built units: the partition table, the arithmetic-IF rewrite, the node
// partition, the loops found from back edges and the screening that rejects badly entered loops.
#include "restructure/loop_finding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/child_process.hpp"
#include "support/clean_state.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// Takes the loop finder apart step by step: statements are grouped into nodes, back edges between
// nodes give loops, and screening marks the loops that later conversions must leave alone. Most
// tests build a unit, run discover(), and look a loop up by the node of its tagged header
// statement. Node table and loop records live in the module, not in the fixture, so SetUp
// initialises them and TearDown drops them. The statement pass, the relation tables and the whole
// phase are also tested by themselves.
class loop_finding_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    relopcodes_module_init();
    loop_finding_module_init();
  }
  void TearDown() override { loop_finding_module_reset(); }
  ir_unit build(const std::string& text) {
    ir_unit u = build_unit(text);
    relopcodes_module_init();
    return u;
  }
  // Partition and discovery as the phase runs them; the number of IF-loops.
  int32_t discover() {
    int32_t last = 0;
    // The partition must come first, since discovery works on its nodes. A true result would mean
    // that it did not succeed.
    EXPECT_FALSE(loop_finding_by_stmt_type(last, loop_finding_node_limit(current_unit_globals.statement_count)));
    int32_t if_loops = 0;
    loop_finding_discover(if_loops);
    return if_loops;
  }
  static int32_t node(const statement_record* s) { return loop_finding_node_of(s, 0); }
};

TEST_F(loop_finding_test, every_statement_kind_has_exactly_one_partition_row) {
  int32_t rows = 0;
  const node_action_row* table = loop_finding_partition_table(rows);
  for (int32_t kind = stmt_kind_none; kind <= stmt_kind_max; ++kind) {
    int32_t hits = 0;
    // Counting the rows that cover a kind finds both mistakes a range table can have: a gap gives
    // 0 and an overlap gives 2.
    for (int32_t r = 0; r < rows; ++r) hits += kind >= table[r].first_kind && kind <= table[r].last_kind ? 1 : 0;
    EXPECT_EQ(hits, 1) << "kind " << kind;
  }
  EXPECT_EQ(loop_finding_kind_action(198), node_action::none);
  EXPECT_EQ(loop_finding_kind_action(40), node_action::f90);
  EXPECT_EQ(loop_finding_kind_action(121), node_action::f90);
}

// The limit is half the statement count, rounded down, but not below 2600: 5199 gives 2599 and is
// raised to 2600, while 5203 gives 2601. The table has one entry more than the limit, so the limit
// itself is a valid index.
TEST_F(loop_finding_test, node_table_holds_half_the_statements_and_at_least_2601_entries) {
  const struct {
    int32_t statements;
    int32_t limit;
  } cases[] = {{0, 2600}, {5199, 2600}, {5203, 2601}, {8000, 4000}};
  for (const auto& c : cases) EXPECT_EQ(loop_finding_node_limit(c.statements), c.limit) << c.statements;
  build("x = 1");
  int32_t last = 0;
  // The unit has a single assignment, so the size checked below follows from the limit passed in
  // and not from the unit.
  ASSERT_FALSE(loop_finding_by_stmt_type(last, loop_finding_node_limit(8000)));
  EXPECT_EQ(loop_finding_node_table_size(), 4001);
}

// Negating swaps < with >=, <= with > and == with !=. Mirroring, for exchanged operands, swaps <
// with > and <= with >= and leaves == and != as they are. Both are their own inverse.
TEST_F(loop_finding_test, relation_tables) {
  const int32_t negated[] = {23, 22, 21, 20, 19, 18};
  const int32_t mirrored[] = {22, 23, 20, 21, 18, 19};
  for (int32_t r = 18; r <= 23; ++r) {
    EXPECT_EQ(relop_negate(r), negated[r - 18]) << r;
    EXPECT_EQ(relop_mirror(r), mirrored[r - 18]) << r;
  }
  // The numbers after the strings are start offsets and the last is the length, so "bc" is
  // compared with "bc" here.
  EXPECT_EQ(loop_finding_compare_text("abcd", 1, "xbcy", 1, 2), 0);
  EXPECT_LT(loop_finding_compare_text("abc", 0, "abd", 0, 3), 0);
}

// The three labels are taken for a negative, zero and positive value. When two are equal and name
// the statement that follows, one test is enough: "10, 10, 30" jumps to 30 only for k > 0, and
// "10, 20, 20" jumps to 20 for k >= 0. Three equal labels need no test at all, and three different
// ones stay an arithmetic IF.
TEST_F(loop_finding_test, arithmetic_if_rewrite) {
  const struct {
    const char* targets;
    const char* kinds;      // the IF and what follows it
    const char* condition;  // dump of the new condition ("" unchanged)
    const char* jump;       // label the GO TO jumps to
  } cases[] = {
      {"10, 10, 10", "continue target", "", ""},
      {"10, 10, 30", "logical-if goto end-logical-if target", "(22 #K 0)", "30"},
      {"10, 20, 10", "logical-if goto end-logical-if target", "(20 #K 0)", "20"},
      {"10, 20, 20", "logical-if goto end-logical-if target", "(23 #K 0)", "20"},
      {"10, 20, 30", "kind 15 target", "", ""},
      {"20, 10, 30", "kind 15 target", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targets);
    clean_state();
    start_ir();
    ir_unit u = build(std::string("@a if (k) ") + c.targets + "\n10:\nx = 1\n20:\ny = 2\n30:\nz = 3");
    statement_record* a = u["a"];
    loop_finding_statement_pass();
    EXPECT_IR_CONSISTENT();
    std::string kinds = ir_kind_name(a->type_of_statement);
    // Label 10 stands right after the IF, so the first target ends the group of statements the
    // rewrite made.
    for (const statement_record* s = a->lexical_succ; s->type_of_statement != stmt_kind_target; s = s->lexical_succ)
      kinds += " " + ir_kind_name(s->type_of_statement);
    EXPECT_EQ(kinds + " target", c.kinds);
    if (std::string(c.condition).empty()) continue;
    std::string cond = ir_dump_expression(a->stmt_expression);
    const std::string k = "#" + std::to_string(u.symbol("k"));
    // The symbol number of k depends on the unit, so it is replaced by a fixed mark before the
    // comparison.
    cond.replace(cond.find(k), k.size(), "#K");
    EXPECT_EQ(cond, c.condition);
    statement_record* go = a->flow_succs[0];
    ASSERT_EQ(go->type_of_statement, stmt_kind_goto);
    EXPECT_EQ(go->flow_succs[0]->label, u.label(c.jump));
    // When the condition is false, control goes past the GO TO to the end of the logical IF, two
    // places on in the chain.
    EXPECT_EQ(a->flow_succs[1], a->lexical_succ->lexical_succ);
    EXPECT_EQ(go->flow_preds[0], a);
  }
}

// The assignment x is followed by the else, so its node has to end there although no jump is
// written. y and z run straight on and share a node, whose count of 2 shows that the else is not
// part of it.
TEST_F(loop_finding_test, assignment_before_else_and_multiway_call_end_their_nodes) {
  ir_unit u = build(
      "if (a > 0) then\n"
      "@x x = 1\n"
      "else\n"
      "@y y = 2\n"
      "@z z = 3\n"
      "endif");
  int32_t last = 0;
  ASSERT_FALSE(loop_finding_by_stmt_type(last, 2600));
  EXPECT_EQ(loop_finding_node(node(u["x"])).last, u["x"]);
  EXPECT_EQ(node(u["y"]), node(u["z"]));
  EXPECT_EQ(loop_finding_node(node(u["y"])).statement_count, 2);
}

// Both jumps lead back to the same header, so they belong to one loop. Its tail must be the later
// one, at the second goto, or x = 1 would fall outside the loop.
TEST_F(loop_finding_test, two_back_edges_make_one_loop_whose_tail_is_found_last) {
  ir_unit u = build(
      "n = 5\n"
      "@h 10:\n"
      "if (a > 0) goto 10\n"
      "@x x = 1\n"
      "goto 10\n"
      "stop");
  EXPECT_EQ(discover(), 1);
  const found_loop_record* loop = loop_finding_loop_at(node(u["h"]));
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->tail_node, node(u["x"]));
  EXPECT_FALSE(loop->rejected());
  EXPECT_TRUE(loop->while_candidate);
  EXPECT_EQ(loop_finding_loop_tail(node(u["h"])), node(u["x"]));
}

TEST_F(loop_finding_test, screening_rejects_loops_entered_in_the_middle_or_left_by_an_inner_loop) {
  // A jump from outside (dominated by the header, not by 20) into the middle.
  ir_unit u = build(
      "@h 10:\n"
      "if (x > 3) goto 40\n"
      "x = x + 1\n"
      "20:\n"
      "if (x < 5) goto 10\n"
      "stop\n"
      "40:\n"
      "goto 20");
  discover();
  const found_loop_record* loop = loop_finding_loop_at(node(u["h"]));
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->rejected());
  EXPECT_FALSE(loop->while_candidate);

  // The inner loop at 20 has its tail after the outer loop's back edge.
  clean_state();
  start_ir();
  relopcodes_module_init();
  ir_unit v = build(
      "@h 10:\n"
      "x = x + 1\n"
      "@m 20:\n"
      "if (x < 5) goto 10\n"
      "if (y > 0) goto 20\n"
      "stop");
  discover();
  const found_loop_record* outer = loop_finding_loop_at(node(v["h"]));
  const found_loop_record* inner = loop_finding_loop_at(node(v["m"]));
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  // The loops overlap without one holding the other: the inner one starts within the outer and
  // ends after it. Only the outer one is rejected.
  EXPECT_TRUE(outer->rejected());
  EXPECT_FALSE(inner->rejected());
}

// The count covers IF-loops only, but the DO loop still gets a record, marked as a DO.
TEST_F(loop_finding_test, a_unit_of_do_loops_has_no_if_loop) {
  ir_unit u = build(
      "@d do i = 1, n\n"
      "x = x + i\n"
      "enddo");
  EXPECT_EQ(discover(), 0);
  const found_loop_record* loop = loop_finding_loop_at(node(u["d"]));
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->is_do, 1);
}

// Each round has a label, an IF of three statements and three assignments, seven in all, which
// makes 35000 statements and a limit of about 17500 for some 15000 nodes. The jumps in the rounds
// go forward, and only the last one goes back to 1, so there is one loop around a very long chain.
// A walk with one stack frame for each node would go thousands of calls deep.
TEST_F(loop_finding_test, long_chains_walk_without_deep_recursion) {
  std::string text;
  // Three nodes for every seven statements: the table has room for them all.
  const int32_t n = 5000;
  for (int32_t k = 1; k <= n; ++k)
    text += std::to_string(k) + ":\nif (x > " + std::to_string(k) + ") goto " + std::to_string(k + 1) +
            "\ny = 1\ny = 2\ny = 3\n";
  text += std::to_string(n + 1) + ":\nif (x < 3) goto 1\n";
  build(text);
  EXPECT_EQ(discover(), 1);
  // The visiting order has to hold one entry more than the last node number, so no part of the
  // chain was dropped.
  EXPECT_EQ(loop_finding_preorder().size(), static_cast<std::size_t>(loop_finding_last_node()) + 1);
}

TEST_F(loop_finding_test, stops) {
  build("x = 1\nkind 40");
  expect_internal_error_in_ir("F90 stmts are not handled yet.", [] {
    int32_t last = 0;
    loop_finding_by_stmt_type(last, 2600);
  });
  // Asking for the tail of a loop that was never found ends the process, so the call is made in a
  // child, and the message is looked for in both of its output streams.
  const child_result r = run_in_child([] { loop_finding_loop_tail(1); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("Findloops_getlooptail"), std::string::npos) << r.out << r.err;
}

// The phase has to drop its tables and the relation tables itself, before TearDown gets to do so;
// the checks run between the two.
TEST_F(loop_finding_test, phase_leaves_every_flag_clear) {
  build("10:\nx = x + 1\nif (x < 5) goto 10");
  loop_finding_phase();
  EXPECT_FALSE(loop_finding_initialised());
  EXPECT_FALSE(relopcodes_initialised());
  EXPECT_EQ(loop_finding_node_table_size(), 0);
  EXPECT_IR_CONSISTENT();
}

}  // namespace
}  // namespace lor::test
