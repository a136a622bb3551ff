// Concurrentization against the access-trace checker: random small nests (trips up to 4) with
// their exact dependences as arcs. Every loop accepted without synchronization must keep every
// pair of accesses to one element, one a write, in order when its iterations run in every order
// (inner loops in order); every loop accepted with groups must keep them in every schedule in
// which each WAIT runs after its SEND.
//
// LOR_CONCURRENT_CASES=<n> runs n random nests instead of the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_records.hpp"
#include "parallel/concurrentize.hpp"
#include "parallel/full_tests.hpp"
#include "support/access_trace.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace concurrentize_brute {
namespace {

int32_t brute_cases(int32_t fallback) {
  const char* v = std::getenv("LOR_CONCURRENT_CASES");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// An access: array 1 (a) or 2 (b), its first subscript c*i + di (c 0, 1 or 2) and, in a nest,
// its second k + dk. A constant or doubled subscript gives dependences without one distance.
struct access_form {
  int32_t array = 1;
  int32_t di = 0;
  int32_t dk = 0;
  int32_t c = 1;
  std::vector<int64_t> element(int64_t i, int64_t k, bool nested) const {
    return nested ? std::vector<int64_t>{c * i + di, k + dk} : std::vector<int64_t>{c * i + di};
  }
  std::string text(bool nested) const {
    auto sub = [](const std::string& v, int32_t d) {
      if (v.empty()) return std::to_string(d);
      return v + (d == 0 ? "" : d > 0 ? " + " + std::to_string(d) : " - " + std::to_string(-d));
    };
    const std::string first = c == 0 ? std::to_string(di) : sub(c == 1 ? "i" : "2 * i", di);
    return std::string(array == 1 ? "a" : "b") + "(" + first + (nested ? ", " + sub("k", dk) : "") + ")";
  }
};
struct random_statement {
  access_form target;
  std::vector<access_form> reads;
};
// One iteration of the nest: (k, i); k is 0 without an outer loop.
using iteration = std::pair<int64_t, int64_t>;

class ConcurrentizeBrute : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
    full_tests_module_init();
  }
  void TearDown() override { dep_release_arcs(); }

  void build(const std::vector<random_statement>& body, bool nested, int32_t ni, int32_t nk, int32_t threshold) {
    body_ = body;
    nested_ = nested;
    std::string text = nested ? "@t do k = 1, " + std::to_string(nk) + "\n" : "";
    text += "@o do i = 1, " + std::to_string(ni) + "\n";
    for (std::size_t s = 0; s < body.size(); ++s) {
      text += "@s" + std::to_string(s) + " " + body[s].target.text(nested) + " = " + body[s].reads[0].text(nested);
      if (body[s].reads.size() > 1) text += " + " + body[s].reads[1].text(nested);
      text += "\n";
    }
    text += nested ? "enddo\nenddo\n" : "enddo\n";
    text_ = text;
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop});
    block_record* region = nested ? unit_.loops["t"] : unit_.loops["o"];
    for (auto& [tag, loop] : unit_.loops) {
      loop->block_flags |= block_flag_concurrent_candidate;
      loop->cthreshold = threshold;
    }
    graph_.emplace(region);
    indexexpr_create_all();
    tree_ = loop_nest_tree{};
    full_number_loops(region, &tree_);
    iterations_.clear();
    for (int64_t k = nested ? 1 : 0; k <= (nested ? nk : 0); ++k)
      for (int64_t i = 1; i <= ni; ++i) iterations_.push_back({k, i});
    add_exact_arcs();
    last_ = tree_.entry(1).last_stmt;
    full_nest_arrays_make(arrays_, last_, tree_.count);
    for (int32_t s = 1; s <= last_; ++s)
      arrays_.states[s].code =
          stmt_state_of_kind(dep_item(s)->item_statement->type_of_statement, false, stmt_state_pending);
    structexp_expand_reference(arrays_.states, arrays_.owners, &tree_);
    dataflow_module_init();
    ASSERT_TRUE(dataflow_compute_dominators(false));
  }
  // The reference nodes of a statement: the target, then the reads in order.
  std::vector<expression_node*> references(std::size_t s) {
    expression_node* e = unit_["s" + std::to_string(s)]->stmt_expression;
    std::vector<expression_node*> out{e->left_node()};
    if (body_[s].reads.size() > 1) {
      out.push_back(e->right_node()->left_node());
      out.push_back(e->right_node()->right_node());
    } else {
      out.push_back(e->right_node());
    }
    return out;
  }
  // Every pair of accesses of the serial run to one element, one a write, as an arc from the
  // earlier access to the later, with the direction of their iterations at each level; one arc
  // per reference pair and kind.
  void add_exact_arcs() {
    struct event {
      std::size_t stmt;
      std::size_t ref;  // 0 the target, 1.. the reads
      bool write;
      iteration at;
    };
    std::map<std::pair<int32_t, std::vector<int64_t>>, std::vector<event>> by_element;
    for (const iteration& it : iterations_)
      for (std::size_t s = 0; s < body_.size(); ++s) {
        for (std::size_t r = 0; r < body_[s].reads.size(); ++r) {
          const access_form& a = body_[s].reads[r];
          by_element[{a.array, a.element(it.second, it.first, nested_)}].push_back({s, r + 1, false, it});
        }
        const access_form& w = body_[s].target;
        by_element[{w.array, w.element(it.second, it.first, nested_)}].push_back({s, 0, true, it});
      }
    auto dir = [](int64_t a, int64_t b) { return a < b ? dep_dir_less : a == b ? dep_dir_equal : dep_dir_greater; };
    std::map<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t, std::uint32_t>, std::uint32_t> arcs;
    for (const auto& [key, events] : by_element)
      for (std::size_t x = 0; x < events.size(); ++x)
        for (std::size_t y = x + 1; y < events.size(); ++y) {
          const event& a = events[x];
          const event& b = events[y];
          if (!a.write && !b.write) continue;
          const std::uint32_t kind = a.write && b.write ? dep_kind_output : a.write ? dep_kind_flow : dep_kind_anti;
          std::uint32_t d = nested_ ? dep_level_bits(1, dir(a.at.first, b.at.first)) |
                                          dep_level_bits(2, dir(a.at.second, b.at.second))
                                    : dep_level_bits(1, dir(a.at.second, b.at.second));
          arcs[{a.stmt, a.ref, b.stmt, b.ref, kind}] |= d;
        }
    for (const auto& [key, dirs] : arcs) {
      const auto [s1, r1, s2, r2, kind] = key;
      test::add_fixture_arc(test::fixture_graph::item(unit_["s" + std::to_string(s1)]),
                            test::fixture_graph::item(unit_["s" + std::to_string(s2)]), kind, dirs,
                            references(s1)[r1], references(s2)[r2]);
    }
  }
  void run() {
    concurrentize(arrays_.states, arrays_.owners, arrays_.loop_cells, tree_.count, tree_.entry(1).first_stmt, last_, 0);
  }
  // The accesses of one statement executed at one iteration.
  void execute(test::access_trace& out, std::size_t s, const iteration& it) const {
    const std::string origin = std::to_string(s) + "@" + std::to_string(it.first) + "," + std::to_string(it.second);
    for (const access_form& r : body_[s].reads)
      out.push_back({r.array, r.element(it.second, it.first, nested_), false, origin});
    out.push_back({body_[s].target.array, body_[s].target.element(it.second, it.first, nested_), true, origin});
  }
  test::access_trace trace_of(const std::vector<iteration>& order) const {
    test::access_trace out;
    for (const iteration& it : order)
      for (std::size_t s = 0; s < body_.size(); ++s) execute(out, s, it);
    return out;
  }
  // The iterations with those of the given loop permuted (the outer loop: its values; the inner
  // loop: within each outer iteration, by one permutation).
  std::vector<iteration> permuted(bool outer, const std::vector<int64_t>& perm) const {
    std::vector<iteration> out;
    if (outer) {
      for (int64_t k : perm)
        for (const iteration& it : iterations_)
          if (it.first == k) out.push_back(it);
      return out;
    }
    std::vector<int64_t> ks;
    for (const iteration& it : iterations_)
      if (ks.empty() || ks.back() != it.first) ks.push_back(it.first);
    for (int64_t k : ks)
      for (int64_t i : perm) out.push_back({k, i});
    return out;
  }
  // A schedule of a single loop's iterations in which each statement waits, as its groups say,
  // for the source statement of an earlier iteration; `pick` chooses among the runnable ones.
  test::access_trace synchronized_run(std::mt19937& rng, bool latest_first) const {
    struct wait {
      int32_t source, sink, distance;
    };
    std::vector<wait> waits;
    for (int32_t s = 1; s <= last_; ++s)
      for (const concurrent_loop_cell* c = concurrent_cells_of(arrays_.states[s]); c != nullptr; c = c->next)
        for (const sync_request* r = c->requests; r != nullptr; r = r->next)
          waits.push_back({r->source, r->sink, r->distance > 0 ? r->distance : 1});
    const std::size_t n = iterations_.size();
    std::vector<std::size_t> next(n, 0);  // the next statement of each iteration
    auto item_of = [&](std::size_t s) { return test::fixture_graph::item(unit_["s" + std::to_string(s)]); };
    test::access_trace out;
    for (;;) {
      std::vector<std::size_t> runnable;
      for (std::size_t it = 0; it < n; ++it) {
        if (next[it] >= body_.size()) continue;
        bool ready = true;
        for (const wait& w : waits) {
          if (w.sink != item_of(next[it]) || it < static_cast<std::size_t>(w.distance)) continue;
          const std::size_t earlier = it - static_cast<std::size_t>(w.distance);
          std::size_t source_index = 0;
          while (source_index < body_.size() && item_of(source_index) != w.source) ++source_index;
          if (next[earlier] <= source_index) ready = false;
        }
        if (ready) runnable.push_back(it);
      }
      if (runnable.empty()) break;
      const std::size_t it =
          latest_first ? runnable.back()
                       : runnable[std::uniform_int_distribution<std::size_t>(0, runnable.size() - 1)(rng)];
      execute(out, next[it], iterations_[it]);
      ++next[it];
    }
    for (std::size_t it = 0; it < n; ++it) EXPECT_EQ(next[it], body_.size()) << "a schedule stopped\n" << text_;
    return out;
  }

  std::vector<random_statement> body_;
  bool nested_ = false;
  std::string text_;
  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
  loop_nest_tree tree_;
  std::vector<iteration> iterations_;
  full_nest_arrays arrays_;
  int32_t last_ = 0;
};

TEST_F(ConcurrentizeBrute, AcceptedLoopsKeepTheirDependences) {
  std::mt19937 rng(20260611);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  int32_t free_loops = 0, synchronized_loops = 0, refused = 0;
  const int32_t cases = brute_cases(150);
  for (int32_t c = 0; c < cases; ++c) {
    const bool nested = pick(0, 2) == 0;
    auto access = [&]() {
      const int32_t shape = pick(0, 5);
      return access_form{pick(1, 2), pick(-2, 2), nested ? pick(-1, 1) : 0, shape == 0 ? 0 : shape == 1 ? 2 : 1};
    };
    std::vector<random_statement> body(static_cast<std::size_t>(pick(1, 3)));
    for (random_statement& s : body) {
      s.target = access();
      s.reads = {access()};
      if (pick(0, 1) == 1) s.reads.push_back(access());
    }
    const int32_t ni = pick(2, 4);
    const int32_t nk = pick(2, 3);
    build(body, nested, ni, nk, pick(0, 1) == 0 ? 70 : 100);
    run();
    const test::access_trace serial = trace_of(iterations_);
    for (const char* tag : {"t", "o"}) {
      if (!unit_.loops.count(tag)) continue;
      const full_loop_cell& cell = arrays_.loop_cells[full_loop_number(unit_.loops[tag])];
      if (cell.sync_groups < 0) {
        ++refused;
        continue;
      }
      const bool outer = std::string(tag) == "t";
      if (cell.sync_groups == 0) {
        ++free_loops;
        std::vector<int64_t> perm;
        for (int64_t v = 1; v <= (outer ? nk : ni); ++v) perm.push_back(v);
        do {
          ASSERT_EQ(test::access_trace_compare(serial, trace_of(permuted(outer, perm))), "")
              << text_ << "loop " << tag << " accepted without synchronization";
        } while (std::next_permutation(perm.begin(), perm.end()));
        continue;
      }
      // Groups are checked on single loops, whose iterations are the loop's own.
      if (nested) continue;
      ++synchronized_loops;
      for (int32_t k = 0; k < 20; ++k)
        ASSERT_EQ(test::access_trace_compare(serial, synchronized_run(rng, k == 0)), "")
            << text_ << cell.sync_groups << " groups";
    }
    dep_release_arcs();
  }
  // Each answer occurs, so no half of the check is vacuous.
  EXPECT_GT(free_loops, 0);
  EXPECT_GT(synchronized_loops, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace concurrentize_brute
}  // namespace lor
