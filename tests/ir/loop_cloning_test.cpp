// Loop clone groups: adding pairs, finding and removing members.
#include "ir/loop_cloning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class LoopCloning : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    loop_cloning_module_init();
    loop_cloning_pool_init();
  }
  void TearDown() override { loop_cloning_module_init(); }

  // Loop ids: distinct statements.
  statement_record* id(int32_t i) {
    while (static_cast<int32_t>(ids.size()) <= i) {
      statement_record* s = nullptr;
      stmt_create(s, stmt_kind_do, nullptr, 0, 0, nullptr, nullptr, true, nullptr, nullptr);
      ids.push_back(s);
    }
    return ids[static_cast<std::size_t>(i)];
  }
  // The groups as text: members by their index, groups separated by "|".
  std::string groups() {
    std::string out;
    for (const loop_clone_member* g = loop_cloning_first_group(); g != nullptr; g = g->next_group) {
      if (!out.empty()) out += " | ";
      for (const loop_clone_member* m = g; m != nullptr; m = m->next) {
        for (std::size_t i = 0; i < ids.size(); ++i)
          if (ids[i] == m->loop_id) out += (m == g ? "" : " ") + std::to_string(i);
        if (m->next != nullptr) {
          EXPECT_EQ(m->next->previous, m);
        }
      }
      EXPECT_EQ(g->previous, nullptr);
    }
    return out;
  }
  std::vector<statement_record*> ids;
};

TEST_F(LoopCloning, PairsBuildGroupsAndRemovalKeepsTheRest) {
  loop_cloning_add_pair(id(1), id(2));
  loop_cloning_add_pair(id(1), id(3));
  loop_cloning_add_pair(id(2), id(4));  // 2 is in 1's group: 4 joins it
  loop_cloning_add_pair(id(5), id(6));
  loop_cloning_add_pair(id(7), id(8));
  EXPECT_EQ(groups(), "1 2 3 4 | 5 6 | 7 8");
  EXPECT_EQ(loop_cloning_find(id(3))->loop_id, id(3));
  EXPECT_EQ(loop_cloning_find(id(9)), nullptr);

  loop_cloning_remove(id(9));  // in no group
  EXPECT_EQ(groups(), "1 2 3 4 | 5 6 | 7 8");
  loop_cloning_remove(id(1));  // a group's first member: the next takes its place
  EXPECT_EQ(groups(), "2 3 4 | 5 6 | 7 8");
  loop_cloning_remove(id(3));  // a middle member
  EXPECT_EQ(groups(), "2 4 | 5 6 | 7 8");
  loop_cloning_remove(id(5));
  loop_cloning_remove(id(6));  // the group disappears
  EXPECT_EQ(groups(), "2 4 | 7 8");
  loop_cloning_remove(id(7));
  loop_cloning_remove(id(8));  // the last group goes: appending still works
  loop_cloning_add_pair(id(10), id(11));
  EXPECT_EQ(groups(), "2 4 | 10 11");
  loop_cloning_remove(id(2));
  loop_cloning_remove(id(4));
  loop_cloning_remove(id(10));
  loop_cloning_remove(id(11));
  EXPECT_EQ(groups(), "");
  loop_cloning_add_pair(id(12), id(13));
  EXPECT_EQ(groups(), "12 13");
  loop_cloning_pool_release();
}

}  // namespace
}  // namespace lor
