// Whether two adjacent loops may exchange places, and the bounds they take: table cases for each
// shape, brute force over random rectangular and triangular pairs (the exchanged nest must
// enumerate exactly the original pairs), and random nests with their exact dependences (every
// accepted exchange must keep each pair of accesses to one element, one a write, in order).
//
// LOR_EXCHANGE_CASES=<n> runs n random cases per brute-force test instead of the default.
#include "parallel/full_tests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "support/access_trace.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

int32_t exchange_cases(int32_t fallback) {
  const char* v = std::getenv("LOR_EXCHANGE_CASES");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// A bound a0 + an*N + ai*I (ai only for the inner loop's bounds).
struct affine {
  int32_t constant = 0;
  int32_t n = 0;
  int32_t outer = 0;
  int64_t at(int64_t nv, int64_t iv) const { return constant + n * nv + outer * iv; }
  std::string text() const {
    std::string t = constant < 0 ? "0 - " + std::to_string(-constant) : std::to_string(constant);
    if (n != 0) t += n > 0 ? " + n" : " - n";
    if (outer != 0) t += outer > 0 ? " + i" : " - i";
    return t;
  }
};

struct pair_shape {
  affine lo, uo, li, ui;
  int32_t outer_step = 1, inner_step = 1;
  std::string describe() const {
    return "do i = " + lo.text() + ", " + uo.text() + ", " + std::to_string(outer_step) + " / do j = " + li.text() +
           ", " + ui.text() + ", " + std::to_string(inner_step);
  }
};

std::string do_line(const std::string& tag, const std::string& index, const affine& lo, const affine& up, int32_t step) {
  return "@" + tag + " do " + index + " = " + lo.text() + ", " + up.text() + (step != 1 ? ", " + std::to_string(step) : "") +
         "\n";
}

// The values of a bound-condition tree for N and the two indexes; nothing for what does not evaluate.
struct eval_env {
  int32_t n_symbol = 0;
  int64_t n = 0;
  block_record* outer = nullptr;
  block_record* inner = nullptr;
  std::optional<int64_t> i, j;
};

std::optional<int64_t> eval_index(const expression_node* e, const eval_env& env);

std::optional<int64_t> eval_loop(const block_record* b, const eval_env& env) {
  if (b == env.outer) return env.i;
  if (b == env.inner) return env.j;
  return std::nullopt;
}

std::optional<int64_t> eval_index(const expression_node* e, const eval_env& env) {
  if (e == nullptr) return std::nullopt;
  switch (e->type_of_operation) {
    case op_constant: return e->left_value();
    case op_ref_use: return e->right_value() == env.n_symbol ? std::optional<int64_t>(env.n) : std::nullopt;
    case op_loop_sdi: return eval_loop(e->left_block(), env);
    case op_add:
    case op_subtract:
    case op_multiply: {
      auto a = eval_index(e->left_node(), env);
      auto b = eval_index(e->right_node(), env);
      if (!a || !b) return std::nullopt;
      return e->type_of_operation == op_add ? *a + *b : e->type_of_operation == op_subtract ? *a - *b : *a * *b;
    }
    default: return std::nullopt;
  }
}

std::optional<int64_t> eval_cond(const condition_node* t, const eval_env& env) {
  if (t == nullptr) return std::nullopt;
  switch (t->kind) {
    case cond_kind_constant: return static_cast<int64_t>(t->operand1);
    case cond_kind_variable: return t->operand1 == env.n_symbol ? std::optional<int64_t>(env.n) : std::nullopt;
    case cond_kind_sum:
    case cond_kind_difference:
    case cond_kind_product: {
      auto a = eval_cond(t->first(), env);
      auto b = eval_cond(t->second(), env);
      if (!a || !b) return std::nullopt;
      return t->kind == 2 ? *a + *b : t->kind == 3 ? *a - *b : *a * *b;
    }
    case cond_kind_loop_value: return eval_loop(t->block(), env);
    case cond_kind_expression: return eval_index(t->expression(), env);
    default: return std::nullopt;
  }
}

// A readable form of a bound tree: loops by their index letter.
std::string cond_text(const condition_node* t, const eval_env& env) {
  if (t == nullptr) return "nil";
  switch (t->kind) {
    case cond_kind_constant: return std::to_string(t->operand1);
    case cond_kind_variable: return t->operand1 == env.n_symbol ? "n" : "s" + std::to_string(t->operand1);
    case cond_kind_sum: return "(" + cond_text(t->first(), env) + "+" + cond_text(t->second(), env) + ")";
    case cond_kind_difference: return "(" + cond_text(t->first(), env) + "-" + cond_text(t->second(), env) + ")";
    case cond_kind_product: return "(" + cond_text(t->first(), env) + "*" + cond_text(t->second(), env) + ")";
    case cond_kind_loop_value: return t->block() == env.outer ? "I" : t->block() == env.inner ? "J" : "L?";
    case cond_kind_expression: return "ie";
    case cond_kind_unanalysable: return "none";
    default: return "k" + std::to_string(t->kind);
  }
}

using ij = std::pair<int64_t, int64_t>;

std::vector<ij> original_pairs(const pair_shape& p, int64_t n) {
  std::vector<ij> out;
  for (int64_t i = p.lo.at(n, 0); i <= p.uo.at(n, 0); i += p.outer_step)
    for (int64_t j = p.li.at(n, i); j <= p.ui.at(n, i); j += p.inner_step) out.push_back({i, j});
  return out;
}

// The exchanged nest's pairs (i, j) in its order; nothing when a bound does not evaluate or the
// nest runs away.
std::optional<std::vector<ij>> exchanged_pairs(const full_exchange_bounds& b, const pair_shape& p, eval_env env) {
  std::vector<ij> out;
  env.i.reset();
  env.j.reset();
  auto jl = eval_cond(b.inner_lower, env);
  auto ju = eval_cond(b.inner_upper, env);
  if (!jl || !ju) return std::nullopt;
  for (int64_t j = *jl; j <= *ju; j += p.inner_step) {
    env.j = j;
    auto il = eval_cond(b.outer_lower, env);
    auto iu = eval_cond(b.outer_upper, env);
    if (!il || !iu) return std::nullopt;
    for (int64_t i = *il; i <= *iu; i += p.outer_step) {
      out.push_back({i, j});
      if (out.size() > 10000) return std::nullopt;
    }
  }
  return out;
}

// Makes a drawn pair one of the triangular shapes: rows A1, A1', A2, A2', B1, B2, B2' (0..6), with
// the outer bounds' one residual (N) in the lower or the upper bound.
void fit_triangular(pair_shape& p, int32_t row, bool residual_low) {
  p.outer_step = p.inner_step = 1;
  if (p.lo.n != 0 && p.uo.n != 0) (residual_low ? p.uo : p.lo).n = 0;
  const int32_t r = p.lo.n != 0 ? p.lo.n : p.uo.n;  // R's coefficient of N
  const int32_t kl = p.lo.constant, ku = p.uo.constant;
  switch (row) {
    case 0:
    case 1:
      p.ui = {p.li.constant + ku + (row == 1 ? -1 : 0), p.uo.n, 0};
      p.li.outer = 1;
      p.li.n = 0;
      break;
    case 2:
    case 3:
      p.ui.outer = 0;
      p.ui.n = p.uo.n;
      p.li = {kl + p.ui.constant + (row == 3 ? 1 : 0), r, -1};
      break;
    case 4:
      p.li.outer = 0;
      p.li.n = p.lo.n;
      p.ui = {p.li.constant - kl - (residual_low ? 1 : 0), 0, 1};
      break;
    default:
      p.li.outer = 0;
      p.li.n = p.lo.n;
      p.ui = {p.li.constant + ku + (row == 6 ? -1 : 0), r, -1};
      break;
  }
}

class FullTests : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    cond_module_init();
    full_tests_module_init();
  }
  void TearDown() override { dep_release_arcs(); }

  // Builds the pair (with the given body) and numbers its loops; the graph's items are the
  // statements of the outer loop.
  void build(const pair_shape& p, const std::string& body = "@s a(i, j) = a(i, j) + 1\n") {
    unit_ = test::build_unit(do_line("o", "i", p.lo, p.uo, p.outer_step) +
                                 do_line("d", "j", p.li, p.ui, p.inner_step) + body + "enddo\nenddo\n",
                             test::builder_options{block_kind_wrapped_loop});
    graph_.emplace(unit_.loops["o"]);
    indexexpr_create_all();
    tree_ = loop_nest_tree{};
    full_number_loops(unit_.loops["o"], &tree_);
    env_ = eval_env{unit_.symbol("n"), 0, unit_.loops["o"], unit_.loops["d"], {}, {}};
  }
  bool test_exchange(full_exchange_bounds& out, bool provisional = true) {
    EXPECT_EQ(tree_.count, 2);
    const full_loop_record& inner = tree_.entry(2);
    return full_test_order_legal(&tree_, 1, inner.loop, inner.lower_bound, inner.upper_bound, out, provisional);
  }
  std::string bounds_text(const full_exchange_bounds& b) {
    return "J=" + cond_text(b.inner_lower, env_) + ".." + cond_text(b.inner_upper, env_) +
           " I=" + cond_text(b.outer_lower, env_) + ".." + cond_text(b.outer_upper, env_) +
           (b.bounds_rewritten != 0 ? " rewritten" : "");
  }
  int32_t item(const std::string& tag) { return test::fixture_graph::item(unit_[tag]); }

  test::ir_unit unit_;
  std::optional<test::fixture_graph> graph_;
  loop_nest_tree tree_;
  eval_env env_;
};

TEST_F(FullTests, EachShapeIsExchangedWithItsBoundsOrRefused) {
  struct {
    const char* name;
    pair_shape shape;
    const char* expect;  // the rewritten bounds, or "refused"
  } cases[] = {
      {"rectangular", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {2, 1, 0}}, "J=0..(n+2) I=1..n"},
      {"rectangular step 2", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {2, 1, 0}, 2, 2}, "J=0..(n+2) I=1..n"},
      // I = 1..N, J = I+1..N+1 becomes J = 2..N+1, I = 1..J-1.
      {"A1", {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 0}}, "J=2..(n+1) I=1..(J-1) rewritten"},
      {"A1'", {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {0, 1, 0}}, "J=1..n I=1..(J-1) rewritten"},
      {"A2", {{1, 0, 0}, {0, 1, 0}, {1, 1, -1}, {0, 1, 0}}, "J=1..n I=((n+1)-J)..n rewritten"},
      {"B1", {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, "J=1..n I=J..n rewritten"},
      // I = 1..N, J = 1..N+1-I: the new outer loop must reach J = N (the pair (1, N)).
      {"B2", {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, -1}}, "J=1..n I=1..((n+1)-J) rewritten"},
      // I = 0..N-1, J = 0..N-2-I: the new outer loop runs to N-2, not zero times.
      {"B2'", {{0, 0, 0}, {-1, 1, 0}, {0, 0, 0}, {-2, 1, -1}}, "J=0..(n-2) I=0..((n-2)-J) rewritten"},
      {"triangular step 2", {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 0}, 1, 2}, "refused"},
      {"triangular outer step 2", {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 0}, 2, 1}, "refused"},
      {"no row", {{1, 0, 0}, {0, 1, 0}, {3, 0, 1}, {0, 1, 0}}, "refused"},
  };
  for (const auto& c : cases) {
    build(c.shape);
    full_exchange_bounds out;
    const bool legal = test_exchange(out);
    EXPECT_EQ(legal ? bounds_text(out) : "refused", c.expect) << c.name << ": " << c.shape.describe();
    full_tests_dispose_outputs(out);
    dep_release_arcs();
  }
}

TEST_F(FullTests, TriangularPairsNeedTheSwitch) {
  build({{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 0}});
  full_tests_settings().triangular_interchange = false;
  full_exchange_bounds out;
  EXPECT_FALSE(test_exchange(out));
  full_tests_dispose_outputs(out);
}

// Random outer/inner pairs: every accepted exchange enumerates exactly the original (i, j) pairs,
// for every N from 0 to 6.
TEST_F(FullTests, AcceptedExchangesEnumerateTheOriginalPairs) {
  std::mt19937 rng(20261216);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  auto bound = [&](bool inner) { return affine{pick(-2, 3), pick(-1, 1), inner ? pick(-1, 1) : 0}; };
  std::set<std::string> accepted_shapes;
  const int32_t cases = exchange_cases(300);
  for (int32_t k = 0; k < cases; ++k) {
    pair_shape p{bound(false), bound(false), bound(true), bound(true), pick(1, 2), pick(1, 2)};
    // Half the cases are fitted to one of the triangular shapes (steps 1), so that every row of
    // the rewriting is met; the rest stay as drawn.
    if (pick(0, 1) == 1) fit_triangular(p, pick(0, 6), pick(0, 1) == 1);
    build(p);
    full_exchange_bounds out;
    if (test_exchange(out)) {
      accepted_shapes.insert(bounds_text(out));
      for (int64_t n = 0; n <= 6; ++n) {
        env_.n = n;
        std::vector<ij> before = original_pairs(p, n);
        auto after = exchanged_pairs(out, p, env_);
        ASSERT_TRUE(after.has_value()) << p.describe() << " -> " << bounds_text(out);
        std::vector<ij> sorted_before = before;
        std::vector<ij> sorted_after = *after;
        std::sort(sorted_before.begin(), sorted_before.end());
        std::sort(sorted_after.begin(), sorted_after.end());
        ASSERT_EQ(sorted_after, sorted_before) << p.describe() << " -> " << bounds_text(out) << " at N=" << n;
      }
    }
    full_tests_dispose_outputs(out);
    dep_release_arcs();
  }
  EXPECT_FALSE(accepted_shapes.empty());
}

// One access of a random statement: an array and the offsets of its two subscripts from (i, j).
struct access_form {
  int32_t array = 0;
  int32_t di = 0, dj = 0;
  bool swapped = false;  // a(j + dj, i + di)
  std::vector<int64_t> element(int64_t i, int64_t j) const {
    return swapped ? std::vector<int64_t>{j + dj, i + di} : std::vector<int64_t>{i + di, j + dj};
  }
};
struct random_statement {
  access_form target;
  std::vector<access_form> reads;
};

// Every pair of accesses of the original run to one element, one a write, becomes an arc from the
// earlier statement to the later with the direction of their iterations at each level.
void add_exact_arcs(test::fixture_graph& g, const std::vector<random_statement>& body, const std::vector<int32_t>& items,
                    const std::vector<ij>& iterations) {
  struct event {
    std::size_t order;
    int32_t stmt;
    bool write;
    ij at;
  };
  std::map<std::pair<int32_t, std::vector<int64_t>>, std::vector<event>> by_element;
  std::size_t order = 0;
  for (const ij& it : iterations)
    for (std::size_t s = 0; s < body.size(); ++s) {
      for (const access_form& r : body[s].reads)
        by_element[{r.array, r.element(it.first, it.second)}].push_back({order++, static_cast<int32_t>(s), false, it});
      const access_form& w = body[s].target;
      by_element[{w.array, w.element(it.first, it.second)}].push_back({order++, static_cast<int32_t>(s), true, it});
    }
  std::map<std::tuple<int32_t, int32_t, std::uint32_t>, std::uint32_t> arcs;
  auto dir = [](int64_t a, int64_t b) { return a < b ? dep_dir_less : a == b ? dep_dir_equal : dep_dir_greater; };
  for (const auto& [key, events] : by_element)
    for (std::size_t x = 0; x < events.size(); ++x)
      for (std::size_t y = x + 1; y < events.size(); ++y) {
        const event& a = events[x];
        const event& b = events[y];
        if (!a.write && !b.write) continue;
        const std::uint32_t kind = a.write && b.write ? dep_kind_output : a.write ? dep_kind_flow : dep_kind_anti;
        arcs[{a.stmt, b.stmt, kind}] |=
            dep_level_bits(1, dir(a.at.first, b.at.first)) | dep_level_bits(2, dir(a.at.second, b.at.second));
      }
  for (const auto& [key, dirs] : arcs)
    g.arc(items[static_cast<std::size_t>(std::get<0>(key))], items[static_cast<std::size_t>(std::get<1>(key))],
          std::get<2>(key), dirs);
}

test::access_trace trace_of(const std::vector<random_statement>& body, const std::vector<ij>& iterations) {
  test::access_trace out;
  for (const ij& it : iterations)
    for (std::size_t s = 0; s < body.size(); ++s) {
      const std::string origin = std::to_string(s) + "@" + std::to_string(it.first) + "," + std::to_string(it.second);
      for (const access_form& r : body[s].reads) out.push_back({r.array, r.element(it.first, it.second), false, origin});
      out.push_back({body[s].target.array, body[s].target.element(it.first, it.second), true, origin});
    }
  return out;
}

std::string access_text(const access_form& a) {
  auto sub = [](const char* v, int32_t d) {
    return std::string(v) + (d == 0 ? "" : d > 0 ? " + " + std::to_string(d) : " - " + std::to_string(-d));
  };
  const std::string name = a.array == 1 ? "a" : "b";
  return a.swapped ? name + "(" + sub("j", a.dj) + ", " + sub("i", a.di) + ")"
                   : name + "(" + sub("i", a.di) + ", " + sub("j", a.dj) + ")";
}

// Random small nests with their exact dependences for one N: an accepted exchange keeps every
// pair of accesses to one element, one a write, in its original order.
TEST_F(FullTests, AcceptedExchangesKeepEveryDependenceInOrder) {
  std::mt19937 rng(1216);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  auto access = [&]() { return access_form{pick(1, 2), pick(-1, 1), pick(-1, 1), pick(0, 4) == 0}; };
  const pair_shape shapes[] = {
      {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},   // square
      {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 0}},   // A1
      {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, -1}},  // B2
      {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1},
  };
  int32_t accepted = 0;
  int32_t refused = 0;
  const int32_t cases = exchange_cases(200);
  for (int32_t k = 0; k < cases; ++k) {
    const pair_shape& p = shapes[pick(0, 3)];
    std::vector<random_statement> body(static_cast<std::size_t>(pick(1, 2)));
    std::string text;
    for (std::size_t s = 0; s < body.size(); ++s) {
      body[s].target = access();
      body[s].reads = {access()};
      if (pick(0, 1) == 1) body[s].reads.push_back(access());
      text += "@s" + std::to_string(s) + " " + access_text(body[s].target) + " = " + access_text(body[s].reads[0]);
      if (body[s].reads.size() > 1) text += " + " + access_text(body[s].reads[1]);
      text += "\n";
    }
    build(p, text);
    const int64_t n = pick(2, 5);
    const std::vector<ij> iterations = original_pairs(p, n);
    std::vector<int32_t> items;
    for (std::size_t s = 0; s < body.size(); ++s) items.push_back(item("s" + std::to_string(s)));
    add_exact_arcs(*graph_, body, items, iterations);
    full_exchange_bounds out;
    if (test_exchange(out)) {
      ++accepted;
      env_.n = n;
      auto after = exchanged_pairs(out, p, env_);
      ASSERT_TRUE(after.has_value()) << text;
      EXPECT_EQ(test::access_trace_compare(trace_of(body, iterations), trace_of(body, *after)), "")
          << p.describe() << "\n" << text << " N=" << n;
    } else {
      ++refused;
    }
    full_tests_dispose_outputs(out);
    dep_release_arcs();
  }
  // Both answers occur, so neither half of the check is vacuous.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// Arcs of one statement's reduction: a (<, >) self-arc refuses unless the reductions switch is on
// and the classifier recognises the statement with an invariant reference (a test's own here; the
// reduction classifier itself over parsed C in loop_engine_c_test).
int32_t sum_class(statement_record*, expression_node*) { return 11; }

TEST_F(FullTests, ReductionSelfArcsPassOnlyWhenRecognised) {
  const pair_shape square{{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint32_t cross = dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_greater);
  struct {
    const char* name;
    const char* body;
    bool switch_on;
    bool classifier;
    bool carried_outside;  // the arc allows only "=" at both levels: it does not matter
    bool legal;
  } cases[] = {
      {"no reductions switch", "@s x(k) = x(k) + a(i, j)\n", false, true, false, false},
      {"recognised reduction", "@s x(k) = x(k) + a(i, j)\n", true, true, false, true},
      {"reference moves with i", "@s x(i) = x(i) + a(i, j)\n", true, true, false, false},
      {"an arc that does not cross", "@s x(k) = x(k) + a(i, j)\n", false, false, true, true},
  };
  for (const auto& c : cases) {
    build(square, c.body);
    full_tests_settings().order_reductions = c.switch_on;
    full_tests_set_reduction_classifier(c.classifier ? &sum_class : nullptr);
    statement_record* s = unit_["s"];
    expression_node* write_ref = s->stmt_expression->left_node();
    expression_node* read_ref = s->stmt_expression->right_node()->left_node();
    const std::uint32_t dirs = c.carried_outside ? dep_level_bits(1, dep_dir_equal) | dep_level_bits(2, dep_dir_equal)
                                                 : cross;
    graph_->arc(item("s"), item("s"), dep_kind_flow, dirs, write_ref, read_ref);
    graph_->arc(item("s"), item("s"), dep_kind_anti, dirs, read_ref, write_ref);
    full_exchange_bounds out;
    EXPECT_EQ(test_exchange(out), c.legal) << c.name;
    full_tests_dispose_outputs(out);
    dep_release_arcs();
  }
}

TEST_F(FullTests, FlowAndAntiSelfArcsNamingDifferentReferencesRefuse) {
  build({{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}}, "@s x(k) = x(m) + a(i, j)\n");
  full_tests_set_reduction_classifier(&sum_class);
  statement_record* s = unit_["s"];
  expression_node* write_ref = s->stmt_expression->left_node();
  expression_node* read_ref = s->stmt_expression->right_node()->left_node();
  const std::uint32_t cross = dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_greater);
  graph_->arc(item("s"), item("s"), dep_kind_flow, cross, write_ref, write_ref);
  graph_->arc(item("s"), item("s"), dep_kind_anti, cross, read_ref, write_ref);
  full_exchange_bounds out;
  EXPECT_FALSE(test_exchange(out));
  full_tests_dispose_outputs(out);
}

// The outermost enclosing loop that carries a dependence: one allowing neither "=" nor ">" at its
// depth. A (<, >) arc of the inner pair carried by an enclosing loop does not refuse the exchange.
TEST_F(FullTests, ArcsCarriedByAnEnclosingLoopDoNotMatter) {
  unit_ = test::build_unit(
      "@t do t = 1, n\n@o do i = 1, n\n@d do j = 1, n\n@s a(i, j) = a(i + 1, j - 1)\nenddo\nenddo\nenddo\n",
      test::builder_options{block_kind_wrapped_loop});
  graph_.emplace(unit_.loops["t"]);
  indexexpr_create_all();
  tree_ = loop_nest_tree{};
  full_number_loops(unit_.loops["t"], &tree_);
  ASSERT_EQ(tree_.count, 3);
  auto level_of = [&](std::uint32_t dirs) { return full_find_outer_free_level(&tree_, 3, dirs); };
  const std::uint32_t lt = dep_dir_less, eq = dep_dir_equal, gt = dep_dir_greater;
  EXPECT_EQ(level_of(dep_level_bits(1, lt) | dep_level_bits(2, lt) | dep_level_bits(3, gt)), 1);
  EXPECT_EQ(level_of(dep_level_bits(1, eq) | dep_level_bits(2, lt) | dep_level_bits(3, gt)), 2);
  EXPECT_EQ(level_of(dep_level_bits(1, lt) | dep_level_bits(2, eq) | dep_level_bits(3, gt)), 1);
  EXPECT_EQ(level_of(dep_level_bits(1, lt | eq) | dep_level_bits(2, lt | gt) | dep_level_bits(3, gt)), 0);
  struct {
    std::uint32_t outer_dirs;
    bool legal;
  } cases[] = {{lt, true}, {eq, false}, {lt | eq, false}};
  for (const auto& c : cases) {
    dependence_arc* a = graph_->arc(item("s"), item("s"), dep_kind_flow,
                                    dep_level_bits(1, c.outer_dirs) | dep_level_bits(2, lt) | dep_level_bits(3, gt));
    full_exchange_bounds out;
    EXPECT_EQ(full_test_order_legal(&tree_, 2, tree_.entry(3).loop, tree_.entry(3).lower_bound,
                                    tree_.entry(3).upper_bound, out, true),
              c.legal)
        << c.outer_dirs;
    full_tests_dispose_outputs(out);
    a->directions = 0;  // out of the way for the next case
  }
}

}  // namespace
}  // namespace lor
