// The queue search over perfect nests: one band, its legal permutations as alternative trees, the
// limit, and the internal error of an ordering the trees cannot hold.
#include "loops/order_search.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_expand.hpp"
#include "parallel/full_tests.hpp"
#include "parallel/loop_records.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class OrderSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
    fulltests_module_init();
    fullorder_module_init();
    newfindloops_module_init();
  }
  void TearDown() override { dep_release_arcs(); }
  // A perfect nest of the given depth over a(i1, ..., in); its first tree numbered.
  loop_nest_tree* perfect_nest(int32_t depth) {
    std::string text;
    std::string subscripts;
    for (int32_t k = 1; k <= depth; ++k) {
      text += "@l" + std::to_string(k) + " do i" + std::to_string(k) + " = 1, n\n";
      subscripts += (k > 1 ? ", i" : "i") + std::to_string(k);
    }
    text += "@s a(" + subscripts + ") = 1\n";
    for (int32_t k = 1; k <= depth; ++k) text += "enddo\n";
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop});
    graph_.emplace(unit_.loops["l1"]);
    indexexpr_create_all();
    loop_nest_tree* t = order_new_nest_tree(full_count_loops(unit_.loops["l1"]));
    full_number_loops(unit_.loops["l1"], t);
    return t;
  }
  // The loop orders of every ordering the odometer steps through, as strings of loop numbers.
  std::vector<std::string> orders(loop_nest_tree* t) {
    std::vector<std::string> out;
    while (out.size() < 100 && order_choose_ordering(t, 1) == 0) {
      std::string o;
      const loop_nest_tree* at = t;
      for (int32_t n = 1; at != nullptr && at->has_entry(n);) {
        const full_loop_record& r = at->entry(n);
        if (r.current_alternative != nullptr) {
          at = r.current_alternative;
          continue;  // the alternative holds this level's loop at the same position
        }
        o += std::to_string(full_loop_number(r.loop));
        ++n;
      }
      out.push_back(o);
    }
    return out;
  }
  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
};

TEST_F(OrderSearch, APerfectNestGivesOneBandAndItsLegalOrders) {
  struct {
    const char* name;
    std::uint32_t arc;  // directions of a self-arc of the statement; 0 none
    int32_t limit;
    std::vector<std::string> expect;
  } cases[] = {
      {"no arcs", 0, 50, {"123", "213", "231", "321", "312", "132"}},
      // (<, >, =) forbids every order with loop 2 outside loop 1.
      {"a (<, >) arc", dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_greater) |
                            dep_level_bits(3, dep_dir_equal),
       50, {"123", "312", "132"}},
      {"limit 1", 0, 1, {"123"}},
      // The band keeps its first three permutations, and all three combinations fit the limit.
      {"limit 3", 0, 3, {"123", "132", "312"}},
  };
  for (const auto& c : cases) {
    fullorder_module_init();
    loop_nest_tree* t = perfect_nest(3);
    if (c.arc != 0) graph_->arc(graph_->item(unit_["s"]), graph_->item(unit_["s"]), dep_kind_flow, c.arc);
    order_search_queues(c.limit);
    EXPECT_EQ(order_search_state().bands, 1) << c.name;
    std::vector<std::string> got = orders(t);
    std::sort(got.begin(), got.end());
    std::vector<std::string> expect = c.expect;
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(got, expect) << c.name;
    dep_release_arcs();
  }
}

TEST_F(OrderSearch, TheWrittenOrderIsRecordedAsADuplicate) {
  loop_nest_tree* t = perfect_nest(2);
  order_search_queues(1);
  EXPECT_EQ(order_search_state().duplicate_orderings, 1);
  EXPECT_EQ(order_search_state().new_orderings, 0);
  EXPECT_TRUE(order_search_state().done);
  EXPECT_EQ(t->entry(1).first_alternative, nullptr);
  EXPECT_EQ(full_nest_trees().tree_count, 1);
}

TEST_F(OrderSearch, AnOrderingWithoutTheNextLoopOfItsTreeStops) {
  unit_ = test::build_unit("@o do i = 1, n\n@a do j = 1, n\n@s a(i, j) = 1\nenddo\n@b do k = 1, n\n@t b(i, k) = 1\nenddo\nenddo\n",
                           test::builder_options{block_kind_wrapped_loop});
  graph_.emplace(unit_.loops["o"]);
  indexexpr_create_all();
  loop_nest_tree* t = order_new_nest_tree(full_count_loops(unit_.loops["o"]));
  full_number_loops(unit_.loops["o"], t);
  ASSERT_EQ(t->count, 3);
  // The ordering holds the outer loop and its first inner loop only: a prefix of the tree's loops.
  ordering_elements els = order_elements_of_tree(t);
  els[1].next = -1;
  els.pop_back();
  test::expect_internal_error_in_ir("Missing new next loop", [&] { order_record_ordering(els, 0); });
}

// The second strategy, which no default path selects: each loop is interchanged with the loop that
// makes up its body, and the new tree is expanded inward.
TEST_F(OrderSearch, TheNestTreeExpansionInterchangesInward) {
  struct {
    const char* name;
    std::uint32_t arc;
    std::vector<std::string> expect;
  } cases[] = {
      {"no arcs", 0, {"123", "213", "231"}},
      {"a (<, >) arc between loops 1 and 2", dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_greater) |
                                                  dep_level_bits(3, dep_dir_equal),
       {"123"}},
  };
  for (const auto& c : cases) {
    fullorder_module_init();
    order_search_module_init();
    loop_nest_tree* t = perfect_nest(3);
    if (c.arc != 0) graph_->arc(graph_->item(unit_["s"]), graph_->item(unit_["s"]), dep_kind_flow, c.arc);
    for (int32_t n = t->count; n >= 1; --n) {
      order_build_nest_trees(t, n);
      t->entry(n).current_alternative = t->entry(n).first_alternative;
    }
    order_expand_nest_tree(t, 1);
    EXPECT_EQ(orders(t), c.expect) << c.name;
    dep_release_arcs();
  }
}

}  // namespace
}  // namespace lor
