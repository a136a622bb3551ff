// The flow-order tables over random flow graphs (GO TOs, arithmetic IFs, logical IFs, DO loops,
// chains of null statements), checked against a plain reachability over the items' edges.
#include "dependence/flow_order.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// The successor items of item i as the flow graph over items has them: a loop header or end leads
// to the next item only (no back edge), a chain of null statements stands for the statement after
// it, statements without items add no edge.
std::set<int32_t> item_edges(int32_t i) {
  const int32_t n = dep_item_count();
  const statement_record* s = dep_item(i)->item_statement;
  std::set<int32_t> out;
  const int32_t k = s->type_of_statement;
  if (k == stmt_kind_do || k == stmt_kind_enddo) {
    if (i < n) out.insert(i + 1);
    return out;
  }
  for (int32_t e = 0; e < s->flow_succ_count; ++e) {
    const statement_record* t = s->flow_succs[e];
    std::set<const statement_record*> seen;
    while (t != nullptr && t->type_of_statement == stmt_kind_null && t->flow_succ_count == 1 && seen.insert(t).second)
      t = t->flow_succs[0];
    const int32_t j = t != nullptr ? dep_item_of_statement(t) : 0;
    if (j >= 1 && j != i) out.insert(j);
  }
  return out;
}

// A random unit: straight statements, labels, GO TOs, arithmetic and logical IFs, null chains,
// nested DO loops; every jump goes to one of the unit's labels.
std::string random_unit(std::mt19937& rng, int32_t length) {
  std::uniform_int_distribution<int32_t> pick(0, 99);
  const int32_t labels = 1 + length / 4;
  std::vector<bool> placed(static_cast<std::size_t>(labels), false);
  std::string text;
  int32_t depth = 0;
  auto label = [&] { return std::to_string(10 * (1 + std::uniform_int_distribution<int32_t>(0, labels - 1)(rng))); };
  for (int32_t line = 0; line < length; ++line) {
    const int32_t r = pick(rng);
    if (r < 25) {
      text += "x = x + 1\n";
    } else if (r < 40) {
      const int32_t l = std::uniform_int_distribution<int32_t>(0, labels - 1)(rng);
      if (!placed[static_cast<std::size_t>(l)]) {
        placed[static_cast<std::size_t>(l)] = true;
        text += std::to_string(10 * (l + 1)) + ":\n";
      }
    } else if (r < 50) {
      text += "goto " + label() + "\n";
    } else if (r < 58) {
      text += "if (x - 3) " + label() + ", " + label() + ", " + label() + "\n";
    } else if (r < 68) {
      text += "if (x < 3) y = 1\n";
    } else if (r < 78) {
      text += "null\nnull\n";
    } else if (r < 88 && depth < 3) {
      text += "do i" + std::to_string(depth) + " = 1, n\n";
      ++depth;
    } else if (depth > 0) {
      text += "enddo\n";
      --depth;
    }
  }
  for (; depth > 0; --depth) text += "enddo\n";
  for (int32_t l = 0; l < labels; ++l)
    if (!placed[static_cast<std::size_t>(l)]) text += std::to_string(10 * (l + 1)) + ":\n";
  return text;
}

class FlowOrder : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }
  void build(const std::string& text) {
    u = build_unit(text);
    dep_arcs_module_init();
    dep_build_items(nullptr, nullptr, true);
    dep_build_flow_tables();
  }
  ir_unit u;
};

TEST_F(FlowOrder, RandomGraphsAgainstPlainReachability) {
  std::mt19937 rng(20261216);
  for (int32_t round = 0; round < 60; ++round) {
    const std::string text = random_unit(rng, 6 + round % 30);
    SCOPED_TRACE(text);
    start_ir();
    build(text);
    const int32_t n = dep_item_count();
    const dependence_flow_tables& t = dep_graph().flow;
    const int32_t k = t.group_count;
    ASSERT_EQ(t.reach.size(), static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
    std::vector<std::set<int32_t>> edges(static_cast<std::size_t>(n) + 1);
    std::vector<int32_t> preds(static_cast<std::size_t>(n) + 1, 0);
    for (int32_t i = 1; i <= n; ++i) {
      edges[static_cast<std::size_t>(i)] = item_edges(i);
      for (int32_t j : edges[static_cast<std::size_t>(i)]) ++preds[static_cast<std::size_t>(j)];
      EXPECT_EQ(dep_item(i)->item_statement->item_number, i);
    }
    // Groups: chains of items joined by their only edge; a loop header or end closes its group.
    for (int32_t i = 1; i <= n; ++i) {
      const dependence_item* d = dep_item(i);
      ASSERT_GE(d->group, 1);
      ASSERT_LE(d->group, k);
      if (d->group_position == 1) {
        EXPECT_EQ(t.heads[static_cast<std::size_t>(d->group)], i);
      }
      if (d->group_next != 0) {
        const int32_t j = d->group_next;
        EXPECT_EQ(dep_item(j)->group, d->group);
        EXPECT_EQ(dep_item(j)->group_position, d->group_position + 1);
        EXPECT_EQ(edges[static_cast<std::size_t>(i)], std::set<int32_t>{j}) << "item " << i;
        EXPECT_EQ(preds[static_cast<std::size_t>(j)], 1) << "item " << j;
        const int32_t kind = d->item_statement->type_of_statement;
        EXPECT_TRUE(kind != stmt_kind_do && kind != stmt_kind_enddo) << "item " << i;
      }
    }
    // Group b reaches group a when a path of edges leads from an item of b to an item of a, and
    // not only through steps forward inside one group.
    for (int32_t b = 1; b <= k; ++b) {
      std::vector<bool> reached(static_cast<std::size_t>(n) + 1, false);
      std::vector<int32_t> work;
      for (int32_t i = 1; i <= n; ++i)
        if (dep_item(i)->group == b)
          for (int32_t j : edges[static_cast<std::size_t>(i)])
            if (!(dep_item(j)->group == b && dep_item(j)->group_position > dep_item(i)->group_position) &&
                !reached[static_cast<std::size_t>(j)]) {
              reached[static_cast<std::size_t>(j)] = true;
              work.push_back(j);
            }
      while (!work.empty()) {
        const int32_t i = work.back();
        work.pop_back();
        for (int32_t j : edges[static_cast<std::size_t>(i)])
          if (!reached[static_cast<std::size_t>(j)]) {
            reached[static_cast<std::size_t>(j)] = true;
            work.push_back(j);
          }
      }
      std::vector<bool> group_reached(static_cast<std::size_t>(k) + 1, false);
      for (int32_t i = 1; i <= n; ++i)
        if (reached[static_cast<std::size_t>(i)]) group_reached[static_cast<std::size_t>(dep_item(i)->group)] = true;
      for (int32_t a = 1; a <= k; ++a) {
        const std::uint32_t e = t.reach[static_cast<std::size_t>(a - 1) * static_cast<std::size_t>(k) + static_cast<std::size_t>(b - 1)];
        EXPECT_EQ(e, group_reached[static_cast<std::size_t>(a)] ? dep_order_reached : dep_order_unreached)
            << "from group " << b << " to group " << a;
      }
    }
  }
}

TEST_F(FlowOrder, EmptyStraightAndLoopTables) {
  build("kind 139\n");  // only the flow source and sink take items: a straight run
  EXPECT_EQ(dep_graph().flow.group_count, 1);
  EXPECT_EQ(dep_graph().flow.reach, std::vector<std::uint32_t>{dep_order_unreached});
  EXPECT_EQ(dep_graph().flow.forward, std::vector<std::uint32_t>{dep_order_reached});

  start_ir();
  build("x = 1\n@d do i = 1, n\n@a a(i) = x\n@b x = a(i)\nenddo\ny = x");
  // source, x=, DO | a, b, ENDDO | y, sink: the body is cut from the header, the end closes its group.
  const dependence_flow_tables& t = dep_graph().flow;
  ASSERT_EQ(t.group_count, 3);
  EXPECT_EQ(dep_item(dep_item_of_statement(u["a"]))->group, 2);
  EXPECT_EQ(dep_item(dep_item_of_statement(u["b"]))->group_position, 2);
  // No back edge: the loop's body does not reach itself.
  EXPECT_EQ(t.reach[(2 - 1) * 3 + (2 - 1)], dep_order_unreached);
  EXPECT_EQ(t.reach[(2 - 1) * 3 + (1 - 1)], dep_order_reached);
  EXPECT_EQ(t.reach[(3 - 1) * 3 + (1 - 1)], dep_order_reached);
  EXPECT_EQ(t.reach[(1 - 1) * 3 + (3 - 1)], dep_order_unreached);

  // An empty range.
  dep_arcs_module_init();
  dep_graph().items.clear();
  dep_graph().count = 0;
  dep_build_flow_tables();
  EXPECT_EQ(dep_graph().flow.group_count, 0);
  EXPECT_TRUE(dep_graph().flow.reach.empty());
}

TEST_F(FlowOrder, AMatrixPastTheHeapLimitIsOutOfSpace) {
  std::string text;
  for (int32_t l = 1; l <= 300; ++l) text += "if (x - 3) " + std::to_string(l * 10) + ", " + std::to_string(l * 10) + ", 5\n" + std::to_string(l * 10) + ":\n";
  text += "5:\n";
  u = build_unit(text);
  dep_arcs_module_init();
  dep_build_items(nullptr, nullptr, true);
  heap_set_limit(heap_bytes_obtained() + 4096);
  dep_build_flow_tables();
  heap_set_limit(heap_no_limit);
  EXPECT_EQ(dep_arcs().status, dep_status_out_of_space);
  EXPECT_EQ(dep_graph().flow.group_count, 0);
  EXPECT_TRUE(dep_graph().flow.reach.empty());
}

}  // namespace
}  // namespace lor::test
