// The SCC walk: results of nodes whose dependences are not carried at their level, item codes
// cleared under the node's constraints, IF targets, children, done marks and single-statement
// records.
#include "ir_analysis/scc_walk.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dependence/dependence_items.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/scc_records.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class SccWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    u = test::build_unit("@s1 x = 1\n@s2 y = 2\n@s3 z = 3\n@if if (c) then\nendif");
    test::install_items({dependence_item{.item_statement = u["s1"]}, dependence_item{.item_statement = u["s2"]},
                   dependence_item{.item_statement = u["s3"]}});
  }
  void TearDown() override {
    dependence_items_reset();
    scc_table() = scc_table_type{};
    scc_item_directions() = scc_item_directions_type{};
  }
  test::ir_unit u;
};

TEST_F(SccWalk, NodesNotCarriedAtTheirLevelAreMarked) {
  scc_target level1{u["s1"], 1, 0, 0};
  scc_target level2{u["s2"], 2, 0, 0};
  scc_target an_if{u["if"], 1, 0, 0};
  scc_node child{nullptr, nullptr, &level2, 1u << 4, 0, 7, 0, 0};  // carried at level 2 (bit 3L-2)
  scc_node carried{nullptr, nullptr, &level1, 1u << 3, 0, 7, 0, 0};  // bit 3L
  scc_node at_if{&carried, nullptr, &an_if, 0, 0, 7, 0, 0};
  scc_node free_node{&at_if, &child, &level1, 1u << 4, 0, 7, 0, 0};  // bit 4 is level 2's
  scc_record records[] = {{0, nullptr, &free_node}, {1, nullptr, nullptr}};
  scc_table() = scc_table_type{2, records};
  scc_walk_unvisited(-1);
  EXPECT_EQ(free_node.result, 0x300000u);
  EXPECT_EQ(at_if.result, 0u);
  EXPECT_EQ(carried.result, 0u);
  EXPECT_EQ(child.result, 0u);
  // A record that is done is not visited.
  free_node.result = 5;
  records[0].done = 1;
  scc_walk_unvisited(1);
  EXPECT_EQ(free_node.result, 5u);
}

TEST_F(SccWalk, ItemCodesInTheNodesRangeAreClearedUnlessConstrained) {
  scc_target target{u["s1"], 1, 0, 0};
  scc_node node{nullptr, nullptr, &target, 0, 0x1, 0, 2, 3};
  scc_item_cell c3{nullptr, 3, 40, nullptr};
  scc_item_cell c2{&c3, 2, 70, nullptr};
  scc_item_cell c1{&c2, 1, 12, nullptr};
  scc_record record{0, &c1, &node};
  scc_visit_record(&record);
  EXPECT_EQ(c1.code, 12);  // before the node's first item
  EXPECT_EQ(c2.code, 70);  // not a code 11 to 65
  EXPECT_EQ(c3.code, 0);
  EXPECT_EQ(node.result, 0u);

  // A statement of an expanded routine keeps its code; so does an item whose uses are all carried
  // when the target is marked 0x800 without mode 0x8.
  u["s2"]->stmt_flags |= stmt_flag_expanded;
  c2.code = 20;
  c3.code = 40;
  target.target_marks = 0x800;
  scc_target use_level{u["s3"], 1, 0, 0};
  scc_node use_node{nullptr, nullptr, &use_level, 0, 0, 0, 0, 0};
  scc_use use{nullptr, 1, &use_node};
  c3.uses = &use;
  std::vector<std::uint32_t> words = {0, 0, 1u << 1};  // items 1..3; item 3 carried at level 1
  desc_make(scc_item_directions().words, words.data(), 1, 3);
  scc_clear_items(&node, &c1);
  EXPECT_EQ(c2.code, 20);
  EXPECT_EQ(c3.code, 40);
  words[2] = 0;  // the use is not carried: the code goes
  scc_clear_items(&node, &c1);
  EXPECT_EQ(c3.code, 0);
}

}  // namespace
}  // namespace lor
