// The flow components of IR-built regions: the component numbers of small known shapes, and, over random
// structured flow graphs, agreement with a plain recursive biconnected-components computation over
// the same flattened graph; a long straight region on the explicit stack.
#include "dependence/flow_components.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class FlowComponents : public ::testing::Test {
 protected:
  void SetUp() override { test::start_ir(); }
  void TearDown() override { dep_release_arcs(); }
  // The components of the unit's statements (region: the unit block, or the loop tagged).
  std::vector<int32_t> components(const std::string& text, const std::string& region = "") {
    unit_ = test::build_unit(text);
    graph_.emplace(region.empty() ? unit_.unit_block : unit_.loops[region]);
    flow_components_number_items();
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= dep_item_count(); ++i) out.push_back(dep_item(i)->component_number);
    return out;
  }
  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
};

using numbers = std::vector<int32_t>;

TEST_F(FlowComponents, TheSmallShapes) {
  struct {
    const char* name;
    std::string text;
    std::string region;
    numbers expected;
  } cases[] = {
      {"one item", "x = 1\n", "", {0}},
      // Every edge of a straight line is a component; the first one is split.
      {"three in a row", "a = 1\nb = 2\nc = 3\n", "", {1, 2, 3}},
      // The IF, both branches and the END IF are one cycle.
      {"IF-THEN-ELSE", "a = 1\nif (c) then\nx = 1\nelse\nx = 2\nendif\nb = 2\n", "", {1, 2, 2, 2, 2, 2, 3}},
      // The loop is a path: the statement after it hangs on the loop end.
      {"a DO loop's path", "a = 1\ndo i = 1, n\nx = 1\nenddo\nb = 2\n", "", {1, 2, 3, 4, 5}},
      // The region a loop: its own header and end on the path.
      {"the loop as region", "do i = 1, n\nx = 1\ny = 2\nenddo\n", "o", {1, 2, 3, 4}},
      // A GO TO out of the inner loop makes the loop a component of its own, merged with the
      // component of the jump and its target that overlaps it.
      {"a GO TO out of a nested loop",
       "a = 1\ndo i = 1, n\n@j do j = 1, n\nif (c) goto 10\nx = 1\nenddo\nenddo\n10 continue\nb = 2\n", "",
       {1, 2, 3, 3, 3, 3, 3, 3, 4, 4, 5}},
      // The same inside an IF: the loop's block (items 3 to 8) takes its items from the cycle of
      // the IF, the jump and the END IF, whose span (2 to 10) overlaps it; the two merge.
      {"overlapping spans merged",
       "a = 1\nif (c) then\ndo j = 1, n\nif (d) goto 10\nx = 1\nenddo\nendif\n10 continue\nb = 2\n", "",
       {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}},
      // The block pass visits every block: a jump out of the second of two sibling loops.
      {"a GO TO out of a second loop",
       "do i = 1, n\nx = 1\nenddo\ndo j = 1, n\nif (c) goto 10\ny = 1\nenddo\n10 continue\n", "",
       {1, 2, 3, 4, 4, 4, 4, 4, 4, 5}},
      // A RETURN inside the loop body: the loop block is one component.
      {"RETURN in a loop", "a = 1\ndo i = 1, n\nx = 1\nreturn\nenddo\nb = 2\n", "", {1, 2, 2, 2, 2, 3}},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    if (c.region == "o") text = "@o " + text;
    const numbers got = components(text, c.region);
    EXPECT_EQ(got, c.expected) << c.name;
    // Consecutive items share a number only inside one component; every number is a span.
    std::map<int32_t, std::pair<int32_t, int32_t>> spans;
    for (int32_t i = 0; i < static_cast<int32_t>(got.size()); ++i) {
      if (got[i] == 0) continue;
      auto [it, fresh] = spans.try_emplace(got[i], i, i);
      if (!fresh) it->second.second = i;
    }
    for (const auto& [n, span] : spans)
      for (int32_t i = span.first; i <= span.second; ++i) EXPECT_EQ(got[i], n) << c.name << " item " << i + 1;
    std::string shown;
    for (int32_t x : got) shown += std::to_string(x) + " ";
    SCOPED_TRACE(shown);
    dep_release_arcs();
  }
}

// A null statement with two successors leads nowhere; one with a single successor is passed
// through.
TEST_F(FlowComponents, NullStatementsAsSuccessors) {
  unit_ = test::build_unit("a = 1\n@n if14 (c) 10, 20\n10 x = 1\n20 y = 2\n@m null\n@z z = 3\n");
  statement_record* n = unit_["n"];
  n->type_of_statement = stmt_kind_null;
  EXPECT_EQ(flow_components_successor_of(unit_.lines[1], n), nullptr);
  EXPECT_EQ(flow_components_successor_of(unit_["n"], unit_["m"]), unit_["z"]);
}

// The plain computation: a recursive search over the flattened graph (neighbours in the same
// order), the components as edge sets in the order they are found, an articulation item kept by
// the one where it has the most edges (the first on ties), the escaping blocks, spans merged,
// numbers in item order.
numbers plain_components(const block_record* region) {
  const int32_t n = dep_item_count();
  auto item_of = [&](const statement_record* s) {
    const int32_t w = s != nullptr ? s->item_number : 0;
    return w >= 1 && w <= n ? w : 0;
  };
  std::vector<std::vector<int32_t>> adj(n + 1);
  for (int32_t v = 1; v <= n; ++v) {
    const statement_record* s = dep_item(v)->item_statement;
    for (int32_t k = 0; k < s->flow_succ_count; ++k)
      if (int32_t w = item_of(flow_components_successor_of(s, s->flow_succs[k])); w != 0) adj[v].push_back(w);
    for (int32_t k = 0; k < s->flow_pred_count; ++k)
      if (int32_t w = item_of(flow_components_predecessor_of(s->flow_preds[k], s)); w != 0) adj[v].push_back(w);
  }
  std::vector<int32_t> num(n + 1, 0), low(n + 1, 0);
  std::vector<std::pair<int32_t, int32_t>> stack;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> found;
  std::vector<int32_t> articulation_of;
  int32_t counter = 0;
  std::function<void(int32_t, int32_t)> dfs = [&](int32_t v, int32_t parent) {
    num[v] = low[v] = ++counter;
    for (int32_t w : adj[v]) {
      if (num[w] == 0) {
        const std::size_t m = stack.size();
        stack.emplace_back(v, w);
        dfs(w, v);
        low[v] = std::min(low[v], low[w]);
        if (num[v] <= low[w]) {
          found.emplace_back(stack.begin() + static_cast<std::ptrdiff_t>(m), stack.end());
          articulation_of.push_back(v);
          stack.resize(m);
        }
      } else if (num[w] < num[v] && w != parent) {
        stack.emplace_back(v, w);
        low[v] = std::min(low[v], num[w]);
      }
    }
  };
  for (int32_t v = 1; v <= n; ++v)
    if (num[v] == 0) dfs(v, 0);
  std::vector<int32_t> comp(n + 1, 0), best(n + 1, 0);
  std::vector<bool> cut(n + 1, false);
  int32_t count = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    std::map<int32_t, int32_t> edges;
    for (auto [a, b] : found[k]) ++edges[a], ++edges[b];
    const bool split = k == 0 && found[k].size() == 1;
    cut[articulation_of[k]] = true;
    ++count;
    bool first = true;
    for (auto [j, e] : edges) {
      if (cut[j] && e <= best[j]) continue;
      comp[j] = count;
      best[j] = e;
      if (split && first) ++count;
      first = false;
    }
  }
  std::function<void(const block_record*)> blocks = [&](const block_record* b) {
    for (const block_record* c = b->block_inner; c != nullptr; c = c->block_next) blocks(c);
    bool escapes = (b->block_flags & block_flag_entered_from_outside) != 0;
    for (const statement_record* s = b->block_first; s != nullptr && !escapes; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (s->block == b) {
        const bool jump = (k >= 8 && k <= 11) || (k >= 14 && k <= 16);
        for (int32_t m = 0; jump && m < s->flow_succ_count; ++m)
          if (!flow_components_block_within(s->flow_succs[m]->block, b)) escapes = true;
        if (k == 30 || k == 31 || k == 108 || k == 109) escapes = true;
      }
      if (s == b->block_last) break;
    }
    if (!escapes) return;
    ++count;
    std::vector<int32_t> its;
    for (const statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
      if (item_of(s) != 0) its.push_back(item_of(s));
      if (s == b->block_last) break;
    }
    if (!its.empty())
      for (int32_t j = its.front(); j <= its.back(); ++j) comp[j] = count;
  };
  blocks(region);
  // Spans merged until none overlap: union-find over the numbers.
  std::vector<int32_t> parent(count + 1);
  for (int32_t c = 0; c <= count; ++c) parent[c] = c;
  std::function<int32_t(int32_t)> root = [&](int32_t c) { return parent[c] == c ? c : parent[c] = root(parent[c]); };
  for (bool changed = true; changed;) {
    changed = false;
    std::map<int32_t, std::pair<int32_t, int32_t>> span;
    for (int32_t j = 1; j <= n; ++j)
      if (comp[j] != 0) {
        auto [it, fresh] = span.try_emplace(root(comp[j]), j, j);
        if (!fresh) it->second.second = j;
      }
    for (auto [c, s] : span)
      for (int32_t j = s.first; j <= s.second; ++j) {
        const int32_t rc = root(c);
        if (comp[j] == 0) {
          comp[j] = rc;
          changed = true;
        } else if (root(comp[j]) != rc) {
          parent[root(comp[j])] = rc;
          changed = true;
        }
      }
  }
  numbers out;
  std::map<int32_t, int32_t> renumber;
  for (int32_t j = 1; j <= n; ++j) {
    if (comp[j] == 0) {
      out.push_back(0);
      continue;
    }
    auto [it, fresh] = renumber.try_emplace(root(comp[j]), static_cast<int32_t>(renumber.size()) + 1);
    out.push_back(it->second);
  }
  return out;
}

// A random structured body: assignments, IFs with or without ELSE, loops, forward GO TOs to a
// label later in the same or an enclosing body, and GO TOs out of loops.
std::string random_body(std::mt19937& rng, int32_t depth, int32_t& labels, std::vector<int32_t>& pending) {
  std::string text;
  const int32_t count = 1 + static_cast<int32_t>(rng() % 4);
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t r = rng() % 10;
    if (r < 3 || depth > 2) {
      text += "x = x + 1\n";
    } else if (r < 5) {
      text += "if (x > 0) then\n" + random_body(rng, depth + 1, labels, pending);
      if (rng() % 2 != 0) text += "else\n" + random_body(rng, depth + 1, labels, pending);
      text += "endif\n";
    } else if (r < 7) {
      text += "do i" + std::to_string(depth) + " = 1, n\n" + random_body(rng, depth + 1, labels, pending) + "enddo\n";
    } else if (r < 9) {
      const int32_t l = 10 * ++labels;
      pending.push_back(l);
      text += "if (x > 1) goto " + std::to_string(l) + "\n";
    } else if (!pending.empty()) {
      text += std::to_string(pending.back()) + " continue\n";
      pending.pop_back();
    }
  }
  return text;
}

TEST_F(FlowComponents, RandomStructuredGraphsAgreeWithThePlainComputation) {
  std::mt19937 rng(73);
  for (int trial = 0; trial < 100; ++trial) {
    int32_t labels = 0;
    std::vector<int32_t> pending;
    std::string text = "a = 1\n" + random_body(rng, 0, labels, pending);
    while (!pending.empty()) {
      text += std::to_string(pending.back()) + " continue\n";
      pending.pop_back();
    }
    text += "b = 2\n";
    const numbers got = components(text);
    EXPECT_EQ(got, plain_components(unit_.unit_block)) << text;
    dep_release_arcs();
  }
}

// A long straight region (statements linked by hand, no region block), searched on a thread with
// a small stack: a search that recursed per item would overflow it.
TEST_F(FlowComponents, TwentyThousandItems) {
  constexpr int32_t n = 20000;
  std::vector<statement_record> stmts(n);
  std::vector<statement_record*> succ(n, nullptr), pred(n, nullptr);
  std::vector<dependence_item> items(n);
  for (int32_t k = 0; k < n; ++k) {
    statement_record& s = stmts[static_cast<std::size_t>(k)];
    s.type_of_statement = stmt_kind_assignment;
    if (k + 1 < n) {
      succ[static_cast<std::size_t>(k)] = &stmts[static_cast<std::size_t>(k) + 1];
      s.flow_succ_count = 1;
      s.flow_succs = &succ[static_cast<std::size_t>(k)];
    }
    if (k > 0) {
      pred[static_cast<std::size_t>(k)] = &stmts[static_cast<std::size_t>(k) - 1];
      s.flow_pred_count = 1;
      s.flow_preds = &pred[static_cast<std::size_t>(k)];
    }
    items[static_cast<std::size_t>(k)].item_statement = &s;
  }
  test::install_items(items);
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, [](void*) -> void* {
    flow_components_number_items();
    return nullptr;
  }, nullptr), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(dep_item(1)->component_number, 1);
  EXPECT_EQ(dep_item(n / 2)->component_number, n / 2);
  EXPECT_EQ(dep_item(n)->component_number, n);
  dependence_items_reset();
}

}  // namespace
}  // namespace lor
