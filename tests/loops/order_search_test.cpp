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
  // The nest of the text (its first loop tagged @o), numbered as its first tree.
  loop_nest_tree* nest(const std::string& text) {
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop});
    fullorder_module_init();
    graph_.emplace(unit_.loops["o"]);
    indexexpr_create_all();
    loop_nest_tree* t = order_new_nest_tree(full_count_loops(unit_.loops["o"]));
    full_number_loops(unit_.loops["o"], t);
    return t;
  }
  std::string tag_of_item(int32_t item) const {
    for (const auto& [tag, stmt] : unit_.tags)
      if (stmt->item_number == item) return tag;
    return "#" + std::to_string(item);
  }
  std::string tag_of_loop(const block_record* b) const {
    for (const auto& [tag, loop] : unit_.loops)
      if (loop == b) return tag;
    return "?";
  }
  // The ordering set up in the trees from the entry on: each loop as its tag with its statement
  // range, the loops inside it in braces, siblings side by side.
  std::string shape(const loop_nest_tree* t, int32_t e) const {
    std::string out;
    for (; e != 0 && t->has_entry(e); e = t->entry(e).next_sibling) {
      const full_loop_record& r = t->entry(e);
      if (!out.empty()) out += " ";
      if (r.current_alternative != nullptr) {
        out += shape(r.current_alternative, r.level);
        continue;
      }
      out += tag_of_loop(r.loop) + "[" + tag_of_item(r.first_stmt) + ".." + tag_of_item(r.last_stmt) + "]";
      if (order_entry_has_inner(t, e)) out += "{" + shape(t, e + 1) + "}";
    }
    return out;
  }
  // Every ordering the odometer steps through, sorted.
  std::vector<std::string> shapes(loop_nest_tree* t) {
    std::vector<std::string> out;
    while (out.size() < 100 && order_choose_ordering(t, 1) == 0) out.push_back(shape(t, 1));
    std::sort(out.begin(), out.end());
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

struct arc_spec {
  const char* from;
  const char* to;
  std::uint32_t kind;
  std::uint32_t directions;
};
std::uint32_t lt(int32_t level) { return dep_level_bits(level, dep_dir_less); }
std::uint32_t eq(int32_t level) { return dep_level_bits(level, dep_dir_equal); }

// A loop around a statement and an inner loop is distributed into two copies unless a dependence
// carried backward by it, a statement tied to its neighbours or an IF construct joins the two;
// the copy around the inner loop is a perfect band and is permuted in turn.
TEST_F(OrderSearch, ALoopIsDistributedWhereNothingJoinsItsPieces) {
  const std::string around = "@o do i = 1, n\n@s a(i) = 1\n@l do j = 1, n\n@t b(i, j) = a(i)\nenddo\nenddo\n";
  struct {
    const char* name;
    std::string text;
    std::vector<arc_spec> arcs;
    std::vector<std::string> expect;
    std::uint32_t flags = 0;  // statement flags of s
  } cases[] = {
      {"no arcs", around, {}, {"o[s..s] l[t..t]{o[t..t]}", "o[s..s] o[t..t]{l[t..t]}", "o[s..t]{l[t..t]}"}},
      // A forward dependence survives the cut: s runs for every i before t does.
      {"a forward arc", around, {{"s", "t", dep_kind_flow, eq(1) | eq(2)}},
       {"o[s..s] l[t..t]{o[t..t]}", "o[s..s] o[t..t]{l[t..t]}", "o[s..t]{l[t..t]}"}},
      {"a backward arc carried by the loop", around, {{"t", "s", dep_kind_anti, lt(1) | eq(2)}}, {"o[s..t]{l[t..t]}"}},
      {"a statement tied to its neighbours", around, {}, {"o[s..t]{l[t..t]}"}, stmt_flag_fwdsub_definition},
      // The IF construct is one piece and the inner loop another.
      {"an IF before the inner loop",
       "@o do i = 1, n\n@c if (n > 2) then\n@s a(i) = 1\n@e endif\n@l do j = 1, n\n@t b(i, j) = 2\nenddo\nenddo\n",
       {},
       {"o[c..e] l[t..t]{o[t..t]}", "o[c..e] o[t..t]{l[t..t]}", "o[c..t]{l[t..t]}"}},
      {"an inner loop inside an IF",
       "@o do i = 1, n\n@s a(i) = 1\n@c if (n > 2) then\n@l do j = 1, n\n@t b(i, j) = 2\nenddo\n@e endif\nenddo\n",
       {},
       {"o[s..t]{l[t..t]}"}},
  };
  for (const auto& c : cases) {
    loop_nest_tree* t = nest(c.text);
    unit_["s"]->stmt_flags |= c.flags;
    for (const arc_spec& a : c.arcs) graph_->arc(graph_->item(unit_[a.from]), graph_->item(unit_[a.to]), a.kind, a.directions);
    order_search_queues(50);
    EXPECT_EQ(shapes(t), c.expect) << c.name;
    EXPECT_FALSE(order_search_state().done) << c.name;
    dep_release_arcs();
  }
}

// Inside an enclosing loop that carries the backward dependence, the middle loop may still be
// distributed, the enclosing one not. The nest as written is a band of the two outer loops; once
// they are exchanged, the loop that is now inside carries nothing the new outer one does not, and
// is distributed as well.
TEST_F(OrderSearch, ADependenceCarriedOutsideDoesNotJoinThePieces) {
  loop_nest_tree* t = nest(
      "@o do k = 1, n\n@m do i = 1, n\n@s a(k, i) = 1\n@l do j = 1, n\n@t b(k, i, j) = 2\nenddo\nenddo\nenddo\n");
  graph_->arc(graph_->item(unit_["t"]), graph_->item(unit_["s"]), dep_kind_flow, lt(1) | lt(2) | eq(3));
  order_search_queues(50);
  EXPECT_EQ(shapes(t), (std::vector<std::string>{
                           "m[s..t]{o[s..s] l[t..t]{o[t..t]}}", "m[s..t]{o[s..s] o[t..t]{l[t..t]}}",
                           "m[s..t]{o[s..t]{l[t..t]}}", "o[s..t]{m[s..s] l[t..t]{m[t..t]}}",
                           "o[s..t]{m[s..s] m[t..t]{l[t..t]}}", "o[s..t]{m[s..t]{l[t..t]}}"}));
  EXPECT_EQ(order_search_state().distributions, 2);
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
