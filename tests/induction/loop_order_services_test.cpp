// The services of loop-order validation and of the reduction and recurrence tests: statement
// owners over hand-made nest trees (plain and restoring mode), settling by pointer subscripts over
// the graphs of parsed C nests, and carried-loop freedom with and without a carried-loop table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/switch_block.hpp"
#include "induction/arrayref.hpp"
#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/stmt_states.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// A tree of the entries given as {level, first, last, parent, next sibling} with loops nil.
loop_nest_tree tree_of(const std::vector<std::vector<int32_t>>& rows) {
  // Entries are numbered from 1 in row order, and 0 as parent or sibling means none. In {2, 3, 5,
  // 1, 3} the loop is at level 2, covers statements 3 to 5, lies inside entry 1 and is followed by
  // entry 3.
  loop_nest_tree t;
  for (const auto& r : rows) {
    full_loop_record e;
    e.level = r[0];
    e.first_stmt = r[1];
    e.last_stmt = r[2];
    e.parent = r[3];
    e.next_sibling = r[4];
    t.entries.push_back(e);
  }
  t.count = static_cast<int32_t>(rows.size());
  return t;
}

// Plain mode, without saved states: the call gives statements their owning entry, lowers codes
// above 5 to 5 and clears the decisions left in the states.
TEST(StatementOwners, TwoSiblingLoopsInsideAnOuterOne) {
  // Statements 1..10: 1 DO, 2, 3 DO (inner A: 3..5), 4, 5 END, 6, 7 DO (inner B: 7..8), 8 END, 9, 10 END.
  loop_nest_tree t = tree_of({{1, 1, 10, 0, 0}, {2, 3, 5, 1, 3}, {2, 7, 8, 1, 0}});
  const int32_t codes[] = {1, 7, 1, 9, 2, 6, 1, 2, 4, 2};
  full_stmt_states states;
  states.make(1, 10);
  order_statement_owners owners;
  owners.make(1, 10);
  // Only its address matters: it gives list_record a value other than null, so that the clearing
  // can be seen.
  int marker = 0;
  // Each field starts with a value different from the one expected after clearing; otherwise a
  // call that did nothing would pass.
  for (int32_t k = 1; k <= 10; ++k) {
    states[k].code = codes[k - 1];
    states[k].parallel_levels = 3;
    states[k].list_record = &marker;
    states[k].decision_level = 3;
  }
  structexp_expand_reference(states, owners, &t);
  // The entry that owns each statement (0 none): statements before an inner loop always; trailing
  // ones when their code is 4 or more, the outer entry writing over its children's past them.
  const int32_t owner[] = {1, 1, 0, 2, 0, 1, 0, 0, 1, 0};
  // Codes 7, 9 and 6 of statements 2, 4 and 6 become 5, while 1, 2 and 4 stay as they were.
  const int32_t settled[] = {1, 5, 1, 5, 2, 5, 1, 2, 4, 2};
  for (int32_t k = 1; k <= 10; ++k) {
    EXPECT_EQ(owners[k].entry, owner[k - 1]) << k;
    EXPECT_EQ(owners[k].tree, owner[k - 1] != 0 ? &t : nullptr) << k;
    EXPECT_EQ(states[k].code, settled[k - 1]) << k;
    EXPECT_EQ(states[k].parallel_levels, 0) << k;
    EXPECT_EQ(states[k].list_record, nullptr) << k;
    // The decision level is cleared only for statements 1, 2 and 6, which come before an inner
    // loop in the outer one. Statement 4, inside inner loop A, and statement 9, after the last
    // inner loop, have owners too but keep their 3.
    EXPECT_EQ(states[k].decision_level, k == 1 || k == 2 || k == 6 ? 0 : 3) << k;
  }
}

// One loop whose second statement carries the case. The saved code and levels come back only if
// the vector pass is on, the current code is at least 5, the saved code is a decision (8 here, not
// 3) and the saved levels are not 0. If only the current code qualifies, the result is 5 with no
// levels; below 5 both fields stay, unlike plain mode, which clears the levels.
TEST(StatementOwners, RestoringModeTakesTheSavedStates) {
  struct row {
    const char* what;
    bool vector_pass;
    int32_t code, saved_code, saved_levels;
    int32_t code_after, levels_after;
  };
  const row rows[] = {
      {"a saved decision", true, 7, 8, 2, 8, 2},
      {"a saved decision without levels", true, 7, 8, 0, 5, 0},
      {"a saved statement settled before", true, 7, 3, 2, 5, 0},
      {"outside the vector pass", false, 7, 8, 2, 5, 0},
      {"a statement below 5 stays", true, 4, 8, 2, 4, 1},
  };
  for (const row& r : rows) {
    loop_nest_tree t = tree_of({{1, 1, 2, 0, 0}});
    full_stmt_states saved;
    saved.make(1, 2);
    saved[2].code = r.saved_code;
    saved[2].parallel_levels = r.saved_levels;
    // The tree holds a pointer to the saved states, so they have to outlive the call below.
    t.saved_states = &saved;
    t.restoring = 1;
    // A global switch, so every row sets it rather than inheriting the value of the row before.
    switch_block.vector_pass_switch = r.vector_pass ? 1 : 0;
    full_stmt_states states;
    states.make(1, 2);
    states[1].code = stmt_state_loop_head;
    states[2].code = r.code;
    states[2].parallel_levels = 1;
    order_statement_owners owners;
    owners.make(1, 2);
    structexp_expand_reference(states, owners, &t);
    EXPECT_EQ(states[2].code, r.code_after) << r.what;
    EXPECT_EQ(states[2].parallel_levels, r.levels_after) << r.what;
    // Ownership does not depend on the outcome: the statement belongs to entry 1 in every row,
    // also when its code stays 4.
    EXPECT_EQ(owners[2].entry, 1) << r.what;
  }
}

class PointerSubscripts : public c_graph_fixture {};

// For a statement of code 7, parallel_levels counts the pointer subscripts still to be settled,
// and at 0 the code becomes 5. In r[i][j][0] the subscripts i and j each select a pointer and the
// last selects an int, so the count goes from 2 to 0. In a[i][j] the first subscript selects an
// array, not a pointer, and the count stays at 1.
TEST_F(PointerSubscripts, SettledByTheLoopsThatSelectAPointer) {
  struct row {
    const char* what;
    const char* statement;
    int32_t pending;
    int32_t code_after, pending_after;
  };
  const row rows[] = {
      {"an array of arrays settles nothing", "a[i][j] = 1;", 1, 7, 1},
      {"the row pointer's subscript, innermost loop", "p[i][j] = 1;", 1, 5, 0},
      {"two pointer subscripts settle at the first loop", "r[i][j][0] = 1;", 2, 5, 0},
      {"an array of pointers", "q[i][j] = 1;", 1, 5, 0},
      {"a pointer's own subscript selects no pointer", "w[i] = w[j];", 1, 7, 1},
      {"a cast under a subscript settles nothing", "((int *)p[j])[i] = 1;", 1, 7, 1},
      {"a call under a subscript settles nothing", "w[i] = g(j)[i];", 1, 7, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every row builds a graph of its own, so the one of the previous row is released before the
    // next parse.
    dep_free_graph();
    const std::string text = std::string("int a[10][10];\nint *g(int);\nvoid f(int n, int **p, int ***r, int *q[10], int *w)\n{\n") +
                             "    int i, j;\n    for (j = 0; j < n; j++)\n        for (i = 0; i < n; i++)\n            " +
                             r.statement + "\n}\n";
    std::vector<block_record*> loops = parse_loops(text);
    ASSERT_EQ(loops.size(), 2u);
    // Built for the outer loop, so that the items include the inner loop and the assignment in it.
    ASSERT_TRUE(build_graph(loops[0], &no_fixture_arcs));
    // Entry 1 the j loop, entry 2 the i loop inside it.
    loop_nest_tree t = tree_of({{1, 1, dep_item_count(), 0, 0}, {2, 2, dep_item_count(), 1, 0}});
    t.entry(1).loop = loops[0];
    t.entry(2).loop = loops[1];
    full_stmt_states states;
    states.make(1, dep_item_count());
    order_statement_owners owners;
    owners.make(1, dep_item_count());
    int32_t item = 0;
    for (int32_t k = 1; k <= dep_item_count(); ++k) {
      states[k].code = 4;
      // Only the assignment gets code 7 and an owner; the other items keep code 4 and no owner, so
      // the result comes from one statement.
      if (dep_item(k)->item_statement->type_of_statement != stmt_kind_assignment) continue;
      item = k;
      states[k].code = 7;
      states[k].parallel_levels = r.pending;
      owners[k] = order_statement_owner{&t, 2};
    }
    // The states start at 1, so without an assignment the checks below would read an element
    // outside their range.
    ASSERT_NE(item, 0);
    arrayref_collect_subscripts(states, owners, 1, dep_item_count());
    EXPECT_EQ(states[item].code, r.code_after);
    EXPECT_EQ(states[item].parallel_levels, r.pending_after);
    // A record passed over settles nothing.
    states[item].code = 7;
    // The first call may have counted this down to 0, so it is set again along with the code. Both
    // entries get the skip flag, as the outer loop is the parent of the statement's owner. The
    // check tells most in the rows that gave 5 before.
    states[item].parallel_levels = r.pending;
    t.entry(2).flags |= loop_record_flag_skip;
    t.entry(1).flags |= loop_record_flag_skip;
    arrayref_collect_subscripts(states, owners, 1, dep_item_count());
    EXPECT_EQ(states[item].code, 7);
  }
}

// An expression is free when it depends on none of the loops in the carried-loop table. The same
// expressions are asked with no table, with an empty one, and with one loop at a time, so each
// answer can be traced to the entry present.
TEST(CarriedLoopFreedom, TheTableDecides) {
  start_ir();
  ir_unit u = build_unit("@o do i = 1, n\n@m do j = 1, n\n@a x = a(i) + i + ci#m\nenddo\nenddo");
  indexexpr_pool_init();
  block_record* outer = u["o"]->block;
  block_record* inner = u["m"]->block;
  expression_node* value = u["a"]->stmt_expression->right_node();
  expression_node* plain = build_expression(u, "x + 1");
  expression_node* reads_i = build_expression(u, "x + i");
  expression_node* inner_iteration = build_expression(u, "ci#m + 1");
  expression_node* element = build_expression(u, "a(j)");
  // Attaches an index term in the inner loop to a(j), so the element depends on that loop through
  // its index expression as well as through j.
  indexexpr_hang(element, index_loop_term(inner));
  // Before any table, and with an empty one, everything is free.
  exprfree_module_init();
  for (const expression_node* e : {value, plain, reads_i, inner_iteration, element}) EXPECT_TRUE(structexp_expr_is_free(e));
  // An empty table is a different state from no table, for which the count is -1; both leave
  // everything free.
  carried_loops().count = 0;
  EXPECT_TRUE(structexp_expr_is_free(reads_i));
  struct row {
    block_record* loop;
    const char* index;
    std::vector<bool> free;  // plain, reads_i, inner_iteration, element
  };
  // With the outer loop in the table only x + i is bound. With the inner loop, x + i becomes free,
  // while ci#m + 1 and a(j) are bound, the former without naming j at all.
  const row rows[] = {
      {outer, "i", {true, false, true, true}},
      {inner, "j", {true, true, false, false}},
  };
  for (const row& r : rows) {
    // Replaces the whole table, so the loop of the previous row no longer counts. Entries and
    // count are separate and have to be set together.
    carried_loops().entries = {carried_loop_entry{r.loop, r.loop->block_depth, u.symbol(r.index)}};
    carried_loops().count = 1;
    const expression_node* es[] = {plain, reads_i, inner_iteration, element};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(structexp_expr_is_free(es[k]), r.free[k]) << r.index << " " << k;
  }
  // Asked while the inner loop is still in the table: no index at all counts as free.
  EXPECT_TRUE(exprfree_index_is_free(nullptr));
  // Starting the module again takes the count from 1 back to -1, the state without a table.
  exprfree_module_init();
  EXPECT_EQ(carried_loops().count, -1);
  EXPECT_TRUE(exprfree_initialised());
}

}  // namespace
}  // namespace lor::test
