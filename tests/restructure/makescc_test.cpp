// The SCC table of loop distribution: members, ordered edges with merged flags, the spare record,
// and the levels of skeleton nodes.
#include "restructure/makescc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "ir/stmtutil.hpp"
#include "loops/scc_components.hpp"
#include "support/child_process.hpp"
#include "support/clean_state.hpp"

namespace lor::test {
namespace {

class makescc_test : public ::testing::Test {
 protected:
  void SetUp() override { clean_state(); }
  void TearDown() override { dep_item_table() = dependence_item_table{}; }
  // Items 1 .. n in the given SCCs, with arcs (source, sink, flags).
  void items(const std::vector<int32_t>& sccs, int32_t count, const std::vector<std::vector<int32_t>>& arcs) {
    items_.assign(sccs.size(), dependence_item{});
    arcs_.assign(arcs.size(), dependence_arc{});
    // Arcs go to the front of their source's list: the table's later arcs come first.
    for (std::size_t k = arcs.size(); k-- > 0;) {
      dependence_arc& a = arcs_[k];
      a.source_item = arcs[k][0];
      a.sink_item = arcs[k][1];
      a.state = static_cast<std::uint8_t>(arcs[k][2]);
      dependence_item& from = items_[static_cast<std::size_t>(a.source_item - 1)];
      a.next_out = from.out_arcs;
      from.out_arcs = &a;
    }
    dependence_item_table& t = dep_item_table();
    t.base = 1;
    t.last = static_cast<int32_t>(sccs.size());
    t.items = items_.data();
    scc_components().count = count;
    scc_components().item_scc = sccs;
  }
  std::vector<dependence_item> items_;
  std::vector<dependence_arc> arcs_;
};

std::string makescc_edges(const scc_record& r) {
  std::string out;
  for (const scc_edge_cell* e = r.succ_edges; e != nullptr; e = e->next)
    out += std::to_string(e->target->number) + ":" + std::to_string(e->edge_flags) + " ";
  return out;
}

TEST_F(makescc_test, TheTableHoldsMembersAndOneOrderedEdgePerPair) {
  items({1, 1, 2, 3}, 3, {{1, 4, 2}, {1, 3, 1}, {2, 3, 4}, {1, 2, 8}, {3, 4, 16}});
  scc_table_build();
  const makescc_table_type& t = makescc_table();
  ASSERT_EQ(t.records.size(), 5u);
  EXPECT_EQ(t.records[4].number, 4);  // the spare
  EXPECT_EQ(t.records[4].level, -1);
  EXPECT_EQ(makescc_edges(t.records[1]), "2:5 3:2 ");
  EXPECT_EQ(makescc_edges(t.records[2]), "3:16 ");
  EXPECT_EQ(makescc_edges(t.records[3]), "");
  EXPECT_EQ(t.records[2].pred_count, 1);
  EXPECT_EQ(t.records[3].pred_count, 2);
  std::vector<int32_t> members;
  for (const scc_member* m = t.records[1].members; m != nullptr; m = m->next) members.push_back(m->item);
  EXPECT_EQ(members, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.records[1].level, -1);
}

TEST_F(makescc_test, ConstructKindsAndClasses) {
  const struct {
    int32_t kind;
    bool loop;
  } kinds[] = {{1, true}, {12, false}, {17, false}, {18, false}, {19, false}, {20, true},
               {21, false}, {23, false}, {24, false}, {39, true}};
  for (const auto& k : kinds) {
    statement_record s;
    s.type_of_statement = k.kind;
    EXPECT_EQ(Makescc_loopconstruct(&s), k.loop) << k.kind;
  }
  EXPECT_FALSE(Makescc_loopconstruct(nullptr));
  const int32_t expected[18] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int32_t c = 0; c <= 17; ++c) EXPECT_EQ(Makescc_oneifablock(c), expected[c]) << c;
  const child_result r = run_in_child([] { Makescc_oneifablock(18); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("No RETURN encountered in function: Makescc_oneifablock"), std::string::npos);
}

TEST_F(makescc_test, LevelsCountLoopConstructsDownTheTree) {
  scc_node root, sibling, loop_child, if_child, deep;
  root.next = &sibling;
  root.children = &loop_child;
  loop_child.construct_class = 2;
  loop_child.next = &if_child;
  if_child.construct_class = 10;
  if_child.children = &deep;
  deep.construct_class = 9;
  scc_set_levels(&root, 1, 1);
  EXPECT_EQ(root.level, 1);
  EXPECT_EQ(sibling.level, 1);
  EXPECT_EQ(loop_child.level, 2);
  EXPECT_EQ(loop_child.loop_count, 2);
  EXPECT_EQ(if_child.loop_count, 2);
  EXPECT_EQ(deep.level, 3);
  EXPECT_EQ(deep.loop_count, 2);
}

}  // namespace
}  // namespace lor::test
