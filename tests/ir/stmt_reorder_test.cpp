// Statement reordering: a table of shapes whose groups are moved into a new order, each checked
// for the new lexical order, the fall-through path and the IR consistency checker.
#include "ir/stmt_reorder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor {
namespace {

// Moves groups of statements into a new order and checks the lexical list, the flow links and the
// consistency of the IR. Each table row gives the source text, the range to work on, the groups in
// their wanted order and the expected result as strings of tags. lexical_order and fall_through
// turn the lists back into such strings through tag_of, so a failure shows the whole sequence.
// start_ir runs again for each row, because every row builds its own unit.
class StmtReorder : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
};

// Gives "nil" for a null pointer and "-" for a statement without a tag, so the two can be told
// apart in a path.
std::string tag_of(const test::ir_unit& u, const statement_record* s) {
  for (const auto& [tag, stmt] : u.tags)
    if (stmt == s) return tag;
  return s == nullptr ? "nil" : "-";
}

// The tagged statements in lexical order.
std::string lexical_order(const test::ir_unit& u) {
  std::string out;
  // Untagged statements, such as the unit's source and sink, are skipped, so the expected strings
  // name only tagged ones.
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const std::string t = tag_of(u, s);
    if (t == "-") continue;
    out += (out.empty() ? "" : " ") + t;
  }
  return out;
}

// The path along successor 1 from @p to @n.
std::string fall_through(const test::ir_unit& u) {
  std::string out = "p";
  const statement_record* s = u["p"];
  // The step limit ends the walk when the links form a cycle that never meets n.
  for (int32_t steps = 0; s != u["n"] && steps < 20; ++steps) {
    // Only the first successor is followed, so the path goes into the body of a block IF.
    s = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
    out += " " + tag_of(u, s);
    if (s == nullptr) break;
  }
  return out;
}

TEST_F(StmtReorder, ShapesAreReorderedWithRepairedFlow) {
  struct shape {
    const char* name;
    const char* text;
    const char* first;
    const char* last;
    // Listed in the new order, each as the tags of its first and last statement. Statements of the
    // range may belong to no group.
    std::vector<std::pair<const char*, const char*>> groups;
    const char* order;
    const char* flow;  // nullptr: not a straight line
  };
  const char* line3 = "@p p = 0\n@a a = 1\n@b b = 2\n@c c = 3\n@n n = 4";
  // Ungrouped statements show how groups keep their structure. In "groups of several", u belongs
  // to no group and ends up ahead of both. In the row ending in a block IF, the group names only
  // the IF, but x lands after ei, since the whole construct moves as one.
  const std::vector<shape> shapes = {
      {"in place", line3, "a", "c", {{"a", "a"}, {"b", "b"}, {"c", "c"}}, "p a b c n", "p a b c n"},
      {"two swapped", line3, "a", "b", {{"b", "b"}, {"a", "a"}}, "p b a c n", "p b a c n"},
      {"three rotated", line3, "a", "c", {{"c", "c"}, {"a", "a"}, {"b", "b"}}, "p c a b n", "p c a b n"},
      {"first in place", line3, "a", "c", {{"a", "a"}, {"c", "c"}, {"b", "b"}}, "p a c b n", "p a c b n"},
      {"last in place", line3, "a", "c", {{"b", "b"}, {"a", "a"}, {"c", "c"}}, "p b a c n", "p b a c n"},
      {"groups of several, one between",
       "@p p = 0\n@a1 a = 1\n@a2 a = 2\n@u u = 0\n@b1 b = 1\n@b2 b = 2\n@n n = 1", "a1", "b2",
       {{"b1", "b2"}, {"a1", "a2"}}, "p u b1 b2 a1 a2 n", "p u b1 b2 a1 a2 n"},
      {"never across an END IF", "@p p = 0\n@if if (c) then\n@x x = 1\n@ei endif\n@b y = 1\n@n n = 2", "if", "b",
       {{"b", "b"}, {"if", "x"}}, "p b if x ei n", "p b if x ei n"},
      {"a range ending in a block IF", "@p p = 0\n@x x = 1\n@if if (c) then\n@y y = 1\n@ei endif\n@n z = 1", "x",
       "if", {{"if", "if"}, {"x", "x"}}, "p if y ei x n", "p if y ei x n"},
      {"a loop as a group", "@p p = 0\n@a a = 1\n@do do i = 1, 2\n@body y = i\n@end enddo\n@n n = 1", "a", "end",
       {{"do", "end"}, {"a", "a"}}, "p do body end a n", nullptr},
      {"a jump out keeps its target", "@p p = 0\n@a a = 1\n@g goto 10\n@b b = 1\n@n n = 1\n@t 10:", "a", "b",
       {{"b", "b"}, {"a", "g"}}, "p b a g n t", nullptr},
  };
  for (const shape& s : shapes) {
    test::start_ir();
    test::ir_unit u = test::build_unit(s.text);
    std::vector<stmt_reorder_group_pair> pairs;
    for (const auto& [f, l] : s.groups) pairs.push_back(stmt_reorder_group_pair{u[f], u[l]});
    // The list only points into the vector, so it is made after the last push_back, which could
    // move the storage.
    stmt_reorder_groups(u[s.first], u[s.last], stmt_reorder_group_list{static_cast<int32_t>(pairs.size()), pairs.data()});
    EXPECT_EQ(lexical_order(u), s.order) << s.name;
    // The first successors of the loop row run in a circle through the DO, and in the jump row
    // goto 10 leads past n. Those rows are checked link by link below.
    if (s.flow != nullptr) {
      EXPECT_EQ(fall_through(u), s.flow) << s.name;
    }
    EXPECT_IR_CONSISTENT();
    // Converted to a string because comparing two char pointers would compare addresses.
    if (std::string(s.name) == "a loop as a group") {
      EXPECT_EQ(u["p"]->flow_succs[0], u["do"]);
      // Successor 1 of a DO is its exit, which must now lead to the statement that used to stand
      // before the loop. The loop end still goes back to the DO.
      EXPECT_EQ(u["do"]->flow_succs[1], u["a"]);
      EXPECT_EQ(u["a"]->flow_succs[0], u["n"]);
      EXPECT_EQ(u["end"]->flow_succs[0], u["do"]);
    }
    if (std::string(s.name) == "a jump out keeps its target") {
      // The jump keeps its explicit target although b no longer stands behind it. b, now first,
      // falls into a.
      EXPECT_EQ(u["g"]->flow_succs[0], u["t"]);
      EXPECT_EQ(u["b"]->flow_succs[0], u["a"]);
    }
    // The consistency check does not name the row, so it is added here, and the first broken row
    // ends the test.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "in shape: " << s.name;
      return;
    }
  }
}

TEST_F(StmtReorder, GroupsInPlaceLeaveTheFlowArraysAlone) {
  test::ir_unit u = test::build_unit("@p p = 0\n@a a = 1\n@b b = 2\n@n n = 4");
  // Both the array and its first entry are kept, to show that it is neither replaced nor rewritten
  // when the order is unchanged.
  flow_link_array a_succs = u["a"]->flow_succs;
  statement_record* a_next = u["a"]->flow_succs[0];
  const stmt_reorder_group_pair pairs[] = {{u["a"], u["a"]}, {u["b"], u["b"]}};
  stmt_reorder_groups(u["a"], u["b"], stmt_reorder_group_list{2, pairs});
  EXPECT_EQ(u["a"]->flow_succs, a_succs);
  EXPECT_EQ(u["a"]->flow_succs[0], a_next);
  // Every statement is marked with its group (-1 outside the range and its neighbours).
  EXPECT_EQ(u["a"]->scratch1, 1);
  // Groups are numbered from 1 in the order given, so b, in the second pair, gets 2.
  EXPECT_EQ(u["b"]->scratch1, 2);
  EXPECT_EQ(current_unit_globals.flow_sink->scratch1, -1);
}

}  // namespace
}  // namespace lor
