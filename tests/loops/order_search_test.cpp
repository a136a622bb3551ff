// The queue search over perfect nests: one band, its legal permutations as alternative trees, the
// limit, and the internal error of an ordering the trees cannot hold; distributions of a loop
// around its inner loops (table cases, parsed C through the arc builder, and brute force over
// random nests with their exact dependences); the nest-tree expansion's two paths.
//
// LOR_ORDER_SEARCH_CASES=<n> runs n random nests in the brute-force test instead of the default.
#include "loops/order_search.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_expand.hpp"
#include "parallel/full_tests.hpp"
#include "support/access_trace.hpp"
#include "support/c_graph_fixture.hpp"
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
    order_choice_module_init();
    order_search_module_init();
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
    order_choice_module_init();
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
    order_choice_module_init();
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

// A distribution at one level cuts the loops at that level and outside it and keeps the loops
// inside it whole: the outer loop around a statement and a two-deep nest is cut once with the
// nest whole, and once more with the middle loop cut as well; a dependence that only the outer
// loop carries backward keeps its ends in one copy of the outer loop, inside which the middle
// loop is cut.
TEST_F(OrderSearch, ADistributionKeepsTheLoopsInsideItsLevelWhole) {
  const std::string whole_inside = "o[s..s] o[t..u]{l[t..u]{m[u..u]}}";
  const std::string both_cut = "o[s..s] o[t..t]{l[t..t]} o[u..u]{l[u..u]{m[u..u]}}";
  const std::string middle_cut = "o[s..s] o[t..u]{l[t..t] l[u..u]{m[u..u]}}";
  struct {
    const char* name;
    std::vector<arc_spec> arcs;
    std::vector<std::string> made, not_made;
  } cases[] = {
      {"no arcs", {}, {whole_inside, both_cut}, {middle_cut}},
      {"a backward arc only the outer loop carries",
       {{"u", "t", dep_kind_flow, lt(1) | dep_level_bits(2, dep_dir_greater)}},
       {whole_inside, middle_cut},
       {both_cut}},
  };
  for (const auto& c : cases) {
    loop_nest_tree* t = nest("@o do i = 1, n\n@s a(i) = 1\n@l do j = 1, n\n@t b(i, j) = 2\n@m do k = 1, n\n"
                             "@u c(i, j, k) = 3\nenddo\nenddo\nenddo\n");
    for (const arc_spec& a : c.arcs) graph_->arc(graph_->item(unit_[a.from]), graph_->item(unit_[a.to]), a.kind, a.directions);
    order_search_queues(50);
    const std::vector<std::string> got = shapes(t);
    for (const std::string& m : c.made) EXPECT_NE(std::find(got.begin(), got.end(), m), got.end()) << c.name << ": " << m;
    for (const std::string& m : c.not_made) EXPECT_EQ(std::find(got.begin(), got.end(), m), got.end()) << c.name << ": " << m;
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

// --- Brute force: random loop bodies with their exact dependences. ---

int32_t search_cases(int32_t fallback) {
  const char* v = std::getenv("LOR_ORDER_SEARCH_CASES");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// One access: an array (1 a, 2 b) and two subscripts, each a loop index (1 i, 2 j, 3 k) plus an
// offset, or (index 0) the offset alone.
struct access_form {
  int32_t array = 1;
  int32_t index[2] = {0, 0};
  int32_t offset[2] = {0, 0};
  std::vector<int64_t> element(const int64_t (&values)[4]) const {
    return {values[index[0]] + offset[0], values[index[1]] + offset[1]};
  }
  std::string text() const {
    static const char* const names[] = {"", "i", "j", "k"};
    auto sub = [&](int32_t d) {
      const int32_t v = index[d];
      const int32_t o = offset[d];
      if (v == 0) return std::to_string(o);
      return std::string(names[v]) + (o == 0 ? "" : o > 0 ? " + " + std::to_string(o) : " - " + std::to_string(-o));
    };
    return std::string(array == 1 ? "a" : "b") + "(" + sub(0) + ", " + sub(1) + ")";
  }
};
struct body_statement {
  std::string tag;
  std::vector<std::string> loops;  // the tags of the loops around it, outermost (@o) first
  access_form target;
  std::vector<access_form> reads;
};
// A loop of the random nest: its statements (by index) and inner loops in written order.
struct body_loop {
  std::string tag;
  std::vector<int32_t> statements;  // -1 where the next inner loop stands
  std::vector<body_loop> inner;
};

// One run of a statement: its accesses in evaluation order (reads, then the write).
void run_statement(const body_statement& st, const int64_t (&values)[4], test::access_trace& out) {
  std::string origin = st.tag + "@";
  for (std::size_t d = 1; d <= st.loops.size(); ++d) origin += std::to_string(values[d]) + ",";
  for (const access_form& r : st.reads) out.push_back({r.array, r.element(values), false, origin});
  out.push_back({st.target.array, st.target.element(values), true, origin});
}

class OrderSearchBruteForce : public OrderSearch {
 protected:
  // A random nest of up to three loops (i, j, k) and at most six statements.
  void generate(std::mt19937& rng) {
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    body_.clear();
    int32_t loops = 0;
    auto access = [&](int32_t depth) {
      access_form a;
      a.array = pick(1, 2);
      for (int32_t d = 0; d < 2; ++d) {
        a.index[d] = pick(0, depth);
        a.offset[d] = a.index[d] == 0 ? pick(1, 3) : pick(-1, 1);
      }
      return a;
    };
    std::function<void(body_loop&, std::vector<std::string>, int32_t)> fill = [&](body_loop& l,
                                                                                 std::vector<std::string> path,
                                                                                 int32_t depth) {
      path.push_back(l.tag);
      const int32_t items = pick(depth == 1 ? 2 : 1, 3);
      for (int32_t it = 0; it < items && body_.size() < 6; ++it) {
        if (depth < 3 && pick(0, 2) == 0) {
          body_loop inner;
          inner.tag = "l" + std::to_string(++loops);
          fill(inner, path, depth + 1);
          if (inner.statements.empty()) continue;
          l.inner.push_back(inner);
          l.statements.push_back(-1);
          continue;
        }
        body_statement st;
        st.tag = "s" + std::to_string(body_.size());
        st.loops = path;
        st.target = access(depth);
        st.reads = {access(depth)};
        if (pick(0, 1) == 1) st.reads.push_back(access(depth));
        l.statements.push_back(static_cast<int32_t>(body_.size()));
        body_.push_back(st);
      }
    };
    outer_ = body_loop{};
    outer_.tag = "o";
    fill(outer_, {}, 1);
  }
  std::string text_of(const body_loop& l, int32_t depth) const {
    static const char* const names[] = {"", "i", "j", "k"};
    std::string text = "@" + l.tag + " do " + names[depth] + " = 1, n\n";
    std::size_t inner = 0;
    for (int32_t s : l.statements) {
      if (s == -1) {
        text += text_of(l.inner[inner++], depth + 1);
        continue;
      }
      const body_statement& st = body_[static_cast<std::size_t>(s)];
      text += "@" + st.tag + " " + st.target.text() + " = " + st.reads[0].text();
      if (st.reads.size() > 1) text += " + " + st.reads[1].text();
      text += "\n";
    }
    return text + "enddo\n";
  }
  // The original run, statement by statement.
  void run_original(const body_loop& l, int32_t depth, int64_t (&values)[4], test::access_trace& out) const {
    for (int64_t v = 1; v <= n_; ++v) {
      values[depth] = v;
      std::size_t inner = 0;
      for (int32_t s : l.statements) {
        if (s == -1) run_original(l.inner[inner++], depth + 1, values, out);
        else run_statement(body_[static_cast<std::size_t>(s)], values, out);
      }
    }
  }
  test::access_trace original() const {
    int64_t values[4] = {0, 0, 0, 0};
    test::access_trace out;
    run_original(outer_, 1, values, out);
    return out;
  }
  // Every pair of accesses of the original run to one element, one a write, becomes an arc from
  // the earlier statement to the later, with the directions of the loops they share.
  void add_exact_arcs() {
    struct event {
      std::size_t stmt;
      bool write;
      std::vector<int64_t> at;
    };
    std::map<std::pair<int32_t, std::vector<int64_t>>, std::vector<event>> by_element;
    std::map<std::string, std::size_t> index;
    for (std::size_t s = 0; s < body_.size(); ++s) index[body_[s].tag] = s;
    for (const test::traced_access& a : original()) {
      event e{index[a.origin.substr(0, a.origin.find('@'))], a.write, {}};
      std::string rest = a.origin.substr(a.origin.find('@') + 1);
      for (std::size_t c; (c = rest.find(',')) != std::string::npos; rest = rest.substr(c + 1))
        e.at.push_back(std::stoll(rest.substr(0, c)));
      by_element[{a.array, a.subscripts}].push_back(e);
    }
    auto dir = [](int64_t a, int64_t b) { return a < b ? dep_dir_less : a == b ? dep_dir_equal : dep_dir_greater; };
    std::map<std::tuple<std::size_t, std::size_t, std::uint32_t>, std::uint32_t> arcs;
    for (const auto& [key, events] : by_element)
      for (std::size_t x = 0; x < events.size(); ++x)
        for (std::size_t y = x + 1; y < events.size(); ++y) {
          const event& a = events[x];
          const event& b = events[y];
          if (!a.write && !b.write) continue;
          const std::uint32_t kind = a.write && b.write ? dep_kind_output : a.write ? dep_kind_flow : dep_kind_anti;
          const std::vector<std::string>& la = body_[a.stmt].loops;
          const std::vector<std::string>& lb = body_[b.stmt].loops;
          std::uint32_t d = 0;
          for (std::size_t l = 0; l < la.size() && l < lb.size() && la[l] == lb[l]; ++l)
            d |= dep_level_bits(static_cast<int32_t>(l) + 1, dir(a.at[l], b.at[l]));
          arcs[{a.stmt, b.stmt, kind}] |= d;
        }
    for (const auto& [key, d] : arcs)
      graph_->arc(graph_->item(unit_[body_[std::get<0>(key)].tag]), graph_->item(unit_[body_[std::get<1>(key)].tag]),
                  std::get<2>(key), d);
  }
  // The loops of an entry's body as the ordering has them: its inner entries, each replaced by the
  // entries of its current alternative.
  static void effective_chain(const loop_nest_tree* t, int32_t e,
                              std::vector<std::pair<const loop_nest_tree*, int32_t>>& out) {
    for (; e != 0 && t->has_entry(e); e = t->entry(e).next_sibling) {
      const full_loop_record& r = t->entry(e);
      if (r.current_alternative != nullptr) effective_chain(r.current_alternative, r.level, out);
      else out.emplace_back(t, e);
    }
  }
  // Runs one loop of the ordering over 1..n: its statements and inner loops in statement order; a
  // statement reads its indices from the loops it was written in.
  void run_entry(const loop_nest_tree* t, int32_t e, std::map<const block_record*, int64_t>& values,
                 test::access_trace& out) {
    const full_loop_record& r = t->entry(e);
    std::vector<std::pair<const loop_nest_tree*, int32_t>> inner;
    if (order_entry_has_inner(t, e)) effective_chain(t, e + 1, inner);
    for (int64_t v = 1; v <= n_; ++v) {
      values[r.loop] = v;
      std::size_t k = 0;
      for (int32_t s = r.first_stmt; s <= r.last_stmt; ++s) {
        if (k < inner.size() && inner[k].first->entry(inner[k].second).first_stmt == s) {
          run_entry(inner[k].first, inner[k].second, values, out);
          s = inner[k].first->entry(inner[k].second).last_stmt;
          ++k;
          continue;
        }
        for (const body_statement& st : body_) {
          if (unit_[st.tag]->item_number != s) continue;
          int64_t at[4] = {0, 0, 0, 0};
          for (std::size_t d = 0; d < st.loops.size(); ++d) at[d + 1] = values[unit_.loops[st.loops[d]]];
          run_statement(st, at, out);
        }
      }
    }
  }
  test::access_trace run_ordering(const loop_nest_tree* t) {
    std::vector<std::pair<const loop_nest_tree*, int32_t>> chain;
    effective_chain(t, 1, chain);
    std::map<const block_record*, int64_t> values;
    test::access_trace out;
    for (const auto& [tree, entry] : chain) run_entry(tree, entry, values, out);
    return out;
  }
  std::vector<body_statement> body_;
  body_loop outer_;
  int64_t n_ = 2;
};

// Random nests of up to three loops over two arrays, with their exact dependences: every ordering
// the search records (distributions, their band permutations and the nest as written) runs every
// statement instance once and keeps each pair of accesses to one element, one a write, in its
// original order.
TEST_F(OrderSearchBruteForce, EveryRecordedOrderingKeepsTheDependences) {
  std::mt19937 rng(12101);
  int32_t distributed = 0;
  int32_t kept_whole = 0;
  const int32_t cases = search_cases(100);
  for (int32_t k = 0; k < cases; ++k) {
    generate(rng);
    if (outer_.inner.empty()) continue;  // direct statements alone are one piece
    const std::string text = text_of(outer_, 1);
    loop_nest_tree* t = nest(text);
    n_ = std::uniform_int_distribution<int32_t>(2, 3)(rng);
    add_exact_arcs();
    order_search_queues(50);
    const test::access_trace before = original();
    for (int32_t orderings = 0; orderings < 60 && order_choose_ordering(t, 1) == 0; ++orderings) {
      const test::access_trace after = run_ordering(t);
      ASSERT_EQ(after.size(), before.size()) << text << shape(t, 1);
      ASSERT_EQ(test::access_trace_compare(before, after), "") << text << " n=" << n_ << "\n" << shape(t, 1);
    }
    (order_search_state().distributions > 0 ? distributed : kept_whole) += 1;
    dep_release_arcs();
  }
  // Both answers occur, so neither half of the check is vacuous.
  EXPECT_GT(distributed, 0);
  EXPECT_GT(kept_whole, 0);
}

// Parsed C through the arc builder: a loop whose first statement only feeds its inner loop is
// distributed, and its inner band permuted; one whose last statement feeds the inner loop of the
// next iteration stays whole.
class OrderSearchC : public test::c_graph_fixture {
 protected:
  std::vector<std::string> search(const std::string& body) {
    dep_free_graph();
    command_line_option(112, 1);  // interchange on, as the kernel's defaults leave it
    std::vector<block_record*> loops =
        parse_loops("int a[64], b[64][64], c[64][64];\nvoid f(int n)\n{\n    int i, j;\n" + body + "\n}\n");
    if (loops.empty()) return {"no loop"};
    run_pointer_analysis();
    if (!build_loop_graph(loops[0])) return {"no graph"};
    cond_module_init();
    fulltests_module_init();
    order_choice_module_init();
    order_search_module_init();
    loop_nest_tree* t = order_new_nest_tree(full_count_loops(loops[0]));
    full_number_loops(loops[0], t);
    order_search_queues(50);
    const std::vector<int32_t> assignments = assignment_items();
    auto name = [&](int32_t item) {
      const auto at = std::find(assignments.begin(), assignments.end(), item);
      return at == assignments.end() ? "#" + std::to_string(item) : "s" + std::to_string(at - assignments.begin() + 1);
    };
    std::function<std::string(const loop_nest_tree*, int32_t)> shape = [&](const loop_nest_tree* x, int32_t e) {
      std::string out;
      for (; e != 0 && x->has_entry(e); e = x->entry(e).next_sibling) {
        const full_loop_record& r = x->entry(e);
        if (!out.empty()) out += " ";
        if (r.current_alternative != nullptr) {
          out += shape(r.current_alternative, r.level);
          continue;
        }
        out += "L" + std::to_string(full_loop_number(r.loop)) + "[" + name(r.first_stmt) + ".." + name(r.last_stmt) + "]";
        if (order_entry_has_inner(x, e)) out += "{" + shape(x, e + 1) + "}";
      }
      return out;
    };
    std::vector<std::string> out;
    while (out.size() < 100 && order_choose_ordering(t, 1) == 0) out.push_back(shape(t, 1));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(OrderSearchC, ADistributionOverTheGraphOfParsedC) {
  EXPECT_EQ(search("    for (i = 0; i < n; i++) {\n        a[i] = 0;\n"
                   "        for (j = 0; j < n; j++)\n            b[i][j] = a[i] + c[i][j];\n    }"),
            (std::vector<std::string>{"L1[s1..s1] L1[s2..s2]{L2[s2..s2]}", "L1[s1..s1] L2[s2..s2]{L1[s2..s2]}",
                                      "L1[s1..s2]{L2[s2..s2]}"}));
  EXPECT_EQ(search("    for (i = 1; i < n; i++) {\n        for (j = 0; j < n; j++)\n"
                   "            b[i][j] = a[i - 1] + c[i][j];\n        a[i] = b[i][0];\n    }"),
            (std::vector<std::string>{"L1[s1..s2]{L2[s1..s1]}"}));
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
    order_choice_module_init();
    order_expand_module_init();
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

// The second strategy's distribution: a loop is cut around its inner loops into copies over the
// pieces of its body, the copy of the loop's own tree hung first on its alternatives; the inner
// loops taken as their current alternatives have them.
TEST_F(OrderSearch, TheNestTreeExpansionDistributesAroundInnerLoops) {
  auto entries = [&](const loop_nest_tree* t) {
    std::string out;
    for (int32_t e = 1; t != nullptr && e <= t->count; ++e) {
      const full_loop_record& r = t->entry(e);
      out += (out.empty() ? "" : " ") + std::to_string(r.level) + ":" + tag_of_loop(r.loop) + "[" +
             tag_of_item(r.first_stmt) + ".." + tag_of_item(r.last_stmt) + "]^" + std::to_string(r.parent);
    }
    return out;
  };
  const std::string around = "@o do i = 1, n\n@s a(i) = 1\n@l do j = 1, n\n@t b(i, j) = 2\nenddo\n@u c(i) = 3\nenddo\n";
  struct {
    const char* name;
    std::string text;
    std::vector<arc_spec> arcs;
    std::uint32_t flags;  // statement flags of s
    std::string expect;   // the entries of the first alternative of loop 1; "" none
  } cases[] = {
      {"a statement, an inner loop, a statement", around, {}, 0,
       "1:o[s..s]^0 1:o[t..t]^0 2:l[t..t]^2 1:o[u..u]^0"},
      {"a backward arc across the loop", around, {{"u", "s", dep_kind_flow, lt(1)}}, 0, ""},
      {"a backward arc into the inner loop", around, {{"u", "t", dep_kind_anti, lt(1)}}, 0,
       "1:o[s..s]^0 1:o[t..u]^0 2:l[t..t]^2"},
      {"a statement tied to its neighbours",
       "@o do i = 1, n\n@s a(i) = 1\n@l do j = 1, n\n@t b(i, j) = 2\nenddo\nenddo\n", {},
       stmt_flag_fwdsub_definition, ""},
      // The middle loop is cut first; the outer loop is then cut around the middle loop's copies.
      {"a nest whose middle loop is cut",
       "@o do i = 1, n\n@l do j = 1, n\n@s a(i, j) = 1\n@m do k = 1, n\n@t b(i, j, k) = 2\nenddo\nenddo\nenddo\n",
       {}, 0, "1:o[s..s]^0 2:l[s..s]^1 1:o[t..t]^0 2:l[t..t]^3 3:m[t..t]^4"},
  };
  for (const auto& c : cases) {
    order_expand_module_init();
    loop_nest_tree* t = nest(c.text);
    unit_["s"]->stmt_flags |= c.flags;
    for (const arc_spec& a : c.arcs) graph_->arc(graph_->item(unit_[a.from]), graph_->item(unit_[a.to]), a.kind, a.directions);
    for (int32_t n = t->count; n >= 1; --n) {
      order_build_nest_trees(t, n);
      t->entry(n).current_alternative = t->entry(n).first_alternative;
    }
    EXPECT_EQ(entries(t->entry(1).first_alternative), c.expect) << c.name;
    if (t->entry(1).first_alternative != nullptr) {
      EXPECT_EQ(t->entry(1).first_alternative->parent_tree, t) << c.name;
    }
    // An innermost loop gets nothing.
    EXPECT_EQ(t->entry(t->count).first_alternative, nullptr) << c.name;
    dep_release_arcs();
  }
}

}  // namespace
}  // namespace lor
